#pragma once

#include "api/api/ApiClient.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's tracking area; the system calls none of its operations. */
class TrackApi
{
public:
    explicit TrackApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~TrackApi();

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

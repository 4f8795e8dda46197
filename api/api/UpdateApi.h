/*
 * Declares a request for a single update object, delivered through a pplx task, and holds a share
 * of the client that the request is sent through.
 */
#pragma once

#include "api/api/ApiClient.h"
#include "api/model/SoftwareUpdate.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the software release the backend announces. */
class UpdateApi
{
public:
    explicit UpdateApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~UpdateApi();

    pplx::task<std::shared_ptr<model::SoftwareUpdate>> getUpdate (std::string userAgent) const;

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

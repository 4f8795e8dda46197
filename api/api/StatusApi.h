/*
 * Declares a request without arguments whose status object arrives through a pplx task, and holds
 * a share of the client that the request is sent through.
 */
#pragma once

#include "api/api/ApiClient.h"
#include "api/model/StatusResponse.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's status message. */
class StatusApi
{
public:
    explicit StatusApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~StatusApi();

    pplx::task<std::shared_ptr<model::StatusResponse>> statusMessage () const;

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

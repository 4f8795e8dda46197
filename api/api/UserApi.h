/*
 * Declares three account requests that run through one shared client and answer through pplx
 * tasks. The methods are const and leave the service itself unchanged.
 */
#pragma once

#include "api/api/ApiClient.h"
#include "api/model/User.h"
#include "api/model/UserLoginInfo.h"
#include "api/model/UserLoginStatus.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's accounts: log-in, login status and log-out. */
class UserApi
{
public:
    explicit UserApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~UserApi();

    pplx::task<std::shared_ptr<model::User>> userLogin (std::string userAgent, std::shared_ptr<model::UserLoginInfo> userLoginInfo) const;
    pplx::task<std::shared_ptr<model::UserLoginStatus>> userLoginstatus (std::string userAgent) const;
    // The task carries no value, only completion. An exception stored in it is rethrown when the
    // caller uses get() or wait().
    pplx::task<void> userLogout (std::string userAgent) const;

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

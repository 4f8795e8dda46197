/*
 * Logs a user in, asks for the login status and logs out, each through a constant operation
 * description that callOperation runs on the shared client. The methods keep no login state
 * themselves: the service's one member is the client, which must not be null.
 */
#include "api/api/UserApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
const ApiOperation userLoginOperation { "UserApi", "userLogin", "POST", "/user/login", {"application/json"}, {"application/json"}, AnswerLimits::record };
const ApiOperation userLoginstatusOperation { "UserApi", "userLoginstatus", "GET", "/user/loginstatus", {"application/json"}, {}, AnswerLimits::record };
// Both lists are empty because log-out sends no body and its result is void.
const ApiOperation userLogoutOperation { "UserApi", "userLogout", "POST", "/user/logout", {}, {}, AnswerLimits::record };
} // namespace

UserApi::UserApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

UserApi::~UserApi() = default;

pplx::task<std::shared_ptr<model::User>> UserApi::userLogin (std::string userAgent, std::shared_ptr<model::UserLoginInfo> userLoginInfo) const
{
    // This is the one call here with a body, and so the one operation whose second list names
    // application/json.
    return callOperation<std::shared_ptr<model::User>> (*m_ApiClient, userLoginOperation, {}, userAgent, BodyParameter { "userLoginInfo", userLoginInfo });
}

pplx::task<std::shared_ptr<model::UserLoginStatus>> UserApi::userLoginstatus (std::string userAgent) const
{
    return callOperation<std::shared_ptr<model::UserLoginStatus>> (*m_ApiClient, userLoginstatusOperation, {}, userAgent);
}

pplx::task<void> UserApi::userLogout (std::string userAgent) const
{
    return callOperation<void> (*m_ApiClient, userLogoutOperation, {}, userAgent);
}
} // namespace org::openapitools::client::api

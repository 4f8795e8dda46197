/*
 * Requests /status through the shared client, which must not be null, and returns the task of
 * callOperation.
 */
#include "api/api/StatusApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
const ApiOperation statusMessageOperation { "StatusApi", "statusMessage", "GET", "/status", {"application/json"}, {}, AnswerLimits::record };
} // namespace

StatusApi::StatusApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

StatusApi::~StatusApi() = default;

pplx::task<std::shared_ptr<model::StatusResponse>> StatusApi::statusMessage () const
{
    // The method takes no arguments, so there is no path value, and std::nullopt stands where a
    // user agent would go.
    return callOperation<std::shared_ptr<model::StatusResponse>> (*m_ApiClient, statusMessageOperation, {}, std::nullopt);
}
} // namespace org::openapitools::client::api

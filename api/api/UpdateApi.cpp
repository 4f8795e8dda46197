/*
 * Requests /update/software through the shared client, which must not be null, and returns the
 * task of callOperation.
 */
#include "api/api/UpdateApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
const ApiOperation getUpdateOperation { "UpdateApi", "getUpdate", "GET", "/update/software", {"application/json"}, {}, AnswerLimits::record };
} // namespace

UpdateApi::UpdateApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

UpdateApi::~UpdateApi() = default;

pplx::task<std::shared_ptr<model::SoftwareUpdate>> UpdateApi::getUpdate (std::string userAgent) const
{
    // No path value is needed; the caller's user agent is passed on, and the answer is read as one
    // object.
    return callOperation<std::shared_ptr<model::SoftwareUpdate>> (*m_ApiClient, getUpdateOperation, {}, userAgent);
}
} // namespace org::openapitools::client::api

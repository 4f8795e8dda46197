/*
 * Turns one method call into a GET of /compensationsbundle: a constant describes the operation,
 * callOperation runs it on the shared client, and its task is returned as it is.
 */
#include "api/api/CompensationsbundleApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
const ApiOperation findCompensationsBundleOperation { "CompensationsbundleApi", "findCompensationsBundle", "GET", "/compensationsbundle", {"application/json"}, {}, AnswerLimits::shortList };
} // namespace

CompensationsbundleApi::CompensationsbundleApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

CompensationsbundleApi::~CompensationsbundleApi() = default;

pplx::task<std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>> CompensationsbundleApi::findCompensationsBundle (std::string userAgent) const
{
    // The empty braces mean that the path has no placeholder to fill. The client must not be null,
    // since it is dereferenced here.
    return callOperation<std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>> (*m_ApiClient, findCompensationsBundleOperation, {}, userAgent);
}
} // namespace org::openapitools::client::api

/*
 * Fetches the list of headphone emulations and, for a single id, the link to its content. Both
 * methods pass a constant operation description and the shared client to callOperation and return
 * its task directly. The client is dereferenced on each call, so it must not be null.
 */
#include "api/api/HeadphonesApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
const ApiOperation findAllHeadphoneEmulationsOperation { "HeadphonesApi", "findAllHeadphoneEmulations", "GET", "/headphoneEmulations", {"application/json"}, {}, AnswerLimits::catalogue };
const ApiOperation downloadHeadphoneEmulationDataOperation { "HeadphonesApi", "downloadHeadphoneEmulationData", "GET", "/headphoneEmulations/id/{headphoneId}/download", {"application/json"}, {}, AnswerLimits::record };
} // namespace

HeadphonesApi::HeadphonesApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

HeadphonesApi::~HeadphonesApi() = default;

pplx::task<std::vector<std::shared_ptr<model::HeadphoneEmulationPreview>>> HeadphonesApi::findAllHeadphoneEmulations (std::string userAgent) const
{
    return callOperation<std::vector<std::shared_ptr<model::HeadphoneEmulationPreview>>> (*m_ApiClient, findAllHeadphoneEmulationsOperation, {}, userAgent);
}

pplx::task<std::shared_ptr<model::ContentDownloadLink>> HeadphonesApi::downloadHeadphoneEmulationData (int64_t headphoneId) const
{
    // The key must be spelled like the placeholder in the path, so that id 42 asks for
    // /headphoneEmulations/id/42/download. This method receives no user agent, hence std::nullopt
    // in its place.
    return callOperation<std::shared_ptr<model::ContentDownloadLink>> (*m_ApiClient, downloadHeadphoneEmulationDataOperation, { { "headphoneId", headphoneId } }, std::nullopt);
}
} // namespace org::openapitools::client::api

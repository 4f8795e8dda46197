/*
 * Offers one backend call by handing a fixed description to callOperation, which sends it and
 * parses the JSON array into profiles.
 */
#include "api/api/BinauralprofilesApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
// Lives at namespace scope because the task's continuations keep a pointer to it after the call
// returns.
const ApiOperation findAllBinauralProfilesOperation { "BinauralprofilesApi", "findAllBinauralProfiles", "GET", "/binauralprofiles", {"application/json"}, {}, AnswerLimits::shortList };
} // namespace

BinauralprofilesApi::BinauralprofilesApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

BinauralprofilesApi::~BinauralprofilesApi() = default;

pplx::task<std::vector<std::shared_ptr<model::BinauralProfile>>> BinauralprofilesApi::findAllBinauralProfiles (std::string userAgent) const
{
    // The string becomes an optional that holds a value, so even an empty userAgent replaces the
    // configured one.
    return callOperation<std::vector<std::shared_ptr<model::BinauralProfile>>> (*m_ApiClient, findAllBinauralProfilesOperation, {}, userAgent);
}
} // namespace org::openapitools::client::api

/*
 * Requests /news through the shared client, which must not be null, and returns the task of
 * callOperation unchanged.
 */
#include "api/api/NewsApi.h"

#include "api/api/ApiOperation.h"

namespace org::openapitools::client::api
{
namespace
{
const ApiOperation getNewsOperation { "NewsApi", "getNews", "GET", "/news", {"application/json"}, {}, AnswerLimits::shortList };
} // namespace

NewsApi::NewsApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

NewsApi::~NewsApi() = default;

pplx::task<std::shared_ptr<model::News>> NewsApi::getNews (std::string userAgent) const
{
    // The template argument fixes the type of the answer, one object and not a list, and has to
    // agree with the task's type.
    return callOperation<std::shared_ptr<model::News>> (*m_ApiClient, getNewsOperation, {}, userAgent);
}
} // namespace org::openapitools::client::api

/*
 * Keeps a share of the client it is given and sends no request.
 */
#include "api/api/CompensationsApi.h"

namespace org::openapitools::client::api
{
CompensationsApi::CompensationsApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

CompensationsApi::~CompensationsApi() = default;
} // namespace org::openapitools::client::api

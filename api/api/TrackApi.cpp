/*
 * Keeps a share of the client it is given and defines no operation.
 */
#include "api/api/TrackApi.h"

namespace org::openapitools::client::api
{
TrackApi::TrackApi (std::shared_ptr<const ApiClient> apiClient) : m_ApiClient (std::move (apiClient)) {}

TrackApi::~TrackApi() = default;
} // namespace org::openapitools::client::api

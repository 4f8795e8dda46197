/*
 * Holds a shared pointer to a const client and offers one const request, whose list of profiles
 * arrives through a pplx task that the caller waits on or continues from.
 */
#pragma once

#include "api/api/ApiClient.h"
#include "api/model/BinauralProfile.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's binaural profiles. */
class BinauralprofilesApi
{
public:
    explicit BinauralprofilesApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~BinauralprofilesApi();

    pplx::task<std::vector<std::shared_ptr<model::BinauralProfile>>> findAllBinauralProfiles (std::string userAgent) const;

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

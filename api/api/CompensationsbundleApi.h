/*
 * Declares a request for the list of bundles, answered through a pplx task instead of a plain
 * return value.
 */
#pragma once

#include "api/api/ApiClient.h"
#include "api/model/HeadphoneCompensationsBundle.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's current headphone-compensations package. */
class CompensationsbundleApi
{
public:
    explicit CompensationsbundleApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~CompensationsbundleApi();

    pplx::task<std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>>> findCompensationsBundle (std::string userAgent) const;

private:
    // Shared ownership lets several services use one client and keeps it alive for at least as
    // long as this object.
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

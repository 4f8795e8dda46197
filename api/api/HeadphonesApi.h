#pragma once

#include "api/api/ApiClient.h"
#include "api/model/HeadphoneEmulationPreview.h"
#include "api/model/ContentDownloadLink.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's headphone emulations: the catalogue and the package link of one. */
class HeadphonesApi
{
public:
    explicit HeadphonesApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~HeadphonesApi();

    pplx::task<std::vector<std::shared_ptr<model::HeadphoneEmulationPreview>>> findAllHeadphoneEmulations (std::string userAgent) const;
    pplx::task<std::shared_ptr<model::ContentDownloadLink>> downloadHeadphoneEmulationData (int64_t headphoneId) const;

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

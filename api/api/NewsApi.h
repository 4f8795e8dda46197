/*
 * Declares a request for a single news object, delivered through a pplx task, and holds a share of
 * the client that the request is sent through.
 */
#pragma once

#include "api/api/ApiClient.h"
#include "api/model/News.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace org::openapitools::client::api
{
/** Service of the backend's current news item. */
class NewsApi
{
public:
    explicit NewsApi (std::shared_ptr<const ApiClient> apiClient);
    virtual ~NewsApi();

    pplx::task<std::shared_ptr<model::News>> getNews (std::string userAgent) const;

private:
    std::shared_ptr<const ApiClient> m_ApiClient;
};
} // namespace org::openapitools::client::api

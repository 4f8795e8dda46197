#pragma once

#include "api/api/ApiClient.h"
#include "api/api/ApiConfiguration.h"
#include "support/StandInBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

/** A client configured for a stand-in backend, as the coordinator configures
    the real one: base URL and user agent, nothing else. */
class StandInClient
{
public:
    explicit StandInClient (StandInBackend::Security security = StandInBackend::Security::plainHttp)
        : backend (security)
    {
        configuration->setBaseUrl (backend.baseUrl());
        configuration->setUserAgent (userAgent);
    }

    static constexpr const char* userAgent = "Auralith 2/2.0.3 (tests)";

    StandInBackend backend;
    std::shared_ptr<org::openapitools::client::api::ApiConfiguration> configuration =
        std::make_shared<org::openapitools::client::api::ApiConfiguration>();
    std::shared_ptr<org::openapitools::client::api::ApiClient> client =
        std::make_shared<org::openapitools::client::api::ApiClient> (configuration);
};

/** The whole content of an exception's body stream. */
inline std::string contentOf (const org::openapitools::client::api::ApiException& exception)
{
    auto content = exception.getContent();
    if (content == nullptr)
        return {};
    return std::string (std::istreambuf_iterator<char> (*content), std::istreambuf_iterator<char>());
}

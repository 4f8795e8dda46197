#pragma once

#include "api/api/ApiConfiguration.h"
#include "api/api/ApiException.h"
#include "api/model/HttpContent.h"
#include "api/model/IHttpBody.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace org::openapitools::client::api
{
/** Turns one operation's request description into an HTTP request and sends
    it. Keeps no HTTP client between calls: each call makes its own. */
class ApiClient
{
public:
    explicit ApiClient (std::shared_ptr<ApiConfiguration> configuration = nullptr);
    virtual ~ApiClient();

    std::shared_ptr<ApiConfiguration> getConfiguration() const;

    static std::string parameterToString (int64_t value);
    static std::string parameterToString (const std::string& value);

    /** Sends the request and returns the pending response. Throws ApiException
        400 at once for a body together with form or file parameters, and for
        file parameters without exactly "multipart/form-data"; every other
        failure comes through the task. */
    pplx::task<web::http::http_response> callApi (const std::string& path,
                                                  const std::string& method,
                                                  const std::map<std::string, std::string>& queryParams,
                                                  const std::shared_ptr<model::IHttpBody> postBody,
                                                  const std::map<std::string, std::string>& headerParams,
                                                  const std::map<std::string, std::string>& formParams,
                                                  const std::map<std::string, std::shared_ptr<model::HttpContent>>& fileParams,
                                                  const std::string& contentType) const;

private:
    std::shared_ptr<ApiConfiguration> m_Configuration;
};
} // namespace org::openapitools::client::api

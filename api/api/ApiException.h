#pragma once

#include <cpprest/http_msg.h>

#include <istream>
#include <memory>
#include <string>

namespace org::openapitools::client::api
{
/** The one exception type of the REST client: an HTTP status (or 400, 415,
    500), a message that names the operation and, for a failure on a received
    response, the response body. */
class ApiException : public web::http::http_exception
{
public:
    ApiException (int errorCode, const std::string& message, std::shared_ptr<std::istream> content = nullptr);
    ~ApiException() override;

    std::shared_ptr<std::istream> getContent() const;

private:
    std::shared_ptr<std::istream> m_Content;
};
} // namespace org::openapitools::client::api

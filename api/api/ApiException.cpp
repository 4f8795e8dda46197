/*
 * Carries the status and message in the library's exception and shares the body stream, so copies
 * of one exception read from the same position.
 */
#include "api/api/ApiException.h"

namespace org::openapitools::client::api
{
ApiException::ApiException (int errorCode, const std::string& message, std::shared_ptr<std::istream> content)
    : web::http::http_exception (errorCode, message), m_Content (std::move (content))
{
}

ApiException::~ApiException() = default;

std::shared_ptr<std::istream> ApiException::getContent() const
{
    return m_Content;
}
} // namespace org::openapitools::client::api

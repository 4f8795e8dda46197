#include "api/api/ApiOperation.h"

#include "api/model/JsonBody.h"
#include "api/model/MultipartFormData.h"

#include <boost/algorithm/string/replace.hpp>

#include <algorithm>
#include <sstream>

namespace org::openapitools::client::api
{
namespace
{
bool contains (const std::vector<std::string>& types, const char* type)
{
    return std::find (types.begin(), types.end(), type) != types.end();
}

std::string operationText (const ApiOperation& operation, const char* what)
{
    return std::string (operation.service) + "->" + operation.name + what;
}

std::string errorText (const ApiOperation& operation, const std::string& reason)
{
    return std::string ("error calling ") + operation.name + ": " + reason;
}
} // namespace

std::string encodePathSegment (const std::string& text)
{
    return web::uri::encode_data_string (text);
}

namespace detail
{
PreparedRequest prepareRequest (const ApiClient& client,
                                const ApiOperation& operation,
                                const std::vector<PathParameter>& pathParameters,
                                const std::optional<std::string>& userAgent,
                                const std::optional<BodyParameter>& body)
{
    const auto configuration = client.getConfiguration();

    PreparedRequest request;
    request.path = operation.path;
    for (const auto& parameter : pathParameters)
        boost::algorithm::replace_all (request.path,
                                       std::string ("{") + parameter.name + "}",
                                       encodePathSegment (ApiClient::parameterToString (parameter.value)));

    request.headers = configuration->getDefaultHeaders();

    if (operation.produces.empty() || contains (operation.produces, "application/json"))
        request.responseType = "application/json";
    else if (contains (operation.produces, "multipart/form-data"))
        request.responseType = "multipart/form-data";
    else
        throw ApiException (400, operationText (operation, " does not produce any supported media type"));

    request.headers["Accept"] = request.responseType;

    if (userAgent.has_value())
        request.headers["User-Agent"] = ApiClient::parameterToString (*userAgent);

    if (operation.consumes.empty() || contains (operation.consumes, "application/json"))
    {
        request.contentType = "application/json";
        if (body.has_value())
        {
            const auto json = body->model != nullptr ? body->model->toJson() : web::json::value::null();
            request.body = std::make_shared<model::JsonBody> (json);
        }
    }
    else if (contains (operation.consumes, "multipart/form-data"))
    {
        auto multipart = std::make_shared<model::MultipartFormData>();
        if (body.has_value() && body->model != nullptr)
            body->model->toMultipart (multipart, body->name);
        request.contentType = "multipart/form-data; boundary=" + multipart->getBoundary();
        request.body = multipart;
    }
    else if (contains (operation.consumes, "application/x-www-form-urlencoded"))
    {
        request.contentType = "application/x-www-form-urlencoded";
    }
    else
    {
        throw ApiException (415, operationText (operation, " does not consume any supported media type"));
    }

    return request;
}

pplx::task<std::string> checkResponse (const ApiOperation& operation,
                                       const std::string& responseType,
                                       web::http::http_response response)
{
    const auto bodyAsContent = [&response] {
        return std::make_shared<std::stringstream> (response.extract_utf8string (true).get());
    };

    if (response.status_code() >= 400)
        throw ApiException (response.status_code(), errorText (operation, response.reason_phrase()), bodyAsContent());

    const auto& headers = response.headers();
    const auto contentType = headers.find (web::http::header_names::content_type);
    if (contentType != headers.end() && contentType->second.find (responseType) == std::string::npos)
        throw ApiException (500, errorText (operation, "unexpected response type: " + contentType->second), bodyAsContent());

    return response.extract_string();
}

void throwUnsupportedResponseType (const ApiOperation& operation)
{
    throw ApiException (500, errorText (operation, "unsupported response type"));
}
} // namespace detail
} // namespace org::openapitools::client::api

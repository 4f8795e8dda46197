/*
 * Does the type-independent work of callOperation: prepareRequest turns a description and its
 * arguments into path, headers, body and media types, and checkResponse turns the response into
 * text or an ApiException. The response type chosen while preparing is the one later demanded of
 * the answer. Unsupported media types are thrown straight out of callOperation before a task
 * exists, while response failures come through the task.
 */
#include "api/api/ApiOperation.h"

#include "api/model/JsonBody.h"
#include "api/model/MultipartFormData.h"

#include <boost/algorithm/string/replace.hpp>
#include <cpprest/containerstream.h>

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

// The caller's text brings its own leading space, giving for example
// "BinauralprofilesApi->findAllBinauralProfiles does not produce any supported media type".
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
    // Every occurrence of the placeholder is replaced: with name "id" and value 42, "/items/{id}"
    // becomes "/items/42". A name missing from the template changes nothing.
    for (const auto& parameter : pathParameters)
        boost::algorithm::replace_all (request.path,
                                       std::string ("{") + parameter.name + "}",
                                       encodePathSegment (ApiClient::parameterToString (parameter.value)));

    request.headers = configuration->getDefaultHeaders();

    // An empty list counts as JSON, and JSON wins when several types are listed.
    if (operation.produces.empty() || contains (operation.produces, "application/json"))
        request.responseType = "application/json";
    else if (contains (operation.produces, "multipart/form-data"))
        request.responseType = "multipart/form-data";
    else
        throw ApiException (400, operationText (operation, " does not produce any supported media type"));

    // Set after the default headers are copied, so it replaces a default "Accept"; the user agent
    // below does the same for its own header.
    request.headers["Accept"] = request.responseType;

    if (userAgent.has_value())
        request.headers["User-Agent"] = ApiClient::parameterToString (*userAgent);

    if (operation.consumes.empty() || contains (operation.consumes, "application/json"))
    {
        request.contentType = "application/json";
        if (body.has_value())
        {
            // An absent body parameter leaves request.body null and nothing is sent, whereas a
            // parameter holding a null model sends JSON null.
            const auto json = body->model != nullptr ? body->model->toJson() : web::json::value::null();
            request.body = std::make_shared<model::JsonBody> (json);
        }
    }
    else if (contains (operation.consumes, "multipart/form-data"))
    {
        auto multipart = std::make_shared<model::MultipartFormData>();
        if (body.has_value() && body->model != nullptr)
            body->model->toMultipart (multipart, body->name);
        // The boundary must come from the same object that later writes the body, or the receiver
        // couldn't split the parts. Without a model the multipart body is still sent.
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
                                       web::http::http_response response,
                                       std::shared_ptr<RequestGuard> guard)
{
    const ApiOperation* description = &operation;
    // Reading starts before the status is looked at, since error answers carry their body too.
    // Taking the task rather than its text lets this step catch AnswerTooLarge; other failures
    // leave read.get() unchanged. An oversized 404 answer therefore ends as ApiException 500,
    // because the later steps are skipped.
    auto body = ApiClient::readAnswer (response, std::move (guard)).then ([description] (pplx::task<std::string> read) {
        try
        {
            return read.get();
        }
        catch (const AnswerTooLarge& e)
        {
            throw ApiException (500, errorText (*description, e.what()));
        }
    });

    // Always fails, but only once the body has arrived, so that the exception can carry it. The
    // string return type merely matches the other paths. body is captured by reference, so call
    // this only before checkResponse returns.
    const auto failWithBody = [&body] (int code, std::string message) {
        return body.then ([code, message] (std::string text) -> std::string {
            throw ApiException (code, message, std::make_shared<std::stringstream> (std::move (text)));
        });
    };

    if (response.status_code() >= 400)
        return failWithBody (response.status_code(), errorText (operation, response.reason_phrase()));

    const auto headers = response.headers();
    const auto contentType = headers.find (web::http::header_names::content_type);
    // A substring match lets parameters through: "application/json; charset=utf-8" satisfies
    // "application/json".
    if (contentType != headers.end() && contentType->second.find (responseType) == std::string::npos)
        return failWithBody (500, errorText (operation, "unexpected response type: " + contentType->second));

    // Without a declared type the text is dropped, yet the read is still awaited so that its
    // failure reaches the caller.
    if (contentType == headers.end())
        return body.then ([] (std::string) { return std::string(); });

    // The text as the library's own extraction makes it, decoded by the
    // declared charset; the body itself has been taken under the limit.
    return body.then ([headers] (std::string text) {
        web::http::http_response decoded;
        decoded.headers() = headers;
        decoded.set_body (concurrency::streams::bytestream::open_istream (std::move (text)));
        // Goes to the implementation directly because the public extract_string first waits for a
        // signal that the body has arrived, which nothing raises for a response built by hand.
        return decoded._get_impl()->extract_string();
    });
}

void throwUnsupportedResponseType (const ApiOperation& operation)
{
    throw ApiException (500, errorText (operation, "unsupported response type"));
}
} // namespace detail
} // namespace org::openapitools::client::api

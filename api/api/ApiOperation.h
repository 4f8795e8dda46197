#pragma once

#include "api/api/ApiClient.h"
#include "api/api/ApiException.h"
#include "api/model/ModelBase.h"

#include <cpprest/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace org::openapitools::client::api
{
/** The most an answer's body may hold, by what the answer carries. An answer
    beyond it is refused while it arrives and the operation fails. */
namespace AnswerLimits
{
/** The catalogues of spaces and of headphone models. */
constexpr std::uint64_t catalogue = 16u << 20;
/** A short list of small records (binaural profiles, compensation bundles) or one text (the news). */
constexpr std::uint64_t shortList = 1u << 20;
/** One small record: a status, a login, a link, a version. */
constexpr std::uint64_t record = 64u << 10;
} // namespace AnswerLimits

/** The fixed description of one backend operation: its service and operation
    names (they make up the error texts), method, path template, the content
    types it produces and consumes, and the most its answer may hold. */
struct ApiOperation
{
    const char* service;
    const char* name;
    const char* method;
    const char* path;
    std::vector<std::string> produces;
    std::vector<std::string> consumes;
    std::uint64_t maxAnswerBytes = AnswerLimits::record;
};

/** A value put into the path in place of "{name}". */
struct PathParameter
{
    const char* name;
    int64_t value;
};

/** The model an operation sends as its body; an empty pointer is sent as JSON null. */
struct BodyParameter
{
    const char* name;
    std::shared_ptr<model::ModelBase> model;
};

/** Percent-encodes everything but the unreserved characters, so that a path
    parameter can only ever fill its own path segment. */
std::string encodePathSegment (const std::string& text);

namespace detail
{
struct PreparedRequest
{
    std::string path;
    std::map<std::string, std::string> headers;
    std::shared_ptr<model::IHttpBody> body;
    std::string contentType;
    std::string responseType;
};

PreparedRequest prepareRequest (const ApiClient& client,
                                const ApiOperation& operation,
                                const std::vector<PathParameter>& pathParameters,
                                const std::optional<std::string>& userAgent,
                                const std::optional<BodyParameter>& body);

/** The response check: HTTP errors and unexpected media types become
    ApiException with the body attached; otherwise the body as text. A body
    beyond the guard's limit is refused as ApiException 500 while it arrives. */
pplx::task<std::string> checkResponse (const ApiOperation& operation,
                                       const std::string& responseType,
                                       web::http::http_response response,
                                       std::shared_ptr<RequestGuard> guard);

[[noreturn]] void throwUnsupportedResponseType (const ApiOperation& operation);

template <typename Result>
struct ResultParser;

template <typename Model>
struct ResultParser<std::vector<std::shared_ptr<Model>>>
{
    static std::vector<std::shared_ptr<Model>> parse (const ApiOperation& operation, const std::string& responseType, const std::string& text)
    {
        if (responseType != "application/json")
            throwUnsupportedResponseType (operation);

        const auto json = web::json::value::parse (text);
        std::vector<std::shared_ptr<Model>> result;
        for (const auto& item : json.as_array())
        {
            auto element = std::make_shared<Model>();
            element->fromJson (item);
            result.push_back (std::move (element));
        }
        return result;
    }
};

template <typename Model>
struct ResultParser<std::shared_ptr<Model>>
{
    static std::shared_ptr<Model> parse (const ApiOperation& operation, const std::string& responseType, const std::string& text)
    {
        auto result = std::make_shared<Model>();
        if (responseType != "application/json")
            throwUnsupportedResponseType (operation);

        result->fromJson (web::json::value::parse (text));
        return result;
    }
};

template <>
struct ResultParser<void>
{
    static void parse (const ApiOperation&, const std::string&, const std::string&) {}
};
} // namespace detail

/** Builds, sends and checks the request of one operation and parses its answer
    into Result: a list of models, one model, or void. The operation
    description must outlive the task (the operations keep theirs static). */
template <typename Result>
pplx::task<Result> callOperation (const ApiClient& client,
                                  const ApiOperation& operation,
                                  const std::vector<PathParameter>& pathParameters,
                                  const std::optional<std::string>& userAgent,
                                  const std::optional<BodyParameter>& body = std::nullopt)
{
    auto request = detail::prepareRequest (client, operation, pathParameters, userAgent, body);
    const ApiOperation* description = &operation;
    const std::string responseType = request.responseType;
    auto guard = client.guardRequest (operation.maxAnswerBytes);

    return client
        .callApi (request.path, operation.method, {}, request.body, request.headers, {}, {}, request.contentType, guard)
        .then ([description, responseType, guard] (web::http::http_response response) {
            return detail::checkResponse (*description, responseType, response, guard);
        })
        .then ([description, responseType] (std::string text) {
            return detail::ResultParser<Result>::parse (*description, responseType, text);
        });
}
} // namespace org::openapitools::client::api

#pragma once

#include "api/api/ApiConfiguration.h"
#include "api/api/ApiException.h"
#include "api/model/HttpContent.h"
#include "api/model/IHttpBody.h"

#include <cpprest/http_client.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace org::openapitools::client::api
{
/** An answer refused because its body holds, or says it holds, more than the
    request allows. */
class AnswerTooLarge : public std::runtime_error
{
public:
    explicit AnswerTooLarge (std::uint64_t maxAnswerBytes);
};

/** One request's hold on its connection: the request ends at once, its
    connection closed, when the client shuts down or when its answer goes
    beyond the most it may hold. The hold lasts as long as the guard, so keep
    it until the answer has been read. */
class RequestGuard
{
public:
    RequestGuard (const pplx::cancellation_token& shutdown, std::uint64_t maxAnswerBytes);
    ~RequestGuard();

    RequestGuard (const RequestGuard&) = delete;
    RequestGuard& operator= (const RequestGuard&) = delete;

    pplx::cancellation_token token() const { return source.get_token(); }
    std::uint64_t maxAnswerBytes() const noexcept { return limit; }

    /** Ends the request: its connection is closed and its task fails. Any thread. */
    void end() const { source.cancel(); }

private:
    pplx::cancellation_token_source source;
    pplx::cancellation_token shutdown;
    pplx::cancellation_token_registration registration;
    const std::uint64_t limit;
};

/** Turns one operation's request description into an HTTP request and sends
    it. Keeps no HTTP client between calls: each call makes its own. */
class ApiClient
{
public:
    static constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

    explicit ApiClient (std::shared_ptr<ApiConfiguration> configuration = nullptr);
    virtual ~ApiClient();

    std::shared_ptr<ApiConfiguration> getConfiguration() const;

    static std::string parameterToString (int64_t value);
    static std::string parameterToString (const std::string& value);

    /** Sends the request and returns the pending response. Throws ApiException
        400 at once for a body together with form or file parameters, and for
        file parameters without exactly "multipart/form-data"; every other
        failure comes through the task.

        The guard (by default one without a size limit) bounds the answer:
        beyond its limit the connection is closed while the body is still
        arriving and the body fails with AnswerTooLarge. After shutDown() the
        task fails at once. */
    pplx::task<web::http::http_response> callApi (const std::string& path,
                                                  const std::string& method,
                                                  const std::map<std::string, std::string>& queryParams,
                                                  const std::shared_ptr<model::IHttpBody> postBody,
                                                  const std::map<std::string, std::string>& headerParams,
                                                  const std::map<std::string, std::string>& formParams,
                                                  const std::map<std::string, std::shared_ptr<model::HttpContent>>& fileParams,
                                                  const std::string& contentType,
                                                  std::shared_ptr<RequestGuard> guard = nullptr) const;

    /** A guard for one request whose answer may hold at most maxAnswerBytes. */
    std::shared_ptr<RequestGuard> guardRequest (std::uint64_t maxAnswerBytes) const;

    /** The body of an answer as it arrives, refused with AnswerTooLarge (and
        the request ended) once it holds more than the guard allows, or as
        soon as its declared length does, also for an answer reached through
        a redirect. A failure of the transport comes through the task. */
    static pplx::task<std::string> readAnswer (web::http::http_response response, std::shared_ptr<RequestGuard> guard);

    /** Ends every request under way at once (each task fails, each connection
        is closed) and fails every later one: the client is going away. Any
        thread. */
    void shutDown() const;

private:
    std::shared_ptr<ApiConfiguration> m_Configuration;
    pplx::cancellation_token_source m_Shutdown;
};
} // namespace org::openapitools::client::api

#include "api/api/ApiClient.h"

#include "api/model/ModelBase.h"
#include "api/model/MultipartFormData.h"

#include <sstream>
#include <system_error>
#include <vector>

namespace org::openapitools::client::api
{
namespace
{
/** Takes a body piece by piece as the connection delivers it, so that a body
    beyond the limit is refused while it is still arriving. */
class BoundedBodyReader : public std::enable_shared_from_this<BoundedBodyReader>
{
public:
    BoundedBodyReader (web::http::http_response r, std::shared_ptr<RequestGuard> g) : response (std::move (r)), guard (std::move (g)) {}

    pplx::task<void> readRest()
    {
        auto self = shared_from_this();
        return body.getn (piece.data(), piece.size()).then ([self] (size_t length) -> pplx::task<void> {
            if (length == 0)
                return pplx::task_from_result();
            if (length > self->guard->maxAnswerBytes() - self->text.size())
            {
                self->guard->end();
                throw AnswerTooLarge (self->guard->maxAnswerBytes());
            }
            self->text.append (reinterpret_cast<const char*> (self->piece.data()), length);
            return self->readRest();
        });
    }

    const web::http::http_response response;
    const std::shared_ptr<RequestGuard> guard;
    std::string text;

private:
    concurrency::streams::streambuf<uint8_t> body { response.body().streambuf() };
    std::vector<uint8_t> piece = std::vector<uint8_t> (64 * 1024);
};

web::http::client::http_client_config httpConfigFor (const ApiConfiguration& configuration)
{
    auto httpConfig = configuration.getHttpConfig();

    // Extra authorities are added to the system's; certificate validation itself
    // stays as the library sets it (on).
    const auto authorities = configuration.getTrustedCertificateAuthorityFile();
    if (! authorities.empty())
    {
        const auto previous = httpConfig.get_ssl_context_callback();
        httpConfig.set_ssl_context_callback ([previous, authorities] (boost::asio::ssl::context& context) {
            if (previous)
                previous (context);

            // This runs on the library's I/O thread, where a throw would end the
            // process; an unreadable file only adds no trust, so the handshake
            // then fails as for any unknown authority.
            boost::system::error_code ignored;
            context.load_verify_file (authorities, ignored);
        });
    }
    return httpConfig;
}
} // namespace

AnswerTooLarge::AnswerTooLarge (std::uint64_t maxAnswerBytes)
    : std::runtime_error ("the answer holds more than " + std::to_string (maxAnswerBytes) + " bytes")
{
}

//==============================================================================
RequestGuard::RequestGuard (const pplx::cancellation_token& shutdownToken, std::uint64_t maxAnswerBytes)
    : shutdown (shutdownToken), limit (maxAnswerBytes)
{
    // Runs at once when the client has shut down already.
    if (shutdown.is_cancelable())
        registration = shutdown.register_callback ([request = source] { request.cancel(); });
}

RequestGuard::~RequestGuard()
{
    // Each request leaves the shutdown token as it ends, so that a client
    // living through many requests holds no registration per request.
    if (shutdown.is_cancelable())
        shutdown.deregister_callback (registration);
}

//==============================================================================
ApiClient::ApiClient (std::shared_ptr<ApiConfiguration> configuration)
    : m_Configuration (configuration != nullptr ? std::move (configuration) : std::make_shared<ApiConfiguration>())
{
}

ApiClient::~ApiClient() = default;

std::shared_ptr<ApiConfiguration> ApiClient::getConfiguration() const
{
    return m_Configuration;
}

std::string ApiClient::parameterToString (int64_t value)
{
    std::stringstream text;
    text << value;
    return text.str();
}

std::string ApiClient::parameterToString (const std::string& value)
{
    return value;
}

std::shared_ptr<RequestGuard> ApiClient::guardRequest (std::uint64_t maxAnswerBytes) const
{
    return std::make_shared<RequestGuard> (m_Shutdown.get_token(), maxAnswerBytes);
}

void ApiClient::shutDown() const
{
    m_Shutdown.cancel();
}

pplx::task<std::string> ApiClient::readAnswer (web::http::http_response response, std::shared_ptr<RequestGuard> guard)
{
    // A declared length is refused before anything of the body is taken.
    std::uint64_t declaredLength = 0;
    if (response.headers().match (web::http::header_names::content_length, declaredLength) && declaredLength > guard->maxAnswerBytes())
    {
        guard->end();
        return pplx::task_from_exception<std::string> (AnswerTooLarge (guard->maxAnswerBytes()));
    }

    if (! response.body().is_valid())
        return response.content_ready().then ([] (web::http::http_response) { return std::string(); });

    auto reader = std::make_shared<BoundedBodyReader> (response, std::move (guard));
    // The body's end may be a failure of the transport (the connection lost,
    // the limit met on the way in): content_ready() delivers it.
    return reader->readRest()
        .then ([reader] { return reader->response.content_ready(); })
        .then ([reader] (web::http::http_response) { return std::move (reader->text); });
}

pplx::task<web::http::http_response> ApiClient::callApi (const std::string& path,
                                                         const std::string& method,
                                                         const std::map<std::string, std::string>& queryParams,
                                                         const std::shared_ptr<model::IHttpBody> postBody,
                                                         const std::map<std::string, std::string>& headerParams,
                                                         const std::map<std::string, std::string>& formParams,
                                                         const std::map<std::string, std::shared_ptr<model::HttpContent>>& fileParams,
                                                         const std::string& contentType,
                                                         std::shared_ptr<RequestGuard> guard) const
{
    if (postBody != nullptr && ! formParams.empty())
        throw ApiException (400, "Cannot have body and form params");

    if (postBody != nullptr && ! fileParams.empty())
        throw ApiException (400, "Cannot have body and file params");

    if (! fileParams.empty() && contentType != "multipart/form-data")
        throw ApiException (400, "Operations with file parameters must be called with multipart/form-data");

    const auto configuration = m_Configuration;
    web::http::client::http_client client (configuration->getBaseUrl(), httpConfigFor (*configuration));

    web::http::http_request request;
    for (const auto& [name, value] : headerParams)
        request.headers().add (name, value);

    if (! fileParams.empty())
    {
        model::MultipartFormData uploadData;
        for (const auto& [name, value] : formParams)
            uploadData.add (model::ModelBase::toHttpContent (name, value));

        for (const auto& [name, file] : fileParams)
        {
            auto part = std::make_shared<model::HttpContent>();
            part->setName (name);
            part->setContentDisposition (file->getContentDisposition());
            part->setContentType (file->getContentType());
            part->setData (file->getData());
            part->setFileName (file->getFileName());
            uploadData.add (part);
        }

        std::stringstream data;
        uploadData.writeTo (data);
        request.set_body (data.str(), "multipart/form-data; boundary=" + uploadData.getBoundary());
    }
    else if (postBody != nullptr)
    {
        std::stringstream data;
        postBody->writeTo (data);
        request.set_body (data.str(), contentType);
    }
    else if (contentType == "application/json")
    {
        auto formObject = web::json::value::object();
        for (const auto& [name, value] : formParams)
            formObject[name] = web::json::value::string (value);

        if (! formParams.empty())
            request.set_body (formObject);
    }
    else
    {
        web::uri_builder formData;
        for (const auto& [name, value] : formParams)
            formData.append_query (name, value, true);

        if (! formParams.empty())
            request.set_body (formData.query(), "application/x-www-form-urlencoded");
    }

    web::uri_builder builder (path);
    for (const auto& [name, value] : queryParams)
        builder.append_query (name, value, true);
    request.set_request_uri (builder.to_uri());

    request.set_method (method);

    // Header names compare without regard to case here; a caller's own
    // User-Agent, even an empty one, wins over the configured one.
    if (! request.headers().has (web::http::header_names::user_agent))
        request.headers().add (web::http::header_names::user_agent, configuration->getUserAgent());

    if (guard == nullptr)
        guard = guardRequest (unlimited);
    if (guard->token().is_canceled())
        return pplx::task_from_exception<web::http::http_response> (
            web::http::http_exception (static_cast<int> (std::errc::operation_canceled), std::generic_category()));

    // The library reports the bytes taken so far after each piece of a direct
    // answer: beyond the limit the handler's exception ends the request and
    // closes the connection, so no more than one piece past the limit is ever
    // held. The handler also keeps the guard, and with it the way from the
    // shutdown to this connection, for as long as the request lives.
    request.set_progress_handler ([guard] (web::http::message_direction::direction direction, utility::size64_t bytes) {
        if (direction == web::http::message_direction::download && bytes > guard->maxAnswerBytes())
            throw AnswerTooLarge (guard->maxAnswerBytes());
    });

    return client.request (request, guard->token());
}
} // namespace org::openapitools::client::api

#include "api/api/ApiClient.h"

#include "api/model/ModelBase.h"
#include "api/model/MultipartFormData.h"

#include <sstream>

namespace org::openapitools::client::api
{
namespace
{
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

pplx::task<web::http::http_response> ApiClient::callApi (const std::string& path,
                                                         const std::string& method,
                                                         const std::map<std::string, std::string>& queryParams,
                                                         const std::shared_ptr<model::IHttpBody> postBody,
                                                         const std::map<std::string, std::string>& headerParams,
                                                         const std::map<std::string, std::string>& formParams,
                                                         const std::map<std::string, std::shared_ptr<model::HttpContent>>& fileParams,
                                                         const std::string& contentType) const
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

    return client.request (request);
}
} // namespace org::openapitools::client::api

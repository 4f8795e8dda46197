#pragma once

#include <cpprest/http_client.h>

#include <map>
#include <mutex>
#include <string>

namespace org::openapitools::client::api
{
/** The settings every request uses. One per processor, shared by the client
    and the backend facade.

    The facade changes the default headers (the login token) while operations
    on other threads copy them, so every field is read and written under one
    lock and handed out as a copy. */
class ApiConfiguration
{
public:
    /** The API's path below the backend host. */
    static constexpr const char* basePath = "/api/v5/auralith";

    ApiConfiguration();
    virtual ~ApiConfiguration();

    std::string getBaseUrl() const;
    void setBaseUrl (const std::string& value);

    /** A copy of the headers every request starts from. */
    std::map<std::string, std::string> getDefaultHeaders() const;
    /** Adds the header or replaces the value of the one of exactly that name. */
    void setDefaultHeaderValue (const std::string& name, const std::string& value);

    web::http::client::http_client_config getHttpConfig() const;
    void setHttpConfig (const web::http::client::http_client_config& value);

    std::string getUserAgent() const;
    void setUserAgent (const std::string& value);

    /** A PEM file of certificate authorities trusted in addition to the
        system's. Server certificates are validated either way; empty (the
        default) trusts the system's authorities only. */
    std::string getTrustedCertificateAuthorityFile() const;
    void setTrustedCertificateAuthorityFile (const std::string& pemFile);

private:
    mutable std::mutex m_Lock;
    std::string m_BaseUrl;
    std::map<std::string, std::string> m_DefaultHeaders;
    web::http::client::http_client_config m_HttpConfig;
    std::string m_UserAgent;
    std::string m_TrustedCertificateAuthorityFile;
};
} // namespace org::openapitools::client::api

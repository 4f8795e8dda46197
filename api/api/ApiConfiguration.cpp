/*
 * Stores the settings behind one mutex, with getters that build their returned copy before the
 * lock is released. Each call locks for itself, so a caller that reads the base URL and then the
 * user agent may see a change made in between. A copy already handed out doesn't follow later
 * setter calls.
 */
#include "api/api/ApiConfiguration.h"

namespace org::openapitools::client::api
{
ApiConfiguration::ApiConfiguration() = default;
ApiConfiguration::~ApiConfiguration() = default;

std::string ApiConfiguration::getBaseUrl() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_BaseUrl;
}

void ApiConfiguration::setBaseUrl (const std::string& value)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_BaseUrl = value;
}

std::map<std::string, std::string> ApiConfiguration::getDefaultHeaders() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_DefaultHeaders;
}

void ApiConfiguration::setDefaultHeaderValue (const std::string& name, const std::string& value)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    // The map compares names exactly: setting "Accept" twice leaves the second value, while
    // "accept" makes a separate entry.
    m_DefaultHeaders[name] = value;
}

web::http::client::http_client_config ApiConfiguration::getHttpConfig() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    // Changing the returned config, as the client does to add a certificate callback, leaves the
    // stored one as it was.
    return m_HttpConfig;
}

void ApiConfiguration::setHttpConfig (const web::http::client::http_client_config& value)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_HttpConfig = value;
}

std::string ApiConfiguration::getUserAgent() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_UserAgent;
}

void ApiConfiguration::setUserAgent (const std::string& value)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_UserAgent = value;
}

std::string ApiConfiguration::getTrustedCertificateAuthorityFile() const
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    return m_TrustedCertificateAuthorityFile;
}

void ApiConfiguration::setTrustedCertificateAuthorityFile (const std::string& pemFile)
{
    const std::lock_guard<std::mutex> lock (m_Lock);
    m_TrustedCertificateAuthorityFile = pemFile;
}
} // namespace org::openapitools::client::api

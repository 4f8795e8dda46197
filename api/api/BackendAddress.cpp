/*
 * Joins the configured host and the API path, first dropping all trailing slashes from the host
 * because the path begins with one.
 */
#include "api/api/BackendAddress.h"

#include "api/api/ApiConfiguration.h"
#include "core/BuildSettings.h"

namespace org::openapitools::client::api
{
std::string backendBaseUrl()
{
    auto host = BuildSettings::get().backendHost.trimCharactersAtEnd ("/");
    return host.toStdString() + ApiConfiguration::basePath;
}
} // namespace org::openapitools::client::api

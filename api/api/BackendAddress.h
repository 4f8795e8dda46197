#pragma once

#include <string>

namespace org::openapitools::client::api
{
/** The base URL of the backend's API: the backend host of the build settings
    (with its scheme) followed by the API's base path. */
std::string backendBaseUrl();
} // namespace org::openapitools::client::api

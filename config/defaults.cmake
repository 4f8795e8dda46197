# Settings of the build: every value that is deployment configuration rather than
# code. Each becomes a CMake cache variable (override with -D on the first
# configure) and is compiled into the one settings object, core/BuildSettings.
# Tests override them at run time through that object, never here.

# Key text of the enciphered JSON form (tokens file, space descriptions). Exactly
# 38 characters; files written under one key text can only be read with it.
set(AURALITH_CIPHER_KEY_TEXT "t7Qm4vR9xK2pL8wZ3nB6cH1jF5sD0gYeAuVo9i"
    CACHE STRING "Key text of the enciphered JSON form (38 characters)")

# Hosts of the built-in web links, with scheme.
set(AURALITH_WEB_SITE_HOST "https://www.morvek.example"
    CACHE STRING "The maker's web site")
set(AURALITH_SHORT_LINK_HOST "https://go.morvek.example"
    CACHE STRING "The maker's short-link service")
set(AURALITH_ACCOUNT_LOGIN_PAGE "https://my.morvek.example/login"
    CACHE STRING "Login page of the myMORVEK account service")

# The backend web service's API host, with scheme; the client appends the API's
# base path to it.
set(AURALITH_BACKEND_HOST "https://api.morvek.example"
    CACHE STRING "Host of the backend web service's API")

# The online test: a TCP connection to the backend host on this port, then to
# each resolver ("address:port", comma-separated) in turn; the first that
# connects within the time limit (milliseconds, per attempt) counts as online.
set(AURALITH_ONLINE_TEST_BACKEND_PORT "443"
    CACHE STRING "Port of the backend host probed by the online test")
set(AURALITH_ONLINE_TEST_RESOLVERS "1.1.1.1:53,8.8.8.8:53,9.9.9.9:53,208.67.222.222:53,8.8.4.4:53"
    CACHE STRING "Public DNS resolvers probed by the online test, address:port, comma-separated")
set(AURALITH_ONLINE_TEST_TIMEOUT_MS "2500"
    CACHE STRING "Time limit of one online-test connection attempt in milliseconds")

# The analytics (Mixpanel) ingestion host, without scheme, and the project's
# token (32 lowercase hexadecimal digits), sent with every usage event.
set(AURALITH_ANALYTICS_HOST "api-eu.mixpanel.com"
    CACHE STRING "Analytics ingestion host")
set(AURALITH_ANALYTICS_TOKEN "5d3f0c9a7e2b4186a0c1f2e3d4b5a697"
    CACHE STRING "Analytics project token")

# Read-only factory content (macOS: /Library/Application Support/MORVEK/Auralith 2).
set(AURALITH_INSTALLED_CONTENT_DIR "/usr/share/morvek/Auralith 2"
    CACHE PATH "Installed (factory) content folder")

# Bundle identifier of the deliverables.
set(AURALITH_BUNDLE_ID "com.morvek.auralith2"
    CACHE STRING "Bundle identifier")

# URI of the LV2 plug-in.
set(AURALITH_LV2_URI "https://morvek.example/plugins/auralith2"
    CACHE STRING "LV2 plug-in URI")

# A build made for the tests talks only to this machine: the built plug-ins and
# the application, which the host tests start, must not reach the maker's
# backend, public resolvers or the analytics service. Every network service then
# names a closed port on the loopback address.
option(AURALITH_LOOPBACK_NETWORK "Point every network service at a closed loopback port" OFF)
if(AURALITH_LOOPBACK_NETWORK)
  set(AURALITH_BACKEND_HOST "https://127.0.0.1:9")
  set(AURALITH_ONLINE_TEST_BACKEND_PORT "9")
  set(AURALITH_ONLINE_TEST_RESOLVERS "127.0.0.1:9")
  set(AURALITH_ANALYTICS_HOST "127.0.0.1:9")
  # Nor does it read or fill the machine's installed-content folder: the install step puts the
  # factory content into the build tree, where the application the tests start finds it.
  set(AURALITH_INSTALLED_CONTENT_DIR "${CMAKE_BINARY_DIR}/installed-content")
endif()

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

# Read-only factory content (macOS: /Library/Application Support/MORVEK/Auralith 2).
set(AURALITH_INSTALLED_CONTENT_DIR "/usr/share/morvek/Auralith 2"
    CACHE PATH "Installed (factory) content folder")

# Bundle identifier of the deliverables.
set(AURALITH_BUNDLE_ID "com.morvek.auralith2"
    CACHE STRING "Bundle identifier")

# URI of the LV2 plug-in.
set(AURALITH_LV2_URI "https://morvek.example/plugins/auralith2"
    CACHE STRING "LV2 plug-in URI")

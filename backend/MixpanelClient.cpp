/*
 * Turns one usage event into JSON, sends it inside the query of an HTTPS GET and judges the
 * answer. MixpanelClient holds what all events share (token, device id, default properties, time
 * limits), and track() merges that with the event's own values on a curl handle made for that
 * call. MixpanelTracker builds the client and runs libcurl's global set-up in its constructor, so
 * events must be sent through a tracker's client or after a tracker exists. Failures end as a
 * false result and a diagnostic line, not as exceptions from libcurl.
 */
#include "backend/MixpanelClient.h"

#include "backend/HostDescription.h"
#include "core/ProductInfo.h"
#include "platform/SystemFacts.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>

namespace Mixpanel
{
namespace
{
// libcurl may call this several times for one answer, so each piece is appended to the string
// given as CURLOPT_WRITEDATA. Returning anything but the full length would make libcurl abort the
// transfer.
size_t WriteCallback (void* data, size_t size, size_t count, void* target)
{
    const auto length = size * count;
    static_cast<std::string*> (target)->append (static_cast<const char*> (data), length);
    return length;
}

/** Adds the trusted file's authorities to the ones the connection already
    trusts (the system's). */
CURLcode addTrustedAuthorities (CURL*, void* sslContext, void* pemFile)
{
    // The store still belongs to the SSL context, so it must not be freed here. An error code
    // returned from this callback ends the request before any event data is sent.
    auto* store = SSL_CTX_get_cert_store (static_cast<SSL_CTX*> (sslContext));
    if (store == nullptr || X509_STORE_load_file (store, static_cast<const std::string*> (pemFile)->c_str()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

void writeDiagnostic (const std::string& line)
{
    // One write per line, so that lines of concurrent events do not mix.
    std::cerr << (line + "\n") << std::flush;
}

/** libcurl's global set-up is done once for the process and never undone:
    other parts of the program (the framework's downloads) use libcurl too and
    may still be running when an analytics client goes. */
void initialiseCurlOnce()
{
    static std::once_flag once;
    // Threads that arrive during the set-up wait in call_once until it has finished.
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_ALL); });
}
} // namespace

// Works byte by byte, so multi-byte UTF-8 text passes through intact. The three characters a"b
// become the four characters a\"b.
std::string escapeJson (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (const char c : text)
    {
        switch (c)
        {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    return out;
}

//==============================================================================
MixpanelClient::MixpanelClient (std::string t, std::string host, std::map<std::string, std::string> defaults, std::string device)
    : token (std::move (t)), apiHost (std::move (host)), defaultProperties (std::move (defaults)), distinctId (std::move (device))
{
}

// Replaces the whole map; a key absent from the new one is no longer sent.
void MixpanelClient::setDefaultProperties (std::map<std::string, std::string> properties)
{
    defaultProperties = std::move (properties);
}

void MixpanelClient::setTrustedCertificateAuthorityFile (const std::string& pemFile)
{
    trustedAuthorityFile = pemFile;
}

// The total limit includes the time spent connecting: with 3000 and 5000, a connection that took
// 2000 ms leaves 3000 ms for the rest.
void MixpanelClient::setTimeLimits (long connectMs, long totalMs)
{
    connectTimeLimitMs = connectMs;
    totalTimeLimitMs = totalMs;
}

std::string MixpanelClient::getCurrentTimestamp() const
{
    // Seconds and milliseconds come from the same clock reading, so the fraction belongs to the
    // second it is printed with.
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t (now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds> (now.time_since_epoch()).count() % 1000;

    std::tm utc {};
    gmtime_r (&seconds, &utc);
    char text[40] {};
    const auto length = std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8] {};
    std::snprintf (fraction, sizeof (fraction), ".%03dZ", static_cast<int> (millis));
    return std::string (text, length) + fraction;
}

std::string MixpanelClient::makeEventJson (const std::string& userId,
                                           const std::string& eventName,
                                           const std::map<std::string, std::string>& properties,
                                           long long unixTime) const
{
    // Later writes win: the user id replaces a default named "user_id", and an event property
    // replaces either. The defaults are copied first because concurrent calls read the same
    // member.
    auto merged = defaultProperties;
    merged["user_id"] = userId;
    for (const auto& [key, value] : properties)
        merged[key] = value;

    std::string json = "{\"event\":\"" + escapeJson (eventName) + "\",\"properties\":{";
    json += "\"token\":\"" + escapeJson (token) + "\",";
    json += "\"distinct_id\":\"" + escapeJson (distinctId) + "\",";
    // The time is the one value written as a JSON number; all others are quoted strings. It also
    // always precedes the merged entries, so each of those can start with a comma. With user "7",
    // time 5 and no other properties, the text ends in "time":5,"user_id":"7"}}.
    json += "\"time\":" + std::to_string (unixTime);
    for (const auto& [key, value] : merged)
        json += ",\"" + escapeJson (key) + "\":\"" + escapeJson (value) + "\"";
    json += "}}";
    return json;
}

bool MixpanelClient::track (const std::string& userId,
                            const std::string& eventName,
                            const std::map<std::string, std::string>& properties) const
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds> (std::chrono::system_clock::now().time_since_epoch()).count();
    const auto json = makeEventJson (userId, eventName, properties, static_cast<long long> (now));

    // Each call has its own handle, since a curl easy handle must not be used by two threads at
    // once. Every return after this point has to clean it up.
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
    {
        writeDiagnostic ("[Mixpanel] Failed to initialize CURL");
        return false;
    }

    // The JSON contains quotes, braces and possibly "&", which would break the query, so it is
    // percent-encoded. The encoded text is libcurl's allocation and goes back through curl_free.
    std::string url = "https://" + apiHost + "/track?data=";
    if (char* escaped = curl_easy_escape (curl, json.data(), static_cast<int> (json.size())))
    {
        url += escaped;
        curl_free (escaped);
    }
    // Asks for a JSON answer with a status field instead of a bare digit; the check at the end of
    // this method searches for that field.
    url += "&verbose=1";

    std::string response;
    curl_easy_setopt (curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt (curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt (curl, CURLOPT_USERAGENT, "MixpanelCppClient/1.0");
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with several
    // sending threads.
    curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeLimitMs);
    curl_easy_setopt (curl, CURLOPT_TIMEOUT_MS, totalTimeLimitMs);
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest accepted version; newer TLS versions can still be negotiated.
    curl_easy_setopt (curl, CURLOPT_SSLVERSION, static_cast<long> (CURL_SSLVERSION_TLSv1_2));
    if (! trustedAuthorityFile.empty())
    {
        curl_easy_setopt (curl, CURLOPT_SSL_CTX_FUNCTION, addTrustedAuthorities);
        // Passes the address of the member, not a copy, so the client must outlive the request and
        // the path must not change while it runs.
        curl_easy_setopt (curl, CURLOPT_SSL_CTX_DATA, &trustedAuthorityFile);
    }

    // Blocks the calling thread until the answer is complete or a time limit ends it.
    const auto result = curl_easy_perform (curl);
    if (result != CURLE_OK)
    {
        switch (result)
        {
            case CURLE_COULDNT_RESOLVE_HOST: writeDiagnostic ("[Mixpanel] Could not resolve host: " + apiHost); break;
            case CURLE_COULDNT_CONNECT: writeDiagnostic ("[Mixpanel] Could not connect to: " + apiHost); break;
            case CURLE_OPERATION_TIMEDOUT: writeDiagnostic ("[Mixpanel] Request timed out"); break;
            default: writeDiagnostic (std::string ("[Mixpanel] Request failed: ") + curl_easy_strerror (result)); break;
        }
        curl_easy_cleanup (curl);
        return false;
    }

    // An HTTP error status still counts as a completed transfer for libcurl, so it is checked
    // separately, and read before the handle is released.
    long status = 0;
    curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup (curl);

    if (status != 200)
    {
        writeDiagnostic ("[Mixpanel] HTTP error: " + std::to_string (status));
        return false;
    }

    // The service can refuse an event with HTTP status 200, so the body decides.
    if (response.find ("\"status\":1") != std::string::npos)
        return true;

    writeDiagnostic ("[Mixpanel] API returned error: " + response);
    return false;
}

//==============================================================================
MixpanelTracker::MixpanelTracker (const std::string& token, const std::string& apiHost)
{
    // The client starts without default properties; they are added later through
    // setDefaultProperties().
    client = std::make_unique<MixpanelClient> (token, apiHost, std::map<std::string, std::string> {},
                                               SystemFacts::deviceIdentifier().toStdString());
    initialiseCurlOnce();
}

MixpanelTracker::~MixpanelTracker() = default;

void MixpanelTracker::setDefaultProperties (const std::map<std::string, std::string>& properties)
{
    if (client != nullptr)
        client->setDefaultProperties (properties);
}

// Only a check: track() does not call it, so a caller that wants to keep such ids out has to ask
// first.
bool MixpanelTracker::isValidUserId (const std::string& userId) const
{
    if (userId.empty() || userId == "0")
    {
        writeDiagnostic ("Error: Invalid user ID (empty).");
        return false;
    }
    return true;
}

// The values are read once, at the call; the map does not follow later changes of the language or
// host.
std::map<std::string, std::string> makeDefaultProperties (const juce::String& wrapperTypeName)
{
    return {
        { "app_version_string", ProductInfo::versionText },         { "cpu_model", SystemFacts::processorModel().toStdString() },
        { "host_name", HostDescription::hostName().toStdString() }, { "language", SystemFacts::userLanguageCode().toStdString() },
        { "os", SystemFacts::operatingSystem().toStdString() },     { "plugin_format", wrapperTypeName.toStdString() },
    };
}
} // namespace Mixpanel

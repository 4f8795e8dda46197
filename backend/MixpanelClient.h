#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>

/** A small client of the analytics (Mixpanel) ingestion API: one HTTPS GET
    of "/track" per event, on libcurl. */
namespace Mixpanel
{
/** Escapes the double quote, the backslash and the five control characters
    that have a short JSON escape; every other byte is copied unchanged. */
std::string escapeJson (const std::string& text);

/** Sends events. track() only reads the client, so several threads may send
    at once; the setters are for the time before the first event. */
class MixpanelClient
{
public:
    MixpanelClient (std::string token, std::string apiHost, std::map<std::string, std::string> defaultProperties, std::string distinctId);

    /** Sends one event; true when the service accepted it. A failure writes
        one "[Mixpanel] " line to the standard error. */
    bool track (const std::string& userId, const std::string& eventName, const std::map<std::string, std::string>& properties) const;

    /** The current UTC time, e.g. "2026-12-16T06:15:02.042Z". */
    std::string getCurrentTimestamp() const;

    /** The event's JSON text as track() sends it, at the given Unix time. */
    std::string makeEventJson (const std::string& userId,
                               const std::string& eventName,
                               const std::map<std::string, std::string>& properties,
                               long long unixTime) const;

    void setDefaultProperties (std::map<std::string, std::string> properties);

    /** A PEM file of certificate authorities trusted in addition to the
        system's. The server's certificate and name are verified either way. */
    void setTrustedCertificateAuthorityFile (const std::string& pemFile);

    /** Time limits of one request, in milliseconds (3000 and 5000 unless set). */
    void setTimeLimits (long connectMs, long totalMs);

private:
    std::string token;
    std::string apiHost;
    std::map<std::string, std::string> defaultProperties;
    std::string distinctId;

    std::string trustedAuthorityFile;
    long connectTimeLimitMs = 3000;
    long totalTimeLimitMs = 5000;
};

/** Owns the client and makes sure libcurl is set up before it is used. */
class MixpanelTracker
{
public:
    /** The device's id is the framework's unique device id. */
    MixpanelTracker (const std::string& token, const std::string& apiHost);
    ~MixpanelTracker();

    MixpanelTracker (const MixpanelTracker&) = delete;
    MixpanelTracker& operator= (const MixpanelTracker&) = delete;

    void setDefaultProperties (const std::map<std::string, std::string>& properties);

    /** False, with the line "Error: Invalid user ID (empty)." on the standard
        error, for an empty id and for "0". */
    bool isValidUserId (const std::string& userId) const;

    MixpanelClient* getClient() const noexcept { return client.get(); }

private:
    std::unique_ptr<MixpanelClient> client;
};

/** The properties every event of this program carries: its version, the
    processor, the host, the user's language, the operating system and the
    wrapper (plug-in format) in use. */
std::map<std::string, std::string> makeDefaultProperties (const juce::String& wrapperTypeName);
} // namespace Mixpanel

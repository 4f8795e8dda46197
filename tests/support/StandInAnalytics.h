#pragma once

#include "support/StandInBackend.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** A stand-in of the analytics ingestion service on 127.0.0.1 over HTTPS
    (the test authority's certificate): it answers every request with one
    scripted answer (by default the service's verbose success object) and
    decodes each track request it received. */
class StandInAnalytics
{
public:
    /** One track request as the stand-in decoded it. */
    struct TrackRequest
    {
        std::string target;
        std::string userAgent;
        /** The "data" query parameter, percent-decoded: the event's JSON text. */
        std::string json;
        /** Everything after the data parameter ("&verbose=1"). */
        std::string rest;
        juce::var event;

        juce::String property (const char* name) const { return event["properties"][name].toString(); }
        bool hasProperty (const char* name) const;
    };

    explicit StandInAnalytics (StandInBackend::Security security = StandInBackend::Security::https);

    /** "127.0.0.1:port", the form the client's host setting takes. */
    std::string host() const;

    void answer (ScriptedResponse response) { server.answerAnyOther (std::move (response)); }

    std::vector<TrackRequest> events() const;

    /** Every connection attempt counts, also one whose TLS handshake failed. */
    size_t connectionCount() const { return server.connectionCount(); }

    static std::string percentDecode (const std::string& text);

private:
    StandInBackend server;
};

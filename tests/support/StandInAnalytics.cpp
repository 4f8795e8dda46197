/*
 * Puts one catch-all answer in front of a local server and turns the requests it recorded back
 * into analytics events. The log is decoded anew at each call, so a result holds what had arrived
 * by then.
 */
#include "support/StandInAnalytics.h"

StandInAnalytics::StandInAnalytics (StandInBackend::Security security) : server (security)
{
    server.answerAnyOther (ScriptedResponse::json ("{\"status\":1,\"error\":null}"));
}

std::string StandInAnalytics::host() const
{
    const auto url = server.hostUrl();
    return url.substr (url.find ("://") + 3);
}

bool StandInAnalytics::TrackRequest::hasProperty (const char* name) const
{
    if (auto* properties = event["properties"].getDynamicObject())
        return properties->hasProperty (name);
    return false;
}

std::vector<StandInAnalytics::TrackRequest> StandInAnalytics::events() const
{
    static const std::string prefix = "/track?data=";

    std::vector<TrackRequest> result;
    for (const auto& request : server.requests())
    {
        // A request for another target is still listed, with json, rest and event left empty.
        TrackRequest decoded;
        decoded.target = request.target;
        decoded.userAgent = request.header ("User-Agent");
        if (request.target.rfind (prefix, 0) == 0)
        {
            // Without a further parameter end is npos; the count is then far too large and substr
            // stops at the end of the target.
            const auto end = request.target.find ('&', prefix.size());
            decoded.json = percentDecode (request.target.substr (prefix.size(), end - prefix.size()));
            decoded.rest = end == std::string::npos ? std::string() : request.target.substr (end);
            decoded.event = juce::JSON::parse (juce::String::fromUTF8 (decoded.json.c_str(), static_cast<int> (decoded.json.size())));
        }
        result.push_back (std::move (decoded));
    }
    return result;
}

std::string StandInAnalytics::percentDecode (const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // "%7B" becomes "{"; a percent sign with fewer than two characters after it is copied as
        // it stands, and so is a plus sign.
        if (text[i] == '%' && i + 2 < text.size())
        {
            out += static_cast<char> (std::stoi (text.substr (i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

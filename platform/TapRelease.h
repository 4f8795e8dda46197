#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** Where everything a capture sink holds goes when the sink is taken away:
    shared by the sound-server layer (a clean stop, a lost device) and the
    guard process that restores the user's sound after the application died.
    Plain data, no server calls: each side fetches the facts and carries the
    plan out with its own connection. */
namespace TapRelease
{
/** Our capture sinks' names begin with this. */
inline constexpr const char* tapSinkPrefix = "auralith_tap.";

struct SinkFacts
{
    std::uint32_t index = 0;
    std::string name;
    /** A capture sink (of any copy of the application). */
    bool isTap = false;
};

struct StreamFacts
{
    std::uint32_t index = 0;
    /** The sink it plays into now. */
    std::uint32_t sink = 0;
};

struct Plan
{
    /** Stream index and the sink index it goes to. */
    std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
    /** The sink to make the default when the capture sink is it; empty when
        no device is left. */
    std::string restoredDefault;
};

/** Every stream in the capture sink goes back to the sink it came from when
    that is still a device; else to the default the capture sink stood in for
    when that is still there; else to the first device left. */
Plan plan (const std::vector<SinkFacts>& sinks,
           const std::vector<StreamFacts>& streams,
           const std::string& tapSink,
           const std::string& previousDefault,
           const std::map<std::uint32_t, std::string>& originalSinks);

/** Names from the server travel hex-encoded wherever they would be parsed
    again (a module's argument line, the guard's records), so nothing in them
    can end a quote, add an argument or a field. */
std::string toHex (const std::string& text);
/** Empty for anything that is not lower-case hex digits in pairs. */
std::string fromHex (const char* hex);
} // namespace TapRelease

/*
 * Plans where the streams of a capture sink go and which sink becomes the default, and converts
 * names to hex text and back. The plan looks sinks up by name but gives its moves as indices, and
 * no function keeps state between calls.
 */
#include "platform/TapRelease.h"

namespace TapRelease
{
namespace
{
const SinkFacts* named (const std::vector<SinkFacts>& sinks, const std::string& name)
{
    for (const auto& sink : sinks)
        if (sink.name == name)
            return &sink;
    return nullptr;
}

// Null for a capture sink as well, so a remembered name that now belongs to one counts as gone.
const SinkFacts* device (const std::vector<SinkFacts>& sinks, const std::string& name)
{
    const auto* sink = named (sinks, name);
    return sink != nullptr && ! sink->isTap ? sink : nullptr;
}
} // namespace

Plan plan (const std::vector<SinkFacts>& sinks,
           const std::vector<StreamFacts>& streams,
           const std::string& tapSink,
           const std::string& previousDefault,
           const std::map<std::uint32_t, std::string>& originalSinks)
{
    Plan result;
    const auto* tap = named (sinks, tapSink);
    const SinkFacts* fallback = device (sinks, previousDefault);
    if (fallback == nullptr)
        for (const auto& sink : sinks)
            if (fallback == nullptr && ! sink.isTap)
                fallback = &sink;
    if (fallback != nullptr)
        result.restoredDefault = fallback->name;
    // The default is already set here, so a vanished capture sink leaves only the moves empty.
    if (tap == nullptr)
        return result;

    for (const auto& stream : streams)
    {
        if (stream.sink != tap->index)
            continue;
        const SinkFacts* destination = fallback;
        if (auto original = originalSinks.find (stream.index); original != originalSinks.end())
            if (const auto* sink = device (sinks, original->second))
                destination = sink;
        // Null only when the list holds no device at all; the stream then gets no move.
        if (destination != nullptr)
            result.moves.emplace_back (stream.index, destination->index);
    }
    return result;
}

std::string toHex (const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, since a negative char would give a negative index into digits.
    for (unsigned char c : text)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string fromHex (const char* hex)
{
    std::string text;
    if (hex == nullptr)
        return text;
    const auto value = [] (char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    size_t i = 0;
    for (; hex[i] != 0 && hex[i + 1] != 0; i += 2)
    {
        const int hi = value (hex[i]), lo = value (hex[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        text += (char) (hi * 16 + lo);
    }
    // An odd length is refused: "7a6" stops at i = 2 on '6', not the terminator, so the decoded
    // "z" is dropped.
    return hex[i] == 0 ? text : std::string();
}
} // namespace TapRelease

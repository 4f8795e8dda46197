/*
 * Screens JSON bytes before the framework's recursive parser gets them, then screens what it made
 * of them. parseJsonGuarded drops a byte-order mark, cuts the text at its first zero byte and runs
 * checkJsonText, which tests the encoding, then nesting and minus signs in one pass, then the
 * numbers; a text that passes is parsed and its decoded value goes through the number check again.
 * No state is kept between calls. The limits of maxJsonFileBytes stand apart: they are for readers
 * that do not have the bytes yet.
 */
#include "core/JsonGuard.h"

#include "core/NumberGuard.h"
#include "core/Utf8Text.h"

#include <cstring>

namespace morvek
{
namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isExponentMark (char c) noexcept
{
    return c == 'e' || c == 'E';
}
} // namespace

juce::int64 maxJsonFileBytes (JsonFileKind kind) noexcept
{
    switch (kind)
    {
        case JsonFileKind::description: return (juce::int64) 1 << 20;
        // One entry per headphone model the catalogue knows, each a few hundred bytes.
        case JsonFileKind::compensations: return (juce::int64) 8 << 20;
        case JsonFileKind::settings: return (juce::int64) 1 << 20;
        case JsonFileKind::tokens: return (juce::int64) 64 << 10;
        case JsonFileKind::news: return (juce::int64) 256 << 10;
    }
    return 0;
}

juce::Result checkJsonText (const char* text, size_t numBytes, const JsonLimits& limits)
{
    if (text == nullptr || numBytes == 0)
        return juce::Result::ok();

    const auto* end = static_cast<const char*> (std::memchr (text, 0, numBytes));
    const auto size = end != nullptr ? (size_t) (end - text) : numBytes;

    if (! isValidUtf8 (text, size))
        return juce::Result::fail ("JSON text is not valid UTF-8");

    int depth = 0;
    char quote = 0;

    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];

        if (quote != 0)
        {
            // Stepping over the byte after a backslash keeps an escaped quote from ending the
            // string, so a bracket after it still adds no depth.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }

        // Single quotes open a string as well; only the same character closes it.
        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            // With the default limit the sixteenth open bracket passes and the seventeenth fails.
            if (++depth > limits.maxDepth)
                return juce::Result::fail ("JSON text nested deeper than " + juce::String (limits.maxDepth) + " levels");
        }
        else if (c == ']' || c == '}')
        {
            // Stopping at 0 keeps stray closing brackets from earning extra levels: "]][" ends at
            // depth 1, not -1.
            depth = juce::jmax (0, depth - 1);
        }
        else if (c == '-')
        {
            // In "1e-5" the minus belongs to the exponent and is let through here.
            const bool exponentSign = i > 0 && isExponentMark (text[i - 1]);
            if (! exponentSign && (i + 1 >= size || ! isDigit (text[i + 1])))
                return juce::Result::fail ("JSON text with a minus sign that no digit follows");
        }
    }

    // Numbers everywhere, strings included: the product reads numbers out of
    // some strings too, and those are checked again once their escapes are decoded.
    if (const auto why = numberProblem (text, size); why.isNotEmpty())
        return juce::Result::fail ("JSON text with " + why);

    return juce::Result::ok();
}

juce::Result parseJsonGuarded (const void* data, size_t numBytes, juce::var& result, const JsonLimits& limits)
{
    // An empty block may carry no buffer at all.
    auto* text = data != nullptr ? static_cast<const char*> (data) : "";
    if (data == nullptr)
        numBytes = 0;
    if (numBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        numBytes -= 3;
    }

    const auto* end = static_cast<const char*> (std::memchr (text, 0, numBytes));
    if (end != nullptr)
        numBytes = (size_t) (end - text);

    if (const auto checked = checkJsonText (text, numBytes, limits); checked.failed())
        return checked;

    // The length is cast to int for fromUTF8 below, so a larger one must not get there.
    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("JSON text too large");

    juce::var parsed;
    if (const auto parsedResult = juce::JSON::parse (juce::String::fromUTF8 (text, (int) numBytes), parsed); parsedResult.failed())
        return parsedResult;
    if (const auto why = numberProblem (parsed); why.isNotEmpty())
        return juce::Result::fail ("JSON text with " + why);
    result = parsed;
    return juce::Result::ok();
}
} // namespace morvek

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace morvek
{
/** The product's own JSON is at most three levels deep (a description, its
    list of playback systems, one entry); sixteen leaves room for any reader
    to come and keeps the framework's recursive parser far from the end of
    even a small worker stack. */
struct JsonLimits
{
    int maxDepth = 16;
};

/** Checks JSON text before the framework's parser sees it. The parser
    recurses once per nesting level and reads numbers without overflow
    checks, so the text is refused when it is not valid UTF-8, nests deeper
    than the limit, holds a number the framework cannot read safely (see
    NumberGuard.h), or a minus sign that no digit follows (the parser reads
    past the end of the text after one). The text ends at its first zero
    byte, as it does for the parser. */
juce::Result checkJsonText (const char* utf8, size_t numBytes, const JsonLimits& limits = {});

/** The kinds of JSON file the product reads, each with its own size limit. */
enum class JsonFileKind
{
    description,   ///< a content item's, a playback system's or a download's description
    compensations, ///< the compensation bundle's list and its stored description
    settings,      ///< the application's and the system-wide settings
    tokens,        ///< the login tokens
    news,          ///< the stored news item
};

/** The largest file of a kind that is read at all, checked before the file is
    read whole. The product writes a few KB of each and the backend's files are
    of the same order, so every limit is far above them while a package (which
    may unpack up to its whole budget) cannot make a reader take gigabytes. The
    limit is on the file as stored (enciphered, Base64 or plain). */
juce::int64 maxJsonFileBytes (JsonFileKind kind) noexcept;

/** Parses JSON bytes (an optional UTF-8 byte-order mark is skipped) once they
    pass the check; the result is the check's or the parser's, or a failure
    when a decoded string holds a number the framework cannot read safely.
    `result` is left as it was on any failure. */
juce::Result parseJsonGuarded (const void* data, size_t numBytes, juce::var& result, const JsonLimits& limits = {});
} // namespace morvek

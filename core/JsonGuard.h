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
    recurses once per nesting level and collects integers in a signed 64-bit
    value without an overflow check, so the text is refused when it is not
    valid UTF-8, nests deeper than the limit, holds an integer part beyond
    the 64-bit range or an exponent beyond nine digits, or a minus sign that
    no digit follows (the parser reads past the end of the text after one).
    The text ends at its first zero byte, as it does for the parser. */
juce::Result checkJsonText (const char* utf8, size_t numBytes, const JsonLimits& limits = {});

/** Whether the text holds a number whose exponent has more than nine
    significant digits: the framework's number reader (behind every
    String::getDoubleValue, and so behind SVG coordinates and parameter values
    read from XML) collects an exponent in an int without an overflow check. */
bool holdsOverlongExponent (const char* utf8, size_t numBytes) noexcept;

/** Parses JSON bytes (an optional UTF-8 byte-order mark is skipped) once they
    pass the check; the result is the check's or the parser's. */
juce::Result parseJsonGuarded (const void* data, size_t numBytes, juce::var& result, const JsonLimits& limits = {});
} // namespace morvek

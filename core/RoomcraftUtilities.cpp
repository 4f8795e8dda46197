/*
 * Stateless helpers for reading numbers, comparing doubles and decoding character references by
 * table.
 */
#include "core/RoomcraftUtilities.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RoomcraftUtilities
{
juce::int64 readLeadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    constexpr auto limit = (juce::uint64) std::numeric_limits<juce::int64>::max();
    // Unsigned, so that 2^63 fits. With 922337203685477580 read, a further 8 meets the bound
    // exactly and is kept, while a 9 lowers the bound by one and saturates; later digits then
    // change nothing.
    juce::uint64 magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (juce::uint64) (*p - '0');
        // limit + 1 is the magnitude of the most negative value; anything above saturates.
        magnitude = magnitude > (limit + 1 - digit) / 10 ? limit + 1 : magnitude * 10 + digit;
    }

    // A magnitude of 2^63 has no positive int64 to negate, so the minimum is returned directly.
    if (negative)
        return magnitude > limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;
    return magnitude > limit ? std::numeric_limits<juce::int64>::max() : (juce::int64) magnitude;
}

bool approximatelyEqual (double a, double b) noexcept
{
    // An infinite operand would make the tolerance below infinite too, and infinity would equal
    // every finite number. NaN equals nothing here, itself included.
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
}

const std::array<std::array<juce::String, 4>, 5> StringHTMLEscapeParser::charDict { {
    { "\"", "&quot;", "&#34;", "&#034;" },
    { "'", "&apos;", "&#39;", "&#039;" },
    { "&", "&amp;", "&#38;", "&#038;" },
    { "<", "&lt;", "&#60;", "&#060;" },
    { ">", "&gt;", "&#62;", "&#062;" },
} };

juce::String StringHTMLEscapeParser::parserFromHTML (const juce::String& text)
{
    // Row order matters: "&amp;lt;" becomes "&lt;" in the ampersand row and
    // "<" in the next, while "&amp;quot;" keeps one level.
    auto result = text;
    // Column 0 is the replacement, so the search starts at 1. Case must match: "&LT;" stays as it
    // is.
    for (const auto& row : charDict)
        for (size_t form = 1; form < row.size(); ++form)
            result = result.replace (row[form], row[0], false);
    return result;
}
} // namespace RoomcraftUtilities

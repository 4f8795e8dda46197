#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace RoomcraftUtilities
{
/** The C library's reading of an integer at the start of a text (white space,
    an optional sign, the leading digits; 0 when there are none), limited to
    the 64-bit range instead of overflowing. */
juce::int64 readLeadingInteger (const juce::String& text) noexcept;

/** Equal within rounding: the difference is at most the smallest normal
    double, or at most the double epsilon times the larger magnitude. Values
    that are not finite must be exactly equal. (The framework's own version of
    this build scales by the larger value, not magnitude, so negative values
    are never equal in it, and it has no finiteness test.) */
bool approximatelyEqual (double a, double b) noexcept;

/** Turns the character references of five characters in backend texts back
    into the characters, before names and descriptions are shown. */
struct StringHTMLEscapeParser
{
    /** Per row: the character, then its named, decimal and zero-padded decimal
        reference. The rows are applied in this order. */
    static const std::array<std::array<juce::String, 4>, 5> charDict;

    static juce::String parserFromHTML (const juce::String& text);
};
} // namespace RoomcraftUtilities

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Numbers in text from outside (drawings, state files, a host's state,
    presets, favourites, JSON) are checked before any of the framework's
    number readers sees them. Those readers have no overflow checks: the
    decimal reader behind String::getDoubleValue collects an exponent in an
    int (undefined behaviour past its range; in practice "1e-4294967266"
    reads as 1e30), the JSON parser collects an integer in a signed 64-bit value,
    and getIntValue negates what it collected in 32 bits, which is undefined
    for the one value whose negation does not fit.

    A number is found wherever the framework could start reading one: a run
    of digits (or a point and digits) that starts a word, with its fraction
    and an exponent ("e" or "E", maybe a sign, digits) when they follow; in a
    drawing, any run of digits, as path data puts numbers right after letters. */
namespace morvek
{
struct NumberLimits
{
    /** Significant digits before the point; 0 for as many as a signed 64-bit
        value holds (the JSON parser's limit). */
    int maxIntegerDigits = 0;
    /** When above 0, every number stays below ten to this power, its
        exponent counted. */
    int maxMagnitudeDigits = 0;
    /** Drawings: a colour or reference after '#' is hex digits and names, and
        a link's "data:" URI is data; neither is read as numbers. */
    bool drawing = false;
};

/** Empty when every number in the UTF-8 text keeps to the limits, else what is
    wrong with the first that does not. The text ends at numBytes or its first
    zero byte. */
juce::String numberProblem (const char* utf8, size_t numBytes, const NumberLimits& limits = {});
juce::String numberProblem (const juce::String& text, const NumberLimits& limits = {});

/** The same for every attribute value and every text of an element tree: what
    the parser decoded (character references included), which is what the
    readers see. */
juce::String numberProblem (const juce::XmlElement& element, const NumberLimits& limits = {});

/** The same for every string of a parsed JSON value, at any depth (escapes
    decoded); the numbers themselves are checked in the text before parsing. */
juce::String numberProblem (const juce::var& value, const NumberLimits& limits = {});
} // namespace morvek

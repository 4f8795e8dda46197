/*
 * Table-driven checks of small text and number helpers: undoing HTML character references, reading
 * a leading integer, the member order of built JSON objects and the tolerant comparison of
 * doubles. The tests share no state and can run in any order. In the table tests, the text
 * streamed after an expectation names the row that failed.
 */
#include "core/MVJSONObject.h"
#include "core/RoomcraftUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using RoomcraftUtilities::StringHTMLEscapeParser;

TEST (StringHTMLEscapeParser, ReplacesTheFifteenReferencesInRowOrder)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Row order shows in the doubly escaped cases. "&amp;lt;" first becomes "&lt;" and a later row
    // turns that into "<", while "&amp;quot;" stops at "&quot;" because the quote rows have
    // already run.
    const Case cases[] = {
        { "", "" },
        { "Studio", "Studio" },
        { "&quot;&#34;&#034;", "\"\"\"" },
        { "&apos;&#39;&#039;", "'''" },
        { "&amp;&#38;&#038;", "&&&" },
        { "&lt;&#60;&#060;", "<<<" },
        { "&gt;&#62;&#062;", ">>>" },
        { "Rock &amp; Roll &#039;74 &lt;live&gt;", "Rock & Roll '74 <live>" },
        // Doubly escaped: less-than and greater-than are fully undone, quotes keep one level.
        { "&amp;lt;b&amp;gt;", "<b>" },
        { "&amp;quot;x&amp;apos;", "&quot;x&apos;" },
        // Only the table's exact, case-sensitive forms.
        { "&AMP; &Lt; &#x26; &#x3C; &nbsp; &copy; &#0034;", "&AMP; &Lt; &#x26; &#x3C; &nbsp; &copy; &#0034;" },
        { "&amp", "&amp" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StringHTMLEscapeParser::parserFromHTML (juce::CharPointer_UTF8 (c.in)), juce::String (juce::CharPointer_UTF8 (c.out)))
            << c.in;
}

TEST (RoomcraftUtilities, ReadsTheLeadingIntegerLikeTheCLibraryWithoutOverflowing)
{
    struct Case
    {
        const char* in;
        juce::int64 out;
    };
    // Leading spaces are skipped, and one sign counts only when a digit follows it directly, so "
    // -17x" gives -17 but "- 5" gives 0. Values beyond either end of the 64-bit range clamp to
    // that end instead of wrapping.
    const Case cases[] = {
        { "42", 42 },           { "  -17x", -17 },
        { "+5", 5 },            { "x5", 0 },
        { "", 0 },              { "- 5", 0 },
        { "3.9", 3 },           { "9223372036854775807", std::numeric_limits<juce::int64>::max() },
        { "99999999999999999999", std::numeric_limits<juce::int64>::max() },
        { "-9223372036854775808", std::numeric_limits<juce::int64>::min() },
        { "-99999999999999999999", std::numeric_limits<juce::int64>::min() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (RoomcraftUtilities::readLeadingInteger (c.in), c.out) << c.in;
}

TEST (MVJSONObject, WritesMembersInAscendingCodePointOrderOfTheirKeys)
{
    // Code points decide the order, not the alphabet: 'I' (0x49) comes before '_' (0x5F), which
    // comes before 'a' (0x61), and U+00C4 follows all ASCII letters.
    const auto object = MVJSONObject::makeObject ({
        { "zipFileLink", 1 },
        { "autoDownload", true },
        { "ID", juce::int64 (5000000000) },
        { "BigImage", "b" },
        { "_x", 2 },
        { "Ämne", 3 },
        { "BinFileBaseName", "c" },
    });

    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());

    EXPECT_EQ (keys.joinIntoString (","), juce::String (juce::CharPointer_UTF8 ("BigImage,BinFileBaseName,ID,_x,autoDownload,zipFileLink,\xc3\x84mne")));
    // 5000000000 needs more than 32 bits, so a narrowed id would show up here.
    EXPECT_TRUE (juce::JSON::toString (object, true).contains ("\"ID\": 5000000000"));
}

TEST (RoomcraftUtilities, ApproximatelyEqualIsRelativeToTheLargerMagnitudeAndExactForNonFiniteValues)
{
    constexpr auto eps = std::numeric_limits<double>::epsilon();
    // A purely relative tolerance shrinks to nothing near zero, so the smallest normal double acts
    // as a floor: 0 equals tiny but not 2 * tiny.
    constexpr auto tiny = std::numeric_limits<double>::min();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double a, b;
        bool equal;
    };
    // At 100 the next double is 64 eps away, inside a relative tolerance of 100 eps but outside a
    // fixed one of eps. Infinity minus infinity is NaN, so equal infinities can't be recognised by
    // their difference.
    const Case cases[] = {
        { 1.0, 1.0, true },
        { 1.0, 1.0 + eps, true },
        { 1.0, 1.0 + 4 * eps, false },
        { 100.0, std::nextafter (100.0, 200.0), true },
        // Negative values scale by their magnitude too (the framework's own
        // version of this build scales by the larger value, a negative one).
        { -1.0, -1.0 - eps, true },
        { -100.0, std::nextafter (-100.0, -200.0), true },
        { -1.0, 1.0, false },
        { 0.0, 0.0, true },
        { 0.0, -0.0, true },
        { 0.0, tiny, true },
        { 0.0, 2 * tiny, false },
        { nan, nan, false },
        { nan, 1.0, false },
        { inf, inf, true },
        { -inf, -inf, true },
        { inf, -inf, false },
        { inf, std::numeric_limits<double>::max(), false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (RoomcraftUtilities::approximatelyEqual (c.a, c.b), c.equal) << c.a << " ~ " << c.b;
        EXPECT_EQ (RoomcraftUtilities::approximatelyEqual (c.b, c.a), c.equal) << "symmetric: " << c.b << " ~ " << c.a;
    }
}

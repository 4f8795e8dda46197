/*
 * Feeds malformed and extreme text to the code that reads outside data. Two tables pair a text
 * with its verdict, one for the UTF-8 check and one for the check made before text goes to the
 * JSON parser. A parameterised test then hands each hostile text to the file readers for plain and
 * enciphered JSON, content descriptions and settings. Those readers run on a small stack, where
 * deep recursion would soon overflow.
 */
#include "content/ContentDescriptions.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/BuildSettings.h"
#include "core/JsonGuard.h"
#include "core/MVEncryption.h"
#include "core/MVJSONHelper.h"
#include "core/PersistanceSettingsHandler.h"
#include "core/Utf8Text.h"
#include "support/ProcessorTestUtils.h"
#include "support/SmallStack.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

TEST (Utf8Text, OnlyWellFormedSequencesAreValid)
{
    // The text with a zero byte is built with an explicit length, since a plain literal would end
    // at the zero. Such text counts as valid, so validity doesn't depend on a terminator.
    const std::pair<std::string, bool> cases[] = {
        { "", true },
        { "plain", true },
        { "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa7", true },
        { std::string ("a\0b", 3), true },
        { "\xc3", false },                     // cut short at the end
        { "\xc3/x", false },                   // lead byte without its continuation
        { "\x80", false },                     // continuation without a lead byte
        { "\xc0\xaf", false },                 // overlong "/"
        { "\xe0\x80\xaf", false },             // overlong "/" in three bytes
        { "\xed\xa0\x80", false },             // surrogate
        { "\xf4\x90\x80\x80", false },         // beyond U+10FFFF
        { "\xf8\x88\x80\x80\x80", false },     // five-byte form
        { "\xae\xcd\xcd\xcd\xb4.", false },    // a version text a backend sent
    };
    for (const auto& [bytes, valid] : cases)
    {
        EXPECT_EQ (morvek::isValidUtf8 (bytes.data(), bytes.size()), valid) << juce::String::toHexString (bytes.data(), (int) bytes.size());
        // An empty result has two meanings, invalid bytes or empty input, and a caller can't tell
        // them apart from the string alone.
        EXPECT_EQ (morvek::stringFromUtf8OrEmpty (bytes.data(), bytes.size()).isEmpty(), ! valid || bytes.empty());
    }
}

// Nesting is accepted down to 16 levels and refused from 17, for arrays and objects alike.
// Brackets count only outside strings, so the check has to follow both kinds of quote and the
// escapes within them.
TEST (JsonGuard, RefusesTextTheParserCannotTakeSafely)
{
    // An integer part is compared by its digits without the sign, so -9223372036854775808 is
    // refused although it fits in 64 bits. Leading zeros don't count, and digits after the point
    // have no such limit. Exponents may have nine significant digits: 1e999999999 passes and
    // 1e1000000000 doesn't.
    const std::pair<std::string, bool> cases[] = {
        { repeated ("[", 16) + repeated ("]", 16), true },
        { repeated ("[", 17) + repeated ("]", 17), false },
        { repeated ("{\"a\":", 17) + "1" + repeated ("}", 17), false },
        { repeated ("[", 60000), false },
        // Brackets inside strings, escaped quotes and the parser's single quotes do not nest.
        { "[\"" + repeated ("[", 100) + "\"]", true },
        { "[\"\\\"" + repeated ("[", 100) + "\"]", true },
        { "['" + repeated ("{", 100) + "']", true },
        { "[9223372036854775807]", true },
        { "[9223372036854775808]", false },
        { "{\"ID\": 99999999999999999999}", false },
        { "[-9223372036854775808]", false },
        { "[000000000000000000000000001]", true },
        { "[99999999999999999999.5]", false },
        { "[0.12345678901234567890123456789]", true },
        { "[1e999999999]", true },
        { "[1e-0000000000005]", true },
        { "[1e1000000000]", false },
        { "[1E+99999999999]", false },
        { "[-]", false },
        { "[-", false },
        { "[- 5]", false },
        { "[-5, \"-\", -0.5e-3]", true },
        { "[\"\xc3\"]", false },
    };
    // The text is cut to 60 characters in the message, as one row is 60000 brackets long.
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ (morvek::checkJsonText (text.data(), text.size()).wasOk(), accepted) << text.substr (0, 60);

    juce::var value;
    // Accepted text must also give the right values: the largest 64-bit integer would change if it
    // were read through a double.
    ASSERT_TRUE (MVJSONHelper::parse ("[9223372036854775807, -5, 0.5]", value).wasOk());
    EXPECT_EQ ((juce::int64) value[0], std::numeric_limits<juce::int64>::max());
    EXPECT_EQ ((int) value[1], -5);
}

namespace
{
/** Hostile JSON texts: each once crashed or misread a reader. */
struct HostileText
{
    const char* name;
    std::string bytes;
};

// googletest finds this overload through the argument's namespace and prints the short name in
// place of the raw bytes.
void PrintTo (const HostileText& c, std::ostream* out)
{
    *out << c.name;
}

// The names become part of the test names, so they must be unique and made of letters and digits
// only.
const HostileText hostileJson[] = {
    { "DeepArrays", repeated ("[", 60000) },
    { "DeepObjects", repeated ("{\"a\":", 30000) },
    { "IntegerBeyond64Bits", "{\"ID\": 99999999999999999999, \"Name\": \"x\"}" },
    { "MinusAtTheEnd", "[-" },
    { "NotUtf8", "{\"Name\": \"\xae\xcd\xcd\xcd\xb4.\"}" },
};

class HostileJsonFile : public FreshHomeTest, public ::testing::WithParamInterface<HostileText>
{
};
} // namespace

TEST_P (HostileJsonFile, IsRefusedByEveryReaderOnASmallStack)
{
    const auto& bytes = GetParam().bytes;
    const auto& key = BuildSettings::get().cipherKeyText;
    const auto folder = TestHome::get().getChildFile ("hostile");
    folder.createDirectory();

    const auto plain = folder.getChildFile ("plain.json");
    writeBytes (plain, bytes);
    // The bytes are Base64-encoded first and enciphered second, and the reader undoes both. The
    // exact error message expected below shows that the refusal comes from parsing and not from a
    // failed decoding.
    const auto cipher = MVEncryption::EncipheredForm::encipher (
        MVEncryption::Base64::encodeToMemoryBlock (juce::MemoryBlock (bytes.data(), bytes.size())), key);
    const auto enciphered = folder.getChildFile ("Description.json");
    enciphered.replaceWithData (cipher.getData(), cipher.getSize());

    runOnSmallStack ([&] {
        juce::var value (42);
        EXPECT_TRUE (MVJSONHelper::loadFile (plain, value).failed());
        EXPECT_EQ ((int) value, 42) << "left untouched";

        EXPECT_EQ (MVJSONHelper::loadFileEncodedCombined (enciphered, value, key).getErrorMessage(), "Couldn't parse the file.");

        SpaceContentDescription space;
        // The space reader gets the enciphered file and the headphones reader the plain one, so
        // both kinds of input are covered. Both report failure as -1.
        EXPECT_EQ (RoomcraftDCParserDownloader::loadSpaceContentDescriptionJSONFile (enciphered, space), -1);
        HeadphonesContentDescription headphones;
        EXPECT_EQ (RoomcraftDCParserDownloader::loadHeadphonesContentDescriptionJSONFile (plain, headphones), -1);

        // The same bytes now take the place of the settings file. zeroLatency is true by default,
        // so it reveals whether the defaults survived the load.
        writeBytes (PersistanceSettingsHandler::defaultFile(), bytes);
        PersistanceSettingsHandler settings (PersistanceSettingsHandler::defaultFile());
        settings.load();
        EXPECT_TRUE (settings.zeroLatency) << "defaults kept";
    });
}

// Each text becomes a test of its own, with a name ending in "/DeepArrays" for the first, so a
// failure points straight to its text.
INSTANTIATE_TEST_SUITE_P (Texts, HostileJsonFile, ::testing::ValuesIn (hostileJson), [] (const auto& info) {
    return std::string (info.param.name);
});

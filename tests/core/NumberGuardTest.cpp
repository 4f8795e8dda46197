/*
 * Checks numberProblem, which returns an empty string when a text, an XML element or a JSON value
 * holds no number that would be misread, and then checks that the readers of outside text act on
 * it. The first two tests call it directly, on raw text and on decoded values. The parameterised
 * fixture then plants each number of one table in a state file, a host state, a preset, a
 * favourites list, a JSON file and a drawing, once plain and once encoded. Each helper turns what
 * that reader does into a yes or no, and all must agree with the table.
 */
#include "core/NumberGuard.h"

#include "content/RoomcraftDCLoader.h"
#include "core/MVJSONHelper.h"
#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/TestFiles.h"
#include "ui/kit/SvgPicture.h"

#include <gtest/gtest.h>

namespace
{
const morvek::NumberLimits anyText {};
// The drawing rows below show the effect of these limits: 123456 and 2e6 pass, while 1234567 and
// 1e7 do not.
const morvek::NumberLimits drawing { 6, 7, true };
} // namespace

TEST (NumberGuard, NumbersTheFrameworkCannotReadSafelyAreFound)
{
    struct Case
    {
        const char* text;
        // A reference, so each row must name an object that outlives the table, as the two
        // constants above do.
        const morvek::NumberLimits& limits;
        // The verdict is for the whole text. A row marked true can pack in several numbers, since
        // each must pass; in a row marked false a single bad one is enough.
        bool accepted;
    };
    // Wrapping to 32 bits adds 4294967296: the exponent -4294967266 becomes 30, and -6442450944
    // becomes -2147483648. Leading zeros are not significant, so 1e-0000000000005 passes with 13
    // exponent digits. In drawings the value counts as well as the digits: .99e7 is 9900000 and
    // passes, .5e8 is 50000000 and fails. One literal is split after \xa0 because a hex escape
    // takes in all hex digits that follow it.
    const Case cases[] = {
        // Exponents: nine significant digits of either sign, wherever the mantissa began.
        { "1e999999999 1e-999999999 1e-0000000000005", anyText, true },
        { "1e-4294967266", anyText, false }, // collected in an int, it reads as 1e30
        { "1E+99999999999", anyText, false },
        { "2.e1000000000", anyText, false },
        { ".5e-1000000000", anyText, false },
        { "e1234567890 ee-1234567890", anyText, true }, // no mantissa: read as no number
        // Outside drawings no reader starts inside a word; one may start after anything else.
        { "ab5e1234567890 x_99999999999999999999 id-1e5e12345678901", anyText, true },
        { "5e1234567890ab", anyText, false },
        { "\xc2\xa0"
          "5e1234567890",
          anyText, false },
        { "[1,1E+99999999999]", anyText, false },
        // Integers: within 64 bits, and never the one negative value a 32-bit read cannot negate.
        { "9223372036854775807 -9223372036854775807 000000000000000000000000001", anyText, true },
        { "9223372036854775808", anyText, false },
        { "-9223372036854775808", anyText, false },
        { "99999999999999999999.5", anyText, false },
        { "0.12345678901234567890123456789", anyText, true },
        { "-2147483647 2147483648 -4294967296", anyText, true },
        { "-2147483648", anyText, false },
        { "-6442450944", anyText, false }, // the same value modulo 2^32
        // Drawings: below ten million, six digits before the point, colours and references aside.
        { "123456 2e6 .99e7 1.5e-30 0.0000001 shape123456", drawing, true },
        { "1234567", drawing, false },
        { "1e7", drawing, false },
        { ".5e8", drawing, false },
        { "999999e6", drawing, false },
        { "1e-4294967266", drawing, false },
        { "#e8e8e8 #1E9E9E url(#a1234567e9)", drawing, true },
        { "#9e9 1e9", drawing, false },
        { "x1e5e12345678901", drawing, false }, // a second mark after a whole number
        { "M5e8", drawing, false },             // path commands run into their numbers
        { "x1e5e12345678901", drawing, false }, // a second mark after a whole number
        { "#e8e8e8", anyText, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (morvek::numberProblem (juce::String (c.text), c.limits).isEmpty(), c.accepted) << c.text;
}

TEST (NumberGuard, DecodedValuesAreCheckedAndLinkedDataIsSkippedInDrawingsOnly)
{
    // Character references spell digits that no check of the raw text sees.
    const juce::String raw = "<r><a v=\"&#49;&#101;&#45;&#52;&#50;&#57;&#52;&#57;&#54;&#55;&#50;&#54;&#54;\"/></r>";
    // The parser resolves the references, so the attribute now holds characters that the raw text
    // only spelled as short numbers such as 49 and 101, each harmless to the check.
    const auto xml = juce::parseXML (raw);
    // Must stop the test on failure, as the pointer is dereferenced below.
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (morvek::numberProblem (raw).isEmpty()) << "the raw text passes";
    EXPECT_TRUE (morvek::numberProblem (*xml).isNotEmpty());
    EXPECT_TRUE (morvek::numberProblem (*juce::parseXML ("<r><a>-2147483648</a></r>")).isNotEmpty()) << "text counts too";

    // The text sits in an object inside an array, so the check has to descend through both. The
    // same shape with 1e-30 passes below, which shows that the number is refused and not the
    // nesting.
    const auto json =
        juce::JSON::parse (R"({"a": [1, {"b": "\u0031\u0065\u002d\u0034\u0032\u0039\u0034\u0039\u0036\u0037\u0032\u0036\u0036"}]})");
    EXPECT_TRUE (morvek::numberProblem (json).isNotEmpty());
    EXPECT_TRUE (morvek::numberProblem (juce::JSON::parse (R"({"a": [1, {"b": "1e-30"}]})")).isEmpty());

    // Base64 data can look like a number by chance. The second link starts with a space and
    // capitals, so neither may hide the "data:" prefix.
    const auto link =
        juce::parseXML ("<svg><image xlink:href=\"data:image/png;base64,12345678E9999999999\" href=\" DATA:x,9e9\"/></svg>");
    ASSERT_NE (link, nullptr);
    EXPECT_TRUE (morvek::numberProblem (*link, drawing).isEmpty());
    // Without the skip, the ten exponent digits after the E exceed the nine allowed.
    EXPECT_TRUE (morvek::numberProblem (*link, anyText).isNotEmpty()) << "only drawings skip links";
    // Here "data:" stands in width and title, which are not links, so their 1e9 is held to the
    // drawing limits and fails.
    const auto elsewhere = juce::parseXML ("<svg><image xlink:href=\"#i\" width=\"data:1e9\" title=\"data:1e9\"/></svg>");
    EXPECT_TRUE (morvek::numberProblem (*elsewhere, drawing).isNotEmpty()) << "data: counts only as a link";
}

namespace
{
/** A number as every reader of text from outside meets it. */
struct NumberCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* text;
    // One verdict for all readers. A number on which the two sets of limits differ, such as
    // 1234567, which is too long only for drawings, cannot go in this table.
    bool accepted;
};

// GoogleTest finds this through the argument's namespace and prints the name in place of the
// struct's raw bytes.
void PrintTo (const NumberCase& c, std::ostream* out)
{
    *out << c.name;
}

// The accepted row matters as much as the refused ones: if a helper failed for some other reason,
// only "Ordinary" would show it. The exponent 4294967297 is one more than 2^32, so it would wrap
// to 1.
const NumberCase numberCases[] = {
    { "Ordinary", "0.25", true },
    { "NegativeExponentReadAs1e30", "1e-4294967266", false },
    { "PositiveExponentBeyondAnInt", "1e4294967297", false },
    { "ExponentOfElevenDigits", "1E+99999999999", false },
    { "IntegerBeyond64Bits", "99999999999999999999", false },
    { "Smallest64BitInteger", "-9223372036854775808", false },
    { "Smallest32BitInteger", "-2147483648", false },
};

/** Every character as an XML character reference or a JSON escape: the
    digits appear only once the text is decoded. */
juce::String asCharacterReferences (const juce::String& text)
{
    // The cast to int makes the stream write the character's code rather than the character:
    // "0.25" becomes "&#48;&#46;&#50;&#53;".
    juce::String out;
    for (auto c : text)
        out << "&#" << (int) c << ";";
    return out;
}

juce::String asJsonEscapes (const juce::String& text)
{
    juce::String out;
    for (auto c : text)
        out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
    return out;
}

/** Each reader of text from outside, fed the number where it reads one. */
class HostileNumber : public FreshHomeTest,
                      public ::testing::WithParamInterface<NumberCase>
{
protected:
    void SetUp() override
    {
        // The base class sets up first, and only then is the processor built. As a direct member
        // it would be constructed before SetUp runs.
        FreshHomeTest::SetUp();
        processor = std::make_unique<RoomcraftAudioProcessor>();
    }

    juce::String xmlNumber (bool encoded) const { return encoded ? asCharacterReferences (GetParam().text) : GetParam().text; }

    /** The processor's state with "Volume" at -12 dB, the number as the
        balance (read as a double) and as a 32-bit item. */
    std::unique_ptr<juce::XmlElement> markedState()
    {
        setPlainValue (processor->getPublicTree(), "Volume", -12.0f);
        auto state = processor->getPluginStateXMLHandler()->getPluginXMLState (true);
        // Back to 0 dB once the state is taken, so a volume of -12 seen later can only come from
        // restoring it. This also resets the marker between the plain and the encoded round.
        setPlainValue (processor->getPublicTree(), "Volume", 0.0f);
        for (auto* tree : state->getChildIterator())
        {
            for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
                if (param->getStringAttribute ("id") == "Balance")
                    param->setAttribute ("value", placeholder);
            if (tree->hasTagName (MVPluginStateXML::nonParDataTag))
                tree->setAttribute ("kSpatialEngineOrder", placeholder);
        }
        return state;
    }

    juce::String withNumber (const juce::XmlElement& xml, bool encoded) const
    {
        // The number goes in after the XML is written out. Set as an attribute, its "&" would be
        // escaped to "&amp;" and the reader would see the reference itself instead of the digits.
        return xml.toString().replace (placeholder, xmlNumber (encoded));
    }

    bool restoredVolume() const { return plainValue (processor->getPublicTree(), "Volume") == -12.0f; }

    bool stateFileAccepts (bool encoded)
    {
        const auto file = PersistentState::getPersistentStateFile();
        file.getParentDirectory().createDirectory();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns bool.
        EXPECT_TRUE (file.replaceWithText (withNumber (*markedState(), encoded)));
        // The call passes no data, which leaves the file as the source of the number.
        processor->setStateInformation (nullptr, 0);
        return restoredVolume();
    }

    bool hostStateAccepts (bool encoded)
    {
        const auto text = withNumber (*markedState(), encoded).toStdString();
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        // The length counts the terminating null, and so does the write below; std::string
        // guarantees that the byte after its last character is readable.
        blob.writeInt ((int) text.size() + 1);
        blob.write (text.data(), text.size() + 1);
        // The qualified name bypasses virtual dispatch, so the base class reads the blob itself.
        processor->MVPluginProcessorBase::setStateInformation (blob.getData(), (int) blob.getDataSize());
        return restoredVolume();
    }

    bool presetAccepts (bool encoded)
    {
        juce::XmlElement preset (MVPresetsManager::presetFileTreeTag);
        // release() hands the state over to the preset element, which deletes its children.
        preset.addChildElement (markedState().release());
        const auto folder = MVPresetsManager::defaultDirectory();
        folder.createDirectory();
        EXPECT_TRUE (folder.getChildFile ("Numbered.xml").replaceWithText (withNumber (preset, encoded)));
        auto presets = processor->getPresetsManager();
        presets->reloadPresets();
        // Any listed name counts as acceptance, so this relies on no other preset being there.
        // Both rounds write to the same file name, so the encoded round replaces the plain file.
        return ! presets->relativeNames.empty();
    }

    bool favouritesAccept (bool encoded)
    {
        const auto file = RoomcraftDCLoader::getFavouritesFileFullPath (eDCSpace);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("<Favourites><fav0 ID=\"" + xmlNumber (encoded) + "\" Name=\"Hall\"/></Favourites>"));
        processor->contentLoader->loadFavourites (eDCSpace);
        return ! processor->contentLoader->favouriteSpaces.empty();
    }

    bool jsonFileAccepts (bool encoded) const
    {
        const auto file = TestHome::get().getChildFile ("Numbered.json");
        // Escapes are legal only inside a JSON string, so the encoded number is quoted while the
        // plain one stands as a bare number.
        const auto value = encoded ? "\"" + asJsonEscapes (GetParam().text) + "\"" : juce::String (GetParam().text);
        EXPECT_TRUE (file.replaceWithText ("{\"Name\": \"Hall\", \"ReverbLength\": " + value + "}"));
        juce::var json;
        return MVJSONHelper::loadFile (file, json).wasOk();
    }

    bool drawingAccepts (bool encoded) const
    {
        return morvek::parseSvgPicture ("<svg width=\"4\" height=\"4\"><circle cx=\"2\" cy=\"2\" r=\"" + xmlNumber (encoded) + "\"/></svg>")
               != nullptr;
    }

    // Has no digits and no character that XML escapes, so it passes through toString unchanged and
    // is found again by replace.
    static inline const juce::String placeholder { "NUMBER-HERE" };
    std::unique_ptr<RoomcraftAudioProcessor> processor;
};
} // namespace

TEST_P (HostileNumber, IsTakenOrRefusedAlikeByEveryReader)
{
    const bool accepted = GetParam().accepted;
    // Seven numbers in two forms through six readers make 84 verdicts. EXPECT lets the remaining
    // readers report after one disagrees.
    for (const bool encoded : { false, true })
    {
        const auto how = encoded ? " (encoded)" : " (plain)";
        EXPECT_EQ (stateFileAccepts (encoded), accepted) << "state file" << how;
        EXPECT_EQ (hostStateAccepts (encoded), accepted) << "host state" << how;
        EXPECT_EQ (presetAccepts (encoded), accepted) << "preset" << how;
        EXPECT_EQ (favouritesAccept (encoded), accepted) << "favourites" << how;
        EXPECT_EQ (jsonFileAccepts (encoded), accepted) << "JSON file" << how;
        EXPECT_EQ (drawingAccepts (encoded), accepted) << "drawing" << how;
    }
}

// Names the tests after their rows, as in
// Numbers/HostileNumber.IsTakenOrRefusedAlikeByEveryReader/Ordinary.
INSTANTIATE_TEST_SUITE_P (Numbers, HostileNumber, ::testing::ValuesIn (numberCases), [] (const auto& info) {
    return std::string (info.param.name);
});

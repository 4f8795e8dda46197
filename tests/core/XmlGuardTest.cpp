#include "core/XmlGuard.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <random>

namespace
{
/** Nesting of the elements the parser built (text pieces are not elements). */
int treeDepth (const juce::XmlElement& element)
{
    int deepestChild = 0;
    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepestChild = juce::jmax (deepestChild, treeDepth (*child));
    return 1 + deepestChild;
}

juce::String nested (int depth)
{
    return juce::String::repeatedString ("<b>", depth) + juce::String::repeatedString ("</b>", depth);
}

constexpr morvek::XmlLimits roomy { 1 << 20, 64 };
} // namespace

// The scanner stands between hostile text and a parser that recurses once per
// level: it may count more than the parser reaches, never less.
TEST (XmlGuard, NeverCountsLessThanTheParserBuilds)
{
    const char* const pieces[] = { "<a", "<b x='1'", ">",   "/>",        "</a>", "</b>",  " ", "\"", "'",     "=",
                                   "x",  "<!--",     "-->", "<![CDATA[", "]]>",  "&amp;", "<", "/",  "<?p?>", "\n" };
    std::mt19937 rng (16);
    int parsed = 0;

    for (int round = 0; round < 20000; ++round)
    {
        juce::String text = rng() % 2 == 0 ? "<r>" : "";
        const auto count = 1 + rng() % 40;
        for (unsigned i = 0; i < count; ++i)
            text << pieces[rng() % std::size (pieces)];

        const auto counted = morvek::deepestXmlNesting (text, 1000);
        if (counted < 0)
            continue; // refused outright: the parser never sees it

        if (auto element = juce::parseXML (text))
        {
            ++parsed;
            ASSERT_GE (counted, treeDepth (*element)) << text;
        }
    }
    EXPECT_GT (parsed, 1000) << "the generated texts must reach the parser often enough to prove anything";
}

// Where the parser leaves a broken tag, the rest is read as the parent's content,
// so markup that looks quoted or swallowed is still parsed, one level per tag.
TEST (XmlGuard, MarkupAfterABrokenTagIsCounted)
{
    const auto deep = nested (50);
    const juce::String cases[] = {
        "<r><a \"x" + deep + "\"/></r>", // a quote that follows no "name="
        "<r><a x \"" + deep + "\"></r>", // a name without "="
        "<r><a x= " + deep + "</r>",     // "=" without a quote
        "<r><a " + deep + "</r>",        // a '<' inside a tag
        "<r><a <!-- > -->" + deep + "</r>",
        "<r>\"'" + deep + "</r>", // quotes in character data
        "<r><![CDATA[ <x> ]]>" + deep + "</r>",
        "<r><a x='1' y=\"2\"/>" + deep + "</r>",
        "<r>< b>" + deep + "</b></r>", // a gap after '<' still opens an element
        "<!-- <r> --><r><?pi <?>" + deep + "</r>",
    };
    for (const auto& text : cases)
        EXPECT_GE (morvek::deepestXmlNesting (text, 1000), 51) << text;

    EXPECT_EQ (morvek::deepestXmlNesting ("<r a=\"<b><b>\" c='<b>'><!-- <b><b><b> --><![CDATA[<b><b>]]></r>", 1000), 1)
        << "quoted values, comments and character sections hold no elements";
}

TEST (XmlGuard, RefusesWhatTheParserWouldExpandOrNeverFinish)
{
    const char* const refused[] = {
        "<!DOCTYPE r [<!ENTITY e \"<b><b></b></b>\">]><r>&e;</r>",
        "<!DOCTYPE r [<!entity e \"x\">]><r/>",
        "<r>&e;</r>",      // looked up in a document type, else its own text
        "<r>&<b><b>;</r>", // that text, starting with '<', is parsed as markup
        "<r a=\"&x;\"/>",
        "<r>a & b</r>",
        "<r>&#x</r><b>;</r>", // a malformed character reference swallows what follows
        "<r>&#1</r><b>;</r>",
        "<r>&#;</r>",
        "<r>&#xZZ;</r>",
        "<r>&#123456789012345;</r>",
        "<r><?pi?>x</r>", // the parser would loop forever here
    };
    for (const auto* text : refused)
    {
        juce::String why;
        EXPECT_EQ (morvek::parseXmlGuarded (text, roomy, &why), nullptr) << text;
        EXPECT_TRUE (why.isNotEmpty()) << text;
    }

    auto ok = morvek::parseXmlGuarded ("<r a=\"&amp;&AMP;&quot;&apos;&lt;&gt;&#13;&#x1F;\">&lt;b&gt;<?pi?></r>", roomy);
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getStringAttribute ("a"), juce::String ("&&\"'<>\r") + juce::String::charToString (0x1f));
    EXPECT_EQ (ok->getAllSubText(), "<b>");
}

TEST (XmlGuard, LimitsOfSizeAndDepth)
{
    const juce::String flat = "<r>" + juce::String::repeatedString ("<p v=\"1\"/>", 100) + "</r>";
    const auto size = (juce::int64) flat.getNumBytesAsUTF8();

    EXPECT_NE (morvek::parseXmlGuarded (flat, { size, 2 }), nullptr) << "at the limits";

    juce::String why;
    EXPECT_EQ (morvek::parseXmlGuarded (flat, { size - 1, 2 }, &why), nullptr);
    EXPECT_TRUE (why.startsWith ("larger than")) << why;
    EXPECT_EQ (morvek::parseXmlGuarded (flat, { size, 1 }, &why), nullptr);
    EXPECT_TRUE (why.startsWith ("nested deeper")) << why;
    EXPECT_EQ (morvek::parseXmlGuarded ("<r><a>text", roomy, &why), nullptr);
    EXPECT_TRUE (why.startsWith ("does not parse")) << why;

    // Far deeper than any stack holds: refused without ever reaching the parser.
    EXPECT_EQ (morvek::parseXmlGuarded ("<r>" + nested (200000) + "</r>", { 1 << 24, 8 }), nullptr);
}

TEST (XmlGuard, FileSizeIsCheckedBeforeReading)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xml-guard-test");
    folder.deleteRecursively();
    folder.createDirectory();

    // A sparse file of 8 GB: reading it first would take minutes and the memory with it.
    const auto huge = folder.getChildFile ("huge.xml");
    huge.create();
    std::filesystem::resize_file (huge.getFullPathName().toStdString(), (std::uintmax_t) 8 << 30);
    juce::String why;
    EXPECT_EQ (morvek::parseXmlFileGuarded (huge, roomy, &why), nullptr);
    EXPECT_TRUE (why.startsWith ("larger than")) << why;

    const auto small = folder.getChildFile ("small.xml");
    small.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r a=\"1\"/>\r\n");
    auto element = morvek::parseXmlFileGuarded (small, roomy);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getIntAttribute ("a"), 1);
    EXPECT_EQ (morvek::parseXmlFileGuarded (folder.getChildFile ("missing.xml"), roomy), nullptr);
    EXPECT_EQ (morvek::parseXmlFileGuarded (folder, roomy), nullptr);

    folder.deleteRecursively();
}

TEST (XmlGuard, BinaryFormOfAHostBlob)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("r"), blob);
    ASSERT_GT (blob.getSize(), 8u);
    EXPECT_NE (morvek::parseXmlBinaryGuarded (blob.getData(), (int) blob.getSize(), roomy), nullptr);

    auto spoilt = [&blob] (int offset, juce::uint32 value) {
        juce::MemoryBlock copy (blob);
        auto* bytes = static_cast<juce::uint8*> (copy.getData()) + offset;
        for (int i = 0; i < 4; ++i)
            bytes[i] = (juce::uint8) (value >> (8 * i));
        return copy;
    };
    const juce::MemoryBlock refused[] = { spoilt (0, 0x12345678), spoilt (4, 0), spoilt (4, 0x80000000u),
                                          juce::MemoryBlock (blob.getData(), 8) };
    for (const auto& b : refused)
        EXPECT_EQ (morvek::parseXmlBinaryGuarded (b.getData(), (int) b.getSize(), roomy), nullptr);
    EXPECT_EQ (morvek::parseXmlBinaryGuarded (nullptr, 100, roomy), nullptr);

    // A declared length beyond the blob reads what the blob holds.
    EXPECT_NE (morvek::parseXmlBinaryGuarded (spoilt (4, 1000).getData(), (int) blob.getSize(), roomy), nullptr);

    // A text that is not UTF-8 is refused before it becomes a string.
    for (const std::string text : { "<a>\xff", "<a>\xe2\x82", "<a x=\"\xc0\xaf\"/>" })
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        juce::String why;
        EXPECT_EQ (morvek::parseXmlBinaryGuarded (out.getData(), (int) out.getDataSize(), roomy, &why), nullptr);
        EXPECT_TRUE (why.contains ("UTF-8")) << why;
    }

    juce::MemoryBlock big;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("r"), big);
    EXPECT_EQ (morvek::parseXmlBinaryGuarded (big.getData(), (int) big.getSize(), { 4, 8 }), nullptr) << "size limit";
}

/*
 * Feeds damaged, oversized and circular pictures to the image store and the SVG parser, and checks
 * that they are refused or stripped while ordinary ones still load. Small helpers build the input
 * in memory: real PNG or JPEG bytes, a one-bit change to them, and SVG text around them. Two tests
 * write such bytes to a folder that is emptied before each test and go through MRImagesContainer;
 * the others call morvek::parseSvgPicture and look at the drawable tree or the reason it gives.
 * Input that may recurse deeply is run through runOnSmallStack.
 */
#include "core/MVLogging.h"
#include "core/NumberGuard.h"
#include "support/HostileDrawings.h"
#include "support/SmallStack.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/SvgPicture.h"

#include <gtest/gtest.h>

namespace
{
// The format comes as an rvalue reference so that a temporary can be passed, although
// writeImageToStream is not const. The result is raw bytes with an explicit length, so zero bytes
// inside the picture survive in the string.
std::string encoded (juce::ImageFileFormat&& format, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    // The temporary Graphics ends with this statement, so the drawing is finished before the image
    // is encoded.
    juce::Graphics (image).fillAll (juce::Colours::orange.withAlpha (0.5f));
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// Flips the lowest bit of one byte, counted from the start of the first match of the marker. With
// "IDAT" and 6, the letters are bytes 0 to 3, so the third data byte of that PNG chunk changes and
// its checksum no longer fits. The length stays the same, which lets a caller pair the result with
// the size of the original. The marker must occur in the data, since npos plus the offset wraps
// round to a small index.
std::string withByteFlipped (std::string data, const std::string& after, size_t offset)
{
    const auto at = data.find (after) + offset;
    data[at] = (char) (data[at] ^ 1);
    return data;
}

// Wraps the content in a 4 by 4 drawing. The xlink namespace is declared here, so the fragments
// can use xlink:href without declaring it themselves.
std::string svg (const std::string& inner)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"4\" height=\"4\">" + inner
           + "</svg>";
}

// The link says image/png whatever the bytes are, and one test passes JPEG bytes through it. The
// text has to begin with "<image": another test inserts an id at index 6, right behind those six
// characters.
std::string embedded (const std::string& picture)
{
    return "<image width=\"2\" height=\"2\" xlink:href=\"data:image/png;base64,"
           + juce::Base64::toBase64 (picture.data(), picture.size()).toStdString() + "\"/>";
}

// Counts the component itself and then its children, so a bitmap is found however deep the groups
// around it are.
int countImages (const juce::Component& drawable)
{
    int count = dynamic_cast<const juce::DrawableImage*> (&drawable) != nullptr ? 1 : 0;
    for (auto* child : drawable.getChildren())
        count += countImages (*child);
    return count;
}

class UntrustedPictures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.deleteRecursively();
        folder.createDirectory();
        // The logger is shared by the whole process. Clearing it keeps lines from earlier tests
        // out of the log that is searched later.
        globalLogger().clear();
    }

    // The last folder name becomes part of the store's keys: Good.png in this folder is looked up
    // as Item_Good_png.
    const juce::File folder = TestHome::get().getChildFile ("untrusted/Item");
};
} // namespace

// One bad file must not stop the rest of the folder from loading, so twelve broken files lie next
// to three good ones. Each broken file has to leave a log line with its full path.
TEST_F (UntrustedPictures, BrokenFilesInAFolderAreSkippedAndLogged)
{
    const auto png = encoded (juce::PNGImageFormat(), 4, 4);
    const auto jpeg = encoded (juce::JPEGImageFormat(), 8, 8);
    // The first four are bitmaps with a wrong checksum, a missing second half, no bytes at all,
    // and plain text. The rest are drawings that fail by depth, by number size or by references
    // that lead back to themselves. Deep.svg opens 20000 groups and closes none of them.
    const std::pair<const char*, std::string> broken[] = {
        { "Flipped.png", withByteFlipped (png, "IDAT", 6) },
        { "Half.jpg", jpeg.substr (0, jpeg.size() / 2) },
        { "Empty.png", "" },
        { "Text.jpeg", "not a picture" },
        { "Deep.svg", svg (repeated ("<g>", 20000)) },
        // The framework's XML reader goes round for ever on an instruction followed by text.
        { "Hang.svg", svg ("<g><?x?>text</g>") },
        { "Huge.svg", svg ("<rect width=\"1e99999999999\" height=\"1\"/>") },
        { "Wide.svg", svg ("<g><rect width=\"44444444444444\" height=\"1\"/></g>") },
        // The framework's SVG reader follows a circle of references until the stack ends.
        { "UseOfItself.svg", svg ("<use id=\"b\" xlink:href=\"#b\"/>") },
        { "UseCircle.svg",
          svg ("<defs><use id=\"u1\" xlink:href=\"#u2\"/><use id=\"u2\" xlink:href=\"#u1\"/></defs><use xlink:href=\"#u1\"/>") },
        // The reader tries every element of an id in turn, so a second "b" closes the circle.
        { "UseCircleWithAPrefix.svg", svg ("<defs><:use id=\"u\" xlink:href=\"#u\"/></defs><use xlink:href=\"#u\"/>") },
        { "UseCircleThroughASecondId.svg", svg ("<defs><g><use id=\"a\" xlink:href=\"#b\"/><use id=\"b\"/></g><use id=\"b\" "
                                                "xlink:href=\"#a\"/></defs><use xlink:href=\"#a\"/>") },
    };
    for (const auto& [name, bytes] : broken)
        writeBytes (folder.getChildFile (name), bytes);
    // The good bitmaps are the same bytes the broken ones were cut from, so a refusal above comes
    // from the damage and not from the encoder.
    writeBytes (folder.getChildFile ("Good.png"), png);
    writeBytes (folder.getChildFile ("Good.jpg"), jpeg);
    writeBytes (folder.getChildFile ("Good.svg"), svg ("<rect width=\"4\" height=\"4\"/>"));

    MRImagesContainer store;
    store.ignoreImageCache = true;
    // Runaway recursion in the deep or circular drawings shows up sooner on a small stack than on
    // a full one.
    runOnSmallStack ([&] { store.LoadResourcesFromFolder (folder); });

    const auto log = globalLogger().getLines().joinIntoString ("\n");
    EXPECT_FALSE (store.getBitmap ("Item_Good_png").isEmpty()) << log;
    EXPECT_FALSE (store.getBitmap ("Item_Good_jpg").isEmpty()) << log;
    EXPECT_TRUE (store.hasVector ("Item_Good_svg")) << log;
    // Only Good.png and Good.jpg count. This is what shows that none of the broken bitmaps got in;
    // the loop below looks for vectors.
    EXPECT_EQ (store.getNumBitmaps(), 2);

    for (const auto& [name, bytes] : broken)
    {
        EXPECT_TRUE (log.contains ("Picture skipped: " + folder.getChildFile (name).getFullPathName())) << name;
        // The key comes from the container's own naming function, so the lookup follows its rule
        // instead of repeating it here.
        EXPECT_FALSE (store.hasVector (MRImagesContainer::prependParentFoldersToImageName (folder.getChildFile (name), name, 1)));
    }
}

TEST_F (UntrustedPictures, ABrokenDownloadIsNotValidAndLeavesNoCopy)
{
    auto file = folder.getChildFile ("Tile@2x.jpg");
    const auto jpeg = encoded (juce::JPEGImageFormat(), 8, 8);
    // Only the last 20 bytes are missing, so the file still begins like a proper JPEG. A check of
    // the first bytes alone would accept it.
    writeBytes (file, jpeg.substr (0, jpeg.size() - 20));

    MRImagesContainer store;
    // The name is passed to be filled in. A marker text shows that a refused file leaves it
    // untouched.
    juce::String name = "unchanged";
    EXPECT_FALSE (store.isFileValidImage (file, name));
    EXPECT_EQ (name, "unchanged");
    EXPECT_FALSE (folder.getChildFile ("Tile.jpg").exists());
}

TEST_F (UntrustedPictures, SvgKeepsOnlyEmbeddedBitmapsThatDecode)
{
    const auto png = encoded (juce::PNGImageFormat(), 2, 2);
    writeBytes (folder.getChildFile ("linked.png"), png);

    // Each drawing is paired with the number of bitmaps that must remain in it. The drawing itself
    // has to parse every time; a bad picture is dropped without taking the rest along. The
    // upper-case IMAGE sits in defs and is reached through a use, so neither its spelling nor its
    // place may let the damaged bytes through.
    const std::pair<std::string, int> cases[] = {
        { svg (embedded (png)), 1 },
        // With the system's libpng the framework's loader ran on after this and ended the process.
        { svg (embedded (withByteFlipped (png, "IDAT", 6))), 0 },
        { svg ("<image width=\"2\" height=\"2\" xlink:href=\"data:image/gif;base64,R0lGODlh\"/>"), 0 },
        { svg ("<defs><IMAGE id=\"i\" width=\"2\" height=\"2\" xlink:href=\"data:image/png;base64,"
               + juce::Base64::toBase64 (withByteFlipped (png, "IDAT", 6).data(), png.size()).toStdString()
               + "\"/></defs><use xlink:href=\"#i\"/>"),
          0 },
        // A link names any file; it is not read.
        { svg ("<image width=\"2\" height=\"2\" xlink:href=\"" + folder.getChildFile ("linked.png").getFullPathName().toStdString()
               + "\"/>"),
          0 },
        { svg ("<g><g>" + embedded (png) + "</g></g>"), 1 },
        // A reference to a picture is still followed.
        { svg ("<defs>" + embedded (png).insert (6, " id=\"pic\"") + "</defs><use xlink:href=\"#pic\"/>"), 1 },
    };
    for (const auto& [text, images] : cases)
    {
        juce::String why;
        const auto drawable = morvek::parseSvgPicture (text, &why);
        // Stops the test on null, because the count below dereferences the drawable.
        ASSERT_NE (drawable, nullptr) << why;
        EXPECT_EQ (countImages (*drawable), images) << text.substr (0, 200);
    }
}

TEST_F (UntrustedPictures, SvgNumbersStayWithinTheLayoutRange)
{
    // The flag says whether a drawable comes back. Digits and exponent are limited separately:
    // 123456 and 2e6 pass, while 1234567 and 1e7 do not. 999999e6 has six digits and an exponent
    // of 6, both fine alone, yet together they make almost 1e12. The exponent -4294967266 would
    // wrap to 30 in 32 bits, turning a tiny number into 1e30. The &#49; form is the same number
    // with its 1 written as a character reference, which is plain only after XML decoding.
    const std::pair<std::string, bool> cases[] = {
        { svg ("<rect id=\"shape123456\" x=\"123456\" y=\"1.5e-30\" width=\"2e6\" height=\"0.0000001\"/>"), true },
        { svg ("<rect width=\"1234567\" height=\"1\"/>"), false },
        { svg ("<rect width=\"1e7\" height=\"1\"/>"), false },
        { svg ("<rect width=\"1.0E+12\" height=\"1\"/>"), false },
        { svg ("<path d=\"M0 0L99999999 1\"/>"), false },
        // Colours and references are hex digits and names, not numbers with exponents.
        { svg ("<rect width=\"1\" height=\"1\" fill=\"#e8e8e8\" stroke=\"#1E9E9E\"/>"), true },
        { svg ("<path fill=\"#9e9\" d=\"M1e9 0L1 1\"/>"), false },
        // Small mantissas do not make up for large exponents, nor the other way round.
        { svg ("<rect width=\"999999e6\" height=\"1\"/>"), false },
        { svg ("<circle r=\"1e-4294967266\"/>"), false },
        { svg ("<circle r=\"&#49;e-4294967266\"/>"), false },
    };
    for (const auto& [text, accepted] : cases)
    {
        juce::String why;
        // A single comparison covers both directions: a wrongly refused drawing fails as well as a
        // wrongly accepted one, and the reason is printed with it.
        EXPECT_EQ (morvek::parseSvgPicture (text, &why) != nullptr, accepted) << text << ": " << why;
    }
}

// Base64 is full of digit runs and "E"s; the bitmap in a link is data, not numbers.
TEST_F (UntrustedPictures, OrdinaryEmbeddedBitmapsAreNotReadAsNumbers)
{
    for (const bool jpeg : { false, true })
    {
        juce::Image image (juce::Image::RGB, 128, 128, false);
        // The fixed seed gives the same noise on every run. Noise hardly compresses, so the 128 by
        // 128 pixels give a long base64 text with plenty of digits and letters in a row.
        juce::Random random (7);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
        juce::MemoryOutputStream out;
        if (jpeg)
            juce::JPEGImageFormat().writeImageToStream (image, out);
        else
            juce::PNGImageFormat().writeImageToStream (image, out);
        const auto base64 = juce::Base64::toBase64 (out.getData(), out.getDataSize());
        // Guards the test itself. If the number check had nothing to object to in the bare text,
        // the successful parse below would prove nothing.
        ASSERT_TRUE (morvek::numberProblem (base64, { 6, 7, true }).isNotEmpty()) << "the data must look like numbers out of range";

        juce::String why;
        const auto drawable =
            morvek::parseSvgPicture (svg (embedded (std::string (static_cast<const char*> (out.getData()), out.getDataSize()))), &why);
        ASSERT_NE (drawable, nullptr) << (jpeg ? "JPEG: " : "PNG: ") << why;
        EXPECT_EQ (countImages (*drawable), 1);
    }
}

// Each text draws a line from 0,0 to 2,2 and then ends in a horizontal or vertical line command
// that lacks its number or is followed by loose commas and blanks.
TEST_F (UntrustedPictures, PathDataEndingInALineCommandIsReadWithoutIt)
{
    // The framework's path reader stepped past the end of these texts.
    for (const auto* data : { "M0 0L2 2h", "M0 0L2 2V , ", "M0 0L2 2 H x h", "M0 0L2 2H1v 2 ,\t" })
    {
        juce::String why;
        const auto drawable = morvek::parseSvgPicture (svg ("<path d=\"" + std::string (data) + "\" stroke=\"#000\"/>"), &why);
        ASSERT_NE (drawable, nullptr) << data << ": " << why;
        // A drawable without the path would also be non-null, so the bounds have to show that the
        // line to 2,2 is still there.
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty()) << data;
    }
}

namespace
{
/** The dash lengths of every dashed outline of a drawing. */
void collectDashes (const juce::Component& drawable, std::vector<juce::Array<float>>& dashes)
{
    // A solid outline adds nothing, so a drawing without dashes gives an empty list. A parent is
    // recorded before its children and these in their order, which the expected lists below rely
    // on.
    if (auto* shape = dynamic_cast<const juce::DrawableShape*> (&drawable); shape != nullptr && ! shape->getDashLengths().isEmpty())
        dashes.push_back (shape->getDashLengths());
    for (auto* child : drawable.getChildren())
        collectDashes (*child, dashes);
}

// The result leaves the lambda through a captured variable. If the parser throws, EXPECT_NO_THROW
// records a failure and the pointer stays null. That record matters in the refusal test, where
// null is the expected result and an exception would otherwise look like a proper refusal.
std::unique_ptr<juce::Drawable> parseOnSmallStack (const std::string& text, juce::String& why)
{
    std::unique_ptr<juce::Drawable> drawable;
    runOnSmallStack ([&] { EXPECT_NO_THROW (drawable = morvek::parseSvgPicture (text, &why)); });
    return drawable;
}
} // namespace

TEST_F (UntrustedPictures, HostileDrawingsAreRefusedWithAReason)
{
    for (const auto& drawing : HostileDrawings::refused())
    {
        juce::String why;
        EXPECT_EQ (parseOnSmallStack (drawing.text, why), nullptr) << drawing.name;
        // An empty reason fails here too, so a refusal must say why.
        EXPECT_TRUE (why.startsWith ("SVG")) << drawing.name << ": " << why;
    }
}

// The counterpart to the refused drawings: sharing parts is ordinary, so the limits have to leave
// room for it. The local using picks HostileDrawings::svg over this file's helper of the same
// name.
TEST_F (UntrustedPictures, DrawingsThatShareTheirPartsWithinBoundsAreKept)
{
    using HostileDrawings::svg;
    const std::string square = "<rect width=\"4\" height=\"4\"/>";
    // One clip path serves a group of 200 squares, and one gradient fills 50 rectangles through a
    // class rule while taking its stops from another gradient. A limit that forbade reuse
    // outright, or any chain of references, would fail on these.
    const std::pair<const char*, std::string> cases[] = {
        { "clip paths two levels deep", HostileDrawings::nestedClipPaths (2) },
        { "one clip path for many shapes",
          svg ("<defs><clipPath id=\"c\"><circle r=\"3\"/></clipPath></defs><g clip-path=\"url(#c)\">" + repeated (square, 200) + "</g>") },
        { "gradients sharing stops through a class rule",
          svg ("<style>.f{fill:url(#b)}</style><defs><linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"#fff\"/><stop offset=\"1\"/>"
               "</linearGradient><linearGradient id=\"b\" xlink:href=\"#a\" x2=\"0.5\"/></defs>"
               + repeated ("<rect class=\"f\" width=\"4\" height=\"4\"/>", 50)) },
        { "a shape shown twice",
          svg ("<defs><path id=\"p\" d=\"M0 0L4 4\"/></defs><use xlink:href=\"#p\"/><use xlink:href=\"#p\" x=\"4\"/>") },
        { "a short chain of uses", HostileDrawings::useChain (20) },
        { "an embedded bitmap of a usable size", svg (HostileDrawings::embeddedPng ("width=\"3\" height=\"2.5\"")) },
        { "an embedded bitmap of its own size", svg (HostileDrawings::embeddedPng ("")) },
    };
    for (const auto& [what, text] : cases)
    {
        juce::String why;
        EXPECT_NE (parseOnSmallStack (text, why), nullptr) << what << ": " << why;
    }
}

TEST_F (UntrustedPictures, DashPatternsAreKeptOnlyWithinTheBound)
{
    using HostileDrawings::svg;
    struct Case
    {
        const char* what;
        std::string text;
        // One entry for each dashed outline expected, in drawing order; empty when every line is
        // to be solid.
        std::vector<juce::Array<float>> dashes;
    };
    // Lengths come back as written: "4, 2" gives two values and a lone "4" stays one. The last
    // case shows that the bound covers the whole drawing. A line of 15000 holds 15000 lengths of
    // 1, so two lines need 30000; only one of them keeps its dashes and the other becomes solid.
    const Case cases[] = {
        { "a dash on the line", svg ("<line x2=\"40\" stroke=\"#000\" stroke-dasharray=\"4, 2\"/>"), { { 4.0f, 2.0f } } },
        { "a dash in the style list", svg ("<path d=\"M0 0H40\" stroke=\"#000\" style=\"stroke-dasharray: 5 5\"/>"), { { 5.0f, 5.0f } } },
        { "a dash from the group and from a class rule",
          svg ("<style>.d{stroke-dasharray:3 1}</style><g stroke-dasharray=\"2 2\"><path d=\"M0 0H40\" stroke=\"#000\"/></g>"
               "<path class=\"d\" d=\"M0 0H40\" stroke=\"#000\"/>"),
          { { 2.0f, 2.0f }, { 3.0f, 1.0f } } },
        { "a dash on a shape shown through a use",
          svg ("<defs><path id=\"p\" d=\"M0 0H40\"/></defs><use xlink:href=\"#p\" stroke=\"#000\" stroke-dasharray=\"4\"/>"),
          { { 4.0f } } },
        { "no dash", svg ("<line x2=\"40\" stroke=\"#000\" stroke-dasharray=\"none\"/>"), {} },
        // Millions of pieces: the line is drawn solid.
        { "a dash far shorter than its line", HostileDrawings::tinyDash(), {} },
        { "dashes beyond the bound in all",
          svg (repeated ("<line x2=\"15000\" stroke=\"#000\" stroke-dasharray=\"1\"/>", 2)),
          { { 1.0f } } },
    };
    for (const auto& c : cases)
    {
        juce::String why;
        const auto drawable = parseOnSmallStack (c.text, why);
        ASSERT_NE (drawable, nullptr) << c.what << ": " << why;
        std::vector<juce::Array<float>> dashes;
        collectDashes (*drawable, dashes);
        EXPECT_EQ (dashes, c.dashes) << c.what;
    }
}

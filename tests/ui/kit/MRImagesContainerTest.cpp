/*
 * Exercises a picture store from loading to painting. Pictures come from folders on disk or from
 * data embedded in the program; their names are decoded into a lookup name and a scale, so the 1x
 * and 2x versions end up in one entry. Lookups return handles, and for folder pictures the decoded
 * pixels last as long as some handle shows the entry. Embedded pixels are shared by the stores of
 * the process, which is why several tests compare counters with an earlier reading instead of with
 * zero. The folder tests work in a scratch directory that is emptied before each test.
 */
#include "ui/kit/MRImagesContainer.h"

#include "core/MVLogging.h"

#include "BinaryData.h"
#include "support/TestHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/ContentPictures.h"
#include "ui/kit/MVPaintHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
// Writes an orange picture in the format its extension asks for, creating the folders on the way.
// A failed ASSERT leaves this helper but not the test that called it, so the test runs on with the
// file missing.
void writePicture (const juce::File& file, int width, int height)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::RGB, width, height, true);
    // The temporary Graphics object is gone at the end of the statement, so nothing is still
    // drawing when the image is encoded.
    juce::Graphics (image).fillAll (juce::Colours::orange);
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
    ASSERT_NE (format, nullptr) << file.getFullPathName();
    // A JUCE file stream opens an existing file at its end. Without the deletion, rewriting a
    // picture would append to the old one and the old one would still be read.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (format->writeImageToStream (image, out));
}

void writeSvg (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\"/></svg>");
}

// Gives each test an empty root folder and a new store. The folder itself is not created here; the
// writing helpers do that, and tests that write text directly need it to exist already.
class PictureStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.deleteRecursively();
        // Switched on before the first load, because tests rewrite pictures under the same path
        // and expect the new pixels.
        store.ignoreImageCache = true;
    }

    // The folder's own name matters: it becomes the prefix in lookup names such as Root_pic_png.
    const juce::File root = TestHome::get().getChildFile ("pictures/Root");
    MRImagesContainer store;
};
} // namespace

// A lookup name joins up to two enclosing folders, the base name and the suffix with underscores,
// and spaces become underscores too. The prefix starts at the folder that was loaded, so the same
// file has a longer name when loaded through the root than through its own item folder.
TEST_F (PictureStore, FolderPicturesGetPrefixedLookupNamesAndScales)
{
    const auto item = root.getChildFile ("1017_Studio_A");
    writePicture (item.getChildFile ("Hall view.png"), 8, 6);
    writePicture (item.getChildFile ("Hall view@2x.png"), 16, 12);
    writePicture (root.getChildFile ("pic.png"), 2, 2);
    writePicture (root.getChildFile ("A/B/deep.png"), 2, 2);
    writePicture (root.getChildFile ("one@1x.png"), 2, 2);
    writePicture (root.getChildFile ("four@4x.png"), 8, 8);
    writePicture (root.getChildFile ("odd@3.5x.png"), 2, 2);
    writePicture (root.getChildFile ("box.png"), 2, 2);
    writePicture (root.getChildFile ("UPPER.PNG"), 2, 2);
    writeSvg (root.getChildFile ("ICON.SVG"));
    root.getChildFile ("notes.txt").replaceWithText ("not a picture");

    store.LoadResourcesFromFolder (root);

    // Both Hall view files share this entry, because the @2x marker becomes the scale and leaves
    // the name.
    EXPECT_EQ (store.getBitmap ("Root_1017_Studio_A_Hall_view_png").getImages().size(), 2u);

    // Loading the item folder itself, as the content loader does.
    MRImagesContainer itemStore;
    itemStore.LoadResourcesFromFolder (item);
    const auto hall = itemStore.getBitmap ("1017_Studio_A_Hall_view_png");
    ASSERT_EQ (hall.getImages().size(), 2u);
    EXPECT_EQ (hall.getImages().at (1.0f).getWidth(), 8);
    EXPECT_EQ (hall.getImages().at (2.0f).getWidth(), 16);

    EXPECT_FALSE (store.getBitmap ("Root_pic_png").isEmpty());
    EXPECT_FALSE (store.getBitmap ("A_B_deep_png").isEmpty()) << "only the two nearest folders are prefixed";
    // An explicit 1x marker is removed from the name like the others, and the picture is stored at
    // scale 1.
    EXPECT_EQ (store.getBitmap ("Root_one_png").getImages().count (1.0f), 1u);
    EXPECT_EQ (store.getBitmap ("Root_four_png").getImages().count (4.0f), 1u);
    // Drawings in a folder are kept with an upper-case suffix, unlike bitmaps: UPPER.PNG gets no
    // entry.
    EXPECT_TRUE (store.hasVector ("Root_ICON_SVG"));

    // Not decodable: a 3.5x marker, a base name ending in "x", an upper-case suffix.
    EXPECT_EQ (store.getNumBitmaps(), 5);
}

// Loading a bitmap again under the same name replaces the earlier one rather than adding to it. A
// folder that does not exist, or an empty path, must leave the store as it was.
TEST_F (PictureStore, ReloadingRefreshesAndMissingFoldersChangeNothing)
{
    writePicture (root.getChildFile ("pic.png"), 2, 2);
    store.LoadResourcesFromFolder (root);
    writePicture (root.getChildFile ("pic.png"), 3, 3);
    store.LoadResourcesFromFolder (root);

    EXPECT_EQ (store.getNumBitmaps(), 1);
    EXPECT_EQ (store.getBitmap ("Root_pic_png").getImages().at (1.0f).getWidth(), 3);

    store.LoadResourcesFromFolder (root.getChildFile ("missing"));
    store.LoadResourcesFromFolder (juce::File());
    EXPECT_EQ (store.getNumBitmaps(), 1);
}

// Follows the decoded pixels of a folder picture through load, paint, reload and release. They are
// decoded on demand, kept while at least one handle exists, and dropped with the last handle.
TEST_F (PictureStore, AFolderPictureKeepsItsPixelsWhileAHandleShowsIt)
{
    writePicture (root.getChildFile ("item/pic.png"), 6, 4);
    writePicture (root.getChildFile ("item/pic@2x.png"), 12, 8);
    store.LoadResourcesFromFolder (root.getChildFile ("item"));
    // The counter belongs to the whole process, so the value after loading serves as the baseline.
    const auto bytesBefore = ContentBitmap::getDecodedPixelBytes();
    EXPECT_TRUE (store.getBitmap ("item_pic_png").getDecodedScales().empty()) << "the load's trial decode keeps nothing";

    // Drawn without a view: decoded for the drawing alone.
    EXPECT_EQ (store.getBitmap ("item_pic_png").getImages().size(), 2u);
    // With no handle alive, the pixels that getImages has just decoded are not kept.
    EXPECT_TRUE (store.getBitmap ("item_pic_png").getDecodedScales().empty());

    // Two handles on one picture, so that releasing the first can be told apart from releasing the
    // last.
    auto first = store.getMVImageByName ("item_pic_png");
    auto second = store.getMVImageByName ("item_pic_png");
    juce::Image canvas (juce::Image::ARGB, 6, 4, true);
    {
        juce::Graphics g (canvas);
        MVPaintHelper::paintMRImageWithScaleFactor (g, first->bitmap, { 0, 0, 6, 4 });
    }
    // Painting at scale 1 decodes the 1x version and leaves the 2x version alone.
    EXPECT_EQ (store.getBitmap ("item_pic_png").getDecodedScales(), std::vector<float> { 1.0f });
    EXPECT_GT (ContentBitmap::getDecodedPixelBytes(), bytesBefore);

    // The file changes while shown: the reload's picture is shown in its place.
    writePicture (root.getChildFile ("item/pic.png"), 7, 4);
    // The handle is not fetched again after this reload. Its bitmap pointer must lead to the new
    // picture, 7 pixels wide instead of 6.
    store.LoadResourcesFromFolder (root.getChildFile ("item"));
    float scale = 1.0f;
    EXPECT_EQ (first->bitmap->getImageForScale (scale).getWidth(), 7);
    EXPECT_EQ (store.getBitmap ("item_pic_png").getDecodedScales(), std::vector<float> { 1.0f });

    first.reset();
    EXPECT_FALSE (store.getBitmap ("item_pic_png").getDecodedScales().empty()) << "another handle still shows it";
    second.reset();
    EXPECT_TRUE (store.getBitmap ("item_pic_png").getDecodedScales().empty());
    // Back at the baseline: the reload in between has not left the old picture's pixels counted.
    EXPECT_EQ (ContentBitmap::getDecodedPixelBytes(), bytesBefore);
}

// Here the file changes without a reload. The store remembers the size from loading and decodes
// later, so a file that has vanished, cannot be read or has another size yields no image, while
// the handle still reports 6 by 4 and the layout does not move.
TEST_F (PictureStore, AFileChangedAfterItsLoadIsNotDrawn)
{
    const std::pair<const char*, std::function<void (const juce::File&)>> changes[] = {
        { "removed", [] (const juce::File& file) { file.deleteFile(); } },
        { "broken", [] (const juce::File& file) { file.replaceWithText ("no longer a picture"); } },
        { "of another size", [] (const juce::File& file) { writePicture (file, 9, 9); } },
    };
    for (const auto& [what, change] : changes)
    {
        root.deleteRecursively();
        const auto file = root.getChildFile ("item/pic.png");
        writePicture (file, 6, 4);
        // A new store for each change, so that no entry from the previous round can answer the
        // lookup.
        MRImagesContainer shown;
        shown.LoadResourcesFromFolder (file.getParentDirectory());
        const auto handle = shown.getMVImageByName ("item_pic_png");
        ASSERT_NE (handle, nullptr) << what;

        change (file);
        float scale = 1.0f;
        // This is the first request for pixels since the load, so it has to go to the changed
        // file.
        EXPECT_FALSE (handle->bitmap->getImageForScale (scale).isValid()) << what;
        EXPECT_EQ (handle->getSize(), std::make_pair (6.0f, 4.0f)) << what << ": laid out as it loaded";
    }
}

// The scale is passed by reference: it holds the wanted scale on the way in and the chosen one on
// the way out. An empty picture returns an invalid image and leaves it alone.
TEST_F (PictureStore, ChoosingAScale)
{
    MRImage picture;
    float scale = 1.0f;
    EXPECT_FALSE (picture.getImageForScale (scale).isValid());
    EXPECT_EQ (scale, 1.0f);

    juce::Image one (juce::Image::RGB, 1, 1, true), two (juce::Image::RGB, 2, 2, true);
    picture.addImageForScale (1.0f, one);
    picture.addImageForScale (2.0f, two);

    // The smallest stored scale that is at least the wanted one is chosen, otherwise the largest.
    // So 1.5 takes the 2x image, and 3 has to make do with 2x as well.
    const std::pair<float, float> cases[] = { { 0.5f, 1.0f }, { 1.0f, 1.0f }, { 1.5f, 2.0f }, { 3.0f, 2.0f } };
    for (const auto& [requested, chosen] : cases)
    {
        scale = requested;
        EXPECT_EQ (picture.getImageForScale (scale).getWidth(), (int) chosen) << requested;
        EXPECT_EQ (scale, chosen) << requested;
    }
}

// A valid file with a 2x marker gets a half-size copy beside it, named without the marker and with
// spaces as underscores. A 400 by 300 picture gives one of 200 by 150.
TEST_F (PictureStore, DownloadedRetinaPicturesGetAHalfSizeCopy)
{
    struct Case
    {
        const char* file;
        const char* expectedName;
        bool writesCopy;
    };
    const Case cases[] = {
        { "Thumbnail@2x.png", "Thumbnail.png", true },
        { "Thumbnail.png", "Thumbnail.png", false },
        { "my pic@2x.png", "my_pic.png", true },
    };

    for (const auto& c : cases)
    {
        // The first two cases share the name Thumbnail.png, so a copy left by the first would be
        // mistaken for the second one's file.
        root.deleteRecursively();
        auto file = root.getChildFile (c.file);
        writePicture (file, 400, 300);

        juce::String name;
        ASSERT_TRUE (store.isFileValidImage (file, name)) << c.file;
        EXPECT_EQ (name, c.expectedName);

        const auto copy = root.getChildFile (name);
        if (c.writesCopy)
        {
            const auto image = juce::ImageFileFormat::loadFrom (copy);
            EXPECT_EQ (image.getWidth(), 200) << c.file;
            EXPECT_EQ (image.getHeight(), 150) << c.file;
        }
        else
        {
            // Without a marker, the returned name is the file itself, which must keep its full
            // width.
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (copy).getWidth(), 400) << c.file;
        }
    }

    auto text = root.getChildFile ("fake.png");
    text.replaceWithText ("not a picture");
    // A rejected file must leave the caller's string as it was.
    juce::String name ("unchanged");
    EXPECT_FALSE (store.isFileValidImage (text, name));
    EXPECT_EQ (name, "unchanged");
}

TEST_F (PictureStore, RenamingToRetina)
{
    auto file = root.getChildFile ("Thumbnail.jpg");
    writePicture (file, 4, 4);
    // The file object passed in is changed along with the name on disk, so the caller goes on with
    // the new path. For a missing file, neither the object nor the disk changes.
    MRImagesContainer::renameFileToRetina (file);
    EXPECT_EQ (file.getFileName(), "Thumbnail@2x.jpg");
    EXPECT_TRUE (file.existsAsFile());

    auto missing = root.getChildFile ("none.jpg");
    MRImagesContainer::renameFileToRetina (missing);
    EXPECT_EQ (missing.getFileName(), "none.jpg");
}

// Names are decoded in two steps. normal2juceResname drops the @ and turns spaces and dots into
// underscores, then the decoder splits off the scale. With the @ gone, a digit and an x at the end
// of the base name are what is left of the marker: relax2x_png becomes relax_png at scale 2,
// whereas box_png is rejected.
TEST_F (PictureStore, FileNamesDecodeToLookupNamesAndScales)
{
    struct Case
    {
        const char* fileName;
        const char* resourceName;
        bool decodes;
        const char* lookupName;
        float scale;
    };
    const Case cases[] = {
        { "Hall view.png", "Hall_view_png", true, "Hall_view_png", 1.0f },
        { "Hall view@2x.png", "Hall_view2x_png", true, "Hall_view_png", 2.0f },
        { "pic@1x.png", "pic1x_png", true, "pic_png", 1.0f },
        { "pic@4x.png", "pic4x_png", true, "pic_png", 4.0f },
        { "pic@3.5x.png", "pic3_5x_png", false, "", 0.0f },
        { "box.png", "box_png", false, "", 0.0f },                  // ends in "x" without a marker
        { "relax@2x.png", "relax2x_png", true, "relax_png", 2.0f }, // ends in "x", with a marker
        { "2x.png", "2x_png", false, "", 0.0f },                    // a marker with nothing before it
        { "PIC.PNG", "PIC_PNG", false, "", 0.0f },                  // the suffix test is case-sensitive
        { "ICON.SVG", "ICON_SVG", false, "", 0.0f },
        { "Arrow.svg", "Arrow_svg", true, "Arrow_svg", 1.0f },
        { "photo@2x.jpeg", "photo2x_jpeg", true, "photo_jpeg", 2.0f },
        { "ROOMCRAFT_Startscreen@2x.jpg", "ROOMCRAFT_Startscreen2x_jpg", true, "ROOMCRAFT_Startscreen_jpg", 2.0f },
        { "notes.txt", "notes_txt", false, "", 0.0f },
        { "noextension", "noextension", false, "", 0.0f },
    };

    for (const auto& c : cases)
    {
        juce::String fileName (c.fileName);
        const auto resourceName = MRImagesContainer::normal2juceResname (fileName);
        EXPECT_EQ (resourceName, c.resourceName);

        juce::String lookupName ("untouched");
        float scale = 1.0f;
        EXPECT_EQ (store.DecodeBaseNameAndScaleFromResourceName (resourceName.toRawUTF8(), lookupName, scale), c.decodes) << c.fileName;
        // The name and scale are compared for decodable names only; for the others this test says
        // nothing about what the two hold afterwards.
        if (c.decodes)
        {
            EXPECT_EQ (lookupName, c.lookupName) << c.fileName;
            EXPECT_EQ (scale, c.scale) << c.fileName;
        }
    }
}

// Drawings follow the opposite rule to bitmaps: the first one stored under a name stays, even when
// its file has changed before the next load.
TEST_F (PictureStore, SecondDrawingUnderAKeyIsIgnoredAndBadDrawingsSkipped)
{
    const auto drawing = [] (int size) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String (size) + "\" height=\"" + juce::String (size)
               + "\" viewBox=\"0 0 " + juce::String (size) + " " + juce::String (size) + "\"><rect width=\"1\" height=\"1\"/></svg>";
    };
    // replaceWithText is called directly here, without the helper that would create the folder.
    root.createDirectory();
    root.getChildFile ("icon.svg").replaceWithText (drawing (4));
    // Two ways to be no drawing: text that is not XML, and well-formed XML whose root is not svg.
    // Neither may leave an entry.
    root.getChildFile ("broken.svg").replaceWithText ("not a drawing at all");
    root.getChildFile ("other.svg").replaceWithText ("<html/>");
    store.LoadResourcesFromFolder (root);

    root.getChildFile ("icon.svg").replaceWithText (drawing (9));
    store.LoadResourcesFromFolder (root);

    auto icon = store.getMVImageByName ("Root_icon_svg");
    // The log is printed on failure, since a drawing that was skipped during loading shows up here
    // just as a null handle.
    ASSERT_NE (icon, nullptr) << globalLogger().getLines().joinIntoString ("\n");
    EXPECT_EQ (icon->kind, MVImage::vectorDrawable);
    EXPECT_EQ (icon->getWidth(), 4.0f) << "the drawing stored first stays";
    EXPECT_EQ (store.getNumVectors(), 1);
}

TEST_F (PictureStore, HandlesAndTheirLogicalSizes)
{
    writePicture (root.getChildFile ("item/pic.png"), 6, 4);
    writePicture (root.getChildFile ("item/pic@2x.png"), 12, 8);
    store.LoadResourcesFromFolder (root.getChildFile ("item"));

    const auto first = store.getMVImageByName ("item_pic_png");
    const auto second = store.getMVImageByName ("item_pic_png");
    ASSERT_NE (first, nullptr);
    EXPECT_NE (first, second) << "every lookup makes a new handle";
    // The bitmap pointers are equal, so what one handle causes to be decoded is there for the
    // other as well.
    EXPECT_EQ (first->bitmap, second->bitmap) << "on the one picture of the store";
    EXPECT_EQ (first->kind, MVImage::bitmapPicture);
    EXPECT_EQ (store.getMVImageByName ("item_pic_PNG"), nullptr) << "lookups are case-sensitive";
    EXPECT_EQ (store.getMVImageByName ("nothing"), nullptr);

    struct Case
    {
        const char* what;
        std::vector<std::pair<float, juce::Point<int>>> images;
        float width, height;
    };
    // The logical size is that of the image with the smallest scale, divided by this scale. At
    // 0.5, 5 by 3 pixels become 10 by 6. At 3, 10 by 11 pixels become 3.33 by 3.67, and both are
    // cut to 3.
    const Case cases[] = {
        { "1x and 2x", { { 1.0f, { 6, 4 } }, { 2.0f, { 12, 8 } } }, 6.0f, 4.0f },
        { "only 2x", { { 2.0f, { 40, 60 } } }, 20.0f, 30.0f },
        { "0.5 and 2 (the smallest wins)", { { 0.5f, { 5, 3 } }, { 2.0f, { 40, 60 } } }, 10.0f, 6.0f },
        { "3x, truncated", { { 3.0f, { 10, 11 } } }, 3.0f, 3.0f },
        { "nothing", {}, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        MRImage picture;
        for (const auto& [scale, size] : c.images)
        {
            juce::Image image (juce::Image::ARGB, size.x, size.y, true);
            picture.addImageForScale (scale, image);
        }
        const auto handle = UiTest::handleTo (picture);
        EXPECT_EQ (handle->getWidth(), c.width) << c.what;
        EXPECT_EQ (handle->getHeight(), c.height) << c.what;
    }

    // A vector's size is its bounding box, which JUCE takes from the view box.
    const auto vector =
        UiTest::handleToSvg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\" viewBox=\"0 0 24 12\"/>");
    ASSERT_NE (vector, nullptr);
    EXPECT_EQ (vector->getSize(), std::make_pair (24.0f, 12.0f));
}

// The record of noted names is static and outlives each store. The call returns true just for the
// first report of a name, so the name used for the fresh case must not be noted by another test
// beforehand.
TEST_F (PictureStore, UndecodableNamesAreNotedOnce)
{
    writePicture (root.getChildFile ("fox.png"), 2, 2);
    store.LoadResourcesFromFolder (root);
    EXPECT_FALSE (MRImagesContainer::noteUndecodablePictureName ("fox_png")) << "the load noted it already";
    EXPECT_TRUE (MRImagesContainer::noteUndecodablePictureName ("fresh_PNG"));
    EXPECT_FALSE (MRImagesContainer::noteUndecodablePictureName ("fresh_PNG"));
}

//==============================================================================
TEST (PictureDrawing, ThePixelScaleOfTheContextChoosesTheBitmap)
{
    // Left half and right half in different colours, per scale.
    MRImage picture;
    // Four different colours, so one pixel tells both which scale was chosen and which half of the
    // picture was painted there.
    const std::pair<float, std::pair<juce::Colour, juce::Colour>> variants[] = {
        { 1.0f, { juce::Colours::red, juce::Colours::lime } },
        { 2.0f, { juce::Colours::blue, juce::Colours::yellow } },
    };
    for (const auto& [scale, halves] : variants)
    {
        const auto side = (int) (4 * scale);
        juce::Image image (juce::Image::ARGB, side, side, true);
        juce::Graphics g (image);
        g.setColour (halves.first);
        g.fillRect (0, 0, side / 2, side);
        g.setColour (halves.second);
        g.fillRect (side / 2, 0, side / 2, side);
        picture.addImageForScale (scale, image);
    }

    struct Case
    {
        float contextScale;
        juce::Colour expectedRightHalf;
    };
    // The context's scale follows the same choice as a direct request: 1.5 moves up to the 2x
    // bitmap, and 3 falls back to it as the largest.
    const Case cases[] = {
        { 1.0f, juce::Colours::lime },
        { 1.5f, juce::Colours::yellow },
        { 2.0f, juce::Colours::yellow },
        { 3.0f, juce::Colours::yellow },
    };
    for (const auto& c : cases)
    {
        // Rounded up so that the canvas holds the whole 4-unit picture: at 1.5 it is 6 pixels
        // wide.
        const auto side = (int) std::ceil (4 * c.contextScale);
        juce::Image canvas (juce::Image::ARGB, side, side, true);
        {
            juce::Graphics g (canvas);
            // The scale reaches the painting code through the context's transform alone; no
            // argument carries it.
            g.addTransform (juce::AffineTransform::scale (c.contextScale));
            // Only the right half of the picture lies under this area.
            MVPaintHelper::paintMRImageWithScaleFactor (g, &picture, { 2, 0, 2, 4 });
        }
        // x 3 lies in the painted right half and x 0 in the left half, outside the area. The
        // tolerance leaves room for resampling when the bitmap and context scales differ.
        EXPECT_TRUE (UiTest::near (UiTest::pixelAt (canvas, 3, 2, c.contextScale), c.expectedRightHalf, 8)) << c.contextScale;
        EXPECT_EQ (UiTest::pixelAt (canvas, 0, 2, c.contextScale).getAlpha(), 0) << "nothing outside the area, at " << c.contextScale;
    }

    // Nothing to draw, nothing drawn.
    juce::Image canvas (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (canvas);
    MRImage empty;
    // An empty picture and a null pointer must both be accepted, the latter through the overload
    // that takes two rectangles.
    MVPaintHelper::paintMRImageWithScaleFactor (g, &empty, { 0, 0, 4, 4 });
    MVPaintHelper::paintMRImageWithScaleFactor (g, nullptr, { 0, 0, 4, 4 }, { 0, 0, 4, 4 });
    EXPECT_EQ (canvas.getPixelAt (1, 1).getAlpha(), 0);
}

// Run under ThreadSanitizer by scripts/tsan.sh (it selects tests named "Concurrency").
TEST (PictureStoreConcurrency, FolderReloadsRaceLookupsPaintsAndSizeQueries)
{
    const auto folder = TestHome::get().getChildFile ("pictures/Racing");
    folder.deleteRecursively();
    writePicture (folder.getChildFile ("pic.png"), 8, 8);
    MRImagesContainer store;
    store.ignoreImageCache = true;
    store.LoadResourcesFromFolder (folder);
    const auto handle = store.getMVImageByName ("Racing_pic_png");
    // This fatal check has to stand before the thread starts. Returning from the test with a
    // thread that has not been joined would terminate the program, so the loop below uses
    // non-fatal checks.
    ASSERT_NE (handle, nullptr);

    std::atomic<bool> done { false };
    // Sixty reloads replace the picture the handle shows while this thread paints it, asks its
    // size and looks it up. Every tenth round also loads a missing folder, to race the path that
    // changes nothing.
    std::thread reloads ([&] {
        for (int i = 0; i < 60; ++i)
        {
            store.LoadResourcesFromFolder (folder);
            if (i % 10 == 0)
                store.LoadResourcesFromFolder (folder.getChildFile ("missing"));
        }
        done = true;
    });

    int paints = 0;
    juce::Image canvas (juce::Image::ARGB, 8, 8, true);
    // The second condition ensures at least one paint, even if the reloads finish before this loop
    // begins.
    while (! done || paints == 0)
    {
        juce::Graphics g (canvas);
        MVPaintHelper::paintMRImageWithScaleFactor (g, handle->bitmap, { 0, 0, 8, 8 });
        EXPECT_EQ (handle->getSize(), std::make_pair (8.0f, 8.0f));
        EXPECT_NE (store.getMVImageByName ("Racing_pic_png"), nullptr);
        ++paints;
    }
    // The thread uses the store, the folder and the flag by reference, so it must end before they
    // go out of scope.
    reloads.join();

    // The canvas was painted over many times, and the file is orange in each reload, so a torn or
    // missing picture would show as another colour.
    EXPECT_TRUE (UiTest::near (canvas.getPixelAt (4, 4), juce::Colours::orange, 2));
}

TEST (EmbeddedResources, UnknownNamesFindNothing)
{
    // The cast gives the null entry the same type as the literals; otherwise the compiler could
    // not deduce one element type for the list.
    for (const char* name : { static_cast<const char*> (nullptr), "", "NoSuchPicture_png", "bottomPanel_PNG" })
    {
        // A non-zero start shows that the lookup sets the size to 0 itself.
        int size = 1234;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "null");
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, TheStoreLoadsPicturesAndSkipsOtherData)
{
    // The null entry is part of the list and is counted in the size passed on. The store must skip
    // it, which leaves one name fewer than there are entries.
    const char* const names[] = {
        "noInternet_png", "noInternet2x_png", "Logo_white_svg", "InterRegular_ttf", "DEC_nh999_default_VST_44100_bin",
        "Missing_png",    "lynx_png",         nullptr
    };
    MRImagesContainer store (names, (int) std::size (names));

    EXPECT_EQ (store.getBinaryDataNames().size(), std::size (names) - 1);
    // The plain name and its 2x twin are merged into this one entry, as with files in a folder.
    const auto icon = store.getBitmap ("noInternet_png").getImages();
    ASSERT_EQ (icon.size(), 2u);
    EXPECT_EQ (icon.at (2.0f).getWidth(), 2 * icon.at (1.0f).getWidth());
    EXPECT_TRUE (store.hasVector ("Logo_white_svg"));
    EXPECT_EQ (store.getNumBitmaps(), 1) << "fonts, data and missing or undecodable names leave no entry";
    EXPECT_EQ (store.getNumVectors(), 1);
    EXPECT_FALSE (MRImagesContainer::noteUndecodablePictureName ("lynx_png")) << "the store noted it";

    // The second store shares the first one's decoded pixels and drawings.
    MRImagesContainer again (names, (int) std::size (names));
    // A JUCE image is a reference to shared pixel data, so equal pointers mean that the same
    // pixels are used, not a second decoding with the same content.
    EXPECT_EQ (again.getBitmap ("noInternet_png").getImages().at (1.0f).getPixelData(), icon.at (1.0f).getPixelData());
    EXPECT_EQ (again.getMVImageByName ("Logo_white_svg")->drawable, store.getMVImageByName ("Logo_white_svg")->drawable);
}

// Expects the Frame_5 pixels to be undecoded at the start. Embedded pixels are shared by the
// process, so this test has to stay ahead of the next one, which asks each embedded bitmap for its
// pixels.
TEST (EmbeddedResources, BitmapsAreDecodedOnFirstUseOncePerProcessAtTheScaleAskedFor)
{
    // Frame_52x_png reads as Frame_5 with a 2x marker, not as a scale of 52, so the four names
    // make two entries.
    const char* const names[] = { "Frame_5_png", "Frame_52x_png", "ROOMCRAFT_Startscreen_jpg", "ROOMCRAFT_Startscreen2x_jpg" };
    // Both counters are shared by the process, and earlier tests may have raised them; the checks
    // below look at the increase.
    const auto decodesBefore = MRImagesContainer::getNumEmbeddedDecodes();
    const auto bytesBefore = MRImagesContainer::getEmbeddedPixelBytes();
    MRImagesContainer first (names, (int) std::size (names)), second (names, (int) std::size (names));

    // Sizes come from the headers: nothing is decoded to lay a picture out.
    auto frame = first.getMVImageByName ("Frame_5_png");
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->getSize(), (std::pair<float, float> { 320.0f, 433.0f }));
    EXPECT_EQ (first.getBitmap ("ROOMCRAFT_Startscreen_jpg").getLogicalSize(), (std::pair<int, int> { 1096, 360 }));
    EXPECT_TRUE (frame->bitmap->getDecodedScales().empty());
    EXPECT_EQ (MRImagesContainer::getNumEmbeddedDecodes(), decodesBefore);

    float scale = 1.0f;
    const auto oneX = frame->bitmap->getImageForScale (scale);
    EXPECT_EQ (oneX.getBounds(), juce::Rectangle<int> (320, 433));
    EXPECT_EQ (frame->bitmap->getDecodedScales(), std::vector<float> { 1.0f }) << "the 2x twin stays compressed";
    EXPECT_EQ (MRImagesContainer::getNumEmbeddedDecodes(), decodesBefore + 1);
    // Four bytes per pixel for the 1x image alone. Had the 640 by 866 twin been decoded too, the
    // increase would be five times as large.
    EXPECT_EQ (MRImagesContainer::getEmbeddedPixelBytes() - bytesBefore, (size_t) 320 * 433 * 4);

    // The other store draws the same pixels without decoding them again.
    scale = 1.0f;
    EXPECT_EQ (second.getBitmap ("Frame_5_png").getImageForScale (scale).getPixelData(), oneX.getPixelData());
    EXPECT_EQ (MRImagesContainer::getNumEmbeddedDecodes(), decodesBefore + 1);

    scale = 2.0f;
    // The request goes to the second store, yet the first one lists the 2x scale as decoded
    // afterwards: the decoded state belongs to the shared picture and not to a store.
    EXPECT_EQ (second.getBitmap ("Frame_5_png").getImageForScale (scale).getBounds(), juce::Rectangle<int> (640, 866));
    EXPECT_EQ (MRImagesContainer::getNumEmbeddedDecodes(), decodesBefore + 2);
    EXPECT_EQ (first.getBitmap ("Frame_5_png").getDecodedScales(), (std::vector<float> { 1.0f, 2.0f }));
}

// Layout uses the logical size, so decoded pixels of another size would be stretched when painted.
// For each image, the logical size times the scale must round to the real one: 320 by 433 at 2x
// requires 640 by 866.
TEST (EmbeddedResources, EveryBitmapHasTheSizeItsDecodedPixelsHave)
{
    MRImagesContainer store (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    int checked = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::namedResourceList[i]);
        const auto picture = store.getBitmap (name);
        // Fonts and other data have no bitmap entry, and 2x twins are filed under the plain name,
        // so these lookups come back empty.
        if (picture.isEmpty())
            continue;

        ++checked;
        const auto [width, height] = picture.getLogicalSize();
        for (const auto& [scale, image] : picture.getImages())
        {
            EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) width * scale)) << name << " at " << scale;
            EXPECT_EQ (image.getHeight(), juce::roundToInt ((float) height * scale)) << name << " at " << scale;
        }
    }
    // Without this, a store that loaded nothing would pass, because the loop would have compared
    // nothing.
    EXPECT_GT (checked, 0);
    // Equal counts show that the walk over the resource names reached each stored bitmap.
    EXPECT_EQ (checked, store.getNumBitmaps());
}

/*
 * Writes SVG and bitmap files into downloaded content folders, loads the folders into picture
 * stores and checks how the separate worker process that reads the drawings is used, limited and
 * cached. A test fills a folder, lets an MRImagesContainer load it and looks a picture up by a
 * name made from folder and file. Results are judged by drawing the picture, by the number of
 * workers started, by log lines and by the bitmaps left decoded. The worker program and the global
 * logger belong to the whole process, so the fixture empties the log before a test and puts the
 * program back after it.
 */
#include "ui/kit/DownloadedDrawings.h"

#include "content/RoomcraftDCLoader.h"
#include "core/MVLogging.h"
#include "core/UserFolders.h"
#include "platform/PictureWorker.h"
#include "support/Eventually.h"
#include "support/HostileDrawings.h"
#include "support/ProcessorTestUtils.h"
#include "support/Spending.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/ZombieChildren.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"
#include "ui/browser/GridButton.h"
#include "ui/kit/ContentPictures.h"
#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/SvgPicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** A picture drawn as the browser draws a tile and as a panel draws its
    background, at a display scale. */
struct Drawn
{
    juce::Image tile, background;
};

Drawn draw (const std::shared_ptr<MVImage>& picture, float scale)
{
    Drawn drawn;
    SpaceButton tile ({ GridButton::tileWidth, GridButton::tileHeight }, {}, picture, nullptr);
    tile.setSize (GridButton::tileWidth, GridButton::tileHeight);
    drawn.tile = UiTest::render (tile, scale);
    MVComponentWithBackgroundImg background (picture);
    // The background takes its size from the picture. Without a size there is nothing to render,
    // and the image stays null.
    if (! background.getBounds().isEmpty())
        drawn.background = UiTest::render (background, scale);
    return drawn;
}

/** How far two pictures of one size lie apart: the mean difference of a
    channel, and the share of pixels off by more than a small step in any. */
struct Difference
{
    double mean = 0.0, share = 0.0;
};

Difference differenceOf (const juce::Image& a, const juce::Image& b)
{
    // Pictures of different sizes have no pixels to pair up, so they get the greatest value in
    // both numbers and fail the limits used below.
    if (a.getBounds() != b.getBounds())
        return { 255.0, 1.0 };
    // Both become ARGB so that a pixel is four bytes in either picture, whatever format it came
    // in. JUCE stores ARGB premultiplied, so fully transparent pixels compare as equal. The
    // converted images are kept in variables because the BitmapData objects point into them.
    const auto first = a.convertedToFormat (juce::Image::ARGB), second = b.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData p (first, juce::Image::BitmapData::readOnly), q (second, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    int off = 0;
    for (int y = 0; y < p.height; ++y)
    {
        const auto* rowP = p.getLinePointer (y);
        const auto* rowQ = q.getLinePointer (y);
        for (int i = 0; i < p.width * 4; i += 4)
        {
            int worst = 0;
            for (int c = 0; c < 4; ++c)
            {
                const auto d = std::abs ((int) rowP[i + c] - (int) rowQ[i + c]);
                // Each of the four channels adds a quarter of its difference: a pixel that is 8
                // off in one channel and equal in the others adds 2 to the sum.
                sum += d / 4.0;
                worst = juce::jmax (worst, d);
            }
            // The worst channel decides, and a pixel counts once however many channels are off: 24
            // still passes, 25 counts.
            off += worst > 24 ? 1 : 0;
        }
    }
    // At least 1, so that an empty picture does not divide by zero.
    const auto pixels = juce::jmax (1, p.width * p.height);
    return { sum / pixels, (double) off / pixels };
}

/** No picture worker left unreaped. One that has just ended is a zombie until
    the thread that ran it reaps it, and the editor's own loads run workers on
    threads of their own: only one that stays counts. */
bool noWorkerLeftBehind()
{
    return eventually ([] { return zombieChildren (PictureWorker::programName) == 0; });
}

// Gives the path without creating the folder; tests create it before they write into it.
juce::File downloadedFolder (const juce::String& name)
{
    return RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace).getChildFile (name);
}

// The key under which a store files a downloaded picture. The name of one parent folder goes in
// front of the file's resource name, so Drawing.svg in the folder 5_Item is found as
// 5_Item_Drawing_svg.
juce::String lookupName (const juce::File& file)
{
    auto name = file.getFileName();
    return MRImagesContainer::prependParentFoldersToImageName (file, MRImagesContainer::normal2juceResname (name), 1);
}

/** A picture as a photograph's pixels are: smooth shading and shapes, and a
    little grain. */
juce::Image photoLike (int width, int height, bool alpha, int seed)
{
    // The generator is seeded by the caller, so a failing comparison can be repeated with the same
    // pixels.
    juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
    juce::Random random (seed);
    const auto wave = [] (double t) { return 0.5 + 0.5 * std::sin (t); };
    const auto phase = random.nextDouble() * 6.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Both run from 0 to 1 across the picture. A side of one pixel would divide by zero
            // without jmax; with it, the single pixel of a 1 x 1 picture gets 0 for both.
            const auto u = (double) x / juce::jmax (1, width - 1), v = (double) y / juce::jmax (1, height - 1);
            const auto grain = [&random] { return random.nextInt (13) - 6; };
            // A level of 0 to 1 becomes 10 to 245, and the grain of -6 to 6 widens that to 4 to
            // 251, so the limit does not flatten dark or bright areas.
            const auto channel = [&grain] (double level) { return (juce::uint8) juce::jlimit (0, 255, (int) (level * 235.0) + 10 + grain()); };
            // With alpha the opacity runs from 120 to 255: translucent in places but nowhere
            // empty, so the colours still count when pictures are compared.
            image.setPixelAt (x, y,
                              juce::Colour (channel (u), channel (wave (7.0 * u + 3.0 * v + phase)), channel (wave (5.0 * v - 4.0 * u)),
                                            (juce::uint8) (alpha ? 120 + (int) (135.0 * wave (6.0 * u * v + phase)) : 255)));
        }
    return image;
}

std::string encodedPicture (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    // The length is passed along with the pointer because encoded pictures contain zero bytes, at
    // which a plain C string would end.
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

class DrawingsFromOutside : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        globalLogger().clear();
    }

    // The setting outlives the test: a script left in place would go on answering for the pictures
    // of the tests that follow.
    void TearDown() override { PictureWorker::setProgram (defaultProgram); }

    // The colon after the path ends the match, so a file whose path merely begins with this one is
    // not counted.
    int logLinesAbout (const juce::File& file) const
    {
        int count = 0;
        for (const auto& line : globalLogger().getLines())
            count += line.startsWith ("Picture skipped: " + file.getFullPathName() + ":") ? 1 : 0;
        return count;
    }

    // Read while the fixture is being built, before a test body can change the program, so it is
    // what TearDown has to put back.
    const juce::String defaultProgram = PictureWorker::program();
};
} // namespace

//==============================================================================
class HostileDrawing : public DrawingsFromOutside,
                       public ::testing::WithParamInterface<HostileDrawings::Drawing>
{
};

// Either outcome passes, a drawn picture or a refused one. What is fixed is the cost: one worker
// started and none left behind, at most 64 MB of growth in this process, and one log line for a
// refusal but none for a picture that is drawn.
TEST_P (HostileDrawing, CostsTheProductLittleLeavesNoWorkerAndKeepsTheGoodPictures)
{
    const auto& drawing = GetParam();
    EditorFixtures::writeTwoSpacesAndOneHeadphoneModel();
    EditorFixtures::EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    fixture.snapshot ("before");
    auto& loader = *fixture.processor().contentLoader;
    auto& store = *loader.pictureStore;
    juce::File folder;
    juce::String tileName;
    {
        // Copied out under the lock, so that it is not held during the load and the drawing below,
        // and no reference into the list outlives it.
        const juce::ScopedLock sl (loader.spacesLock);
        folder = loader.spaces.at (1).folder;
        tileName = loader.spaces.at (1).TileImage;
    }

    // As a download lands in an item's folder: the folder is loaded again,
    // then the drawing is drawn as a tile and as the big picture, at 1x and 2x.
    const auto file = folder.getChildFile (drawing.name);
    writeBytes (file, drawing.text);
    // Taken once the editor is open and the file is written, so that the count and the spending
    // start just before the folder is loaded.
    const auto workers = PictureWorker::getNumStarted();
    const Spending spending;
    store.LoadResourcesFromFolder (folder);
    const auto picture = store.getMVImageByName (lookupName (file));
    if (picture != nullptr)
    {
        for (auto scale : { 1.0f, 2.0f })
        {
            draw (picture, scale);
            editor.spaceBigImage.setBackgroundImage (picture);
            fixture.snapshot ("drawn-at-" + juce::String (scale), scale);
        }
    }
    // Read before the report is put together, so that the text and the checks are not part of the
    // figures.
    const auto peak = spending.peakGrowthMb(), cpu = spending.cpuMs(), wall = spending.wallMs();
    std::cout << "[hostile drawing] " << drawing.name << ": "
              << (picture != nullptr ? "drawn" : "refused (" + globalLogger().getLines().joinIntoString (" / ") + ")")
              << "; product: " << juce::String (peak, 1) << " MB peak growth, " << juce::String (cpu, 0) << " ms processor, "
              << juce::String (wall, 0) << " ms on the clock" << std::endl;

    // The load goes over the whole folder again, so this also shows that the item's other pictures
    // do not start workers of their own.
    EXPECT_EQ (PictureWorker::getNumStarted(), workers + 1) << "one worker read it";
    EXPECT_TRUE (noWorkerLeftBehind());
    EXPECT_LE (peak, 64.0);
    EXPECT_EQ (logLinesAbout (file), picture != nullptr ? 0 : 1);

    // The item's good pictures are still there and drawn.
    const auto tile = store.getMVImageByName (tileName);
    ASSERT_NE (tile, nullptr);
    const auto drawn = draw (tile, 1.0f);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (drawn.background, 84, 36), juce::Colours::darkslateblue, 12));
}

INSTANTIATE_TEST_SUITE_P (Kinds, HostileDrawing, ::testing::ValuesIn (HostileDrawings::costly()), [] (const auto& info) {
    return info.param.name.substr (0, info.param.name.find ('.'));
});

//==============================================================================
namespace
{
struct Ordinary
{
    juce::String name, text;
};

std::vector<Ordinary> ordinaryDrawings()
{
    std::vector<Ordinary> drawings;
    // The drawings the factory content's pictures are made from, and the product's artwork.
    for (const auto& folder :
         { juce::File (AURALITH_SOURCE_DIR "/resources/factory/pictures"), juce::File (AURALITH_SOURCE_DIR "/resources/artwork") })
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.svg"))
            drawings.push_back ({ file.getFileName(), file.loadFileAsString() });

    // Ordinary PNG and JPEG files in drawings, with and without a size of their own.
    struct Embedded
    {
        const char* name;
        int width, height;
        bool png, alpha;
        // Put into the image element as it stands. When empty, the embedded picture is laid out at
        // its pixel size; a width and height here scale it.
        const char* attributes;
    };
    // The pairs of sizes set how many pixels meet one unit of the drawing: TilePhotoAt2x has 336 x
    // 144 pixels on 168 x 72 units, two a unit each way, while IconStretched spreads 24 x 24
    // pixels unevenly over 48 x 36.
    const Embedded pictures[] = {
        { "TilePhoto", 168, 72, false, false, "" },
        { "TilePhotoAt2x", 336, 144, false, false, "width=\"168\" height=\"72\"" },
        { "PreviewPhoto", 504, 216, false, false, "width=\"504\" height=\"216\"" },
        { "BigPhoto", 1096, 360, false, false, "" },
        { "BigPhotoAt2x", 2192, 720, false, false, "width=\"1096\" height=\"360\"" },
        { "Banner", 522, 160, true, false, "" },
        { "BannerWithAlpha", 522, 160, true, true, "" },
        { "Icon", 24, 24, true, true, "x=\"8\" y=\"8\"" },
        { "IconStretched", 24, 24, true, true, "width=\"48\" height=\"36\"" },
        { "Square", 300, 300, true, false, "width=\"150\" height=\"150\"" },
        { "Tall", 60, 400, false, false, "" },
        { "SmallJpeg", 16, 16, false, false, "" },
        { "OnePixel", 1, 1, true, false, "width=\"40\" height=\"40\"" },
    };
    // Goes up by one for each picture, so every entry has a grain of its own. An entry added in
    // the middle changes the pixels of those after it.
    int seed = 0;
    for (const auto& p : pictures)
    {
        const auto image = photoLike (p.width, p.height, p.alpha, ++seed);
        const auto bytes = p.png ? encodedPicture (juce::PNGImageFormat(), image) : encodedPicture (juce::JPEGImageFormat(), image);
        const auto mime = juce::String (p.png ? "image/png" : "image/jpeg");
        // The picture travels inside the drawing as base64, so no second file is needed. The
        // rectangle gives each drawing some vector content beside the bitmap.
        drawings.push_back (
            { juce::String (p.name) + ".svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                                              "<rect width=\"20\" height=\"10\" fill=\"#446688\"/><image "
                                                  + juce::String (p.attributes) + " xlink:href=\"data:" + mime + ";base64,"
                                                  + juce::Base64::toBase64 (bytes.data(), bytes.size()) + "\"/></svg>" });
    }
    return drawings;
}
} // namespace

// Each drawing is read twice, from its file through the store and its worker, and from the same
// text parsed in this process. Layout must match exactly, while pixels may differ within the
// limits of each view.
TEST_F (DrawingsFromOutside, OrdinaryDrawingsLookAsTheyDidInProcessAtBothScales)
{
    const auto folder = downloadedFolder ("1_Ordinary");
    folder.createDirectory();
    // The files get plain line feeds and no byte order mark, so that the store reads the text that
    // the reference is parsed from.
    const auto drawings = ordinaryDrawings();
    for (const auto& drawing : drawings)
        folder.getChildFile (drawing.name).replaceWithText (drawing.text, false, false, "\n");

    MRImagesContainer store;
    store.LoadResourcesFromFolder (folder);

    int compared = 0;
    for (const auto& drawing : drawings)
    {
        const auto rendered = store.getMVImageByName (lookupName (folder.getChildFile (drawing.name)));
        // A refusal fails the test without ending it, so one run names all the refused drawings.
        if (rendered == nullptr)
        {
            ADD_FAILURE() << drawing.name << " was refused";
            continue;
        }

        auto inProcess = std::make_shared<MVImage>();
        // Put together by hand as a vector picture, so that draw() handles it in the same way as
        // the one from the store.
        inProcess->kind = MVImage::vectorDrawable;
        inProcess->drawable = morvek::parseSvgPicture (drawing.text);
        ASSERT_NE (inProcess->drawable, nullptr) << drawing.name;

        EXPECT_EQ (rendered->getSize(), inProcess->getSize()) << drawing.name << ": laid out at the same size";
        EXPECT_EQ (rendered->getContentArea(), inProcess->getContentArea()) << drawing.name;
        EXPECT_EQ (rendered->drawable->getDrawableBounds(), inProcess->drawable->getDrawableBounds()) << drawing.name;

        for (auto scale : { 1.0f, 2.0f })
        {
            const auto ours = draw (rendered, scale), theirs = draw (inProcess, scale);
            // A background is drawn pixel for pixel: only the PNG's straight
            // alpha rounds a little. A tile scales the drawing to fit: its
            // rendered layer is resampled where the drawing was drawn at that
            // scale, which moves edges by a fraction of a pixel.
            struct View
            {
                const char* name;
                juce::Image ours, theirs;
                double maxMean, maxShare;
            };
            // The means are on the scale of 0 to 255 and the shares are fractions. A share of 0.03
            // lets 362 of the 12096 pixels of a 168 x 72 tile be more than 24 off; the background
            // may have one such pixel in a thousand.
            const View views[] = { { "tile", ours.tile, theirs.tile, 3.0, 0.03 },
                                   { "background", ours.background, theirs.background, 1.0, 0.001 } };
            for (const auto& view : views)
            {
                const auto difference = differenceOf (view.ours, view.theirs);
                EXPECT_LE (difference.mean, view.maxMean) << drawing.name << " as a " << view.name << " at " << scale << "x";
                EXPECT_LE (difference.share, view.maxShare) << drawing.name << " as a " << view.name << " at " << scale << "x";
                ++compared;
            }
            // Saved in pairs, so that the two ways of drawing can be compared by eye.
            if (drawing.name.contains ("hall"))
            {
                UiTest::saveSnapshot (ours.tile, drawing.name + "-tile-at-" + juce::String (scale) + "x");
                UiTest::saveSnapshot (theirs.tile, drawing.name + "-tile-in-process-at-" + juce::String (scale) + "x");
            }
        }
    }
    // Two scales and two views make four comparisons for each drawing: the 13 embedded pictures
    // alone give 52. A drawing skipped above leaves the count short.
    EXPECT_EQ (compared, (int) drawings.size() * 4);
}

//==============================================================================
TEST_F (DrawingsFromOutside, AWorkerGoneWrongIsARefusedPictureLoggedOnceAndTheOthersStay)
{
    const auto good = juce::String (R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)");
    // Each pair is a label for failure messages and the body of a shell script that runs as the
    // worker. Bodies that begin with cat take in all their input first, so that only their exit
    // code or answer is wrong; the crash and the flood leave it unread. In the case with pictures,
    // the 8 bytes announced for each are just the PNG signature, so the lengths are right and
    // decoding is what fails. Its header has to name the version the product expects, or the
    // answer is refused before its pictures matter.
    const std::pair<const char*, const char*> workers[] = {
        { "crashes", "kill -SEGV $$" },
        { "fails", "cat > /dev/null; exit 2" },
        { "writes garbage", "cat > /dev/null; echo garbage" },
        { "answers for another version", "cat > /dev/null; printf 'auralith-drawing 999\\nrefused no\\n'" },
        { "sends pictures that do not decode",
          "cat > /dev/null; printf 'auralith-drawing 1\\ncontent 0 0 4 4\\nbox 0 0 4 0 0 4\\ndrawn 0 0 4 4\\n"
          "picture 2 2 8\\n\\211PNG\\r\\n\\032\\npicture 4 4 8\\n\\211PNG\\r\\n\\032\\npicture 8 8 8\\n\\211PNG\\r\\n\\032\\nend\\n'" },
        { "floods", "exec yes" },
    };
    int item = 10;
    for (const auto& [what, body] : workers)
    {
        // Each case starts with an empty home and an item number of its own, the first being 11,
        // so that nothing kept on disk for the case before can answer for this one.
        TestHome::clear();
        const auto folder = downloadedFolder (juce::String (++item) + "_Item");
        const auto drawingName = juce::String (item) + "_Item_Drawing_svg", tileName = juce::String (item) + "_Item_Tile_png";
        globalLogger().clear();
        // Written after the home is cleared, which would delete it, and made executable before it
        // is set as the program.
        const auto script = TestHome::get().getChildFile ("worker.sh");
        script.replaceWithText ("#!/bin/sh\n" + juce::String (body) + "\n", false, false, "\n");
        script.setExecutePermission (true);
        PictureWorker::setProgram (script.getFullPathName());

        folder.createDirectory();
        folder.getChildFile ("Drawing.svg").replaceWithText (good);
        // A good bitmap beside the drawing: it has to load although the worker fails.
        writeBytes (folder.getChildFile ("Tile.png"), encodedPicture (juce::PNGImageFormat(), photoLike (8, 8, false, 1)));

        // The second load uses a new store, so the single log line expected after the loop shows
        // that the refusal is remembered outside the store.
        for (int load = 0; load < 2; ++load)
        {
            MRImagesContainer store;
            store.LoadResourcesFromFolder (folder);
            EXPECT_FALSE (store.hasVector (drawingName)) << what;
            EXPECT_FALSE (store.getBitmap (tileName).isEmpty()) << what;
        }
        EXPECT_EQ (logLinesAbout (folder.getChildFile ("Drawing.svg")), 1)
            << what << ": " << globalLogger().getLines().joinIntoString ("\n");
        EXPECT_TRUE (noWorkerLeftBehind()) << what;
    }
}

// Rendering starts a worker and a kept result does not, so the counter tells them apart. It goes
// up by 2 for the first load, stays there for the next two, reaches 3 after an entry is spoiled
// and 4 after a colour is changed.
TEST_F (DrawingsFromOutside, EachContentIsRenderedOnceAndKeptForTheNextStart)
{
    const auto drawing = juce::String (R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                                       R"(<circle cx="5" cy="5" r="4" fill="#3a7"/></svg>)");
    const auto first = downloadedFolder ("3_First"), second = downloadedFolder ("4_Second");
    for (const auto& folder : { first, second })
    {
        folder.createDirectory();
        folder.getChildFile ("Drawing.svg").replaceWithText (drawing);
    }
    // Goes into the first folder only. If the list no longer had a drawing of this name, nothing
    // would be written here and the count of two workers would fail.
    for (const auto& hostile : HostileDrawings::costly())
        if (hostile.name == "ScaledRectangle.svg")
            first.getChildFile ("Refused.svg").replaceWithText (hostile.text);

    // The store is gone when the call returns, so no drawing stays in memory and the next call
    // depends on what is on disk, as a new start does.
    const auto loadInAFreshStore = [] (const juce::File& folder) {
        MRImagesContainer store;
        store.LoadResourcesFromFolder (folder);
        return store.hasVector (lookupName (folder.getChildFile ("Drawing.svg")));
    };
    // The counter runs on through the whole process, so only differences from this value mean
    // anything.
    const auto started = PictureWorker::getNumStarted();
    ASSERT_TRUE (loadInAFreshStore (first));
    EXPECT_EQ (PictureWorker::getNumStarted(), started + 2) << "the drawing and the refused one";

    // A later start, the same content under another name, and the refused drawing: no worker.
    EXPECT_TRUE (loadInAFreshStore (first));
    EXPECT_TRUE (loadInAFreshStore (second));
    EXPECT_EQ (PictureWorker::getNumStarted(), started + 2);
    const auto kept = DownloadedDrawings::cacheFolder().findChildFiles (juce::File::findDirectories, false);
    // Two entries for three files: the same content in two folders shares one, and the refusal has
    // its own.
    ASSERT_EQ (kept.size(), 2);
    for (const auto& entry : kept)
        EXPECT_TRUE (entry.getFileName().endsWith ("-" + juce::String (DrawingRendering::version))) << entry.getFileName();

    // A spoiled entry is made again; changed content is rendered anew.
    for (const auto& entry : kept)
        if (entry.getChildFile ("layer-1.png").existsAsFile())
            entry.getChildFile ("layer-1.png").replaceWithText ("spoiled");
    EXPECT_TRUE (loadInAFreshStore (first));
    // One worker more, not two: the refused drawing is still answered from its entry while the
    // spoiled one is rendered again.
    EXPECT_EQ (PictureWorker::getNumStarted(), started + 3);
    // File name and folder stay the same and only the colour differs, so a result found by path
    // would be the old one.
    second.getChildFile ("Drawing.svg").replaceWithText (drawing.replace ("#3a7", "#a37"));
    EXPECT_TRUE (loadInAFreshStore (second));
    EXPECT_EQ (PictureWorker::getNumStarted(), started + 4);
    EXPECT_TRUE (noWorkerLeftBehind());
}

TEST_F (DrawingsFromOutside, DrawingsRenderedAtOnceIntoAnEmptyCacheAreAllKept)
{
    // Several workers end together and each makes the cache's folders for its
    // result: none may count a folder another one just made as a failure.
    std::vector<juce::File> files;
    const auto folder = downloadedFolder ("5_Many");
    folder.createDirectory();
    for (int i = 0; i < 12; ++i)
    {
        const auto file = folder.getChildFile ("Drawing" + juce::String (i) + ".svg");
        // Widths of 1 to 12 give twelve different contents. Equal drawings would share one cache
        // entry and the workers would have less to collide over.
        writeBytes (file, (R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width=")" + juce::String (i + 1)
                           + R"(" height="8" fill="#3a7"/></svg>)")
                              .toStdString());
        files.push_back (file);
    }
    for (int round = 0; round < 20; ++round)
    {
        // The whole cache goes before each round, so its folders have to be made again by workers
        // that end together. A collision shows up only now and then, hence the many rounds.
        UserFolders::userCacheRoot().deleteRecursively();
        // Results come back in the order of the files, each with a text that the failure message
        // prints. They are dropped at the end of the round, so no drawing held in memory serves
        // the next one.
        const auto loaded = DownloadedDrawings::loadAll (files);
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_NE (loaded[i].first, nullptr) << "round " << round << ", " << files[i].getFileName() << ": " << loaded[i].second;
    }
}

TEST_F (DrawingsFromOutside, RenderedPixelsAreDecodedWhileShownAndAtTheScaleDrawn)
{
    const auto folder = downloadedFolder ("5_Item");
    folder.createDirectory();
    folder.getChildFile ("Drawing.svg")
        .replaceWithText (
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#c33"/></svg>)");
    MRImagesContainer store;
    store.LoadResourcesFromFolder (folder);
    // A total for the whole process, taken before anything is painted; it has to come back to this
    // value once no view holds the picture.
    const auto bytesBefore = ContentBitmap::getDecodedPixelBytes();

    auto handle = store.getMVImageByName ("5_Item_Drawing_svg");
    ASSERT_NE (handle, nullptr);
    // A plain pointer that is still used after the handle is released below, so it relies on the
    // store, which lives to the end of the test, to keep the drawing.
    const auto* rendered = dynamic_cast<const RenderedDrawing*> (handle->drawable.get());
    ASSERT_NE (rendered, nullptr);
    // Lists the scales in the order in which getBitmaps() gives them. The expected lists are
    // rising, so they depend on that order too.
    const auto decodedScales = [rendered] {
        std::vector<float> scales;
        for (const auto& [layer, bitmap] : rendered->getBitmaps())
            if (bitmap->isDecoded())
                scales.push_back (layer.scale);
        return scales;
    };
    EXPECT_TRUE (decodedScales().empty());

    // As the big picture on a 2x display, then on a 1x one, then as a tile
    // (which fits the 40 x 20 drawing into 168 x 72: 4.2 times, 8.4 on 2x).
    MVComponentWithBackgroundImg background (handle);
    const auto drawn = UiTest::render (background, 2.0f);
    EXPECT_EQ (decodedScales(), std::vector<float> { 2.0f });
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (drawn, 20, 10, 2.0f), juce::Colour (0xffcc3333), 2));
    UiTest::render (background, 1.0f);
    EXPECT_EQ (decodedScales(), (std::vector<float> { 1.0f, 2.0f }));
    // The tile needs 8.4 times on a 2x display, and the layer of scale 16 serves it by being
    // scaled down. The layers for 1x and 2x stay decoded because the background and the handle
    // still hold the picture.
    draw (handle, 2.0f);
    EXPECT_EQ (decodedScales(), (std::vector<float> { 1.0f, 2.0f, 16.0f }));
    // The component holds the picture as well, so both it and the handle have to let go before the
    // pixels can be freed.
    background.setBackgroundImage (nullptr);

    handle.reset();
    EXPECT_TRUE (decodedScales().empty()) << "no view shows it any more";
    EXPECT_EQ (ContentBitmap::getDecodedPixelBytes(), bytesBefore);
}

// Run under ThreadSanitizer by scripts/tsan.sh (it selects tests named "Concurrency").
TEST (DrawingsFromOutsideConcurrency, StoresOfTwoThreadsLoadOneFolderWhileItsPicturesArePainted)
{
    const auto folder = downloadedFolder ("6_Racing");
    // This test has no fixture to give it a fresh home, so it removes whatever lies in its folder
    // before filling it.
    folder.deleteRecursively();
    folder.createDirectory();
    for (int i = 0; i < 4; ++i)
        folder.getChildFile ("Drawing" + juce::String (i) + ".svg")
            .replaceWithText (R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="8"><rect width="16" height="8" fill="#)"
                              + juce::String (i * 2) + R"(a4"/></svg>)");
    writeBytes (folder.getChildFile ("Tile.png"), encodedPicture (juce::PNGImageFormat(), photoLike (16, 8, false, 3)));

    MRImagesContainer shown;
    shown.LoadResourcesFromFolder (folder);
    // Held until the end of the test, because stores share a drawing only while something keeps it
    // alive.
    const auto drawing = shown.getMVImageByName ("6_Racing_Drawing0_svg");
    const auto tile = shown.getMVImageByName ("6_Racing_Tile_png");
    ASSERT_NE (drawing, nullptr);
    ASSERT_NE (tile, nullptr);

    // Set to 2 before the threads start, and each takes off one as its last step. The painting
    // loop waits for 0, so a loader that did not count down would keep it running for ever.
    std::atomic<int> running { 2 };
    // One list for each thread, so adding to it needs no lock; both are read only after the
    // threads have been joined.
    std::vector<std::shared_ptr<juce::Drawable>> seen[2];
    std::vector<std::thread> loaders;
    // The index is captured by value, because the loop changes it while the thread is already
    // running.
    for (int t = 0; t < 2; ++t)
        loaders.emplace_back ([&, t] {
            for (int round = 0; round < 10; ++round)
            {
                MRImagesContainer store;
                store.LoadResourcesFromFolder (folder);
                if (auto handle = store.getMVImageByName ("6_Racing_Drawing0_svg"))
                    seen[t].push_back (handle->drawable);
            }
            --running;
        });

    int paints = 0;
    // The second condition makes sure of one painting even if both loaders finish before the loop
    // starts.
    while (running > 0 || paints == 0)
    {
        for (const auto& picture : { drawing, tile })
        {
            // A new view each time, painted at 1x in even rounds and at 2x in odd ones, so bitmaps
            // for both scales are asked for while the loaders work.
            MVComponentWithBackgroundImg view (picture);
            UiTest::render (view, paints % 2 == 0 ? 1.0f : 2.0f);
        }
        ++paints;
    }
    for (auto& loader : loaders)
        loader.join();

    for (const auto& drawables : seen)
    {
        // Ten rounds for each thread: a load that did not find the drawing adds nothing and shows
        // up here as a short list.
        ASSERT_EQ (drawables.size(), 10u);
        for (const auto& each : drawables)
            EXPECT_EQ (each, drawing->drawable) << "the stores of a process share a drawing while one holds it";
    }
    EXPECT_TRUE (noWorkerLeftBehind());
}

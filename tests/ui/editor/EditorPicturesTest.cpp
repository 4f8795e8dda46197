/*
 * Checks when the editor's pictures are decoded, at which scales, and when their pixels are given
 * back. Every test opens an editor on a processor, draws it, and then asks a picture store which
 * scales it holds or reads process-wide counters of decodes and pixel bytes. Embedded pictures are
 * decoded once and reused by the next editor, so their counters are compared with an earlier
 * reading. Content pictures keep pixels only while an open editor shows them, so their byte count
 * has to come back to zero.
 */
#include "BinaryData.h"
#include "content/RoomcraftDCLoader.h"
#include "resources/FactoryRendering.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/ContentPictures.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <set>

using namespace EditorFixtures;

namespace
{
/** A store over every embedded resource: it shares the process's pictures
    with the editors' stores, so it shows what they have decoded. */
struct EmbeddedStore
{
    MRImagesContainer images { BinaryData::namedResourceList, BinaryData::namedResourceListSize };

    // An empty list means that the picture holds no pixels at any scale; { 1, 2 } means that it
    // holds both sizes.
    std::vector<float> decodedScales (const char* name) const { return images.getBitmap (name).getDecodedScales(); }
};

/** Bytes the heap hands out now. */
size_t heapInUse()
{
    // glibc counts blocks inside its arenas in uordblks and blocks mapped on their own in hblkhd.
    // Large buffers such as picture pixels usually get their own mapping, so a sum without hblkhd
    // would overlook them.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

class EditorPictures : public FreshHomeTest
{
};
} // namespace

TEST_F (EditorPictures, OnlyPicturesOnScreenAreDecodedAndOnlyAtTheScaleDrawn)
{
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    const EmbeddedStore store;

    EXPECT_TRUE (store.decodedScales ("bottomPanel_png").empty()) << "nothing is decoded before the window is drawn";
    fixture.snapshot ("first-frame");

    using Scales = std::vector<float>;
    EXPECT_EQ (store.decodedScales ("bottomPanel_png"), Scales { 1.0f }) << "on screen, drawn at 1x";
    for (const auto* hidden : { "Image_3_png", "Settings_background_png", "PreviewDlgBckg_png", "Frame_5_png" })
        EXPECT_TRUE (store.decodedScales (hidden).empty()) << hidden << " is not on screen";

    // The third page of the tour: its picture is decoded when drawn, and is the page's picture.
    auto& tour = editor.onboardingView;
    // Pages count from 0, so showPage (2) is the page with Image_3. Nothing is rendered between
    // the two calls, so the first page is passed over without being drawn.
    tour.showOnStart();
    tour.showPage (2);
    const auto page = UiTest::render (tour);
    fixture.snapshot ("tour-page-3");
    EXPECT_EQ (store.decodedScales ("Image_3_png"), Scales { 1.0f });
    EXPECT_TRUE (store.decodedScales ("Image_4_png").empty()) << "the next page is not drawn yet";

    float scale = 1.0f;
    const auto picture = store.images.getBitmap ("Image_3_png").getImageForScale (scale);
    // The comparison below uses the same x and y in both images, which only works if the 1x
    // picture covers the tour exactly.
    ASSERT_EQ (picture.getBounds(), tour.getLocalBounds());
    int compared = 0;
    // Every 40th pixel is compared, starting at 5. On 1096 x 646 that is 28 columns (5 to 1085) by
    // 17 rows (5 to 645), 476 points, less those under the button strip, which is drawn over the
    // picture.
    for (int y = 5; y < picture.getHeight(); y += 40)
        for (int x = 5; x < picture.getWidth(); x += 40)
            if (! tour.buttonStrip.getBounds().contains (x, y))
            {
                ++compared;
                EXPECT_TRUE (UiTest::near (page.getPixelAt (x, y), picture.getPixelAt (x, y))) << x << "," << y;
            }
    // Keeps the loop from passing with next to nothing compared, for instance if the strip covered
    // most of the page.
    EXPECT_GT (compared, 300);

    // A 2x display takes the 2x pictures, drawn at the same logical size.
    const auto twice = fixture.snapshot ("tour-page-3-at-2x", 2.0f);
    // The 1x pixels stay beside the new 2x ones; drawing at another scale adds to the list and
    // replaces nothing.
    EXPECT_EQ (store.decodedScales ("Image_3_png"), (Scales { 1.0f, 2.0f }));
    EXPECT_EQ (twice.getBounds(), editor.getLocalBounds() * 2);
    EXPECT_EQ (tour.getBounds(), juce::Rectangle<int> (0, 0, 1096, 646));
}

TEST_F (EditorPictures, ASecondEditorDecodesNoPictureAgain)
{
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    const EmbeddedStore store;

    fixture.openEditor();
    fixture.snapshot ("first", 1.0f);
    fixture.snapshot ("first-at-2x", 2.0f);
    // Read after both scales were drawn, so the second editor, which draws the same two, has no
    // reason to raise it.
    const auto decodes = MRImagesContainer::getNumEmbeddedDecodes();
    EXPECT_GT (decodes, 0);
    float scale = 1.0f;
    // Holding this image keeps its pixel data alive while no editor is open. The pointer
    // comparison at the end therefore cannot match by chance through a new buffer at a reused
    // address.
    const auto panel = store.images.getBitmap ("bottomPanel_png").getImageForScale (scale);
    ASSERT_TRUE (panel.isValid());
    fixture.closeEditor();

    fixture.openEditor();
    fixture.snapshot ("second", 1.0f);
    fixture.snapshot ("second-at-2x", 2.0f);
    EXPECT_EQ (MRImagesContainer::getNumEmbeddedDecodes(), decodes);
    // Set again so that this query asks for 1x too, whatever the first call left in the variable.
    scale = 1.0f;
    EXPECT_EQ (store.images.getBitmap ("bottomPanel_png").getImageForScale (scale).getPixelData(), panel.getPixelData())
        << "the second editor draws the pixels the first one decoded";
}

TEST_F (EditorPictures, FiftyOpenCloseRoundsLeaveNothingBehind)
{
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    // A baseline and not zero, so the test asks only that its own rounds leave the count as they
    // found it.
    const auto editorsBefore = MVPluginEditorBase::numEditorInstances.load();

    // One reading of everything a round could leave behind. The lambda below fills it by position,
    // so the order of the fields has to match the order of its initialisers.
    struct Held
    {
        int decodes;
        size_t pictureBytes, heap;
    };
    const auto now = [] {
        return Held { MRImagesContainer::getNumEmbeddedDecodes(), MRImagesContainer::getEmbeddedPixelBytes(), heapInUse() };
    };

    Held afterWarmUp {};
    for (int round = 0; round < 50; ++round)
    {
        auto& editor = fixture.openEditor();
        // Shown by hand so that the backdrop takes part in the drawing of every round and anything
        // it kept would count as well.
        editor.spaceBigImage.blurredBackdrop.setVisible (true);
        UiTest::render (editor);
        fixture.closeEditor();
        if (round == 4) // the framework's caches of fonts and glyphs are filled by then
            afterWarmUp = now();
    }

    // The decode count and picture bytes must match exactly, while the heap may grow by 4 MiB,
    // about 91 KiB for each of the 45 rounds after the warm-up. The heap sizes are subtracted as
    // doubles because a heap that shrank would wrap around in size_t.
    const auto last = now();
    EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), editorsBefore);
    EXPECT_EQ (last.decodes, afterWarmUp.decodes);
    EXPECT_EQ (last.pictureBytes, afterWarmUp.pictureBytes);
    // One window's worth of pictures or components kept per round would be
    // well over this after 45 rounds.
    EXPECT_LT ((double) last.heap - (double) afterWarmUp.heap, 4.0 * 1024 * 1024);
}

//==============================================================================
namespace
{
/** The lookup names of every content picture of the catalogue: each space's
    tile and preview and each playback system's picture. */
std::vector<juce::String> contentPictureNames (RoomcraftDCLoader& loader)
{
    std::vector<juce::String> names;
    // Held for the whole walk over the spaces. The names are returned by value, so the caller can
    // use them without the lock.
    const juce::ScopedLock sl (loader.spacesLock);
    for (const auto& [id, space] : loader.spaces)
    {
        names.push_back (space.TileImage);
        names.push_back (space.PreviewDialogImage);
        for (const auto& [key, system] : space.playbackSystems)
            names.push_back (system.ImageName);
    }
    return names;
}
} // namespace

TEST_F (EditorPictures, ContentPicturesAreDecodedOnlyWhileShownAndOnlyAtTheScaleDrawn)
{
    // Declared before the fixture, so the content is in place when the processor is built and is
    // removed only after the processor is gone.
    const FactoryRendering::Installed factory;
    EditorOnProcessor fixture;
    auto& loader = *fixture.processor().contentLoader;
    auto& editor = fixture.openEditor();
    auto& store = *loader.pictureStore;

    const auto names = contentPictureNames (loader);
    ASSERT_EQ (names.size(), 12u) << "three spaces, each with a tile, a preview and two playback systems";
    EXPECT_EQ (ContentBitmap::getDecodedPixelBytes(), 0u) << "the pictures were checked as their items loaded, and their pixels dropped";

    // On screen: the three tiles and the big picture of the chosen playback system.
    std::set<juce::String> shown;
    // Sorts the names by what the window shows: a tile by its name, the big picture by sharing its
    // bitmap with the one in the big view. Three tiles and one system picture make the four
    // asserted below.
    for (const auto& name : names)
    {
        ASSERT_FALSE (store.getBitmap (name).isEmpty()) << name;
        if (name.contains ("Tile") || store.getMVImageByName (name)->bitmap == editor.spaceBigImage.image->bitmap)
            shown.insert (name);
    }
    ASSERT_EQ (shown.size(), 4u) << "the big view shows a playback system's picture";

    using Scales = std::vector<float>;
    // Checks every name, not only the shown ones: a picture off screen must hold no scale at all.
    // With an empty list it asserts that nothing is decoded, as after closing.
    const auto expectDecoded = [&] (const Scales& onScreen, const char* when) {
        for (const auto& name : names)
            EXPECT_EQ (store.getBitmap (name).getDecodedScales(), shown.count (name) != 0 ? onScreen : Scales {}) << name << " " << when;
    };
    fixture.snapshot ("factory-content");
    expectDecoded (Scales { 1.0f }, "at 1x");
    fixture.snapshot ("factory-content-at-2x", 2.0f);
    expectDecoded (Scales { 1.0f, 2.0f }, "at 2x");

    fixture.closeEditor();
    EXPECT_EQ (ContentBitmap::getDecodedPixelBytes(), 0u) << "a closed editor gives its pictures' pixels back";
    expectDecoded (Scales {}, "after closing");
}

TEST_F (EditorPictures, TheInstancesOfAProcessShareTheirContentPictures)
{
    const FactoryRendering::Installed factory;
    // Two processors, each with its own editor, stand for two plugin instances in one host
    // process.
    EditorOnProcessor first, second;
    first.openEditor();
    first.snapshot ("first-instance");
    const auto bytes = ContentBitmap::getDecodedPixelBytes();
    const auto decodes = ContentBitmap::getNumDrawDecodes();
    EXPECT_GT (bytes, 0u);

    second.openEditor();
    second.snapshot ("second-instance");
    EXPECT_EQ (ContentBitmap::getDecodedPixelBytes(), bytes) << "the second instance draws the pixels the first one decoded";
    EXPECT_EQ (ContentBitmap::getNumDrawDecodes(), decodes);

    // The order matters: the first instance did the decoding, so closing it first shows that the
    // pixels live as long as their last user and not as long as the editor that decoded them.
    first.closeEditor();
    EXPECT_EQ (ContentBitmap::getDecodedPixelBytes(), bytes) << "still shown by the second instance";
    second.closeEditor();
    EXPECT_EQ (ContentBitmap::getDecodedPixelBytes(), 0u);
}

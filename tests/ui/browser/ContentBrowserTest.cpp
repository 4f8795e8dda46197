/*
 * Checks the spaces and headphones browsers, their tiles, the large picture view and the preview
 * dialog against a catalogue built in memory. Content goes into the loader's maps and picture
 * store, a view manager's feed call turns it into tiles, and the tests then click, filter, sort or
 * render and look at bounds, pixels, loader records and the favourites files. Entries therefore
 * have to be in the loader before the feed, and a test that changes the catalogue later feeds
 * again. Clicks are triggered through the message queue, so pending messages are dispatched before
 * their effect is checked.
 */
#include "BinaryData.h"
#include "content/ContentFiles.h"
#include "core/RoomcraftConstants.h"
#include "support/ProcessorTestUtils.h"
#include "support/TestHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/browser/HeadphonesViewManager.h"
#include "ui/browser/SpacesViewManager.h"

#include <gtest/gtest.h>

namespace
{
/** A catalogue held in memory by a loader of its own, with tile pictures of
    plain colours in the loader's picture store, and the browsers' artwork. */
class Catalogue
{
public:
    // The artwork is built in the body rather than in a member initialiser because it needs the
    // list of resource names filled first.
    Catalogue()
    {
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            resourceNames.push_back (BinaryData::namedResourceList[i]);
        artwork = std::make_unique<MRImagesContainer> (resourceNames.data(), (int) resourceNames.size());
    }

    /** A picture of one colour in the loader's store; returns its name there. */
    juce::String addPicture (const juce::String& fileName, int width, int height, juce::Colour colour)
    {
        const auto folder = TestHome::get().getChildFile ("pictures");
        folder.createDirectory();
        const auto file = folder.getChildFile (fileName);
        // The last argument leaves the pixels uninitialised, so the clear over the full bounds has
        // to come before the half that is painted in the contrasting colour.
        juce::Image image (juce::Image::RGB, width, height, false);
        image.clear (image.getBounds(), colour);
        // A sharp edge down the middle, so a blurred copy is told from the picture.
        image.clear (image.getBounds().withTrimmedLeft (width / 2), colour.contrasting (1.0f));
        // A juce::FileOutputStream starts at the end of a file that already exists, so a picture
        // needs a file name not yet used in this home.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        // The stream is still open when the store reads the folder below. Without the flush the
        // end of the PNG could still sit in the stream's buffer.
        out.flush();
        loader->pictureStore->LoadResourcesFromFolder (folder);
        auto name = fileName;
        return MRImagesContainer::prependParentFoldersToImageName (file, MRImagesContainer::normal2juceResname (name), 1);
    }

    /** A vector drawing in the loader's store; returns its name there. */
    juce::String addDrawing (const juce::String& fileName, const juce::String& svgText)
    {
        const auto folder = TestHome::get().getChildFile ("pictures");
        folder.createDirectory();
        const auto file = folder.getChildFile (fileName);
        file.replaceWithText (svgText);
        // The whole folder is loaded again, as in addPicture. Both write to the same folder, so
        // drawings and pictures end up in one store and are asked for by the name returned here.
        loader->pictureStore->LoadResourcesFromFolder (folder);
        auto name = fileName;
        return MRImagesContainer::prependParentFoldersToImageName (file, MRImagesContainer::normal2juceResname (name), 1);
    }

    // Puts a space into the loader's map under its ID, replacing an entry with the same ID, and
    // returns the entry in the map, so a caller can go on editing what the next feed reads. A
    // description type of 0 makes content that is on disk, 1 content that is only in the
    // catalogue.
    SpaceContentDescription& addSpace (juce::int64 id, const juce::String& name, int sort, int category, int descriptionType = 0)
    {
        SpaceContentDescription r;
        r.ID = id;
        r.Name = name;
        r.Sort = sort;
        r.Category = category;
        r.DescriptionType = (BaseContentDescription::descType) descriptionType;
        r.Tooltip = name + " &amp; more";
        // The colour follows from the ID, so neighbouring tiles differ: ID 1 gives 0xff304050, ID
        // 12 gives 0xffe0f100. For the small IDs used here the sum never carries into the alpha
        // byte.
        r.TileImage = addPicture ("tile" + juce::String (id) + ".png", 168, 72, juce::Colour ((juce::uint32) (0xff203040 + id * 0x101010)));
        // The entities are there on purpose: the preview has to show this text as "A room
        // <preview>", which tells decoded text from raw text.
        r.PreviewDialogText = "A room &lt;preview&gt;";
        r.CapturedBy = "Someone";
        // Taken after addPicture has returned, so the file writing and the picture store's loading
        // happen outside the lock and it covers just the write to the map.
        const juce::ScopedLock sl (loader->spacesLock);
        return loader->spaces[id] = r;
    }

    // The headphones' counterpart of addSpace. The sort key is the ID itself, so the default order
    // is the order of the IDs, and no preview text is set.
    HeadphonesContentDescription& addHeadphones (juce::int64 id, const juce::String& name, int category, int descriptionType = 0)
    {
        HeadphonesContentCompleteWithData item;
        // Refers into the local item, which is moved into the map at the end. The returned
        // reference is therefore taken from the map's entry and not from this one.
        auto& r = item.description;
        r.ID = id;
        r.Name = name;
        r.Sort = (int) id;
        r.Category = category;
        r.DescriptionType = (BaseContentDescription::descType) descriptionType;
        r.TileImage = addPicture ("phones" + juce::String (id) + ".png", 168, 72, juce::Colours::darkred);
        const juce::ScopedLock sl (loader->headphonesLock);
        return (loader->headphones[id] = std::move (item)).description;
    }

    // Has to stay declared before the loader, whose initialiser uses it: members are initialised
    // in the order of their declaration.
    std::shared_ptr<RoomcraftDCParserDownloader> parser = std::make_shared<RoomcraftDCParserDownloader>();
    std::shared_ptr<RoomcraftDCLoader> loader = std::make_shared<RoomcraftDCLoader> (parser);
    // Declared before the artwork, so it is also destroyed after it. The container was handed a
    // pointer into this vector.
    std::vector<const char*> resourceNames;
    std::unique_ptr<MRImagesContainer> artwork;
    UiTest::RecordingControlsListener editor;
};

// Makes a playback system from its ID, its shown name and the store name of its picture, as
// addPicture returns it.
PlaybackSystemDescription system (juce::int64 id, const juce::String& name, const juce::String& picture)
{
    PlaybackSystemDescription s;
    s.ID = id;
    s.Name = name;
    s.ImageName = picture;
    return s;
}

/** Records the tiles that reach the editor. */
struct TileClicks : public MVControlsListener
{
    void controlChanged (MVControlBase*, ControlAction) override {}
    void buttonClicked (juce::Button* b) override { clicked.push_back (b); }
    // Not owned: the buttons belong to the view manager's tiles. They stand in the order of the
    // clicks, and a test compares their addresses with the tiles it expects.
    std::vector<juce::Button*> clicked;
};

// Gives each test a catalogue, a big view, a preview dialog and a spaces browser that is not yet
// connected to them. A test adds its content first and then calls openSpaces.
class ContentBrowserTest : public FreshHomeTest
{
protected:
    // Connects the browser to the catalogue and fills it once. Spaces added after this call need
    // another feedWithSpaces. The big view and the dialog are linked after the fill and before any
    // selection or click, which is when the tests look at them.
    void openSpaces()
    {
        spaces.setUp (*catalogue.artwork, catalogue.loader, catalogue.parser, &tileClicks);
        spaces.feedWithSpaces (&tileClicks);
        spaces.bigView = &bigView;
        spaces.previewDialog = &preview;
    }

    // Reads the order from where the tiles lie and not from the map that holds them, so it tests
    // the layout a user sees. Tiles at (178, 0) with ID 2, (0, 0) with ID 3 and (0, 82) with ID 4
    // give 3, 2, 4. Hidden tiles are left out, since they keep an old position that means nothing.
    std::vector<juce::int64> shownOrder()
    {
        std::vector<std::pair<juce::Point<int>, juce::int64>> shown;
        for (auto& [id, tile] : spaces.tiles)
            if (tile->isVisible())
                shown.push_back ({ tile->getPosition(), id });
        // Row first, then column: the tuple compares y before x.
        std::sort (shown.begin(), shown.end(),
                   [] (auto& a, auto& b) { return std::tie (a.first.y, a.first.x) < std::tie (b.first.y, b.first.x); });
        std::vector<juce::int64> ids;
        for (auto& entry : shown)
            ids.push_back (entry.second);
        return ids;
    }

    // The order of these members matters. The big view is built from the catalogue's artwork, so
    // the catalogue comes first, and the browser comes last, so it is destroyed before the
    // catalogue, listener, view and dialog it was connected to.
    Catalogue catalogue;
    TileClicks tileClicks;
    SpaceBigImgView bigView { *catalogue.artwork };
    PreviewDialog preview;
    SpacesViewManager spaces;
};
} // namespace

//==============================================================================
namespace
{
// One layout to check: how many tiles there are, which of them are hidden, and the size and
// positions the grid must come to.
struct GridCase
{
    // Becomes part of the test's name, so it has to be unique in the table and hold no spaces or
    // punctuation.
    const char* name;
    int tiles;
    // Indices into the vector of tiles, counted from 0.
    std::vector<int> hidden;
    juce::Point<int> gridSize;
    std::vector<juce::Point<int>> positions; // of the visible tiles in vector order
};

// Tiles of 168 by 72 stand 10 pixels apart, so columns start at 0, 178 and 356 and rows are 82
// apart. The height is rows * 82 - 10: seven tiles need three rows, 3 * 82 - 10 = 236. No tiles
// still give the height of one row, and the width is 527 in every case.
const GridCase gridCases[] = {
    { "Empty", 0, {}, { 527, 72 }, {} },
    { "One", 1, {}, { 527, 72 }, { { 0, 0 } } },
    { "Four", 4, {}, { 527, 154 }, { { 0, 0 }, { 178, 0 }, { 356, 0 }, { 0, 82 } } },
    // A hidden tile takes no place but still counts for the rows.
    { "FourOneHidden", 4, { 1 }, { 527, 154 }, { { 0, 0 }, { 178, 0 }, { 356, 0 } } },
    { "Seven", 7, {}, { 527, 236 }, { { 0, 0 }, { 178, 0 }, { 356, 0 }, { 0, 82 }, { 178, 82 }, { 356, 82 }, { 0, 164 } } },
};
} // namespace

class GridLayout : public ::testing::TestWithParam<GridCase>
{
};

// Lays out bare tiles without a browser or a loader, then walks them in vector order, matching the
// visible ones one by one with the expected positions.
TEST_P (GridLayout, PlacesVisibleTilesRowByRowAndSizesTheGrid)
{
    const auto& c = GetParam();
    GridView grid;
    grid.itemSize = { 168, 72 };
    // Owns the tiles, as addAndMakeVisible leaves ownership with the caller. Being declared after
    // the grid it is destroyed first, and each tile then takes itself out of its parent, which
    // still exists.
    std::vector<std::unique_ptr<SpaceButton>> owned;
    std::vector<GridButton*> tiles;
    for (int i = 0; i < c.tiles; ++i)
    {
        owned.push_back (std::make_unique<SpaceButton> (juce::Point<int> (168, 72), "t", nullptr, nullptr));
        // A place that no case expects, so a visible tile that was not laid out is noticed, and a
        // hidden one can be seen to have stayed put.
        owned.back()->setTopLeftPosition (999, 999);
        grid.addAndMakeVisible (*owned.back());
        tiles.push_back (owned.back().get());
    }
    // Has to follow the loop above, because addAndMakeVisible would show the tiles again.
    for (auto index : c.hidden)
        tiles[(size_t) index]->setVisible (false);

    grid.updateLayout (tiles);

    EXPECT_EQ (grid.getWidth(), c.gridSize.x);
    EXPECT_EQ (grid.getHeight(), c.gridSize.y);
    // Counts the visible tiles met so far. It runs behind the tile's own index once a hidden tile
    // has been passed: in FourOneHidden tile 2 is checked against position 1.
    size_t k = 0;
    for (auto* tile : tiles)
    {
        if (! tile->isVisible())
        {
            EXPECT_EQ (tile->getPosition(), juce::Point<int> (999, 999)) << "a hidden tile keeps its place";
            continue;
        }
        // Stops the test before the read below could run past the end of the expected positions.
        ASSERT_LT (k, c.positions.size());
        EXPECT_EQ (tile->getBounds(), juce::Rectangle<int> (c.positions[k].x, c.positions[k].y, 168, 72)) << "visible tile " << k;
        ++k;
    }
    // Catches the opposite case: fewer visible tiles than positions expected.
    EXPECT_EQ (k, c.positions.size());
}

INSTANTIATE_TEST_SUITE_P (Tiles, GridLayout, ::testing::ValuesIn (gridCases), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST_F (ContentBrowserTest, SelectingATileOutOfViewScrollsTheLeastThatShowsIt)
{
    // The sort key equals the ID, so the twelve tiles lie in the order of their IDs, three to a
    // row, with rows at y 0, 82, 164 and 246.
    for (int id = 1; id <= 12; ++id)
        catalogue.addSpace (id, "Room " + juce::String (id), id, 1);
    openSpaces();
    ASSERT_EQ (spaces.viewport.getBounds(), juce::Rectangle<int> (32, 46, 534, 158));
    ASSERT_EQ (spaces.viewport.getViewPositionY(), 0);

    spaces.setSelectedSpace (8, true); // third row, y 164: its bottom meets the area's bottom
    // 78: the tile ends at 236 and the view is 158 high. Scrolling the tile to the top of the view
    // would have given 164 instead.
    EXPECT_EQ (spaces.viewport.getViewPositionY(), 164 + 72 - 158);
    spaces.setSelectedSpace (11, true); // fourth row, y 246
    // 160, which is also as far as the view can go: four rows are 318 high, and 318 - 158 = 160.
    EXPECT_EQ (spaces.viewport.getViewPositionY(), 246 + 72 - 158);
    spaces.setSelectedSpace (2, true); // first row: the top comes back
    EXPECT_EQ (spaces.viewport.getViewPositionY(), 0);
    spaces.setSelectedSpace (5, true); // second row is wholly inside: nothing moves
    // The second row covers y 82 to 154 and the view shows 0 to 158, so the position reached by
    // the previous selection has to stay.
    EXPECT_EQ (spaces.viewport.getViewPositionY(), 0);
    EXPECT_TRUE (spaces.tiles[5]->getToggleState());
    EXPECT_FALSE (spaces.tiles[2]->getToggleState());
}

//==============================================================================
namespace
{
// One setting of the browser's controls and the IDs of the tiles it must show, in reading order.
struct OrderCase
{
    const char* name;
    // Item IDs of the two combo boxes, where 0 means that nothing is selected. The filters 1 to 6
    // are all, favourites, studios, consumer, live venues and other; the sorts 1 to 3 are default,
    // name and type.
    int filter, sort;
    bool descending;
    std::vector<juce::int64> expected;
};

// Ids: 1 "beta" (Sort 2, Studios), 2 "Beta" (Sort 2, Consumer), 3 "alpha"
// (Sort 1, Studios and Consumer), 4 "Zulu" (Sort 3, Other), 5 "echo" (Sort 3,
// Live venues, favourite).
const OrderCase orderCases[] = {
    { "AllDefault", 1, 1, false, { 3, 2, 1, 4, 5 } }, // equal Sort broken by name, upper case first
    { "AllDefaultDescending", 1, 1, true, { 5, 4, 1, 2, 3 } },
    { "AllName", 1, 2, false, { 2, 4, 3, 1, 5 } }, // code-point order: "Beta" < "Zulu" < "alpha"
    { "AllNameDescending", 1, 2, true, { 5, 1, 3, 4, 2 } },
    { "AllType", 1, 3, false, { 1, 2, 3, 5, 4 } }, // Category 1, 2, 3, 4, 8
    { "Favourites", 2, 1, false, { 5 } },
    { "Studios", 3, 1, false, { 3, 1 } },
    { "Consumer", 4, 2, false, { 2, 3 } },
    { "LiveVenues", 5, 1, false, { 5 } },
    { "Other", 6, 1, false, { 4 } },
    { "NothingSelected", 0, 1, false, {} },
};
} // namespace

// Takes the parameter through WithParamInterface because the fixture already is a gtest Test;
// TestWithParam would bring in a second Test base.
class SpacesOrder : public ContentBrowserTest,
                    public ::testing::WithParamInterface<OrderCase>
{
};

TEST_P (SpacesOrder, FilterSortAndDirectionDecideTheTilesShown)
{
    const auto& c = GetParam();
    catalogue.addSpace (1, "beta", 2, 1);
    catalogue.addSpace (2, "Beta", 2, 2);
    // Category 3 is 1 and 2 together, so this space has to turn up under both the Studios and the
    // Consumer filter.
    catalogue.addSpace (3, "alpha", 1, 3);
    catalogue.addSpace (4, "Zulu", 3, 8);
    catalogue.addSpace (5, "echo", 3, 4);
    {
        // The favourite is entered before the browser is filled, and the block gives the lock back
        // before openSpaces runs.
        const juce::ScopedLock sl (catalogue.loader->favouritesLock);
        catalogue.loader->favouriteSpaces[5] = "echo";
    }
    openSpaces();

    // The controls are set silently here, so no layout with half of the case's settings is made on
    // the way.
    spaces.filterCombo.setSelectedId (c.filter, juce::dontSendNotification);
    spaces.sortCombo.setSelectedId (c.sort, juce::dontSendNotification);
    spaces.sortDirectionSwitch.setToggleState (c.descending, juce::sendNotificationSync);
    // Needed although the switch above notifies: JUCE sends nothing when the toggle state does not
    // change, so a case that leaves the direction as it was would otherwise keep the order of the
    // first fill.
    spaces.filterAndSortItems();

    EXPECT_EQ (shownOrder(), c.expected);
    if (c.expected.empty())
        EXPECT_EQ (spaces.grid.getHeight(), 72) << "an empty grid is one row high";
}

INSTANTIATE_TEST_SUITE_P (Catalogue, SpacesOrder, ::testing::ValuesIn (orderCases), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST_F (ContentBrowserTest, WithNoSortChosenNoTileIsLaidOutAgain)
{
    // Sort keys run against the IDs, 4 down to 1, so ID 1 belongs in the last place, alone in the
    // second row.
    for (int id = 1; id <= 4; ++id)
        catalogue.addSpace (id, "Room " + juce::String (id), 5 - id, 1);
    openSpaces();
    const auto before = spaces.tiles[1]->getBounds();
    spaces.sortCombo.setSelectedId (0, juce::dontSendNotification);
    spaces.filterAndSortItems();
    EXPECT_EQ (spaces.tiles[1]->getBounds(), before);
    // 72 is the height of a grid laid out with no tiles; four tiles would make it 154. The tile's
    // unchanged bounds show that it was left where it was.
    EXPECT_EQ (spaces.grid.getHeight(), 72);
}

TEST_F (ContentBrowserTest, TheStarRewritesTheFavouritesAndHidesAnUnstarredTileUnderFavourites)
{
    catalogue.addSpace (1, "One", 1, 1);
    catalogue.addSpace (2, "Two", 2, 1);
    openSpaces();
    const auto file = RoomcraftDCLoader::getFavouritesFileFullPath (eDCSpace);
    const auto headphonesFile = RoomcraftDCLoader::getFavouritesFileFullPath (eDCHeadphones);

    // Stays valid through the whole test, since no feed comes in between that could drop the tile.
    auto& star = *spaces.tiles[2]->star;
    EXPECT_EQ (star.getTooltip(), "Add to favorites");
    star.triggerClick();
    // triggerClick posts a message instead of clicking at once, so before this call the star still
    // has its old state.
    UiTest::dispatchPending();
    ASSERT_TRUE (star.getToggleState());
    EXPECT_EQ (star.getTooltip(), "Remove from favorites");
    {
        const juce::ScopedLock sl (catalogue.loader->favouritesLock);
        EXPECT_EQ (catalogue.loader->favouriteSpaces.count (2), 1u);
    }
    // The star has to reach three places: the favourites map, the flag in the space's own record,
    // and the file, where the ID stands as a quoted string.
    EXPECT_TRUE (catalogue.loader->spaces[2].isFavourite);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("\"2\""));
    EXPECT_FALSE (headphonesFile.existsAsFile()) << "the spaces' star never writes the headphones' file";

    // This time with a notification, so the browser filters through its own listener and the test
    // does not call filterAndSortItems.
    spaces.filterCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (shownOrder(), std::vector<juce::int64> { 2 });

    star.triggerClick();
    UiTest::dispatchPending();
    // Nothing here asks for a new filter run: the star's own click has to bring it about.
    EXPECT_EQ (shownOrder(), std::vector<juce::int64> {}) << "unstarred under Favourites: hidden at once";
    EXPECT_FALSE (file.loadFileAsString().contains ("\"2\""));
    EXPECT_FALSE (catalogue.loader->spaces[2].isFavourite);
}

TEST_F (ContentBrowserTest, ATileKeepsItsIdentityWhenItsContentLands)
{
    catalogue.addSpace (7, "Catalogue &amp; Room", 1, 1, 1);
    openSpaces();
    // The bare address is kept to compare it after the next feed. The last feed of the test
    // removes the tile, so the pointer is not used from there on.
    auto* before = spaces.tiles[7].get();
    ASSERT_NE (before, nullptr);
    EXPECT_EQ (before->getButtonText(), "Catalogue & Room");
    EXPECT_FALSE (before->star->isVisible());
    EXPECT_TRUE (before->cloudBadge.isVisible());
    // A tile without its content cannot become the selected one, so a click on it must not switch
    // its toggle state.
    EXPECT_FALSE (before->getClickingTogglesState());
    UiTest::saveSnapshot (UiTest::render (spaces), "not-on-disk");

    // Not on disk: a click opens the preview, never reaches the editor.
    before->triggerClick();
    UiTest::dispatchPending();
    // The click is not lost but turned into an opening of the dialog, which has to be filled from
    // the record of this very tile, with entities decoded in its title and description.
    EXPECT_TRUE (tileClicks.clicked.empty());
    EXPECT_TRUE (preview.isVisible());
    EXPECT_EQ (preview.itemId, 7);
    EXPECT_EQ (preview.titleLabel.getText(), "Catalogue & Room");
    EXPECT_EQ (preview.descriptionLabel.getText(), "A room <preview>");
    EXPECT_EQ (preview.categoryLabel.getText(), "Category: Studios");
    EXPECT_EQ (preview.capturedByLabel.getText(), "Captured by: Someone");
    EXPECT_TRUE (preview.downloadButton.isVisible());
    EXPECT_FALSE (preview.downloadingButton.isVisible());
    // Closed by hand, so that the check after the next click shows whether that click opened it
    // again.
    preview.setVisible (false);

    // Installed: the next fill keeps the tile and turns it into a usable one.
    catalogue.loader->spaces[7].DescriptionType = BaseContentDescription::fullContent;
    spaces.feedWithSpaces (&tileClicks);
    // The same object and not just an equal one: the feed has to update a tile whose ID is already
    // there, and the star, badge and toggling follow from the new description type.
    EXPECT_EQ (spaces.tiles[7].get(), before);
    EXPECT_TRUE (before->star->isVisible());
    EXPECT_FALSE (before->cloudBadge.isVisible());
    EXPECT_TRUE (before->getClickingTogglesState());
    before->triggerClick();
    UiTest::dispatchPending();
    ASSERT_EQ (tileClicks.clicked.size(), 1u);
    EXPECT_EQ (tileClicks.clicked[0], before);
    EXPECT_FALSE (preview.isVisible());

    // Gone from the catalogue (or its picture gone): the tile goes.
    {
        const juce::ScopedLock sl (catalogue.loader->spacesLock);
        catalogue.loader->spaces.erase (7);
    }
    spaces.feedWithSpaces (&tileClicks);
    EXPECT_TRUE (spaces.tiles.empty());
    // The stars are kept in a collection of their own, which has to lose its entry together with
    // the tile.
    EXPECT_TRUE (spaces.favouriteStars.empty());
}

TEST_F (ContentBrowserTest, DownloadProgressIsClampedAndTheCloudComesBackOnlyWhereWanted)
{
    catalogue.addSpace (1, "On disk", 1, 1);
    catalogue.addSpace (2, "In catalogue", 2, 1, 1);
    openSpaces();
    auto& waiting = *spaces.tiles[2];

    // Pairs of the value given and the value the ring must hold: 1.7 is cut to 1 and -0.2 to 0.
    const std::pair<float, float> progress[] = { { 0.4f, 0.4f }, { 1.7f, 1.0f }, { -0.2f, 0.0f } };
    for (auto [given, shown] : progress)
    {
        spaces.setDownloadProgressToButton (2, true, given);
        EXPECT_TRUE (waiting.progressIndicator.isVisible());
        EXPECT_FALSE (waiting.cloudBadge.isVisible());
        EXPECT_FLOAT_EQ (waiting.progressIndicator.progress, shown) << given;
    }
    spaces.setDownloadProgressToButton (2, true, 0.5f);
    UiTest::saveSnapshot (UiTest::render (spaces), "downloading");

    // With downloading switched off the ring goes, and the cloud returns because this space's
    // content still is not on disk.
    spaces.setDownloadProgressToButton (2, false, 0.0f);
    EXPECT_FALSE (waiting.progressIndicator.isVisible());
    EXPECT_TRUE (waiting.cloudBadge.isVisible());
    spaces.setDownloadProgressToButton (1, false, 0.0f);
    EXPECT_FALSE (spaces.tiles[1]->cloudBadge.isVisible()) << "content on disk never wants the cloud";
    spaces.setDownloadProgressToButton (99, true, 0.5f); // no such tile: nothing happens
}

TEST_F (ContentBrowserTest, TheBigViewShowsTheSelectedPlaybackSystemsOwnItem)
{
    auto& room = catalogue.addSpace (1, "Control &amp; Room", 1, 1);
    // The pictures are added first, as the systems below refer to them by the names the store
    // gives them.
    const auto first = catalogue.addPicture ("ps11.png", 1096, 360, juce::Colours::darkblue);
    const auto second = catalogue.addPicture ("ps12.png", 1096, 360, juce::Colours::darkgreen);
    // As the loader keeps them: by position in the space's file, the IDs inside.
    room.playbackSystems[1] = system (12, "Far field", second);
    room.playbackSystems[2] = system (11, "Near field", first);
    // An ID, neither the key in the map nor the item number in the combo box. Here the system with
    // ID 12 has key 1 and item number 2, so mixing up any two of the three shows in the checks
    // below.
    room.selectedPlaybackSystem = 12;
    catalogue.addSpace (2, "Single", 2, 1).playbackSystems[1] = system (21, "Only", first);
    bigView.layOut();
    openSpaces();
    std::vector<juce::int64> chosen;
    // Receives the ID of the chosen system, so the view has to translate the item number back.
    bigView.onPlaybackSystemChosen = [&] (juce::int64 id) { chosen.push_back (id); };

    spaces.setSelectedSpace (1, false);
    auto& combo = bigView.playbackSystemCombo;
    EXPECT_EQ (bigView.plateLabel.getText(), "Control & Room");
    ASSERT_EQ (combo.getNumItems(), 2);
    EXPECT_TRUE (combo.isEnabled());
    // Items are listed by ID and numbered 1, 2: the system with ID 12 is item 2.
    EXPECT_EQ (combo.getSelectedId(), 2);
    EXPECT_EQ (combo.getText(), "Far field");
    ASSERT_NE (bigView.image, nullptr);
    EXPECT_EQ (bigView.image->bitmap, catalogue.loader->pictureStore->getMVImageByName (second)->bitmap);

    combo.setSelectedId (1, juce::sendNotificationSync);
    // Item 1 is the system with the lowest ID, 11, although it has key 2 in the map.
    EXPECT_EQ (chosen, std::vector<juce::int64> { 11 });

    spaces.setSelectedSpace (2, false);
    EXPECT_FALSE (combo.isEnabled()) << "one playback system: nothing to choose";
    EXPECT_EQ (combo.image, bigView.singleItemMenuImage);

    // ID 0 stands for no space: the name, the picture, the current record and the toggled tile all
    // have to be cleared.
    spaces.setSelectedSpace (0, false);
    EXPECT_EQ (bigView.plateLabel.getText(), "");
    EXPECT_EQ (bigView.image, nullptr);
    EXPECT_FALSE (spaces.currentRecordId.has_value());
    for (auto& [id, tile] : spaces.tiles)
        EXPECT_FALSE (tile->getToggleState());
}

TEST_F (ContentBrowserTest, TheBigPictureHasABlurredBackdropAndAVeilWhileBypassed)
{
    bigView.layOut();
    const auto name = catalogue.addPicture ("room.png", 1096, 360, juce::Colours::black);
    bigView.setBackgroundImage (catalogue.loader->pictureStore->getMVImageByName (name));
    EXPECT_EQ (bigView.blurredBackdrop.getBounds(), juce::Rectangle<int> (0, 0, 1096, 360));
    EXPECT_TRUE (bigView.blurredPicture.isEmpty()) << "blurred when first drawn";
    // The blurred copy is made when the backdrop is drawn, so it has to be visible before the view
    // is rendered.
    bigView.blurredBackdrop.setVisible (true);
    UiTest::render (bigView);
    ASSERT_FALSE (bigView.blurredPicture.isEmpty());
    float scale = 1.0f;
    const auto blurred = bigView.blurredPicture.getImageForScale (scale);
    ASSERT_TRUE (blurred.isValid());
    // Left of the edge the picture is black, right of it white: blurred, the
    // pixels beside the edge lie in between and those far from it stay.
    EXPECT_GT (blurred.getPixelAt (1096 / 2 - 1, 100).getBrightness(), 0.1f);
    EXPECT_LT (blurred.getPixelAt (1096 / 2, 100).getBrightness(), 0.9f);
    EXPECT_LT (blurred.getPixelAt (10, 100).getBrightness(), 0.05f);
    // Taken away again, so that the next rendering shows the picture itself under the veil.
    bigView.blurredBackdrop.setVisible (false);

    // Set before the picture, because setting the picture is the step after which the veil's
    // visibility is checked.
    bigView.dimmed = true;
    bigView.setBackgroundImage (catalogue.loader->pictureStore->getMVImageByName (name));
    EXPECT_TRUE (bigView.veil.isVisible());
    const auto veiled = UiTest::render (bigView);
    // The picture is black at this point, left of its edge, so the expected pixel is the veil's
    // colour laid over black, with a small tolerance for rounding.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (veiled, 10, 100),
                               juce::Colour (0xff000000).overlaidWith (juce::Colour (RoomcraftColours::greyTransparentDisabled)), 3));
    UiTest::saveSnapshot (veiled, "veiled");

    bigView.setBackgroundImage (nullptr);
    // The view is still dimmed here, so being bypassed alone must not bring up the veil.
    EXPECT_FALSE (bigView.veil.isVisible()) << "no picture, no veil";
    EXPECT_EQ (UiTest::pixelAt (UiTest::render (bigView), 500, 200), juce::Colours::black);
}

TEST_F (ContentBrowserTest, ADisabledPlaybackSystemComboKeepsItsTextAtFullStrength)
{
    SpaceBigImgView::DevicesMenuLookAndFeel look;
    juce::Label label;
    label.setText ("Only", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setBounds (0, 0, 80, 20);
    // JUCE's stock look draws the text of a disabled label at half strength, which would keep the
    // highest alpha found below near 0.5.
    label.setEnabled (false);
    // Starts fully transparent, so the alpha of a pixel comes from the text alone.
    juce::Image image (juce::Image::ARGB, 80, 20, true);
    juce::Graphics g (image);
    look.drawLabel (g, label);
    float brightest = 0.0f;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 80; ++x)
            brightest = juce::jmax (brightest, image.getPixelAt (x, y).getFloatAlpha());
    EXPECT_GT (brightest, 0.95f);
    // JUCE leaves the new text box to the caller, so the pointer takes ownership of it.
    std::unique_ptr<juce::Label> box (look.createComboBoxTextBox (bigView.playbackSystemCombo));
    EXPECT_TRUE (box->getText().isEmpty());
}

//==============================================================================
TEST_F (ContentBrowserTest, HeadphonesFilterPreviewCategoryAndTheirOwnFavouritesFile)
{
    // Category 1 is over-ear, 2 is in-ear, 3 is both and 4 is neither. Only the last item is not
    // on disk, so that its click leads to the preview.
    catalogue.addHeadphones (1, "Over", 1);
    catalogue.addHeadphones (2, "In", 2);
    catalogue.addHeadphones (3, "Both", 3);
    catalogue.addHeadphones (4, "Odd", 4, 1);
    // A local of the test, so it is gone before the catalogue and the dialog of the fixture that
    // it is connected to.
    HeadphonesViewManager phones;
    phones.setUp (*catalogue.artwork, catalogue.loader, catalogue.parser, &tileClicks);
    phones.feedWithHeadphones (&tileClicks);
    phones.previewDialog = &preview;

    // Lists the visible tiles in the order of the map and not by position: these checks are about
    // the filter alone.
    const auto shown = [&] {
        std::vector<juce::int64> ids;
        for (auto& [id, tile] : phones.tiles)
            if (tile->isVisible())
                ids.push_back (id);
        return ids;
    };
    phones.filterCombo.setSelectedId (3, juce::sendNotificationSync);
    // Item 3 lets through categories 1 and 3, item 4 categories 2 and 3, so the headphones of
    // category 3 stay visible under both.
    EXPECT_EQ (shown(), (std::vector<juce::int64> { 1, 3 }));
    phones.filterCombo.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (shown(), (std::vector<juce::int64> { 2, 3 }));

    // Back to the unfiltered list, so that the tile clicked next is shown.
    phones.filterCombo.setSelectedId (1, juce::sendNotificationSync);
    phones.tiles[4]->triggerClick();
    UiTest::dispatchPending();
    // Category 4 has neither of the two known kinds in it, so the dialog has to fall back to a
    // word of its own.
    EXPECT_EQ (preview.categoryLabel.getText(), "Category: None");
    EXPECT_EQ (preview.itemType, (int) eDCHeadphones);

    phones.tiles[1]->star->triggerClick();
    UiTest::dispatchPending();
    EXPECT_TRUE (RoomcraftDCLoader::getFavouritesFileFullPath (eDCHeadphones).existsAsFile());
    // The counterpart of the check in the star's test: each browser writes to the file of its own
    // kind.
    EXPECT_FALSE (RoomcraftDCLoader::getFavouritesFileFullPath (eDCSpace).existsAsFile());
    EXPECT_TRUE (catalogue.loader->headphones[1].description.isFavourite);
    UiTest::saveSnapshot (UiTest::render (phones), "with-content");
}

TEST_F (ContentBrowserTest, ATilePictureThatIsAVectorDrawingIsDrawnCoveringTheTile)
{
    // Half the tile's width of each colour, in units of another size than the tile's.
    const juce::String drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 336 144">)"
                                 R"(<rect x="0" y="0" width="168" height="144" fill="#c03020"/>)"
                                 R"(<rect x="168" y="0" width="168" height="144" fill="#2040c0"/></svg>)";
    const auto left = juce::Colour (0xffc03020), right = juce::Colour (0xff2040c0);

    // Lets the same checks run over both browsers. The feed adds one item with the drawing and one
    // whose picture name is not in the store, fills the browser and returns the first item's tile,
    // or null if it got none.
    struct Browser
    {
        const char* name;
        std::function<GridButton*(const juce::String& vector, const juce::String& missing)> feed;
        juce::Component& view;
    };
    // Declared before the table, whose entries hold references to it.
    HeadphonesViewManager phones;
    const Browser browsers[] = {
        { "spaces",
          [this] (const juce::String& vector, const juce::String& missing) -> GridButton* {
              catalogue.addSpace (1, "Drawn", 1, 1).TileImage = vector;
              catalogue.addSpace (2, "Pictureless", 2, 1).TileImage = missing;
              openSpaces();
              EXPECT_EQ (spaces.tiles.count (2), 0u) << "an item with no picture at all still gets no tile";
              return spaces.tiles.count (1) != 0 ? spaces.tiles[1].get() : nullptr;
          },
          spaces },
        { "headphones",
          [this, &phones] (const juce::String& vector, const juce::String& missing) -> GridButton* {
              catalogue.addHeadphones (1, "Drawn", 1).TileImage = vector;
              catalogue.addHeadphones (2, "Pictureless", 1).TileImage = missing;
              phones.setUp (*catalogue.artwork, catalogue.loader, catalogue.parser, &tileClicks);
              phones.feedWithHeadphones (&tileClicks);
              EXPECT_EQ (phones.tiles.count (2), 0u) << "an item with no picture at all still gets no tile";
              return phones.tiles.count (1) != 0 ? phones.tiles[1].get() : nullptr;
          },
          phones },
    };

    const auto vector = catalogue.addDrawing ("drawn.svg", drawing);
    ASSERT_TRUE (catalogue.loader->pictureStore->hasVector (vector)) << vector;
    for (const auto& browser : browsers)
    {
        SCOPED_TRACE (browser.name);
        auto* tile = browser.feed (vector, "no_such_picture_svg");
        ASSERT_NE (tile, nullptr);
        EXPECT_TRUE (tile->isVisible());
        // The second scale shows whether the drawing is rendered for the higher resolution with
        // its parts still in the same places.
        for (const float scale : { 1.0f, 2.0f })
        {
            SCOPED_TRACE (scale);
            const auto image = UiTest::render (*tile, scale);
            // Above the title strip; the drawing's middle lies at the tile's middle.
            EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 10, 20, scale), left))
                << UiTest::pixelAt (image, 10, 20, scale).toDisplayString (true);
            // The drawing is 336 units wide and the tile 168 pixels, so it is drawn at half size
            // and its colour edge at 168 lands at 84. The pixels at 82 and 86 lie just on either
            // side. Drawn at its own size, the first colour would fill the whole tile.
            EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 82, 20, scale), left));
            EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 86, 20, scale), right));
            EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 158, 40, scale), right));
            UiTest::saveSnapshot (UiTest::render (browser.view, scale), juce::String (browser.name) + "-x" + juce::String ((int) scale));
        }
    }
}

TEST_F (ContentBrowserTest, AnEmptyCatalogueGivesAnEmptyBrowser)
{
    openSpaces();
    EXPECT_TRUE (spaces.tiles.empty());
    EXPECT_EQ (spaces.grid.getBounds().getHeight(), 72);
    UiTest::saveSnapshot (UiTest::render (spaces), "empty");
    // The remainder serves as the description type: the rooms 1, 3 and 5 are only in the
    // catalogue, while 2 and 4 are on disk, so the snapshot shows both kinds.
    for (int id = 1; id <= 5; ++id)
        catalogue.addSpace (id, "Room " + juce::String (id), id, 1, id % 2);
    spaces.feedWithSpaces (&tileClicks);
    spaces.setSelectedSpace (2, false);
    UiTest::saveSnapshot (UiTest::render (spaces), "with-content");
    // Content that is not on disk gets a tile as well, as long as its picture is there.
    EXPECT_EQ (spaces.tiles.size(), 5u);
}

//==============================================================================
TEST_F (ContentBrowserTest, ThePreviewDialogsModesAndItsButtons)
{
    preview.setBounds (0, 0, 1096, 646);
    // The dialog gets its bounds first, then its layout. Its button centres are compared only
    // after a mode has been set, since the mode decides which buttons are shown.
    preview.layOut (*catalogue.artwork);
    int downloads = 0, cancels = 0;
    preview.downloadAction = [&] { ++downloads; };
    preview.cancelAction = [&] { ++cancels; };

    SpaceContentDescription r;
    r.ID = 9;
    // With the first flag true the dialog shows a download under way: the downloading button takes
    // the first place, where a click cancels, and the close button the second.
    preview.setToMode (PreviewDialog::downloadMode, ContentDescriptionVariant (r), true, true);
    EXPECT_TRUE (preview.isVisible());
    EXPECT_TRUE (preview.downloadingButton.isVisible());
    EXPECT_TRUE (preview.progressIndicator.isVisible());
    EXPECT_FALSE (preview.downloadButton.isVisible());
    EXPECT_EQ (preview.downloadingButton.getBounds().getCentre(), preview.buttonCentres[0]);
    EXPECT_EQ (preview.closeButton.getBounds().getCentre(), preview.buttonCentres[1]);
    EXPECT_EQ (preview.downloadingButton.getTooltip(), "Click to cancel downloading");
    preview.downloadingButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (cancels, 1);
    preview.progressIndicator.progress = 0.6f;
    UiTest::saveSnapshot (UiTest::render (preview), "downloading");

    // With the flag false the same item is offered for download, so the click has to reach the
    // other action.
    preview.setToMode (PreviewDialog::downloadMode, ContentDescriptionVariant (r), false, true);
    preview.downloadButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (downloads, 1);
    UiTest::saveSnapshot (UiTest::render (preview), "offering");
    preview.closeButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (preview.isVisible());

    preview.setToMode (PreviewDialog::downloadMode, ContentDescriptionVariant(), false, true);
    // An empty variant carries no item, so the dialog has to drop the ID 9 it held before.
    EXPECT_EQ (preview.itemId, -1);
    EXPECT_EQ (preview.itemType, 0);
    preview.setToMode (1, ContentDescriptionVariant (r), false, true);
    EXPECT_FALSE (preview.isVisible()) << "any other mode hides the dialog";
}

//==============================================================================
namespace
{
// The kinds of edge a tile can be drawn with: none, green for a selected tile, grey for one under
// the mouse.
enum class Outline
{
    none,
    green,
    grey
};

struct TileLook
{
    const char* name;
    // The first two are set on the tile itself, its content and its toggle state. The other two
    // are handed to paintButton, so no mouse is needed.
    bool onDisk, toggled, highlighted, down;
    Outline outline;
};

// Two rules meet here: selection wins over hover, so a tile that is both is green, and a tile
// whose content is not on disk gets no outline even when selected and hovered.
const TileLook tileLooks[] = {
    { "Resting", true, false, false, false, Outline::none },          { "Selected", true, true, false, false, Outline::green },
    { "Hovered", true, false, true, false, Outline::grey },           { "SelectedAndPressed", true, true, true, true, Outline::green },
    { "NotOnDiskSelected", false, true, true, false, Outline::none },
};
} // namespace

class TileDrawing : public ::testing::TestWithParam<TileLook>
{
};

TEST_P (TileDrawing, TheOutlineFollowsSelectionHoverAndContent)
{
    const auto& c = GetParam();
    // The overlong name checks that the text cannot make the title strip grow.
    SpaceButton tile ({ 168, 72 }, "A name far too long to fit into the title strip of one tile", nullptr, nullptr);
    tile.record.DescriptionType = (BaseContentDescription::descType) (c.onDisk ? 0 : 1);
    tile.setToggleState (c.toggled, juce::dontSendNotification);
    // Fully transparent at the start, and the tile has no picture, so the alpha of a pixel tells
    // whether paintButton drew something there.
    juce::Image image (juce::Image::ARGB, 168, 72, true);
    {
        juce::Graphics g (image);
        tile.paintButton (g, c.highlighted, c.down);
    }
    UiTest::saveSnapshot (image, c.name);
    // A point on the left border, above the title strip, where the outline runs and little else
    // does.
    const auto edge = image.getPixelAt (1, 30);
    switch (c.outline)
    {
        case Outline::green:
            EXPECT_TRUE (UiTest::near (edge, juce::Colour (RoomcraftColours::morvekGreen), 40)) << edge.toDisplayString (true);
            break;
        case Outline::grey:
            // The alpha is checked as well, because an untouched transparent pixel has no
            // saturation either and would pass for grey.
            EXPECT_GT (edge.getAlpha(), 100);
            EXPECT_LT (edge.getSaturation(), 0.2f) << edge.toDisplayString (true);
            break;
        case Outline::none:
            // The tolerance is wider than in the green case, which makes this check the stricter
            // one: even a faint likeness to green fails.
            EXPECT_FALSE (UiTest::near (edge, juce::Colour (RoomcraftColours::morvekGreen), 60)) << edge.toDisplayString (true);
            break;
    }
    // The title strip is 16 pixels high whatever the name.
    EXPECT_GT (image.getPixelAt (84, 57).getAlpha(), 150);
    if (c.onDisk)
        EXPECT_LT (image.getPixelAt (84, 30).getAlpha(), 10) << "no overlay over content on disk";
    else
        EXPECT_GT (image.getPixelAt (10, 10).getAlpha(), 100) << "the grey overlay";
}

INSTANTIATE_TEST_SUITE_P (States, TileDrawing, ::testing::ValuesIn (tileLooks), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST (DownloadProgressIndicatorDrawing, ARingAloneAtZeroAndAFullDiscAtOne)
{
    DownloadProgressIndicator indicator;
    indicator.setSize (15, 15);
    // Draws the ring afresh for a progress value and returns its middle pixel; (7, 7) is the exact
    // centre of 15 by 15.
    const auto centreAt = [&] (float progress) {
        indicator.progress = progress;
        return UiTest::pixelAt (UiTest::render (indicator), 7, 7);
    };
    EXPECT_LT (centreAt (0.0f).getAlpha(), 10);
    EXPECT_GT (centreAt (1.0f).getAlpha(), 200);
    // Half done: the right half (clockwise from twelve o'clock) is filled, the left is not.
    indicator.progress = 0.5f;
    // The two pixels checked lie 3 to the right and 3 to the left of the centre, well inside the
    // ring, so they show the filling and not the outline.
    const auto half = UiTest::render (indicator);
    EXPECT_GT (UiTest::pixelAt (half, 10, 7).getAlpha(), 200);
    EXPECT_LT (UiTest::pixelAt (half, 4, 7).getAlpha(), 10);
}

/*
 * Opens the plug-in window on a prepared processor and checks what it holds: bounds, visibility,
 * stacking order, tile counts and the component a click reaches. The table-driven tests share one
 * path: put content on disk where needed, build the processor, bring it into a state, then open
 * the editor and read its members directly. That order matters because the expectations describe
 * the window as construction leaves it. One table varies the start-up state, one leaves pictures
 * out, and one opens panels over the middle of the window. Two further tests cover a second editor
 * on one processor and a panel opened from another.
 */
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
/** What differs between the fixture processors at the end of construction. */
struct Expectation
{
    // The situations fill these fields by position, so a field inserted in the middle shifts the
    // values of the rows below. For example { false, true, true, false, false, 2, 1 } reads: no
    // update dialog, device selector shown, no-internet icon shown, no spinner, no maintenance
    // notice, two space tiles, one headphone tile.
    bool updateDialogShown = false;
    bool deviceSelectorShown = false;
    // True by default because the rows without a backend expect the icon; the two rows with a
    // backend switch it off.
    bool noInternetIconShown = true;
    bool spinnerShown = false;
    // Checked after one tick. At construction the member table expects smallDialog hidden in every
    // situation.
    bool maintenanceOnFirstTick = false;
    int spaceTiles = 0;
    int headphoneTiles = 0;
};

/** A processor as a user may have it when the window opens. */
struct Situation
{
    // Becomes the test's suffix and the snapshot's name, so it must be unique and made of letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    bool backend;
    // Runs before the processor is built, for files that have to be on disk by then. Empty means
    // there is nothing to prepare.
    std::function<void()> beforeProcessor;
    // Runs between the construction of the processor and that of the editor. The pointer is null
    // when backend is false, so a row that uses it must also set backend.
    std::function<void (EditorOnProcessor&, BackendStandIn*)> beforeEditor;
    Expectation expected;
};

// Runs the start-up routine to its end before returning, so the editor opens on a finished result
// and not beside a running thread. A failed ASSERT leaves this helper, not the test that called
// it.
void runStartUp (RoomcraftAudioProcessor& processor)
{
    processor.startStartUpRoutine();
    // The limit is in milliseconds: after 60 seconds the wait returns false instead of hanging the
    // test run.
    ASSERT_TRUE (processor.coordinator->getStartUpRoutine().waitForThreadToExit (60000));
}

// Values left out at the end of an expectation keep their defaults: { true } changes
// updateDialogShown alone, and {} is the plain window with the no-internet icon.
const Situation situations[] = {
    { "NoContent", false, {}, {}, {} },
    { "TwoSpacesAndOneHeadphoneModel",
      false,
      [] { writeTwoSpacesAndOneHeadphoneModel(); },
      [] (EditorOnProcessor& f, BackendStandIn*) { f.processor().spaceWasSelected (1); },
      { false, true, true, false, false, 2, 1 } },
    { "StoredUpdateOffer", false, [] { storeUpdateOffer ("2.1.0"); }, {}, { true } },
    { "Offline", false, {}, [] (EditorOnProcessor& f, BackendStandIn*) { runStartUp (f.processor()); }, {} },
    { "SynchronisationRunning",
      true,
      {},
      [] (EditorOnProcessor& f, BackendStandIn* backend) {
          // Holding back the answer to the status request keeps the start-up thread waiting while
          // the editor is built, which is the state the spinner belongs to. The test releases the
          // response at its end.
          ScriptedResponse held = ScriptedResponse::json (R"({"message": ""})");
          held.heldUntilReleased = true;
          backend->server.answer ("GET", "/status", held);
          f.processor().startStartUpRoutine();
          // Waits until the request has arrived at the backend. Without this the editor could open
          // before the routine has got that far.
          ASSERT_TRUE (UiTest::pumpUntil ([backend] { return ! backend->server.requests().empty(); }, 60.0));
      },
      { false, false, false, true } },
    { "BackendStatusMessage",
      true,
      {},
      [] (EditorOnProcessor& f, BackendStandIn* backend) {
          // The answer has to be in place before the routine starts, because runStartUp returns
          // only once the request has been dealt with. The first tick then finds the message.
          backend->server.answer ("GET", "/status", ScriptedResponse::json (R"({"message": "Down for maintenance"})"));
          runStartUp (f.processor());
      },
      { false, false, false, false, true } },
};

class EditorWindow : public FreshHomeTest,
                     public ::testing::WithParamInterface<Situation>
{
};

struct Row
{
    const char* name;
    // Points into the editor under test and owns nothing. The test stops at a null pointer before
    // it reads anything through it.
    const juce::Component* component;
    // In window coordinates whatever the parent is, so nested members compare directly:
    // playbackSystemCombo ends at x 670 and rightSpeakerIcon starts at 680.
    juce::Rectangle<int> bounds;
    // The component's own flag, which says nothing about its parents: the speaker icons are
    // expected true even where deviceSelectorArea is expected hidden.
    bool shown;
};

/** Every member of the window with its bounds in the window and its own visibility. */
std::vector<Row> expectedTree (RoomcraftAudioProcessorEditor& e, const Expectation& x)
{
    auto& tabs = e.viewTabs;
    // The numbers hang together, so moving one part usually moves others. The top bar's 32 plus
    // the picture's 360 give 392, where the meters and roominess views start; their 216 end at
    // 608, as does the bottom panel (345 + 263), and the bottom bar's 38 complete the 646. The
    // middle parts centre on x 548, half of 1096: 426 + 244 / 2 for the combo, 252 + 592 / 2 for
    // the browser. The speakers keep 10 pixels from the combo on both sides.
    return {
        { "background", e.getChildComponent (0), { 0, 0, 1096, 646 }, true },
        { "previewDialog", &e.previewDialog, { 0, 0, 1096, 646 }, false },
        { "accountLoginPanel", &e.accountLoginPanel, { 0, 0, 1096, 646 }, false },
        { "updateDialog", &e.updateDialog, { 0, 0, 1096, 646 }, x.updateDialogShown },
        { "errorDialog", &e.errorDialog, { 0, 0, 1096, 646 }, false },
        { "topBar", e.topBar.get(), { 0, 0, 1096, 32 }, true },
        { "noInternetIcon", &e.topBar->noInternetIcon, { 678, 5, 24, 24 }, x.noInternetIconShown },
        { "startUpSpinner", &e.topBar->startUpSpinner, { 958, 2, 28, 28 }, x.spinnerShown },
        { "spaceBigImage", &e.spaceBigImage, { 0, 32, 1096, 360 }, true },
        { "roomEQDialog", &e.roomEQDialog, { 0, 32, 1096, 360 }, false },
        { "outputEQDialog", &e.outputEQDialog, { 0, 32, 1096, 360 }, false },
        { "positionMarker", &e.spaceBigImage.positionMarker, { 343, 32, 410, 48 }, true },
        { "settingsPanel", &e.settingsPanel, { 0, 32, 1096, 361 }, false },
        { "bottomPanel", &e.bottomPanel, { 0, 345, 1096, 263 }, true },
        { "roominessView", &e.roominessView, { 824, 392, 272, 216 }, true },
        { "metersView", &e.metersView, { 0, 392, 272, 216 }, true },
        { "deviceSelectorArea", &e.deviceSelectorArea, { 276, 349, 544, 48 }, x.deviceSelectorShown },
        { "playbackSystemCombo", &e.spaceBigImage.playbackSystemCombo, { 426, 359, 244, 28 }, true },
        { "leftSpeakerIcon", &e.leftSpeakerIcon, { 404, 362, 12, 22 }, true },
        { "rightSpeakerIcon", &e.rightSpeakerIcon, { 680, 362, 12, 22 }, true },
        { "browserArea", &e.browserArea, { 252, 391, 592, 217 }, true },
        { "spacesBrowser", &e.spacesBrowser, { 252, 391, 592, 217 }, true },
        { "headphonesBrowser", &e.headphonesBrowser, { 252, 391, 592, 217 }, false },
        { "viewTabs", &tabs, { 398, 403, 300, 28 }, true },
        { "spacesTab", tabs.spacesButton.get(), { 398, 403, 100, 28 }, true },
        { "headphonesTab", tabs.headphonesButton.get(), { 498, 403, 100, 28 }, true },
        { "newsTab", tabs.newsButton.get(), { 598, 403, 100, 28 }, true },
        { "newsView", &e.newsView, { 287, 433, 522, 160 }, false },
        { "tooltipStrip", &e.tooltipStrip, { 0, 622, 1096, 24 }, true },
        { "tooltipLine", &e.tooltipLine, { 0, 622, 1096, 24 }, true },
        { "bottomBar", &e.bottomBar, { 0, 608, 1096, 38 }, true },
        { "compensationPopover", &e.compensationPopover, { 10, 520, 470, 86 }, false },
        { "privacyPopup", &e.privacyPopup, { 269, 165, 558, 346 }, false },
        { "smallDialog", &e.smallDialog, { 0, 0, 1096, 646 }, false },
        { "onboardingView", &e.onboardingView, { 0, 0, 1096, 646 }, false },
    };
}

// Lists the direct children from back to front, which is how JUCE numbers them. Comparing two such
// lists therefore checks membership and stacking at once. The pointers are borrowed and hold as
// long as the children do.
std::vector<const juce::Component*> childrenOf (const juce::Component& parent)
{
    std::vector<const juce::Component*> children;
    for (int i = 0; i < parent.getNumChildComponents(); ++i)
        children.push_back (parent.getChildComponent (i));
    return children;
}
} // namespace

TEST_P (EditorWindow, EveryMemberHasItsBoundsVisibilityAndPlaceInTheStack)
{
    const auto& situation = GetParam();
    if (situation.beforeProcessor)
        situation.beforeProcessor();
    // Declared before the fixture, so it is destroyed after the processor that talks to it.
    std::unique_ptr<BackendStandIn> backend;
    if (situation.backend)
        backend = std::make_unique<BackendStandIn>();

    EditorOnProcessor fixture;
    if (backend != nullptr)
        backend->trustFrom (fixture.processor());
    // The last chance to change the processor's state before the window reads it. backend.get() is
    // null for rows without a backend.
    if (situation.beforeEditor)
        situation.beforeEditor (fixture, backend.get());

    auto& editor = fixture.openEditor();
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1096, 646));
    // Fixed in size for hosts and the standalone window alike.
    EXPECT_FALSE (editor.isResizable());
    // An ASSERT, because the limits are read through this pointer next.
    ASSERT_NE (editor.getConstrainer(), nullptr);
    const auto* limits = editor.getConstrainer();
    // The rectangles serve as holders for four numbers, minimum width and height, then maximum
    // width and height. Equal minimum and maximum leave a single possible size.
    EXPECT_EQ (
        juce::Rectangle<int> (limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(), limits->getMaximumHeight()),
        juce::Rectangle<int> (1096, 646, 1096, 646));

    for (const auto& row : expectedTree (editor, situation.expected))
    {
        ASSERT_NE (row.component, nullptr) << row.name;
        EXPECT_EQ (boundsInWindow (*row.component, editor), row.bounds) << row.name;
        EXPECT_EQ (row.component->isVisible(), row.shown) << row.name;
    }

    // Stacking: children in the order they were added, the last on top.
    auto& background = *editor.getChildComponent (0);
    // The first child carries the ordinary window; the four full-window panels are its siblings,
    // so they cover whatever it contains.
    EXPECT_EQ (childrenOf (editor), (std::vector<const juce::Component*> { &background, &editor.previewDialog, &editor.accountLoginPanel,
                                                                           &editor.updateDialog, &editor.errorDialog }));
    // positionMarker is a member of spaceBigImage but a child of the background. That places it
    // above the two EQ dialogs and below the settings panel, which a child of the picture could
    // not be.
    EXPECT_EQ (childrenOf (background),
               (std::vector<const juce::Component*> { editor.topBar.get(), &editor.spaceBigImage, &editor.roomEQDialog, &editor.outputEQDialog,
                                                      &editor.spaceBigImage.positionMarker, &editor.settingsPanel, &editor.bottomPanel,
                                                      &editor.tooltipStrip, &editor.bottomBar, &editor.compensationPopover, &editor.privacyPopup,
                                                      &editor.smallDialog, &editor.onboardingView }));
    EXPECT_EQ (childrenOf (editor.bottomPanel), (std::vector<const juce::Component*> { &editor.roominessView, &editor.metersView,
                                                                                       &editor.deviceSelectorArea, &editor.browserArea }));
    EXPECT_EQ (childrenOf (editor.browserArea), (std::vector<const juce::Component*> { &editor.spacesBrowser, &editor.headphonesBrowser,
                                                                                       &editor.viewTabs, &editor.newsView }));
    EXPECT_EQ (editor.compensationGraph.getParentComponent(), nullptr) << "built, never placed";

    EXPECT_EQ ((int) editor.spacesBrowser.tiles.size(), situation.expected.spaceTiles);
    EXPECT_EQ ((int) editor.headphonesBrowser.tiles.size(), situation.expected.headphoneTiles);
    EXPECT_TRUE (editor.tooltipLine.areTooltipsDisabled());
    // Taken before the tick, so the picture shows the window as construction left it.
    fixture.snapshot (situation.name);

    // The first tick opens the maintenance notice exactly when the backend reported a message.
    fixture.tick();
    // The member table has already required smallDialog to be hidden, so if it is visible now the
    // tick opened it.
    EXPECT_EQ (editor.smallDialog.isVisible(), situation.expected.maintenanceOnFirstTick);
    if (situation.expected.maintenanceOnFirstTick)
    {
        // The dialog is compared with its own fixed text plus a line break, not with the string
        // the backend sent.
        EXPECT_EQ (editor.smallDialog.message.getText(), SmallDialog::maintenanceText + "\n");
        fixture.snapshot (juce::String (situation.name) + "-first-tick");
    }

    if (backend != nullptr)
    {
        // Lets the held request finish and then waits for the thread, so that the routine is no
        // longer running when the fixture and the backend are torn down. Where the routine has
        // already ended, the wait returns at once.
        backend->server.releaseHeld();
        ASSERT_TRUE (fixture.processor().coordinator->getStartUpRoutine().waitForThreadToExit (60000));
    }
}

INSTANTIATE_TEST_SUITE_P (Situations, EditorWindow, ::testing::ValuesIn (situations), [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (EditorWindowCount, ASecondEditorIsATreeOfItsOwnAndLoadsNoItemPicturesAgain)
{
    // A plain TEST has no fixture to prepare the home folder, so it is cleared here before the
    // content is written.
    TestHome::clear();
    writeTwoSpacesAndOneHeadphoneModel();
    // The counter is shared by the whole process, so the checks below are relative to its value
    // here.
    const auto before = MVPluginEditorBase::numEditorInstances.load();

    RoomcraftAudioProcessor processor;
    processor.stopTimer();
    auto& loader = *processor.contentLoader;
    // Looks the picture up anew on every call, so a replaced picture would show up in the later
    // checks.
    const auto tileOfSpace1 = [&] { return loader.pictureStore->getMVImageByName (loader.spaces.at (1).TileImage); };
    // Building the processor must not load the pictures. The first editor does that, as the next
    // check shows.
    ASSERT_FALSE (loader.picturesLoaded.load());

    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditorIfNeeded());
    ASSERT_TRUE (loader.picturesLoaded.load());
    ASSERT_NE (tileOfSpace1(), nullptr);
    EXPECT_EQ (tileOfSpace1()->getWidth(), 168.0f);

    // A picture changed on disk is not read again by a second editor.
    const auto tileFile = loader.spaces.at (1).folder.getChildFile ("Tile.jpg");
    juce::Image wider (juce::Image::RGB, 300, 72, true);
    // A juce::FileOutputStream on an existing file appends to it, so the old picture has to go
    // first.
    tileFile.deleteFile();
    {
        // The inner block closes the stream, and so completes the file, before the second editor
        // is built.
        juce::FileOutputStream out (tileFile);
        juce::JPEGImageFormat().writeImageToStream (wider, out);
    }

    // Built directly, because createEditorIfNeeded would hand back the editor that is already
    // open.
    auto second = std::make_unique<RoomcraftAudioProcessorEditor> (processor);
    EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), before + 2);
    // A second read of the file would give 300 here, the width of the picture just written.
    EXPECT_EQ (tileOfSpace1()->getWidth(), 168.0f) << "the item pictures are loaded once per processor";
    EXPECT_NE (second->getChildComponent (0), first->getChildComponent (0));
    EXPECT_EQ (second->spacesBrowser.tiles.size(), 2u);

    // Both editors go before the processor they refer to, and their destructors must bring the
    // counter back to where it began.
    second.reset();
    first.reset();
    EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), before);
}

//==============================================================================
namespace
{
struct MissingPicture
{
    const char* name;
    // Names both the normal and the double-size resource. With one of them left in, there would
    // still be a picture to take a size from.
    juce::StringArray resources;
    std::vector<std::pair<const char*, juce::Rectangle<int>>> bounds; // in the window
};

class EditorMissingPicture : public FreshHomeTest,
                             public ::testing::WithParamInterface<MissingPicture>
{
};

// Without its picture the bottom panel starts at 608 - 0 = 608 instead of 608 - 263 = 345.
// Children centred in it use a width of 0: (0 - 592) / 2 = -296 for the browser and (0 - 544) / 2
// = -272 for the selector area. The views of height 216 stay at 392, since they hang from the
// panel's bottom. In the second row the combo shrinks to the point (548, 373); the left speaker
// ends 10 pixels before it (526 + 12 = 538) and the right one starts 10 after it, at 558.
const MissingPicture missingPictures[] = {
    // The panel keeps a fresh component's size (0 x 0) and its height counts as 0.
    { "BottomPanel",
      { "bottomPanel_png", "bottomPanel2x_png" },
      { { "bottomPanel", { 0, 608, 0, 0 } },
        { "roominessView", { 824, 392, 272, 216 } },
        { "metersView", { 0, 392, 272, 216 } },
        { "browserArea", { -296, 523, 592, 217 } },
        { "deviceSelectorArea", { -272, 612, 544, 48 } } } },
    // The playback-system combo is 0 x 0: the area is 300 x 20 and the speakers close in.
    { "PlaybackSystemMenu",
      { "ROOMCRAFT_menu_png", "ROOMCRAFT_menu2x_png" },
      { { "deviceSelectorArea", { 398, 363, 300, 20 } },
        { "playbackSystemCombo", { 548, 373, 0, 0 } },
        { "leftSpeakerIcon", { 526, 362, 12, 22 } },
        { "rightSpeakerIcon", { 558, 362, 12, 22 } } } },
};

// Lets the table name its members as text, since it is built before an editor exists. An unknown
// name gives null, which the test reports together with that name.
juce::Component* memberNamed (RoomcraftAudioProcessorEditor& e, const juce::String& name)
{
    const std::pair<const char*, juce::Component*> members[] = {
        { "bottomPanel", &e.bottomPanel },
        { "roominessView", &e.roominessView },
        { "metersView", &e.metersView },
        { "browserArea", &e.browserArea },
        { "deviceSelectorArea", &e.deviceSelectorArea },
        { "playbackSystemCombo", &e.spaceBigImage.playbackSystemCombo },
        { "leftSpeakerIcon", &e.leftSpeakerIcon },
        { "rightSpeakerIcon", &e.rightSpeakerIcon },
    };
    // name is a juce::String, so this compares characters and not the addresses of two literals.
    for (const auto& [memberName, component] : members)
        if (name == memberName)
            return component;
    return nullptr;
}
} // namespace

TEST_P (EditorMissingPicture, SizesTakenFromAMissingPictureCountAsZero)
{
    // Has to be in force before the editor asks for its pictures. Declared ahead of the fixture,
    // it also lasts until the editor is gone.
    const MVPluginEditorBase::ScopedPicturesLeftOut leftOut (GetParam().resources);
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();

    for (const auto& [name, bounds] : GetParam().bounds)
    {
        auto* member = memberNamed (editor, name);
        ASSERT_NE (member, nullptr) << name;
        EXPECT_EQ (boundsInWindow (*member, editor), bounds) << name;
    }
    fixture.snapshot (GetParam().name);
}

INSTANTIATE_TEST_SUITE_P (Pictures, EditorMissingPicture, ::testing::ValuesIn (missingPictures), [] (const auto& info) {
    return std::string (info.param.name);
});

//==============================================================================
namespace
{
/** A panel that opens over the window's middle, where the bottom panel's top
    rows (the playback-system menu and its speakers) lie. */
struct Overlay
{
    const char* name;
    // The ID of the control in the window whose click opens the panel.
    juce::int64 openTag;
    // A function and not a pointer, because the table is built once while each test opens an
    // editor of its own.
    std::function<juce::Component&(RoomcraftAudioProcessorEditor&)> panel;
    juce::int64 closeTag; // the panel's own close button
};

const Overlay overlays[] = {
    { "SettingsPanel", 16, [] (auto& e) -> juce::Component& { return e.settingsPanel; }, 22 },
    { "RoomEQDialog", 82, [] (auto& e) -> juce::Component& { return e.roomEQDialog; }, 73 },
    { "OutputEQDialog", 71, [] (auto& e) -> juce::Component& { return e.outputEQDialog; }, 62 },
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Overlay. Without
// it a failure would print the parameter as raw bytes.
void PrintTo (const Overlay& overlay, std::ostream* os)
{
    *os << overlay.name;
}

class EditorOverlay : public FreshHomeTest,
                      public ::testing::WithParamInterface<Overlay>
{
};

/** The menu's centre and both speakers' centres, in the window. */
const juce::Point<int> menuPlaces[] = { { 548, 373 }, { 410, 373 }, { 686, 373 } };
/** The menu with its speakers: the area they cover in the window. */
const juce::Rectangle<int> menuArea { 404, 359, 288, 28 };

// getComponentAt returns the deepest component at a point, often a child of the one meant, so a
// descendant counts as a hit. Null, for a point outside, does not.
bool reaches (juce::Component* hit, juce::Component& target)
{
    return hit != nullptr && (hit == &target || target.isParentOf (hit));
}

std::vector<const juce::Component*> backgroundStack (RoomcraftAudioProcessorEditor& e)
{
    return childrenOf (*e.getChildComponent (0));
}

/** Pixels of the area that differ from a reference picture by more than a little. */
int pixelsApart (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, float scale)
{
    // Walks the area in window points and passes the scale on to the lookup, so menuArea gives 288
    // x 28 = 8064 comparisons at scale 1 and at scale 2 alike.
    int apart = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! UiTest::near (UiTest::pixelAt (a, x, y, scale), UiTest::pixelAt (b, x, y, scale), 3))
                ++apart;
    return apart;
}
} // namespace

TEST_P (EditorOverlay, NothingOfTheBottomPanelLiesOverItOrTakesItsClicks)
{
    const auto& overlay = GetParam();
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    fixture.processor().spaceWasSelected (1);
    auto& editor = fixture.openEditor();
    editor.setVisible (true); // hit-testing looks at visible components only; the editor is on no desktop
    auto& panel = overlay.panel (editor);
    // Opening a panel may reorder the background's children; this copy is what closing it has to
    // restore.
    const auto partsOrder = backgroundStack (editor);
    ASSERT_TRUE (isShownIn (editor.spaceBigImage.playbackSystemCombo, editor)) << "a space selected shows its playback-system menu";
    // Shows that the menu takes clicks before the panel opens. Otherwise the checks after opening
    // would prove nothing.
    ASSERT_TRUE (reaches (editor.getComponentAt (menuPlaces[0]), editor.spaceBigImage.playbackSystemCombo));

    clickIn (editor, overlay.openTag);
    ASSERT_TRUE (panel.isVisible());
    // The places follow from the window's layout: the combo's centre is 426 + 244 / 2 = 548 and
    // 359 + 28 / 2 = 373, and the speakers' centres are 404 + 6 and 680 + 6.
    for (const auto place : menuPlaces)
        EXPECT_TRUE (reaches (editor.getComponentAt (place), panel)) << "a click at " << place.toString() << " reaches the panel";

    // What is drawn where the menu was is the panel's (over the big picture),
    // with nothing of the bottom panel.
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto shown = fixture.snapshot (juce::String (overlay.name) + "-open-x" + juce::String ((int) scale), scale);
        // Renders the same window once more with the bottom panel hidden. If the two pictures
        // agree over the menu's area, the panel contributed nothing there.
        editor.bottomPanel.setVisible (false);
        const auto withoutBottomPanel = UiTest::render (editor, scale);
        // Made visible again for the next scale and for the checks after closing.
        editor.bottomPanel.setVisible (true);
        EXPECT_EQ (pixelsApart (shown, withoutBottomPanel, menuArea, scale), 0) << "at scale " << scale;
    }

    // Closed, the window has its own order again and the menu its clicks.
    clickIn (panel, overlay.closeTag);
    ASSERT_FALSE (panel.isVisible());
    EXPECT_EQ (backgroundStack (editor), partsOrder);
    EXPECT_TRUE (isShownIn (editor.spaceBigImage.playbackSystemCombo, editor));
    EXPECT_TRUE (reaches (editor.getComponentAt (menuPlaces[0]), editor.spaceBigImage.playbackSystemCombo));
    fixture.snapshot (juce::String (overlay.name) + "-closed");
}

INSTANTIATE_TEST_SUITE_P (Panels, EditorOverlay, ::testing::ValuesIn (overlays), [] (const auto& info) {
    return std::string (info.param.name);
});

class EditorOverlayChain : public FreshHomeTest
{
};

TEST_F (EditorOverlayChain, OneOverlayOpeningAnotherKeepsTheBottomPanelBeneathUntilTheLastCloses)
{
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    fixture.processor().spaceWasSelected (1);
    auto& editor = fixture.openEditor();
    const auto partsOrder = backgroundStack (editor);
    // True while the bottom panel lies above the big picture but below the overlays, and the
    // selector area is hidden. Comparing with roomEQDialog is enough as long as the overlays keep
    // their order, since it is the lowest of the three. In the window's normal order the bottom
    // panel lies above it, so the result is false.
    const auto beneath = [&] {
        const auto stack = backgroundStack (editor);
        const auto at = [&] (const juce::Component& c) { return std::find (stack.begin(), stack.end(), &c) - stack.begin(); };
        return at (editor.bottomPanel) < at (editor.roomEQDialog) && at (editor.spaceBigImage) < at (editor.bottomPanel)
               && ! editor.deviceSelectorArea.isVisible();
    };
    // Delivers the pending messages too, so the editor has reacted to the selection before the
    // next check.
    const auto select = [&] (juce::int64 environment) {
        fixture.processor().spaceWasSelected (environment);
        fixture.deliverMessages();
    };

    clickIn (editor, 16);
    EXPECT_TRUE (beneath()) << "settings";
    clickIn (editor, 71);
    ASSERT_TRUE (editor.outputEQDialog.isVisible());
    // One overlay replaces the other here, so a restore tied to the settings panel's closing would
    // bring the bottom panel up too early.
    ASSERT_FALSE (editor.settingsPanel.isVisible());
    EXPECT_TRUE (beneath()) << "the output EQ dialog, opened from the bottom bar, closed the settings";
    select (3);
    EXPECT_TRUE (beneath()) << "a headphone model chosen meanwhile";
    clickIn (editor, 16);
    ASSERT_TRUE (editor.settingsPanel.isVisible());
    ASSERT_FALSE (editor.outputEQDialog.isVisible());
    EXPECT_TRUE (beneath()) << "the settings button closed the dialog";

    clickIn (editor.settingsPanel, 22);
    // The stacking order is back although the selector area stays hidden: the order depends on the
    // overlays, the visibility on the selected item as well.
    EXPECT_EQ (backgroundStack (editor), partsOrder);
    EXPECT_FALSE (editor.deviceSelectorArea.isVisible()) << "a headphone model has no playback systems";
    select (1);
    EXPECT_TRUE (editor.deviceSelectorArea.isVisible());
}

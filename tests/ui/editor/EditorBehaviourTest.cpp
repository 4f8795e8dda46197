/*
 * Opens an editor on a real processor, drives it by clicks, direct handler calls and timer ticks,
 * then checks what the window shows and what the processor stores. Clicks on kit controls and EQ
 * bands run from parameter tables; links, privacy, timer and lifetime cases are plain tests that
 * empty the home before creating the processor. Effects inside the editor are checked straight
 * after the call. What the processor, the login or a finished web opener reports travels through
 * the message queue, so it needs deliverMessages() first, and pending flags need a tick().
 */
#include "core/RoomcraftConstants.h"
#include "platform/WebLauncher.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInOpener.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
/** A click on a kit control of the window, and what it must have changed. */
struct DispatchRow
{
    // Names the test instance and its snapshot, so it must be unique in the table and hold just
    // letters and digits, as the test framework requires of instance names.
    const char* name;
    // The control's ID, which clickIn uses to find it in the window.
    juce::int64 tag;
    // Evaluated right after the click with no messages delivered, so the effect must be
    // synchronous. A row can also demand that other panels stay hidden.
    std::function<bool (RoomcraftAudioProcessorEditor&, RoomcraftAudioProcessor&)> effect;
};

// The lambdas take auto& because the std::function type they convert to already fixes both
// argument types.
const DispatchRow dispatchRows[] = {
    { "SettingsButtonShowsTheSettings", 16, [] (auto& e, auto&) { return e.settingsPanel.isVisible() && ! e.roomEQDialog.isVisible(); } },
    { "CompensationButtonTogglesThePopover", 21, [] (auto& e, auto&) { return e.compensationPopover.isVisible(); } },
    { "OutputEQButtonOpensItsDialogAndHidesTheMarker", 71,
      [] (auto& e, auto&) {
          return e.outputEQDialog.isVisible() && ! e.spaceBigImage.positionMarker.isVisible() && ! e.settingsPanel.isVisible();
      } },
    { "RoomEQButtonWithoutASpaceShowsNothing", 82,
      [] (auto& e, auto&) { return ! e.roomEQDialog.isVisible() && e.spaceBigImage.positionMarker.isVisible(); } },
};

// The test framework finds this overload through the argument's type and prints the row's name in
// failures; without it the struct would be shown as raw bytes.
void PrintTo (const DispatchRow& row, std::ostream* os)
{
    *os << row.name;
}

class EditorDispatch : public FreshHomeTest,
                       public ::testing::WithParamInterface<DispatchRow>
{
};
} // namespace

TEST_P (EditorDispatch, AClickByControlIdHasItsEffect)
{
    // A new processor and editor for each row, so a panel opened by one click can't satisfy or
    // spoil the next row.
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    clickIn (editor, GetParam().tag);
    EXPECT_TRUE (GetParam().effect (editor, fixture.processor()));
    fixture.snapshot (GetParam().name);
}

// The row's own name replaces the default numeric suffix, so a single row can be selected with a
// test filter.
INSTANTIATE_TEST_SUITE_P (Controls, EditorDispatch, ::testing::ValuesIn (dispatchRows), [] (const auto& info) {
    return std::string (info.param.name);
});

namespace
{
/** A click on a band switch of an EQ dialog: which band of which EQ it must
    switch, and whether the processor's playing EQ follows. */
struct BandRow
{
    const char* name;
    // The seven switches of a dialog have consecutive IDs: output bands start at 64 and room bands
    // at 75, so 78 is room band 78 - 75 = 3.
    juce::int64 tag;
    // Zero-based index, used alike for the dialog's toggles, the curve's bands, the processor's
    // bands and their bypass flags.
    size_t band;
    /** The space whose room EQ the room dialog shows; 0 for the output EQ's dialog. */
    juce::int64 dialogSpace;
    // False when the dialog edits a space other than the selected one: the change is then stored,
    // but must not be heard.
    bool reachesPlayingEQ;
};

// First and last bands catch an offset that is wrong by one at either end. The test selects space
// 1, so the row with space 2 is the one that must leave the playing EQ alone.
const BandRow bandRows[] = {
    { "FirstOutputBand", 64, 0, 0, true },
    { "LastOutputBand", 70, 6, 0, true },
    { "FirstRoomBandOfTheSelectedSpace", 75, 0, 1, true },
    { "LastRoomBandOfTheSelectedSpace", 81, 6, 1, true },
    { "RoomBandOfAnotherSpaceIsOnlyStored", 78, 3, 2, false },
};

void PrintTo (const BandRow& row, std::ostream* os)
{
    *os << row.name;
}

class EditorBandSwitch : public FreshHomeTest,
                         public ::testing::WithParamInterface<BandRow>
{
};
} // namespace

// Follows one click through its four destinations: the toggle, the dialog's curve, the stored
// state and the EQ the processor plays. The last depends on which space the dialog shows.
TEST_P (EditorBandSwitch, SwitchesItsBandWhereItBelongs)
{
    const auto& row = GetParam();
    const bool room = row.dialogSpace != 0;
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    auto& p = fixture.processor();
    // Makes space 1 the playing one before the editor opens, so the room dialog starts out on it,
    // as the contentId assertion below confirms.
    p.spaceWasSelected (1);
    auto& editor = fixture.openEditor();
    fixture.deliverMessages();

    auto& loader = *p.contentLoader;
    auto& dialog = room ? editor.roomEQDialog : editor.outputEQDialog;
    if (room && row.dialogSpace != 1)
    {
        // The dialog shows a space that is not the one playing.
        {
            // The loader's room EQs are read under this lock. The inner block ends it once the
            // bands are copied, so it is not held while the dialog updates its controls.
            const juce::ScopedLock sl (loader.roomEQLock);
            dialog.dialogEQ.bands = loader.getRoomEQ (row.dialogSpace).bands;
        }
        // Also sets the dialog's contentId, which decides the space a later band click is stored
        // for.
        dialog.updateToEQ (dialog.dialogEQ, "Living Room", row.dialogSpace);
    }
    // Guards the set-up: with the wrong space in the dialog, the checks after the click would test
    // another row's case. The output dialog must report 0.
    ASSERT_EQ (dialog.contentId, row.dialogSpace);

    // A reference, not a copy, so the checks after the click read the processor's current bands.
    auto& playing = room ? p.roomEQ : p.outputEQ;
    const auto storedItem = room ? Items::kRoomEQs : Items::kOutputEQ;
    // Taken as text before the click, so that any change to the stored item shows as a difference
    // without parsing its format.
    const auto storedBefore = p.getNonParamsData (storedItem).toString();
    // Read rather than assumed, since the click toggles: the expected result is the opposite of
    // whatever the band started as.
    const bool was = dialog.bandToggles[row.band]->getToggleState();
    ASSERT_EQ (playing.bands[row.band].enabled, was) << "the dialog starts from the playing EQ";

    clickIn (editor, row.tag);

    const bool now = ! was;
    EXPECT_EQ (dialog.bandToggles[row.band]->getToggleState(), now);
    // The curve holds an EQ of its own, so a click that changed just the toggle would leave the
    // drawn response stale.
    EXPECT_EQ (dialog.curve->curveEQ.bands[row.band].enabled, now) << "the dialog's curve follows";
    EXPECT_NE (p.getNonParamsData (storedItem).toString(), storedBefore) << "the change is kept in the plug-in's state";
    if (room)
    {
        const juce::ScopedLock sl (loader.roomEQLock);
        EXPECT_EQ (loader.getRoomEQ (row.dialogSpace).bands[row.band].enabled, now) << "stored for the dialog's space";
    }

    // With a band that starts on, FirstOutputBand expects enabled false and bypassed true after
    // the click, while RoomBandOfAnotherSpaceIsOnlyStored expects enabled true and bypassed false.
    const bool expected = row.reachesPlayingEQ ? now : was;
    EXPECT_EQ (playing.bands[row.band].enabled, expected);
    // The bypass flag is the inverse of enabled and is held separately, so both must change
    // together.
    EXPECT_EQ (playing.bandBypassed[row.band].load(), ! expected);
    // Catches a click that reaches the right band and a neighbour too. It relies on the bands
    // starting out not bypassed.
    for (size_t other = 0; other < playing.bands.size(); ++other)
    {
        if (other != row.band)
        {
            EXPECT_FALSE (playing.bandBypassed[other].load()) << "band " << other << " stays on";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Controls, EditorBandSwitch, ::testing::ValuesIn (bandRows), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST (EditorLinks, AccountLinksFallBackToTheProductsOwnPages)
{
    // A login record left in the home by an earlier test could supply other links, so the home is
    // emptied before the processor is created.
    TestHome::clear();
    const RecordingOpener opener;
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();

    // No login record: every link is the built-in page.
    const std::pair<juce::int64, juce::String> links[] = { { 17, RoomcraftURLs::fileBug() },
                                                           { 26, RoomcraftURLs::accountOnline() },
                                                           { 34, RoomcraftURLs::onlineGuide() },
                                                           { 35, RoomcraftURLs::fileBug() } };
    for (const auto& [tag, expected] : links)
    {
        // Calls the handler directly instead of clicking. The lookup returns a juce::Button, and
        // dynamic_cast crosses from it to the control interface that the same object also
        // implements.
        editor.controlChanged (dynamic_cast<MVControlBase*> (&controlIn<juce::Button> (editor, tag)), ControlAction::buttonClicked);
        EXPECT_EQ (const_cast<RecordingOpener&> (opener).takeOpened(), expected) << tag;
    }
}

// Goes through the different routes by which a link is opened, from the editor, the login panel,
// the processor and the update dialog, and expects the same error dialog from them all.
TEST (EditorLinks, ALinkThatCannotBeOpenedIsReportedWithItsAddressToCopy)
{
    TestHome::clear();
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    // No opener to be found, as on a machine without xdg-open.
    struct NoOpener
    {
        // The path lies in the home that was just emptied, so no such program exists and starting
        // it fails at once.
        NoOpener() { WebLauncher::setOpener (TestHome::get().getChildFile ("no-xdg-open").getFullPathName()); }
        // The opener is a global setting. Restoring it in a destructor keeps later tests
        // unaffected even when an assertion leaves this test early.
        ~NoOpener() { WebLauncher::setOpener ("xdg-open"); }
    } noOpener;
    // Compared as a prefix, so the dialog may add more text after it. It names the missing program
    // without its folder.
    const juce::String noBrowser ("No web browser could be started: no-xdg-open is missing or failed.");
    const juce::String notSecure ("The address is not a secure web address (https)");

    struct Case
    {
        const char* name;
        std::function<void (RoomcraftAudioProcessorEditor&)> click;
        juce::String address;
        juce::String why;
    };
    const Case cases[] = {
        { "feedback",
          [] (auto& e) {
              e.controlChanged (dynamic_cast<MVControlBase*> (&controlIn<juce::Button> (e, 17)), ControlAction::buttonClicked);
          },
          RoomcraftURLs::fileBug(), noBrowser },
        { "online guide",
          [] (auto& e) {
              e.controlChanged (dynamic_cast<MVControlBase*> (&controlIn<juce::Button> (e, 34)), ControlAction::buttonClicked);
          },
          RoomcraftURLs::onlineGuide(), noBrowser },
        { "create account", [] (auto& e) { e.accountLoginPanel.buttonClicked (&e.accountLoginPanel.createAccountLink); },
          RoomcraftURLs::createAccount(), noBrowser },
        { "new binaural profile",
          [&fixture] (auto&) {
              // The processor has no direct access to the dialog: it posts a message, and the
              // dialog appears when that is delivered.
              fixture.processor().newProfileButtonKicked();
              fixture.deliverMessages();
          },
          RoomcraftURLs::newBinauralProfile(), noBrowser },
        { "update link that is not https",
          [] (auto& e) {
              // The opener is missing here as well, yet the expected reason is the address. The
              // scheme must therefore be checked before anything is started.
              e.updateDialog.offeredUpdate.link = "http://downloads.example.org/Auralith.deb";
              e.updateDialog.buttonClicked (&e.updateDialog.downloadButton);
          },
          "http://downloads.example.org/Auralith.deb", notSecure },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A dialog left open by the previous case would let this one pass without reporting
        // anything; the OK click at the end of the loop closes it.
        ASSERT_FALSE (editor.errorDialog.isVisible());
        c.click (editor);
        EXPECT_TRUE (editor.errorDialog.isVisible());
        EXPECT_EQ (editor.errorDialog.titleLabel.getText(), "Could not open the link");
        EXPECT_TRUE (editor.errorDialog.messageLabel.getText().startsWith (c.why)) << editor.errorDialog.messageLabel.getText();
        EXPECT_TRUE (editor.errorDialog.copyableField.isVisible());
        EXPECT_EQ (editor.errorDialog.copyableField.getText(), c.address);
        EXPECT_TRUE (editor.errorDialog.copyableField.isReadOnly());
        // Whole, for the user to select.
        editor.errorDialog.copyableField.selectAll();
        EXPECT_EQ (editor.errorDialog.copyableField.getHighlightedText(), c.address);
        // Taken at normal and double scale, under names such as online-guide-x1 and
        // online-guide-x2.
        for (const float scale : { 1.0f, 2.0f })
            fixture.snapshot (juce::String (c.name).replaceCharacter (' ', '-') + "-x" + juce::String ((int) scale), scale);
        editor.errorDialog.buttonClicked (&editor.errorDialog.okButton);
    }

    // A message with nothing to copy shows no field.
    editor.errorDialog.ShowMessage ("Could not download the content", "No link.");
    // The field was visible and filled by the last case, so a message without an address has to
    // hide it again.
    EXPECT_FALSE (editor.errorDialog.copyableField.isVisible());
}

// Here the opener starts but its exit code decides the outcome, so a failure becomes known after
// the click has returned. Three openers in turn cover failure, success and an editor that closes
// meanwhile.
TEST (EditorLinks, ALinkTheOpenerFailsToOpenIsReportedOnceItExits)
{
    TestHome::clear();
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    const auto clickFeedback = [&editor] {
        editor.controlChanged (dynamic_cast<MVControlBase*> (&controlIn<juce::Button> (editor, 17)), ControlAction::buttonClicked);
    };
    // Waits until no outcome is pending, then delivers the messages that carry it to the editor.
    // The result is returned so that the caller can assert it, which a lambda returning bool can't
    // do itself.
    const auto exited = [&fixture] {
        const auto done = UiTest::pumpUntil ([] { return WebLauncher::outcomesPending() == 0; });
        fixture.deliverMessages();
        return done;
    };

    {
        // As xdg-open does on a desktop with no program for web pages.
        const StandInOpener opener ("exit 3");
        clickFeedback();
        // No messages are pumped between the click and this check, so even an opener that exits
        // very quickly can't have been reported yet.
        EXPECT_FALSE (editor.errorDialog.isVisible()) << "not before the opener exits";
        ASSERT_TRUE (exited());
        EXPECT_TRUE (editor.errorDialog.isVisible());
        EXPECT_EQ (editor.errorDialog.titleLabel.getText(), "Could not open the link");
        EXPECT_TRUE (
            editor.errorDialog.messageLabel.getText().startsWith ("No web browser could be started: xdg-open is missing or failed."));
        EXPECT_EQ (editor.errorDialog.copyableField.getText(), RoomcraftURLs::fileBug());
        fixture.snapshot ("opener-failed");
        editor.errorDialog.buttonClicked (&editor.errorDialog.okButton);

        // The processor's own link, reported through the editor's messages.
        fixture.processor().newProfileButtonKicked();
        ASSERT_TRUE (exited());
        EXPECT_TRUE (editor.errorDialog.isVisible());
        EXPECT_EQ (editor.errorDialog.copyableField.getText(), RoomcraftURLs::newBinauralProfile());
        editor.errorDialog.buttonClicked (&editor.errorDialog.okButton);
        // Both addresses in click order, which proves that the processor's link went through the
        // same opener as the editor's.
        EXPECT_EQ (opener.runs(), juce::StringArray (RoomcraftURLs::fileBug(), RoomcraftURLs::newBinauralProfile()));
    }
    {
        const StandInOpener opener ("exit 0");
        clickFeedback();
        fixture.processor().newProfileButtonKicked();
        ASSERT_TRUE (exited());
        // Shows that both openers really ran; otherwise the hidden dialog below would prove
        // nothing.
        EXPECT_EQ (opener.runs().size(), 2);
        EXPECT_FALSE (editor.errorDialog.isVisible()) << "an opener that succeeded";
    }
    {
        // An editor closed before its opener failed is not told; the next one opens without a dialog.
        const StandInOpener opener ("exit 3");
        clickFeedback();
        // The opener's outcome is still pending here, so its report must cope with the editor
        // being gone. From now on editor and clickFeedback refer to a destroyed window, which is
        // why this block comes last.
        fixture.closeEditor();
        // Lets the outcome arrive while no editor exists, before the next one opens.
        ASSERT_TRUE (UiTest::pumpUntil ([] { return WebLauncher::outcomesPending() == 0; }));
        EXPECT_FALSE (fixture.openEditor().errorDialog.isVisible());
    }
}

TEST (EditorPrivacy, OnlyTheFourthSpaceClickOffersThePopupAndAnAnswerSwitchesTheTracker)
{
    TestHome::clear();
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    auto& tracker = recordUsage (fixture.processor());
    auto& editor = fixture.openEditor();
    ASSERT_EQ (editor.spacesBrowser.tiles.size(), 2u);
    // Tiles are keyed by content ID, not position: spaces 1 and 2, and headphone model 3.
    auto& space = *editor.spacesBrowser.tiles.at (1);
    auto& phones = *editor.headphonesBrowser.tiles.at (3);

    const bool shownAfter[] = { false, false, false, true };
    for (auto expected : shownAfter)
    {
        // If these counted too, the popup would appear in the second round, whose space click is
        // the fourth click overall.
        editor.buttonClicked (&phones); // headphone clicks never count
        editor.buttonClicked (&space);
        EXPECT_EQ (editor.privacyPopup.isVisible(), expected);
    }
    // Hides the popup without answering it, so the next click tests the once-per-editor rule and
    // not a stored answer.
    editor.privacyPopup.setVisible (false);
    editor.buttonClicked (&space);
    EXPECT_FALSE (editor.privacyPopup.isVisible()) << "offered once per editor";

    // Drops the events of the clicks above, so that "enabled 0" can come from the refusal alone.
    tracker.events.clear();
    editor.controlChanged (&controlIn<MVKickButton> (editor.privacyPopup, PrivacyPopupComponent::refuseButtonId),
                           ControlAction::buttonClicked);
    EXPECT_FALSE (fixture.processor().settings.sendUsageData.load());
    // Refusing also records that the question was asked, separately from the choice itself.
    EXPECT_TRUE (fixture.processor().settings.privacyPopupShown.load());
    EXPECT_TRUE (tracker.events.contains ("enabled 0")) << tracker.events.joinIntoString (", ");
}

//==============================================================================
TEST (EditorTimer, OneShotFlagsAreConsumedOnceAndFailedDownloadsAreNamedTogether)
{
    TestHome::clear();
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();

    SoftwareUpdateDescription offer;
    offer.version.fromString ("99.0.0");
    offer.link = "https://example.org/download";
    editor.updateDialog.offerUpdate (offer);
    // Set by hand in place of the update check; the tick is what turns the flag into a visible
    // dialog.
    editor.updateAvailablePending = true;
    fixture.tick();
    EXPECT_TRUE (editor.updateDialog.isVisible());
    editor.updateDialog.setVisible (false);
    fixture.tick();
    EXPECT_FALSE (editor.updateDialog.isVisible()) << "the flag was consumed by the first tick";

    // Entered as 2, 1, 3 but reported as "A, B": the failures come out in ID order, and C is left
    // out because its flag says it succeeded.
    editor.finishedDownloads = { { 2, { false, "B" } }, { 1, { false, "A" } }, { 3, { true, "C" } } };
    editor.contentRefreshPending = true;
    fixture.tick();
    EXPECT_TRUE (editor.errorDialog.isVisible());
    EXPECT_EQ (editor.errorDialog.messageLabel.getText(), "There was problem downloading some content: \nA, B.");
    // The list must be emptied along with the flag, or a later refresh would name the same
    // failures again.
    EXPECT_TRUE (editor.finishedDownloads.empty());
    fixture.snapshot ("failed-downloads");

    editor.errorDialog.setVisible (false);
    fixture.tick();
    EXPECT_FALSE (editor.errorDialog.isVisible()) << "reported once";
}

TEST (EditorTimer, AFailedLoginIsReportedOnlyToWhoeverLogsInOrHadALogin)
{
    // The start-up routine reports the empty login of a home without one the
    // way the login thread reports a rejected password.
    struct Case
    {
        const char* name;
        // The first two are set up before the empty login arrives. A report is expected when
        // either holds, so just the first row stays silent.
        bool panelOpen, hadLogin, reported;
    };
    const Case cases[] = {
        { "a fresh home at start-up", false, false, false },
        { "a user logging in from the panel", true, false, true },
        { "a stored login lost at start-up", false, true, true },
    };

    for (const auto& c : cases)
    {
        TestHome::clear();
        EditorOnProcessor fixture;
        auto& editor = fixture.openEditor();
        auto& panel = editor.accountLoginPanel;
        if (c.panelOpen)
            panel.switchToView (AccountLoginPanel::loginViewNumber);
        panel.loggedIn = c.hadLogin;

        // Empty tokens stand for a failed login. The result passes through the message queue and
        // then the timer, hence both calls below.
        fixture.processor().loginCallback (TokensDescription {});
        fixture.deliverMessages();
        fixture.tick();

        EXPECT_EQ (panel.messageSplash.isVisible(), c.reported) << c.name;
        EXPECT_EQ (panel.splashText.getText().trim() == "Log in process failed!", c.reported) << c.name;
        // In the stored-login row the panel starts closed, so the report itself must open it for
        // the message to be seen.
        EXPECT_EQ (panel.isVisible(), c.panelOpen || c.reported) << c.name;
        EXPECT_FALSE (panel.loggedIn) << c.name << ": the account views follow the empty login";
    }
}

TEST (EditorTimer, DownloadProgressIsClampedForTheRingAndPassedToTheTiles)
{
    // The preview dialog shows space 1. The ring shows 0.25 before each poll,
    // the tiles none, so that a row shows what the poll changed.
    struct Case
    {
        const char* name;
        // The ID is matched against the preview's item and the tiles; the byte counts are divided
        // to give the progress.
        juce::int64 id, downloaded, total;
        float ring, tile;
    };
    constexpr float untouched = 0.25f;
    // 150 / 100 gives 1.5 and is held at 1, and -10 / 100 is held at 0. 0 / 0 would be NaN and 500
    // / -1 is -500, so both must become 0 before they reach a control.
    const Case cases[] = {
        { "half of the previewed item", 1, 50, 100, 0.5f, 0.5f },
        { "more bytes than announced", 1, 150, 100, 1.0f, 1.0f },
        { "a negative count", 1, -10, 100, 0.0f, 0.0f },
        { "nothing announced, nothing received (0 / 0)", 1, 0, 0, 0.0f, 0.0f },
        { "a length not known yet", 1, 500, -1, 0.0f, 0.0f },
        { "another item moves only its tile", 2, 30, 100, untouched, 0.3f },
        { "a job without an id moves the ring", 0, 75, 100, 0.75f, 0.0f },
    };

    TestHome::clear();
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& ring = editor.previewDialog.progressIndicator;
    editor.previewDialog.itemId = 1;
    ASSERT_EQ (editor.spacesBrowser.tiles.size(), 2u);

    for (const auto& c : cases)
    {
        // Reset for each row, since the same ring and tiles serve the whole table and a leftover
        // value could match by chance.
        ring.progress = untouched;
        for (auto& [id, tile] : editor.spacesBrowser.tiles)
            tile->progressIndicator.progress = 0.0f;

        editor.showDownloadProgress ({ { c.id, eDCSpace, c.downloaded, c.total } });

        EXPECT_FLOAT_EQ (ring.progress, c.ring) << c.name;
        // ID 0 has no tile, so that row checks the ring alone and its tile value is not used.
        if (auto tile = editor.spacesBrowser.tiles.find (c.id); tile != editor.spacesBrowser.tiles.end())
        {
            EXPECT_FLOAT_EQ (tile->second->progressIndicator.progress, c.tile) << c.name;
            EXPECT_TRUE (tile->second->progressIndicator.isVisible()) << c.name;
        }
    }
}

TEST (EditorTimer, ApproximatelyEqualTable)
{
    struct Case
    {
        double a, b;
        bool equal;
    };
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // 1e-17 is below the spacing of doubles near 1, so those sums round back to the same value.
    // The tolerance at zero lies between 1e-310, a subnormal number, and 1e-300. Infinity minus
    // infinity is NaN, so equal infinities need an exact comparison, while NaN equals nothing.
    const Case cases[] = {
        { 1.0, 1.0, true },
        { -1.0, -1.0 + 1e-17, true },
        { -1.0, -1.0001, false },
        { 0.0, -0.0, true },
        { 0.0, 1e-310, true },
        { 0.0, 1e-300, false },
        { inf, inf, true },
        { inf, -inf, false },
        { nan, nan, false },
        { 1.0, nan, false },
        { 1e300, 1e300 * (1 + 1e-17), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (RoomcraftUtilities::approximatelyEqual (c.a, c.b), c.equal) << c.a << " " << c.b;
}

//==============================================================================
TEST (EditorLifetime, OpeningAndClosingTwentyTimesWhileAudioRuns)
{
    TestHome::clear();
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    auto& processor = fixture.processor();
    processor.prepareToPlay (48000.0, 256);

    // Shared between the two threads, hence atomic: stop ends the audio loop and blocks shows that
    // it is advancing.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            // Processing works in place, so the buffer is cleared to give each block silent input
            // instead of the previous output.
            buffer.clear();
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        // Taken before the editor opens; the wait at the end of the round then demands at least
        // one block completed since this point.
        const auto before = blocks.load();
        auto& editor = fixture.openEditor();
        fixture.tick();
        fixture.deliverMessages();
        // Exactly one, so an editor that survived an earlier close would show up here as a second
        // instance.
        EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), 1);
        EXPECT_EQ (editor.spacesBrowser.tiles.size(), 2u);
        fixture.closeEditor();
        // The audio thread goes on while editors come and go.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return blocks.load() > before; }, 30.0));
    }

    stop = true;
    // Joined before releaseResources(), so that no block is being processed while the processor
    // gives up what it prepared.
    audio.join();
    EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), 0);
    processor.releaseResources();
}

#include "core/RoomcraftConstants.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace EditorFixtures;

namespace
{
/** A click on a kit control of the window, and what it must have changed. */
struct DispatchRow
{
    const char* name;
    juce::int64 tag;
    std::function<bool (RoomcraftAudioProcessorEditor&, RoomcraftAudioProcessor&)> effect;
};

const DispatchRow dispatchRows[] = {
    { "SettingsButtonShowsTheSettings", 16, [] (auto& e, auto&) { return e.settingsPanel.isVisible() && ! e.roomEQDialog.isVisible(); } },
    { "CompensationButtonTogglesThePopover", 21, [] (auto& e, auto&) { return e.compensationPopover.isVisible(); } },
    { "OutputEQButtonOpensItsDialogAndHidesTheMarker", 71,
      [] (auto& e, auto&) { return e.outputEQDialog.isVisible() && ! e.spaceBigImage.positionMarker.isVisible() && ! e.settingsPanel.isVisible(); } },
    { "RoomEQButtonWithoutASpaceShowsNothing", 82, [] (auto& e, auto&) { return ! e.roomEQDialog.isVisible() && e.spaceBigImage.positionMarker.isVisible(); } },
};

class EditorDispatch : public FreshHomeTest,
                       public ::testing::WithParamInterface<DispatchRow>
{
};
} // namespace

TEST_P (EditorDispatch, AClickByControlIdHasItsEffect)
{
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    clickIn (editor, GetParam().tag);
    EXPECT_TRUE (GetParam().effect (editor, fixture.processor()));
    fixture.snapshot (GetParam().name);
}

INSTANTIATE_TEST_SUITE_P (Controls, EditorDispatch, ::testing::ValuesIn (dispatchRows), [] (const auto& info) { return std::string (info.param.name); });

TEST (EditorLinks, AccountLinksFallBackToTheProductsOwnPages)
{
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
        editor.controlChanged (dynamic_cast<MVControlBase*> (&controlIn<juce::Button> (editor, tag)), ControlAction::buttonClicked);
        EXPECT_EQ (const_cast<RecordingOpener&> (opener).takeOpened(), expected) << tag;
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
    auto& space = *editor.spacesBrowser.tiles.at (1);
    auto& phones = *editor.headphonesBrowser.tiles.at (3);

    const bool shownAfter[] = { false, false, false, true };
    for (auto expected : shownAfter)
    {
        editor.buttonClicked (&phones); // headphone clicks never count
        editor.buttonClicked (&space);
        EXPECT_EQ (editor.privacyPopup.isVisible(), expected);
    }
    editor.privacyPopup.setVisible (false);
    editor.buttonClicked (&space);
    EXPECT_FALSE (editor.privacyPopup.isVisible()) << "offered once per editor";

    tracker.events.clear();
    editor.controlChanged (&controlIn<MVKickButton> (editor.privacyPopup, PrivacyPopupComponent::refuseButtonId), ControlAction::buttonClicked);
    EXPECT_FALSE (fixture.processor().settings.sendUsageData.load());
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
    editor.updateAvailablePending = true;
    fixture.tick();
    EXPECT_TRUE (editor.updateDialog.isVisible());
    editor.updateDialog.setVisible (false);
    fixture.tick();
    EXPECT_FALSE (editor.updateDialog.isVisible()) << "the flag was consumed by the first tick";

    editor.finishedDownloads = { { 2, { false, "B" } }, { 1, { false, "A" } }, { 3, { true, "C" } } };
    editor.contentRefreshPending = true;
    fixture.tick();
    EXPECT_TRUE (editor.errorDialog.isVisible());
    EXPECT_EQ (editor.errorDialog.messageLabel.getText(), "There was problem downloading some content: \nA, B.");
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

        fixture.processor().loginCallback (TokensDescription {});
        fixture.deliverMessages();
        fixture.tick();

        EXPECT_EQ (panel.messageSplash.isVisible(), c.reported) << c.name;
        EXPECT_EQ (panel.splashText.getText().trim() == "Log in process failed!", c.reported) << c.name;
        EXPECT_EQ (panel.isVisible(), c.panelOpen || c.reported) << c.name;
        EXPECT_FALSE (panel.loggedIn) << c.name << ": the account views follow the empty login";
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
    const Case cases[] = {
        { 1.0, 1.0, true },         { -1.0, -1.0 + 1e-17, true }, { -1.0, -1.0001, false }, { 0.0, -0.0, true },
        { 0.0, 1e-310, true },      { 0.0, 1e-300, false },       { inf, inf, true },       { inf, -inf, false },
        { nan, nan, false },        { 1.0, nan, false },          { 1e300, 1e300 * (1 + 1e-17), true },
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

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        const auto before = blocks.load();
        auto& editor = fixture.openEditor();
        fixture.tick();
        fixture.deliverMessages();
        EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), 1);
        EXPECT_EQ (editor.spacesBrowser.tiles.size(), 2u);
        fixture.closeEditor();
        // The audio thread goes on while editors come and go.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return blocks.load() > before; }, 30.0));
    }

    stop = true;
    audio.join();
    EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), 0);
    processor.releaseResources();
}

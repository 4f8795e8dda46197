/*
 * Checks what actions in the plugin editor change in the processor, its stored data and its
 * content loader, and how the editor copes with changes and answers that arrive from other
 * threads. The tests call editor methods or set off controls, then compare both sides. Background
 * work reaches the window through the message queue, so the tests decide when that queue runs:
 * deliverMessages and pumpUntil let it run, and HeldRequest keeps a request's answer back until it
 * is released. Shared content is read under the loader's locks.
 */
#include "backend/VADEZOrivazo.h"
#include "support/HeldRequest.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
class EditorActionsTest : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        // The content has to be written before the processor is created, so that it exists from
        // the processor's start. That is why the fixture is a pointer filled here and not a plain
        // member.
        writeTwoSpacesAndOneHeadphoneModel();
        fixture = std::make_unique<EditorOnProcessor>();
    }

    std::unique_ptr<EditorOnProcessor> fixture;
};
} // namespace

TEST_F (EditorActionsTest, AChosenPlaybackSystemIsStoredAndReportedOnlyWhenTheSpaceListsIt)
{
    auto& p = fixture->processor();
    auto& usage = recordUsage (p);
    p.spaceWasSelected (1);
    auto& editor = fixture->openEditor();
    fixture->deliverMessages();
    ASSERT_EQ (editor.spacesBrowser.currentRecordId, std::optional<juce::int64> (1));
    // Drops whatever selecting the space and opening the editor reported, so the comparison below
    // sees the combo's choice alone.
    usage.events.clear();

    // Control Room's systems have IDs 11 and 12: items 1 and 2 of the combo.
    editor.spaceBigImage.playbackSystemCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ ((juce::int64) p.getNonParamsData (Items::kSelectedSpacePlaybackSystem), 12);
    {
        // The lock is held for the read alone and given back before messages are delivered.
        const juce::ScopedLock sl (p.contentLoader->spacesLock);
        EXPECT_EQ (p.contentLoader->spaces.at (1).selectedPlaybackSystem, 12);
    }
    EXPECT_EQ (usage.events, juce::StringArray ({ "selected " + juce::String ((int) eDCPlaybackSystem) + " 12" }));
    fixture->deliverMessages();
    EXPECT_EQ (editor.spaceBigImage.playbackSystemCombo.getSelectedId(), 2) << "the chosen system's own item stays shown";

    usage.events.clear();
    // 99 is not among the space's systems. The ID still goes into the stored selection, but no
    // usage event is made for it.
    editor.playbackSystemChosen (99);
    EXPECT_EQ ((juce::int64) p.getNonParamsData (Items::kSelectedSpacePlaybackSystem), 99);
    EXPECT_TRUE (usage.events.isEmpty());
}

TEST_F (EditorActionsTest, AnOutputBandEditChangesOnlyFrequencyGainAndQOfTheRunningBand)
{
    auto& p = fixture->processor();
    auto& editor = fixture->openEditor();
    auto& running = p.outputEQ.bands[2];
    // Type and enabled differ on purpose between the running band and the edited one, so copying
    // the whole band would fail the checks below.
    running.type = 3;
    running.enabled = false;
    auto& edited = editor.outputEQDialog.dialogEQ.bands[2];
    edited.frequency = 2500.0f;
    edited.gainDb = -4.5f;
    edited.Q = 2.0f;
    edited.type = 7;
    edited.enabled = true;

    editor.outputEQBandEdited (2);
    EXPECT_EQ (running.frequency, 2500.0f);
    EXPECT_EQ (running.gainDb, -4.5f);
    EXPECT_EQ (running.Q, 2.0f);
    EXPECT_EQ (running.type, 3);
    EXPECT_FALSE (running.enabled);
    // The bypass flag agrees with the running band's own enabled = false, not with the true set in
    // the dialog.
    EXPECT_TRUE (p.outputEQ.bandBypassed[2].load());
    EXPECT_TRUE (p.getNonParamsData (Items::kOutputEQ).toString().contains ("2500"));
}

TEST_F (EditorActionsTest, ARoomBandEditIsStoredForTheDialogsSpaceAtOnce)
{
    auto& p = fixture->processor();
    p.spaceWasSelected (2);
    auto& editor = fixture->openEditor();
    // Space 2 was selected above, so the edit has to be filed under the dialog's contentId and not
    // under the space that is playing.
    editor.roomEQDialog.contentId = 1; // a space other than the playing one
    auto& edited = editor.roomEQDialog.dialogEQ.bands[4];
    edited.frequency = 321.0f;
    edited.gainDb = 3.0f;
    edited.Q = 0.5f;
    // A copy, not a reference: the comparison after the edit needs the values from before it.
    const auto playing = p.roomEQ.bands[4];

    editor.roomEQBandEdited (4);
    {
        // getRoomEQ's result is bound to a reference, so the lock has to cover all reads through
        // it. The block ends before the processor is looked at again.
        const juce::ScopedLock sl (p.contentLoader->roomEQLock);
        const auto& stored = p.contentLoader->getRoomEQ (1).bands[4];
        EXPECT_EQ (stored.frequency, 321.0f);
        EXPECT_EQ (stored.gainDb, 3.0f);
        EXPECT_EQ (stored.Q, 0.5f);
    }
    EXPECT_TRUE (p.roomEQ.bands[4] == playing) << "the playing room's EQ is another space's";
    EXPECT_TRUE (p.getNonParamsData (Items::kRoomEQs).toString().contains ("321"));
}

TEST_F (EditorActionsTest, WithNoNewsTheBannerAndItsLinkDoNothing)
{
    RecordingOpener opener;
    auto& editor = fixture->openEditor();
    EXPECT_FALSE (editor.viewTabs.newsButton->isEnabled());
    // Both handlers are called directly, so the result does not rest on the news button being
    // disabled.
    editor.openLatestNewsLink();
    editor.newsView.buttonClicked (nullptr);
    EXPECT_TRUE (opener.nothingOpened());
}

TEST_F (EditorActionsTest, ABackgroundAnswerReachesOnlyTheEditorThatAskedAndOnlyOnTheMessageThread)
{
    // No stand-in backend: the package address fails at once on 127.0.0.1's
    // closed port, and the editor hears of it either way.
    struct Case
    {
        const char* name;
        std::function<void (RoomcraftAudioProcessorEditor&)> ask;
        std::function<bool (RoomcraftAudioProcessorEditor&)> answered;
    };
    const Case cases[] = {
        { "package address",
          [] (auto& e) {
              e.previewDialog.itemId = 9;
              e.downloadPreviewedContent();
              EXPECT_FALSE (e.previewDialog.downloadButton.isEnabled()) << "no second request while one is asked";
          },
          [] (auto& e) { return e.errorDialog.isVisible() && e.previewDialog.downloadButton.isEnabled(); } },
    };

    auto& requests = fixture->processor().backgroundRequests;
    // Gives up after 30000 rounds of at least 1 ms. Sleeping instead of pumping messages is the
    // point: the request can finish while its answer is still waiting in the queue.
    const auto awaitIdle = [&requests] {
        // Waits without running the message loop, so the answer stays queued.
        for (int i = 0; i < 30000 && requests.isBusy(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return ! requests.isBusy();
    };
    // Messages run in the order they were posted. The marker is posted after the request went
    // idle, so once it has run, an answer queued before it has run too.
    const auto runQueuedMessages = [] {
        std::atomic<bool> reached { false };
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        return UiTest::pumpUntil ([&reached] { return reached.load(); });
    };

    for (const auto& c : cases)
    {
        for (const bool closedFirst : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (closedFirst ? ", editor closed before the answer" : ", editor open"));
            auto* editor = &fixture->openEditor();
            // Made before the question is asked, so the answer cannot overtake the closing of the
            // editor.
            HeldRequest held (requests);
            c.ask (*editor);
            if (closedFirst)
            {
                // Another editor is open by the time the answer comes: it is no concern of this one.
                editor = &fixture->openEditor();
            }

            held.release();
            ASSERT_TRUE (awaitIdle());
            // The request is finished here but the queue has not run. An answer that touched the
            // window from the worker thread would already show.
            EXPECT_FALSE (c.answered (*editor)) << "nothing reaches the window off the message thread";
            ASSERT_TRUE (runQueuedMessages());
            // With closedFirst, editor points to the second editor, which did not ask and has to
            // stay unchanged.
            EXPECT_EQ (c.answered (*editor), ! closedFirst);
        }
    }
    fixture->closeEditor();
}

// A synchronisation that no longer offers the shown space drops it from the
// loader (a worker thread does this) while the editor shows it. Until the
// editor hears of it, the user may still choose a playback system of the
// space and the big view may be refreshed: neither reads the dropped record
// (run under AddressSanitizer), and after the refresh the browser shows
// another space or none.
TEST_F (EditorActionsTest, ASynchronisationDropsTheShownSpace)
{
    auto& p = fixture->processor();
    p.spaceWasSelected (1);
    auto& editor = fixture->openEditor();
    fixture->deliverMessages();
    ASSERT_EQ (editor.spacesBrowser.currentRecordId, std::optional<juce::int64> (1));

    // Runs on a thread of its own, as a synchronisation does, and is joined at once. The queue
    // does not run in between, so the editor still shows space 1 when the loader has dropped it; 2
    // is the one ID passed on.
    std::thread synchronisation ([&p] { p.previewsSpacesUpdatedCallback ({}, { 2 }); });
    synchronisation.join();
    {
        const juce::ScopedLock sl (p.contentLoader->spacesLock);
        ASSERT_EQ (p.contentLoader->spaces.count (1), 0u) << "the space was dropped";
    }

    // Both calls fall into that gap, before deliverMessages lets the editor catch up.
    editor.spaceBigImage.playbackSystemCombo.setSelectedId (1, juce::sendNotificationSync);
    editor.spacesBrowser.updateUI();
    fixture->deliverMessages();
    fixture->tick();

    EXPECT_EQ (editor.spacesBrowser.tiles.count (1), 0u) << "its tile is gone";
    const auto shown = editor.spacesBrowser.currentRecordId;
    // Reading *shown in the message is fine, as it is evaluated when the check fails, and that
    // takes a value.
    EXPECT_TRUE (! shown.has_value() || *shown == 2) << *shown;
    for (auto& [id, tile] : editor.spacesBrowser.tiles)
        EXPECT_EQ (tile->getToggleState(), shown == id) << id;
}

TEST_F (EditorActionsTest, LoggingOutShowsTheUserLoggedOutAtOnceWhileTheBackendAnswersLater)
{
    struct Way
    {
        const char* name;
        std::function<void (RoomcraftAudioProcessorEditor&)> logOut;
    };
    const Way ways[] = {
        { "account panel's Log out",
          [] (auto& e) {
              e.accountLoginPanel.openForLogin();
              e.accountLoginPanel.buttonClicked (&e.accountLoginPanel.logOutButton);
          } },
        { "settings row",
          [] (auto& e) {
              e.settingsPanel.setVisible (true);
              e.settingsPanel.controlChanged (&e.settingsPanel.content.settingsLogOutButton, ControlAction::buttonClicked);
          } },
    };

    auto& p = fixture->processor();
    auto& requests = p.backgroundRequests;
    const auto facade = p.coordinator->getFacade();
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        TokensDescription login;
        login.loginSuccessful = true;
        login.token = "token";
        login.username = "me@example.com";
        // The login is set before the editor is opened, so that the panel and the settings row
        // start in the logged-in state that the ASSERTs below require.
        facade->setAuthorizationTokens (login);
        const auto tokensFile = ContentLicensesStatusHandler::getTokensFile();
        ASSERT_TRUE (tokensFile.getParentDirectory().createDirectory());
        // Written after the tokens are set, so the file holds this text and is there to be
        // deleted, whatever setting them stored.
        ASSERT_TRUE (tokensFile.replaceWithText ("stored login"));

        auto& editor = fixture->openEditor();
        auto& panel = editor.accountLoginPanel;
        auto& settings = editor.settingsPanel.content;
        ASSERT_TRUE (panel.loggedIn);
        ASSERT_EQ (settings.logOutRow.getTitleLabel().getText(), "Log out of your myMORVEK account");

        // The backend's answer is held back: nothing below may wait for it.
        HeldRequest held (requests);
        way.logOut (editor);

        EXPECT_FALSE (tokensFile.exists());
        EXPECT_FALSE (facade->getTokens().loginSuccessful);
        EXPECT_FALSE (panel.loggedIn);
        EXPECT_FALSE (panel.accountLine.isVisible());
        EXPECT_FALSE (panel.logOutButton.isVisible());
        for (auto* control : panel.loginControls())
            EXPECT_TRUE (control->isVisible());
        EXPECT_EQ (settings.logOutRow.getTitleLabel().getText(), "Log into your myMORVEK account");
        EXPECT_TRUE (settings.accountNameLabel.getText().isEmpty());
        // The splash is checked where it is visible and not required, because the two ways of
        // logging out need not both show it.
        if (panel.messageSplash.isVisible())
        {
            EXPECT_EQ (panel.splashText.getText().trim(), "You have been successfully logged out.");
            for (const float scale : { 1.0f, 2.0f })
                fixture->snapshot ("logged-out-before-the-answer-x" + juce::String ((int) scale), scale);
        }

        held.release();
        // Waits for the request to end, then posts a marker message. When the marker has run, an
        // answer queued before it has been handled, so the last checks see its effect.
        ASSERT_TRUE (UiTest::pumpUntil ([&requests] { return ! requests.isBusy(); }));
        std::atomic<bool> reached { false };
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (UiTest::pumpUntil ([&reached] { return reached.load(); }));
        EXPECT_FALSE (panel.loggedIn) << "the answer changes nothing";
        EXPECT_EQ (settings.logOutRow.getTitleLabel().getText(), "Log into your myMORVEK account");
        // The next way needs an editor opened after a fresh login, so this one is closed first.
        fixture->closeEditor();
    }
}

#include "BinaryData.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;

namespace
{
SoftwareUpdateDescription answer (const char* version, const char* link = "https://example.org/download", const char* text = "Fixes.")
{
    SoftwareUpdateDescription update;
    update.version.fromString (version);
    update.link = link;
    update.description = text;
    return update;
}

/** The update check answers as the update-check thread does; the editor's timer shows the result. */
void updateCheckAnswers (EditorOnProcessor& f, const SoftwareUpdateDescription& update)
{
    f.processor().softwareUpdateCallback (update);
    f.deliverMessages();
    f.tick();
}

struct UpdateCase
{
    const char* name;
    const char* stored;
    bool storedSkipped;
    bool manualCheck;
    const char* answered; // nullptr: no answer arrives
    bool shown;
    const char* title;
    const char* newVersion;
    bool offerControls; // Download, Skip, the new version and the change log
};

const UpdateCase updateCases[] = {
    { "NewerStored", "2.1.0", false, false, nullptr, true, "NEW VERSION AVAILABLE!", "2.1.0", true },
    { "EqualStored", "2.0.3", false, false, nullptr, false, "You have the latest version.", "2.0.3", false },
    { "SkippedStored", "2.1.0", true, false, nullptr, false, "NEW VERSION AVAILABLE!", "2.1.0", true },
    { "UnreadableStored", "two", false, false, nullptr, false, "You have the latest version.", "0.0.0", false },
    { "SkippedThenManualCheckAnswersIt", "2.1.0", true, true, "2.1.0", true, "NEW VERSION AVAILABLE!", "2.1.0", true },
    { "ManualCheckAnswersTheCurrentVersion", "", false, true, "2.0.3", true, "You have the latest version.", "2.0.3", false },
    { "NewerAnswerAfterASkip", "2.1.0", true, false, "2.2.0", true, "NEW VERSION AVAILABLE!", "2.2.0", true },
    { "SkippedAnswerComesAgain", "2.1.0", true, false, "2.1.0", false, "NEW VERSION AVAILABLE!", "2.1.0", true },
};

class UpdateOffers : public FreshHomeTest,
                     public ::testing::WithParamInterface<UpdateCase>
{
};

class UpdateDialogButtons : public FreshHomeTest
{
};

class SmallDialogNotice : public FreshHomeTest
{
};

class ErrorDialogCard : public FreshHomeTest
{
};
} // namespace

TEST_P (UpdateOffers, ShowWhatIsNewerUnlessSkippedAndAlwaysAfterAManualCheck)
{
    const auto& c = GetParam();
    storeUpdateOffer (c.stored, "https://example.org/download", c.storedSkipped);
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& dialog = editor.updateDialog;

    if (c.manualCheck)
    {
        // As the settings' "Check updates" does, without starting the check.
        dialog.manualCheck = true;
        fixture.processor().settings.update ([] (PersistanceSettingsHandler& s) { s.skipThisNewUpdate = false; });
    }
    if (c.answered != nullptr)
        updateCheckAnswers (fixture, answer (c.answered));

    EXPECT_EQ (dialog.isVisible(), c.shown);
    EXPECT_EQ (dialog.title.getText(), c.title);
    EXPECT_EQ (dialog.newVersionValue.getText(), c.newVersion);
    EXPECT_EQ (dialog.currentVersionValue.getText(), "2.0.3");
    EXPECT_EQ (dialog.changeLog.getText(), c.answered != nullptr ? "Fixes." : "");
    for (auto* control : std::initializer_list<juce::Component*> { &dialog.downloadButton, &dialog.skipButton, &dialog.newVersionCaption,
                                                                   &dialog.newVersionValue, &dialog.changeLog })
        EXPECT_EQ (control->isVisible(), c.offerControls) << control->getName();
    EXPECT_TRUE (dialog.closeButton.isVisible());
    EXPECT_TRUE (dialog.currentVersionCaption.isVisible());
    EXPECT_FALSE (dialog.manualCheck) << "a manual check counts once";
    if (c.shown)
        fixture.snapshot (c.name);
}

INSTANTIATE_TEST_SUITE_P (Versions, UpdateOffers, ::testing::ValuesIn (updateCases), [] (const auto& info) { return std::string (info.param.name); });

TEST_F (UpdateDialogButtons, DownloadCloseAndSkipForGood)
{
    storeUpdateOffer ("2.1.0", "https://example.org/download");
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& dialog = editor.updateDialog;
    ASSERT_TRUE (dialog.isVisible());

    {
        RecordingOpener opener;
        dialog.downloadButton.triggerClick();
        UiTest::dispatchPending();
        EXPECT_EQ (opener.takeOpened(), "https://example.org/download");
        EXPECT_TRUE (dialog.isVisible()) << "Download leaves the dialog up";

        // An empty link, or one the launcher refuses, opens nothing.
        for (const auto* link : { "", "http://example.org/plain", "file:///etc/passwd" })
        {
            dialog.offeredUpdate.link = link;
            dialog.downloadButton.triggerClick();
            UiTest::dispatchPending();
            EXPECT_TRUE (opener.nothingOpened()) << link;
        }
    }

    dialog.closeButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (fixture.processor().settings.skipThisNewUpdate.load()) << "Close skips nothing";

    updateCheckAnswers (fixture, answer ("2.1.0"));
    ASSERT_TRUE (dialog.isVisible());
    dialog.skipButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());

    // "Skip this version" is stored: a new editor on a fresh read of the file keeps it hidden.
    PersistanceSettingsHandler stored (PersistanceSettingsHandler::defaultFile());
    stored.load();
    EXPECT_TRUE (stored.skipThisNewUpdate.load());
    fixture.closeEditor();
    EXPECT_FALSE (fixture.openEditor().updateDialog.isVisible());
}

TEST (UpdateDialogWithoutSettings, NothingCountsAsSkippedAndSkipOnlyHides)
{
    MRImagesContainer images { BinaryData::namedResourceList, BinaryData::namedResourceListSize };
    UpdateDialog dialog (images, nullptr);
    dialog.setBounds (0, 0, 1096, 646);
    dialog.layOut();
    dialog.takeStoredOffer();
    EXPECT_FALSE (dialog.checkHasNewerVersionAndUpdate());
    dialog.offerUpdate (answer ("3.0.0"));
    EXPECT_TRUE (dialog.checkHasNewerVersionAndUpdate());
    dialog.setVisible (true);
    dialog.skipButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
}

//==============================================================================
TEST_F (SmallDialogNotice, ShowsTheMaintenanceNoticeUntilClosed)
{
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& dialog = editor.smallDialog;

    // Modes: the maintenance notice, and a value no mode has, which changes no text.
    const struct
    {
        SmallDialog::eDialogType type;
        const char* title;
        const char* message;
    } modes[] = {
        { SmallDialog::backendMaintenance, "Backend maintenance", "The MORVEK server is undergoing maintenance. Please try to sync later." },
        { (SmallDialog::eDialogType) 7, "Backend maintenance", "The MORVEK server is undergoing maintenance. Please try to sync later." },
    };
    for (const auto& mode : modes)
    {
        dialog.message.setText ("left over", false);
        if (mode.type != SmallDialog::backendMaintenance)
            dialog.setType (SmallDialog::backendMaintenance);
        dialog.setType (mode.type);
        EXPECT_EQ (dialog.type, mode.type);
        EXPECT_EQ (dialog.title.getText(), mode.title);
        EXPECT_EQ (dialog.message.getText(), mode.message);
    }

    dialog.setType (SmallDialog::backendMaintenance);
    dialog.setVisible (true);
    const auto card = boundsInWindow (dialog.content, editor);
    EXPECT_EQ (card.getCentre(), juce::Point<int> (548, 323));
    EXPECT_EQ (boundsInWindow (dialog.message, editor).getX(), card.getX() + 20);
    EXPECT_TRUE (dialog.closeButton.isVisible());
    EXPECT_EQ (dialog.content.getNumChildComponents(), 3) << "title, message and Close only";
    fixture.snapshot ("maintenance");

    dialog.closeButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
}

//==============================================================================
TEST_F (ErrorDialogCard, StacksAboveEverythingAndOkClosesIt)
{
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& dialog = editor.errorDialog;
    ASSERT_FALSE (dialog.isVisible());

    // Everything else that can cover the window is open too.
    editor.accountLoginPanel.showSmallErrorSplash ("Underneath");
    editor.settingsPanel.setVisible (true);
    editor.updateDialog.setVisible (true);
    editor.updateDialog.toFront (false); // as an update offer does

    const auto longMessage = juce::String ("There was problem downloading some content: ") + juce::String::repeatedString ("Control Room, ", 12);
    dialog.ShowMessage ("Problem with content download", longMessage);
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 1), &dialog) << "the topmost of the window's children";
    editor.setVisible (true); // hit-testing looks at visible components only; the editor is on no desktop
    auto* hit = editor.getComponentAt (548, 323);
    ASSERT_NE (hit, nullptr);
    EXPECT_TRUE (hit == &dialog || dialog.isParentOf (hit)) << "a click in the middle reaches the dialog";
    EXPECT_EQ (dialog.titleLabel.getText(), "Problem with content download");
    EXPECT_EQ (dialog.messageLabel.getText(), longMessage);
    EXPECT_EQ (dialog.messageLabel.getMinimumHorizontalScale(), 1.0f);

    // Only OK, at the right end of the buttons' area.
    EXPECT_TRUE (dialog.okButton.isVisible());
    EXPECT_EQ (dialog.okButton.getRight(), dialog.buttonArea.getRight());
    EXPECT_EQ (dialog.okButton.getY(), dialog.buttonArea.getY());
    fixture.snapshot ("error");

    int actions = 0;
    dialog.okAction = [&] { ++actions; };
    dialog.okButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (actions, 1);

    // Without an action OK only hides; a second message replaces the texts.
    dialog.okAction = nullptr;
    dialog.ShowMessage ("One", "first");
    dialog.ShowMessage ("Two", "second");
    EXPECT_EQ (dialog.titleLabel.getText(), "Two");
    dialog.okButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
}

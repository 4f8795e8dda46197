/*
 * Drives the editor's update, maintenance and error dialogs with clicks and delivered messages,
 * then checks that their texts, and those of the account panel and the privacy popup, are drawn
 * whole. An update offer comes either from the stored settings, written before the editor opens,
 * or from an answer given to the processor, delivered through the message queue and shown at the
 * editor's tick. The text checks are driven by a table: a row's function puts its dialog up in a
 * newly opened editor and returns the component, whose glyph outlines, layout and rendered pixels
 * are then measured.
 */
#include "BinaryData.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;

namespace
{
// The default text is the one line the change log assertions expect back, so changing it here
// breaks the comparison with "Fixes.\n" in the parameterised test.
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
    // The order is needed: the callback hands the result to the processor, the queued messages are
    // then delivered, and the tick lets the editor show it. An assertion made before the tick
    // would see the dialog in its former state.
    f.processor().softwareUpdateCallback (update);
    f.deliverMessages();
    f.tick();
}

// One scenario for the update dialog: what the settings hold before the editor opens, what arrives
// afterwards, and the dialog state expected at the end.
struct UpdateCase
{
    // Serves as the test's name suffix and as the snapshot's name, so it has to be unique and made
    // of characters GoogleTest accepts in a test name.
    const char* name;
    const char* stored;
    bool storedSkipped;
    bool manualCheck;
    const char* answered; // nullptr: no answer arrives
    // Whether the dialog itself is up. The fields below describe its contents, which are checked
    // even when it stays hidden.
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

// Runs once for each row of the table above, with the settings file of one case kept from
// influencing the next by the base fixture.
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
    // The offer has to be in the settings before the editor is created, because opening the editor
    // is what makes the dialog take it up.
    storeUpdateOffer (c.stored, "https://example.org/download", c.storedSkipped);
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& dialog = editor.updateDialog;

    if (c.manualCheck)
    {
        // As the settings' "Check updates" does, without starting the check.
        dialog.manualCheck = true;
        // A manual check withdraws an earlier skip. Without this, the row that skips 2.1.0 and
        // then gets 2.1.0 as its answer would not match what the settings panel leads to.
        fixture.processor().settings.update ([] (PersistanceSettingsHandler& s) { s.skipThisNewUpdate = false; });
    }
    if (c.answered != nullptr)
        updateCheckAnswers (fixture, answer (c.answered));

    // Compares the dialog's own visibility flag. In the SkippedStored row it is false although the
    // title already announces the new version, so the contents are prepared independently of being
    // shown.
    EXPECT_EQ (dialog.isVisible(), c.shown);
    EXPECT_EQ (dialog.title.getText(), c.title);
    EXPECT_EQ (dialog.newVersionValue.getText(), c.newVersion);
    EXPECT_EQ (dialog.currentVersionValue.getText(), "2.0.3");
    // A stored offer carries no change log, so the text is empty until an answer brings one.
    EXPECT_EQ (dialog.changeLog.getText(), c.answered != nullptr ? "Fixes.\n" : "") << "a line feed gives the last line room";
    // A component's visibility flag does not depend on its parent's, which is why these can be
    // expected to be true inside a hidden dialog.
    for (auto* control : std::initializer_list<juce::Component*> { &dialog.downloadButton, &dialog.skipButton, &dialog.newVersionCaption,
                                                                   &dialog.newVersionValue, &dialog.changeLog })
        EXPECT_EQ (control->isVisible(), c.offerControls) << control->getName();
    EXPECT_TRUE (dialog.closeButton.isVisible());
    EXPECT_TRUE (dialog.currentVersionCaption.isVisible());
    // In the rows that set the flag an answer follows, and handling that answer has to clear it.
    // Otherwise a later automatic check would open the dialog even for the current version.
    EXPECT_FALSE (dialog.manualCheck) << "a manual check counts once";
    if (c.shown)
        fixture.snapshot (c.name);
}

// Names the instances after their rows instead of by index, so a failure can be found in the table
// directly.
INSTANTIATE_TEST_SUITE_P (Versions, UpdateOffers, ::testing::ValuesIn (updateCases), [] (const auto& info) { return std::string (info.param.name); });

TEST_F (UpdateDialogButtons, DownloadCloseAndSkipForGood)
{
    storeUpdateOffer ("2.1.0", "https://example.org/download");
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& dialog = editor.updateDialog;
    // The clicks below mean nothing on a hidden dialog, so the test stops here if the stored offer
    // did not open it.
    ASSERT_TRUE (dialog.isVisible());

    {
        // The opener lives only in this block, so it covers the Download clicks and is gone before
        // Close and Skip are tried.
        RecordingOpener opener;
        dialog.downloadButton.triggerClick();
        // triggerClick posts a message instead of calling the handler at once. The queue has to be
        // run before the effect of the click can be checked.
        UiTest::dispatchPending();
        EXPECT_EQ (opener.takeOpened(), "https://example.org/download");
        EXPECT_TRUE (dialog.isVisible()) << "Download leaves the dialog up";

        // An empty link, or one the launcher refuses, opens nothing.
        for (const auto* link : { "", "http://example.org/plain", "file:///etc/passwd" })
        {
            // Changing the link in the dialog's own copy of the offer avoids a new update check
            // for each link; the button reads it when clicked.
            dialog.offeredUpdate.link = link;
            dialog.downloadButton.triggerClick();
            UiTest::dispatchPending();
            EXPECT_TRUE (opener.nothingOpened()) << link;
        }
    }

    dialog.closeButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
    // Separates Close from Skip: both hide the dialog, but Close must leave the flag alone so that
    // the same version can be offered again, which the next answer of 2.1.0 proves.
    EXPECT_FALSE (fixture.processor().settings.skipThisNewUpdate.load()) << "Close skips nothing";

    updateCheckAnswers (fixture, answer ("2.1.0"));
    ASSERT_TRUE (dialog.isVisible());
    dialog.skipButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());

    // "Skip this version" is stored: a new editor on a fresh read of the file keeps it hidden.
    PersistanceSettingsHandler stored (PersistanceSettingsHandler::defaultFile());
    // This second handler shares no memory with the processor's settings, so the flag can be true
    // here only if Skip wrote it to the file.
    stored.load();
    EXPECT_TRUE (stored.skipThisNewUpdate.load());
    // The first editor has to go before another is opened. The new one builds its own dialog, so a
    // dialog hidden merely by its old visibility flag would show up again here.
    fixture.closeEditor();
    EXPECT_FALSE (fixture.openEditor().updateDialog.isVisible());
}

TEST (UpdateDialogWithoutSettings, NothingCountsAsSkippedAndSkipOnlyHides)
{
    // The dialog is built here without a processor or an editor, so the test supplies the image
    // container itself, and declares it first so that it outlives the dialog that refers to it.
    MRImagesContainer images { BinaryData::namedResourceList, BinaryData::namedResourceListSize };
    // With null settings there is no stored offer to read and nowhere to keep a skip. The calls
    // below have to cope with both.
    UpdateDialog dialog (images, nullptr);
    // The same size as the editor's window, whose middle the later tests take as (548, 323).
    // Bounds are given before layOut so that there is an area to lay out in.
    dialog.setBounds (0, 0, 1096, 646);
    dialog.layOut();
    dialog.takeStoredOffer();
    // Without settings, taking the stored offer leaves nothing newer than the running version.
    // After the offer of 3.0.0 the same call has to return true.
    EXPECT_FALSE (dialog.checkHasNewerVersionAndUpdate());
    dialog.offerUpdate (answer ("3.0.0"));
    EXPECT_TRUE (dialog.checkHasNewerVersionAndUpdate());
    dialog.setVisible (true);
    // Skip has no settings to write to here, so hiding the dialog is its one visible effect.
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
        // The second row casts 7, which matches no mode, to show that such a value is accepted
        // without touching the texts.
        SmallDialog::eDialogType type;
        const char* title;
        const char* message;
    } modes[] = {
        { SmallDialog::backendMaintenance, "Backend maintenance", "The MORVEK server is undergoing maintenance. Please try to sync later." },
        { (SmallDialog::eDialogType) 7, "Backend maintenance", "The MORVEK server is undergoing maintenance. Please try to sync later." },
    };
    for (const auto& mode : modes)
    {
        // Leftover text makes the check meaningful: in the first row setType must replace it, or
        // the comparison fails.
        dialog.message.setText ("left over", false);
        // For the value without a mode the maintenance texts are put in first. setType (7) then
        // has to leave them standing, so both rows expect the same title and message.
        if (mode.type != SmallDialog::backendMaintenance)
            dialog.setType (SmallDialog::backendMaintenance);
        dialog.setType (mode.type);
        // The type is recorded even when it selects no text.
        EXPECT_EQ (dialog.type, mode.type);
        EXPECT_EQ (dialog.title.getText(), mode.title);
        EXPECT_EQ (dialog.message.getText(), juce::String (mode.message) + "\n") << "a line feed gives the last line room";
    }

    // The loop ends with type 7 set, so the real mode is restored before the dialog is shown.
    dialog.setType (SmallDialog::backendMaintenance);
    dialog.setVisible (true);
    const auto card = boundsInWindow (dialog.content, editor);
    // The card sits in the middle of a window of 1096 by 646: 1096 / 2 = 548 and 646 / 2 = 323.
    EXPECT_EQ (card.getCentre(), juce::Point<int> (548, 323));
    EXPECT_EQ (boundsInWindow (dialog.message, editor).getX(), card.getX() + 20);
    EXPECT_TRUE (dialog.closeButton.isVisible());
    // Counts hidden children too, so a leftover button would be noticed even if it were invisible.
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
    // The dialog must start hidden, or its appearance after ShowMessage would prove nothing.
    ASSERT_FALSE (dialog.isVisible());

    // Everything else that can cover the window is open too.
    editor.accountLoginPanel.showSmallErrorSplash ("Underneath");
    editor.settingsPanel.setVisible (true);
    editor.updateDialog.setVisible (true);
    // Bringing the update dialog to the front makes it the strongest rival: the error dialog has
    // to raise itself above it when shown, not rely on the order in which the children were added.
    // The false leaves the keyboard focus alone.
    editor.updateDialog.toFront (false); // as an update offer does

    // About 210 characters, long enough to need several lines. The label must hold it unshortened
    // and, as checked below, without squeezing it sideways.
    const auto longMessage = juce::String ("There was problem downloading some content: ") + juce::String::repeatedString ("Control Room, ", 12);
    dialog.ShowMessage ("Problem with content download", longMessage);
    ASSERT_TRUE (dialog.isVisible());
    // JUCE paints children from first to last, so the last child is the one on top.
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 1), &dialog) << "the topmost of the window's children";
    editor.setVisible (true); // hit-testing looks at visible components only; the editor is on no desktop
    // Hit-testing returns the deepest component at the point, which may be a label or another
    // child of the dialog; both answers show that the dialog covers the middle.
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
    // The callback refers to the local counter and counts how often OK runs it: exactly once for a
    // single click.
    dialog.okAction = [&] { ++actions; };
    dialog.okButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (actions, 1);

    // Without an action OK only hides; a second message replaces the texts.
    dialog.okAction = nullptr;
    // The second call arrives while the first message is still up. There is no queue of messages,
    // so one OK is enough to hide the dialog.
    dialog.ShowMessage ("One", "first");
    dialog.ShowMessage ("Two", "second");
    EXPECT_EQ (dialog.titleLabel.getText(), "Two");
    dialog.okButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (dialog.isVisible());
}

//==============================================================================
namespace
{
/** One text of a dialog: what puts it on screen as the program does, giving
    the label or text editor that shows it. */
struct DialogText
{
    // Used for the test's name and for the snapshots, with "-x1" or "-x2" appended to the latter.
    const char* name;
    // Works on the editor it is given and returns a part of it, so the reference is valid only as
    // long as that editor is open.
    std::function<juce::Component&(RoomcraftAudioProcessorEditor&)> show;
};

// GoogleTest finds this overload by argument type. Without it a failing row would be printed as
// the raw bytes of the struct, which holds a function object.
void PrintTo (const DialogText& row, std::ostream* os)
{
    *os << row.name;
}

// The splash text is one component shared by all messages, so each splash row sets its own message
// and gets the same component back.
juce::Component& splash (RoomcraftAudioProcessorEditor& e, const char* message)
{
    e.accountLoginPanel.showSmallErrorSplash (message);
    return e.accountLoginPanel.splashText;
}

// The part is picked by a plain function pointer, so the lambdas in the table must not capture
// anything.
juce::Component& update (RoomcraftAudioProcessorEditor& e, const char* offered, juce::Component& (*part) (UpdateDialog&) )
{
    e.updateDialog.offerUpdate (answer (offered, "https://example.org/download",
                                        "Quicker synchronisation; the Control Room's playback systems keep their gain; typography fixes."));
    // Set before the check that follows, because a manual check is what lets the dialog open for a
    // version that is not newer. The row offering 2.0.3 needs it to get "You have the latest
    // version." on screen.
    e.updateDialog.manualCheck = true;
    e.updateDialog.setVisible (e.updateDialog.checkHasNewerVersionAndUpdate());
    return part (e.updateDialog);
}

juce::Component& error (RoomcraftAudioProcessorEditor& e, const char* title, const char* message, bool wantTitle)
{
    e.errorDialog.ShowMessage (title, message);
    // Casting one arm to the base class makes the conditional give a reference to the chosen label
    // as a component.
    return wantTitle ? static_cast<juce::Component&> (e.errorDialog.titleLabel) : e.errorDialog.messageLabel;
}

// View 3 is the account view and counts as logged in; the table's other value, 4, shows the login
// parts. The user name and login state are set before the view is switched.
juce::Component& account (RoomcraftAudioProcessorEditor& e, juce::Label& (*part) (AccountLoginPanel&), int view)
{
    e.accountLoginPanel.userName = "hedy.lamarr@example.org";
    e.accountLoginPanel.loggedIn = view == 3;
    if (view == 3)
        e.accountLoginPanel.showAccountView();
    else
        e.accountLoginPanel.switchToView (view);
    return part (e.accountLoginPanel);
}

juce::Component& privacy (RoomcraftAudioProcessorEditor& e, juce::Label& (*part) (PrivacyPopupComponent&) )
{
    e.privacyPopup.setVisible (true);
    return part (e.privacyPopup);
}

// Each row runs in its own test with its own editor, so a row may leave its dialog open and need
// not undo what it sets.
const DialogText dialogTexts[] = {
    { "MaintenanceTitle",
      [] (auto& e) -> juce::Component& {
          e.smallDialog.setType (SmallDialog::backendMaintenance);
          e.smallDialog.setVisible (true);
          return e.smallDialog.title;
      } },
    { "MaintenanceMessage",
      [] (auto& e) -> juce::Component& {
          e.smallDialog.setType (SmallDialog::backendMaintenance);
          e.smallDialog.setVisible (true);
          return e.smallDialog.message;
      } },
    { "UpdateTitle",
      [] (auto& e) -> juce::Component& { return update (e, "2.1.0", [] (UpdateDialog& d) -> juce::Component& { return d.title; }); } },
    { "LatestVersionTitle",
      [] (auto& e) -> juce::Component& { return update (e, "2.0.3", [] (UpdateDialog& d) -> juce::Component& { return d.title; }); } },
    { "CurrentVersionCaption",
      [] (auto& e) -> juce::Component& {
          return update (e, "2.1.0", [] (UpdateDialog& d) -> juce::Component& { return d.currentVersionCaption; });
      } },
    { "NewVersionCaption",
      [] (auto& e) -> juce::Component& {
          return update (e, "2.1.0", [] (UpdateDialog& d) -> juce::Component& { return d.newVersionCaption; });
      } },
    { "NewVersionValue",
      [] (auto& e) -> juce::Component& {
          return update (e, "2.1.0", [] (UpdateDialog& d) -> juce::Component& { return d.newVersionValue; });
      } },
    { "ChangeLog",
      [] (auto& e) -> juce::Component& { return update (e, "2.1.0", [] (UpdateDialog& d) -> juce::Component& { return d.changeLog; }); } },
    { "LoggedOutSplash", [] (auto& e) -> juce::Component& { return splash (e, "You have been successfully logged out."); } },
    { "LoginMissingSplash", [] (auto& e) -> juce::Component& { return splash (e, "Username or password not set."); } },
    { "LoginFailedSplash", [] (auto& e) -> juce::Component& { return splash (e, "Log in process failed!"); } },
    { "LoggedInSplash", [] (auto& e) -> juce::Component& { return splash (e, "Successfully logged in."); } },
    { "LoginPrompt",
      [] (auto& e) -> juce::Component& {
          return account (
              e, [] (AccountLoginPanel& p) -> juce::Label& { return p.loginPrompt; }, 4);
      } },
    { "UserNameCaption",
      [] (auto& e) -> juce::Component& {
          return account (
              e, [] (AccountLoginPanel& p) -> juce::Label& { return p.userNameLabel; }, 4);
      } },
    { "PasswordCaption",
      [] (auto& e) -> juce::Component& {
          return account (
              e, [] (AccountLoginPanel& p) -> juce::Label& { return p.passwordLabel; }, 4);
      } },
    { "LoginHeading",
      [] (auto& e) -> juce::Component& {
          return account (
              e, [] (AccountLoginPanel& p) -> juce::Label& { return p.loginHeading; }, 4);
      } },
    { "AccountHeading",
      [] (auto& e) -> juce::Component& {
          return account (
              e, [] (AccountLoginPanel& p) -> juce::Label& { return p.accountHeading; }, 3);
      } },
    { "AccountLine",
      [] (auto& e) -> juce::Component& {
          return account (
              e, [] (AccountLoginPanel& p) -> juce::Label& { return p.accountLine; }, 3);
      } },
    { "DownloadErrorTitle",
      [] (auto& e) -> juce::Component& { return error (e, "Could not download the content", "Not enough space on the disk.", true); } },
    { "DownloadErrorMessage",
      [] (auto& e) -> juce::Component& { return error (e, "Could not download the content", "Not enough space on the disk.", false); } },
    { "FailedDownloadsMessage",
      [] (auto& e) -> juce::Component& {
          // The line feed makes this a message of at least two lines. The outline check turns it
          // into a space, and the layout check ignores white space, so it upsets neither.
          return error (e, "Problem with content download", "There was problem downloading some content: \nControl Room, Living Room.",
                        false);
      } },
    { "PrivacyHeadline",
      [] (auto& e) -> juce::Component& { return privacy (e, [] (PrivacyPopupComponent& p) -> juce::Label& { return p.headlineLabel; }); } },
    { "PrivacyInvitation",
      [] (auto& e) -> juce::Component& {
          return privacy (e, [] (PrivacyPopupComponent& p) -> juce::Label& { return p.invitationLabel; });
      } },
    { "PrivacyTrackedItem",
      [] (auto& e) -> juce::Component& {
          return privacy (e, [] (PrivacyPopupComponent& p) -> juce::Label& { return p.trackedItemLabel; });
      } },
    { "PrivacyNotTrackedItem",
      [] (auto& e) -> juce::Component& {
          return privacy (e, [] (PrivacyPopupComponent& p) -> juce::Label& { return p.notTrackedItemLabel; });
      } },
    { "PrivacyFooter",
      [] (auto& e) -> juce::Component& { return privacy (e, [] (PrivacyPopupComponent& p) -> juce::Label& { return p.footerLabel; }); } },
};

/** The font a label or text editor draws its text with. */
juce::Font fontOf (juce::Component& component)
{
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        return editor->getFont();
    // Anything that is neither a text editor nor a label makes this reference cast throw, so a
    // wrong row in the table fails its test instead of being measured wrongly.
    auto& label = dynamic_cast<juce::Label&> (component);
    // The look-and-feel has the last word on a label's font when it draws, so asking the label
    // alone could give a different one.
    return label.getLookAndFeel().getLabelFont (label);
}

juce::String textOf (juce::Component& component)
{
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        return editor->getText();
    return dynamic_cast<juce::Label&> (component).getText();
}

/** The area the component lets its text draw into: a label its bounds; a
    text editor the holder of its lines, as tall as the lines and clipping
    what goes below them. */
juce::Rectangle<float> roomOf (juce::Component& component)
{
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
    {
        // Starts from the area inside the border and then lowers the height to that of the text.
        // With 100 pixels inside and 40 pixels of lines the room is 40 high, so a descender
        // crossing the last line's bottom is caught although the box has space left.
        auto room = editor->getBorder().subtractedFrom (editor->getLocalBounds()).toFloat();
        return room.withHeight (juce::jmin (room.getHeight(), (float) editor->getTextHeight()));
    }
    return component.getLocalBounds().toFloat();
}

/** True when every character of the text is laid out in the component's room:
    nothing is cut with an ellipsis or left below the box. */
bool laysOutWhole (juce::Component& component)
{
    const auto text = textOf (component);
    // An editor can hold more text than it shows, so the bounds of the whole text are compared
    // with the area inside the border. The extra pixel on each side absorbs rounding.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        return editor->getBorder()
            .subtractedFrom (editor->getLocalBounds())
            .expanded (1)
            .contains (editor->getTextBounds ({ 0, text.length() }).getBounds());

    // As the look-and-feel draws a label.
    auto& label = dynamic_cast<juce::Label&> (component);
    const auto font = fontOf (label);
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    // The number of lines allowed is the whole number of font heights that fit, but at least one:
    // a height of 50 with a font of 20 gives 2, and a height of 15 still gives 1. Text that does
    // not fit is shortened with an ellipsis.
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), label.getJustificationType(),
                          juce::jmax (1, (int) (area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
    juce::String laidOut;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        laidOut << glyphs.getGlyph (i).getCharacter();
    // Breaking lines may drop or change white space, so only the other characters are compared. An
    // ellipsis replaces characters and makes the strings differ.
    return laidOut.removeCharacters (" \t\r\n") == text.removeCharacters (" \t\r\n");
}

class DialogTexts : public FreshHomeTest,
                    public ::testing::WithParamInterface<DialogText>
{
};
} // namespace

TEST_P (DialogTexts, ShowWholeWithTheirDescendersAtBothScales)
{
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    editor.setVisible (true);
    auto& box = GetParam().show (editor);
    // A text whose dialog is not up would make the later measurements meaningless, so the test
    // stops here.
    ASSERT_TRUE (isShownIn (box, editor)) << "the text's dialog is shown";
    const auto text = textOf (box);
    ASSERT_TRUE (text.trim().isNotEmpty());

    // Lines are stacked and clipped by the room their font gives them (ascent
    // above the baseline, descent below): every glyph's outline must lie in it.
    const auto font = fontOf (box);
    juce::GlyphArrangement glyphs;
    // The baseline is placed at y = 0, so heights above it are negative. With an ascent of 12 and
    // a descent of 4, outlines must stay between -12.25 and 4.25; the quarter pixel allows for
    // rounding. Line breaks become spaces to keep everything on one baseline.
    glyphs.addLineOfText (font, text.replaceCharacters ("\r\n", "  "), 0.0f, 0.0f);
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        juce::Path outline;
        glyphs.getGlyph (i).createPath (outline);
        const auto ink = outline.getBounds();
        EXPECT_GE (ink.getY(), -font.getAscent() - 0.25f)
            << "above its line: " << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        EXPECT_LE (ink.getBottom(), font.getDescent() + 0.25f)
            << "below its line (a descender cut off): " << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    }
    EXPECT_TRUE (laysOutWhole (box)) << "all of the text in its box";

    // On screen at either scale the drawn text stays clear of its room's
    // edges, which would cut it, and inside its card.
    const auto room = roomOf (box);
    for (const float scale : { 1.0f, 2.0f })
    {
        fixture.snapshot (juce::String (GetParam().name) + "-x" + juce::String ((int) scale), scale);
        const auto drawn = UiTest::inkBounds (UiTest::render (box, scale), scale);
        // An empty area would make the edge comparisons say nothing about the text.
        ASSERT_FALSE (drawn.isEmpty()) << "at scale " << scale;
        // Strictly inside: ink that touches the edge may already have been cut there, so equality
        // fails as well.
        EXPECT_GT (drawn.getY(), room.getY()) << "at scale " << scale;
        EXPECT_LT (drawn.getBottom(), room.getBottom()) << "at scale " << scale << ": the text runs into the bottom of " << room.toString();
        // Adding the component's position turns the drawn area into its parent's coordinates
        // before it is compared with the card.
        EXPECT_TRUE (box.getParentComponent()->getLocalBounds().toFloat().contains (drawn + box.getPosition().toFloat()))
            << "at scale " << scale << ": outside its card";
    }
}
INSTANTIATE_TEST_SUITE_P (Dialogs, DialogTexts, ::testing::ValuesIn (dialogTexts), [] (const auto& info) {
    return std::string (info.param.name);
});

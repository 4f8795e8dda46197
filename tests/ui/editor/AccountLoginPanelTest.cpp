#include "BinaryData.h"
#include "backend/BackendTestSupport.h"
#include "content/ContentLicensesStatusHandler.h"
#include "core/RoomcraftConstants.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;

namespace
{
/** What the panel shows: "hidden", or the visible view ("login", "account",
    "none") with " + splash" when the splash lies over it. */
juce::String shown (const AccountLoginPanel& panel)
{
    // isVisible reads a component's own flag and not its parents', so the panel is asked first; a
    // splash left on in a hidden panel is not reported. If both views were visible, the login view
    // would be named.
    if (! panel.isVisible())
        return "hidden";
    juce::String view = panel.loginView.isVisible() ? "login" : panel.accountView.isVisible() ? "account" : "none";
    return panel.messageSplash.isVisible() ? view + " + splash" : view;
}

void click (juce::Button& button)
{
    // triggerClick posts the click as a message, so without the dispatch the caller would check
    // the panel before the handler had run.
    button.triggerClick();
    UiTest::dispatchPending();
}

/** Return in a field, as the framework reports it to the field's listeners. */
void pressReturn (juce::TextEditor& field)
{
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    UiTest::dispatchPending();
}

void type (AccountLoginPanel& panel, const juce::String& name, const juce::String& password)
{
    // Replaces the whole text; false keeps the change from being announced to the field's
    // listeners.
    panel.userNameEditor.setText (name, false);
    panel.passwordEditor.setText (password, false);
}

// Counts by substring, so a longer path that contains this one counts as well: "/user/login" also
// matches "/user/loginstatus", though not "/user/logout".
int requestsTo (const StandInBackend& server, const std::string& path)
{
    int n = 0;
    for (const auto& request : server.requests())
        n += request.target.find (path) != std::string::npos ? 1 : 0;
    return n;
}

// Runs the panel inside a whole editor and processor, with the backend's answers scripted by the
// test.
class LoginPanel : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        backend = std::make_unique<BackendStandIn>();
        fixture = std::make_unique<EditorOnProcessor>();
        backend->trustFrom (fixture->processor());
        editor = &fixture->openEditor();
    }

    void TearDown() override
    {
        if (auto coordinator = fixture->processor().coordinator)
        {
            // A login or the start-up routine may still be talking to the backend when a test
            // ends. Both threads get up to 60000 ms to finish before the things they use are
            // destroyed; for a thread that is not running the wait returns at once.
            coordinator->getLoginThread().waitForThreadToExit (60000);
            coordinator->getStartUpRoutine().waitForThreadToExit (60000);
        }
        // The processor goes before the server, so that it does not outlive the backend it sends
        // requests to.
        fixture.reset();
        backend.reset();
    }

    AccountLoginPanel& panel() { return editor->accountLoginPanel; }
    StandInBackend& server() { return backend->server; }

    /** Opens the login as a logged-out user does: the settings' account button. */
    void openLoginFromSettings()
    {
        editor->settingsPanel.setVisible (true);
        clickIn (editor->settingsPanel, SettingsComponent::logOutButtonId);
    }

    /** Waits for the login thread's answer and lets the editor's timer report it. */
    void awaitLoginResult()
    {
        // The order matters: the thread must have ended for its result to exist, the messages it
        // posted must be delivered, and the tick then lets the editor show the outcome.
        ASSERT_TRUE (fixture->processor().coordinator->getLoginThread().waitForThreadToExit (60000));
        fixture->deliverMessages();
        fixture->tick();
    }

    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<EditorOnProcessor> fixture;
    // Owned by the fixture and valid until TearDown resets it.
    RoomcraftAudioProcessorEditor* editor = nullptr;
};
} // namespace

// One long session in which each stage starts from the state the last one left: empty fields, a
// refused login, a good one, the account view, logging out and the way back to the login. A stage
// cannot be moved or dropped without checking those after it.
TEST_F (LoginPanel, LogsInThroughTheStandInAndOutAgainKeepingNoPassword)
{
    ASSERT_EQ (shown (panel()), "hidden");
    EXPECT_EQ (editor->settingsPanel.content.settingsLogOutButton.getOnText(), "Log in");
    openLoginFromSettings();
    EXPECT_FALSE (editor->settingsPanel.isVisible());
    ASSERT_EQ (shown (panel()), "login");
    EXPECT_EQ (panel().loginHeading.getText(), "Auralith 2 2.0.3");
    fixture->snapshot ("login-view");

    // Empty fields, in either order: nothing is sent.
    for (const auto& [name, password] : { std::pair<const char*, const char*> { "", "" }, { "me", "" }, { "", "secret" } })
    {
        type (panel(), name, password);
        click (panel().submitButton);
        EXPECT_EQ (shown (panel()), "login + splash") << name << "/" << password;
        EXPECT_EQ (panel().splashText.getText(), "Username or password not set.\n");
        click (panel().splashOkButton);
        EXPECT_EQ (shown (panel()), "login");
    }
    EXPECT_EQ (requestsTo (server(), "/user/login"), 0);

    // Return in the user-name field does nothing; in the password field it submits, as typed.
    server().answer ("POST", "/user/login", ScriptedResponse::json (R"({"message": "no"})", 401, "Unauthorized"));
    // The outer spaces show that name and password are sent untrimmed; the request body checked
    // below still has them.
    type (panel(), " me ", "wrong ");
    pressReturn (panel().userNameEditor);
    EXPECT_EQ (requestsTo (server(), "/user/login"), 0);
    EXPECT_EQ (panel().passwordEditor.getText(), "wrong ");
    pressReturn (panel().passwordEditor);
    EXPECT_TRUE (panel().passwordEditor.isEmpty()) << "handed to the login: the field is cleared at once";
    EXPECT_EQ (panel().userNameEditor.getText(), " me ");

    // A refused login: the failure over the login view, the user name kept.
    awaitLoginResult();
    // Fatal, because back() below needs at least one request. The count of 1 also shows that
    // Return submitted the login once.
    ASSERT_EQ (requestsTo (server(), "/user/login"), 1);
    // Parsing the body and writing it on one line evens out its spacing. The order of the
    // properties is kept, so the password has to come before the user name in the request.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (server().requests().back().body), true),
               R"({"password": "wrong ", "username": " me "})");
    EXPECT_EQ (shown (panel()), "login + splash");
    EXPECT_EQ (panel().splashText.getText(), "Log in process failed!\n");
    fixture->snapshot ("login-refused");
    click (panel().splashOkButton);
    EXPECT_EQ (shown (panel()), "login");
    EXPECT_TRUE (panel().submitButton.isVisible());

    // A login that succeeds: OK closes the panel; the account can be seen again.
    server().answer ("POST", "/user/login", ScriptedResponse::json (R"({"token": "t", "current_user": {"uid": 3}})"));
    type (panel(), "me", "right");
    click (panel().submitButton);
    EXPECT_TRUE (panel().passwordEditor.isEmpty());
    awaitLoginResult();
    EXPECT_EQ (shown (panel()), "login + splash");
    EXPECT_EQ (panel().splashText.getText(), "Successfully logged in.\n");
    EXPECT_TRUE (panel().loggedIn);
    // The login controls are gone as soon as the success message shows, before OK is clicked.
    for (auto* control : panel().loginControls())
        EXPECT_FALSE (control->isVisible());
    click (panel().splashOkButton);
    EXPECT_EQ (shown (panel()), "hidden");
    EXPECT_EQ (editor->settingsPanel.content.settingsLogOutButton.getOnText(), "Log out");
    EXPECT_EQ (editor->settingsPanel.content.accountNameLabel.getText(), "me");

    // With loggedIn set, this leads to the account view and not to the login fields.
    panel().openForLogin();
    ASSERT_EQ (shown (panel()), "account");
    EXPECT_EQ (panel().accountLine.getText(), "myMORVEK account: me");
    EXPECT_TRUE (panel().logOutButton.isVisible());
    fixture->snapshot ("account-view");

    // Logging out: the backend is told, the tokens go, the login controls come back.
    server().answer ("POST", "/user/logout", ScriptedResponse::json ("{}"));
    // The test writes a tokens file of its own, so that its absence after the click proves a
    // deletion.
    const auto tokensFile = ContentLicensesStatusHandler::getTokensFile();
    tokensFile.getParentDirectory().createDirectory();
    tokensFile.replaceWithText ("{}");
    click (panel().logOutButton);
    EXPECT_FALSE (tokensFile.exists());
    // The views follow at once; the backend is told off the message thread.
    EXPECT_FALSE (panel().loggedIn);
    // The request leaves from another thread and may come after the click has been handled, so it
    // is waited for, while the flag above is checked without waiting.
    ASSERT_TRUE (UiTest::pumpUntil ([this] { return requestsTo (server(), "/user/logout") == 1; }));
    EXPECT_EQ (shown (panel()), "account + splash");
    EXPECT_EQ (panel().splashText.getText(), "You have been successfully logged out.\n");
    // These are the controls' own flags: they are on again although the account view is still the
    // one showing.
    for (auto* control : panel().loginControls())
        EXPECT_TRUE (control->isVisible());
    fixture->snapshot ("logged-out");

    // After OK the account view stays, showing the user logged out, until Close;
    // then the login view is reachable again.
    click (panel().splashOkButton);
    EXPECT_EQ (shown (panel()), "account");
    EXPECT_FALSE (panel().logOutButton.isVisible());
    EXPECT_FALSE (panel().accountLine.isVisible());
    // The request is dropped, not kept for later: after Close the panel is hidden, and the login
    // view appears when it is asked for anew.
    panel().switchToView (AccountLoginPanel::loginViewNumber);
    EXPECT_EQ (shown (panel()), "account") << "the account view holds until closed";
    click (panel().closePanelButton);
    EXPECT_EQ (shown (panel()), "hidden");
    EXPECT_EQ (editor->settingsPanel.content.settingsLogOutButton.getOnText(), "Log in");
    openLoginFromSettings();
    EXPECT_EQ (shown (panel()), "login");
    EXPECT_TRUE (panel().passwordEditor.isEmpty());
}

TEST_F (LoginPanel, AFailureWhileHiddenLeavesTheLoginViewUnderTheMessage)
{
    server().answer ("POST", "/user/login", ScriptedResponse::json (R"({"message": "no"})", 401, "Unauthorized"));
    openLoginFromSettings();
    type (panel(), "me", "wrong");
    click (panel().submitButton);
    // The panel is hidden after the login has been handed over, so the answer arrives with no view
    // on screen and the failure has to bring the panel back itself.
    panel().setVisible (false);
    EXPECT_TRUE (panel().passwordEditor.isEmpty());

    awaitLoginResult();
    ASSERT_EQ (shown (panel()), "login + splash");
    click (panel().splashOkButton);
    EXPECT_EQ (shown (panel()), "login");
    EXPECT_TRUE (panel().submitButton.isVisible());

    // The login view has its own way out, and is reachable again afterwards.
    ASSERT_TRUE (panel().loginCloseButton.isVisible());
    click (panel().loginCloseButton);
    EXPECT_EQ (shown (panel()), "hidden");
    openLoginFromSettings();
    EXPECT_EQ (shown (panel()), "login");
}

//==============================================================================
namespace
{
// Holds a bare panel, with no editor, processor or backend made for it, so the rules for switching
// views can be stepped through without waiting for a login.
class LoginPanelViews : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        panel.setBounds (0, 0, 1096, 646);
        panel.productName = "Auralith 2";
        panel.productVersion = "2.0.3";
        panel.initViews();
        // Takes the place of the real logout and counts its calls.
        panel.logoutCallback = [this] {
            ++logouts;
            return true;
        };
    }

    // Declared before the panel, which is given its address, and so destroyed after it.
    MRImagesContainer images { BinaryData::namedResourceList, BinaryData::namedResourceListSize };
    AccountLoginPanel panel { nullptr, &images };
    int logouts = 0;
};
} // namespace

// The steps run on one panel and build on each other, so their order is part of the test. Two
// things hold the view: a visible splash, and an account view that has not been closed. A switch
// asked for meanwhile is ignored.
TEST_F (LoginPanelViews, SwitchesOnlyWhenNothingHoldsTheView)
{
    using V = AccountLoginPanel::View;
    // Each step: what is asked, and what the panel shows afterwards.
    const struct
    {
        const char* step;
        std::function<void (AccountLoginPanel&)> act;
        const char* shows;
        // The view the panel remembers, which can differ from what it shows. Close hides the panel
        // but leaves 3 here, so asking for the account view, also 3, changes nothing and the panel
        // stays hidden, while the login view, 4, differs and appears. Hiding through noView sets
        // -1 instead.
        int currentView;
    } steps[] = {
        { "login view", [] (auto& p) { p.switchToView (V::loginViewNumber); }, "login", 4 },
        { "same view again", [] (auto& p) { p.switchToView (V::loginViewNumber); }, "login", 4 },
        { "splash", [] (auto& p) { p.showSmallErrorSplash ("Hello"); }, "login + splash", 4 },
        { "hide under splash", [] (auto& p) { p.switchToView (V::noView); }, "login + splash", 4 },
        { "OK", [] (auto& p) { p.splashOkButton.triggerClick(); }, "login", 4 },
        { "hide", [] (auto& p) { p.switchToView (V::noView); }, "hidden", -1 },
        { "account view, logged out", [] (auto& p) { p.showAccountView(); }, "account", 3 },
        { "login while the account view shows", [] (auto& p) { p.switchToView (V::loginViewNumber); }, "account", 3 },
        { "Close", [] (auto& p) { p.closePanelButton.triggerClick(); }, "hidden", 3 },
        { "the closed view again", [] (auto& p) { p.switchToView (V::accountViewNumber); }, "hidden", 3 },
        { "the other view", [] (auto& p) { p.switchToView (V::loginViewNumber); }, "login", 4 },
    };
    for (const auto& s : steps)
    {
        // Some steps click a button, which acts when messages are dispatched, so the state is read
        // after that.
        s.act (panel);
        UiTest::dispatchPending();
        EXPECT_EQ (shown (panel), s.shows) << s.step;
        EXPECT_EQ (panel.currentView, s.currentView) << s.step;
    }

    // Logged out the account view has only its heading and Close.
    EXPECT_FALSE (panel.accountLine.isVisible());
    EXPECT_FALSE (panel.logOutButton.isVisible());
    EXPECT_TRUE (panel.closePanelButton.isVisible());
}

TEST_F (LoginPanelViews, TheSplashTextEndsWithALineFeedAndOkAfterSuccessCloses)
{
    panel.switchToView (AccountLoginPanel::loginViewNumber);
    // For a panel of 1096 by 646 this is the point (548, 323).
    const auto centre = panel.getLocalBounds().getCentre();
    EXPECT_EQ (panel.messageSplash.getBounds().getCentre(), centre);
    EXPECT_EQ (panel.splashText.getBounds(), juce::Rectangle<int> (20, 50, 280, 233));

    // Set by hand, as no login runs here. One OK uses the flag up: the panel closes and the flag
    // is false again, so it does not carry over to the next message.
    panel.closeAfterSplash = true;
    panel.showSmallErrorSplash ("Successfully logged in.");
    EXPECT_EQ (panel.splashText.getText(), "Successfully logged in.\n");
    EXPECT_TRUE (panel.messageSplash.isAlwaysOnTop());
    panel.splashOkButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (shown (panel), "hidden");
    EXPECT_FALSE (panel.closeAfterSplash);

    // The log-out button always ends with its message, whatever the callback answers.
    panel.loggedIn = true;
    panel.userName = "me";
    panel.openForLogin();
    ASSERT_EQ (shown (panel), "account");
    panel.logOutButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (logouts, 1);
    EXPECT_EQ (panel.splashText.getText(), "You have been successfully logged out.\n");
}

TEST_F (LoginPanelViews, TheLinksOpenTheAccountServicesPagesOverHttps)
{
    RecordingOpener opener;
    panel.switchToView (AccountLoginPanel::loginViewNumber);
    for (auto* link : { &panel.createAccountLink, &panel.forgotPasswordLink })
    {
        link->triggerClick();
        UiTest::dispatchPending();
        // Taken inside the loop, so that the address belongs to the link just clicked.
        const auto opened = opener.takeOpened();
        EXPECT_TRUE (opened.startsWith ("https://")) << opened;
        EXPECT_TRUE (link->getTooltip().isEmpty());
        EXPECT_EQ (shown (panel), "login");
    }
}

//==============================================================================
namespace
{
class OfflineLogout : public FreshHomeTest
{
};
} // namespace

TEST_F (OfflineLogout, DeletesTheTokensFileAndReportsSuccess)
{
    // No stand-in: the backend's address is a closed port on 127.0.0.1.
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    const auto tokensFile = ContentLicensesStatusHandler::getTokensFile();
    tokensFile.getParentDirectory().createDirectory();
    tokensFile.replaceWithText (R"({"token": "stored"})");
    auto& panel = editor.accountLoginPanel;
    // There is no backend to log in to, so the flag is set by hand.
    panel.loggedIn = true;
    panel.openForLogin();
    ASSERT_EQ (shown (panel), "account");

    click (panel.logOutButton);
    // Checked right after the click: the deletion does not depend on an answer from the backend,
    // which cannot be reached here.
    EXPECT_FALSE (tokensFile.exists());
    EXPECT_EQ (panel.splashText.getText(), "You have been successfully logged out.\n");
    EXPECT_TRUE (UiTest::pumpUntil ([&] { return ! panel.loggedIn; }));
}

//==============================================================================
namespace
{
class RefusedStoredLoginOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        // Clears the home before the test writes its stored login, so that nothing from an earlier
        // test is found beside it.
        TestHome::clear();
    }
};

/** A click of the real mouse in the middle of a component. */
bool clickWithMouse (juce::Component& target, const std::function<bool()>& until)
{
    // The chain stops at the first step that fails, so nothing is pressed if the pointer did not
    // arrive. The press is given a condition that already holds; the release gets the caller's,
    // which describes the effect the click must have.
    return UserMouse::moveTo (target, target.getLocalBounds().getCentre()) && UserMouse::press ([] { return true; })
           && UserMouse::release (until);
}
} // namespace

TEST_F (RefusedStoredLoginOnScreen, AfterTheMessageTheLoginFieldsShow)
{
    // A login kept from an earlier run, which the backend no longer knows.
    ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin()).wasOk());
    ScopedBuildSettings settings;
    BackendStandIn backend;
    backend.server.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
    // Neither answer is given an error code, so the refusal comes from the status 0 in this body.
    backend.server.answer ("GET", "/user/loginstatus", ScriptedResponse::json (R"({"status": 0})"));

    EditorOnProcessor fixture;
    backend.trustFrom (fixture.processor());
    auto& editor = fixture.openEditor();
    auto& panel = editor.accountLoginPanel;
    ASSERT_TRUE (panel.loggedIn) << "the stored login is taken at first";
    ASSERT_TRUE (UserMouse::moveAway());
    // Declared after the fixture, so the window is gone before the editor it shows.
    const OnScreenWindow window (editor);
    ASSERT_TRUE (window.isReady());

    // The stored login is checked on the start-up routine's own thread, so its end, the messages
    // and the tick are needed in the same order as in awaitLoginResult.
    fixture.processor().startStartUpRoutine();
    ASSERT_TRUE (fixture.processor().coordinator->getStartUpRoutine().waitForThreadToExit (60000));
    fixture.deliverMessages();
    fixture.tick();

    // The test has not opened the panel; the refusal brings it up with the login view under the
    // message.
    ASSERT_EQ (shown (panel), "login + splash");
    EXPECT_EQ (panel.splashText.getText(), "Log in process failed!\n");
    EXPECT_FALSE (panel.loggedIn);
    fixture.snapshot ("refused-message");

    ASSERT_TRUE (clickWithMouse (panel.splashOkButton, [&] { return ! panel.messageSplash.isVisible(); }));
    ASSERT_EQ (shown (panel), "login");
    // A login that is accepted hides these controls, as the first test checks, so the refusal has
    // to leave them showing.
    for (auto* control : panel.loginControls())
        EXPECT_TRUE (isShownIn (*control, editor)) << control->getName();
    EXPECT_TRUE (isShownIn (panel.loginCloseButton, editor));
    // The user-name field is drawn where it lies: its light background, not
    // the backdrop (probed beside the caret, which may sit in the middle).
    const auto fieldBounds = boundsInWindow (panel.userNameEditor, editor);
    // A field 200 wide that starts at x 100 is probed at x 150 and half its height, while a caret
    // in the middle would stand at 200.
    const juce::Point<int> field { fieldBounds.getX() + fieldBounds.getWidth() / 4, fieldBounds.getCentreY() };
    const auto picture = fixture.snapshot ("login-fields");
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (picture, field.x, field.y), juce::Colour (RoomcraftColours::textLightGrey), 8))
        << UiTest::pixelAt (picture, field.x, field.y).toString();

    // The fields take the user's input at once.
    ASSERT_TRUE (clickWithMouse (panel.userNameEditor, [&] { return panel.userNameEditor.hasKeyboardFocus (true); }));

    // Closed, the way back in is the settings' account button, which reads "Log in".
    ASSERT_TRUE (clickWithMouse (panel.loginCloseButton, [&] { return ! panel.isVisible(); }));
    // The control with id 16 in the top bar opens the settings panel, which the wait confirms
    // before the account button is looked up in it.
    ASSERT_TRUE (clickWithMouse (UiTest::control<juce::Component> (*editor.topBar, 16), [&] { return editor.settingsPanel.isVisible(); }));
    auto& accountButton = UiTest::control<MVKickButton> (editor.settingsPanel, SettingsComponent::logOutButtonId);
    EXPECT_EQ (accountButton.getOnText(), "Log in");
    ASSERT_TRUE (clickWithMouse (accountButton, [&] { return panel.isVisible(); }));
    EXPECT_EQ (shown (panel), "login");
}

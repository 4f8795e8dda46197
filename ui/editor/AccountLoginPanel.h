#pragma once

#include "platform/WebLauncher.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"

#include <functional>

class RoomcraftAudioProcessor;

/** The overlay through which the user logs into and out of the myMORVEK
    account: over the whole window, centred, either the login view or the
    account view, and a message splash that may lie over either. The panel
    collects input and shows results; the processor logs in, the editor logs
    out (logoutCallback) and copies the account state in (refreshCallback). */
class AccountLoginPanel : public MVComponentWithBackgroundClr,
                          public juce::Button::Listener,
                          public juce::TextEditor::Listener
{
public:
    enum View : int
    {
        noView = -1,
        accountViewNumber = 3,
        loginViewNumber = 4
    };

    AccountLoginPanel (RoomcraftAudioProcessor* processor, MRImagesContainer* images);
    ~AccountLoginPanel() override;

    /** Lays out and wires the views and the splash for the panel's current size. */
    void initViews();

    /** Selects a view (or -1 to hide the panel); nothing changes while the
        splash or the account view shows, or for the view already selected. */
    void switchToView (int view);

    /** Fills the account view for the login state and selects it. */
    void showAccountView();
    void fillAccountView();

    /** Shows a message over the views and makes the panel visible. With no
        view selected, the one for the login state lies under it, so that
        the user is never left with neither a view nor a way to close. */
    void showSmallErrorSplash (const juce::String& message);

    /** A login that failed, or a stored login the backend no longer takes:
        the message over the login view, whichever view showed before (the
        login it showed is gone), so that dismissing it leaves the login
        fields, the way back in. */
    void showLoginFailure (const juce::String& message);

    /** What the user asks for to log in: the login view while logged out,
        the account view while logged in; also after an earlier "Close". */
    void openForLogin();

    /** The password is kept only while it is typed: hiding the panel drops it. */
    void visibilityChanged() override;

    void buttonClicked (juce::Button* button) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    /** The login view's controls, which show only while logged out. */
    juce::Array<juce::Component*> loginControls();

    std::function<void()> refreshCallback;
    std::function<bool()> logoutCallback;
    /** Opens the panel's web links; the editor reports a link it could not open. */
    std::function<bool (const juce::String&)> openLink { [] (const juce::String& address) { return WebLauncher::open (address); } };
    juce::String productName;
    juce::String productVersion;
    MVComponentWithBackgroundImg accountView;
    MVComponentWithBackgroundImg loginView;
    juce::Label accountHeading, loginPrompt, userNameLabel, passwordLabel, loginHeading;
    juce::TextEditor userNameEditor, passwordEditor;
    juce::HyperlinkButton createAccountLink, forgotPasswordLink;
    MVKickButton closePanelButton, submitButton;
    juce::Label accountLine;
    MVKickButton logOutButton;
    /** Closes the panel from the login view, which otherwise has no way out
        but a login. */
    MVKickButton loginCloseButton;
    int currentView = noView;
    MRImagesContainer* imageStore;
    RoomcraftAudioProcessor* processor;
    MVComponentWithBackgroundImg messageSplash;
    juce::TextEditor splashText;
    MVKickButton splashOkButton;
    bool closeAfterSplash = false;
    /** Set when the panel hands a login over, until its result is reported:
        the result then concerns this user even if the panel was closed. */
    bool loginHandedOver = false;
    bool loggedIn = false;
    juce::String userName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountLoginPanel)
};

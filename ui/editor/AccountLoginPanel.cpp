/*
 * Shows one of two cards, login or account, with a message splash that can lie over either.
 * initViews builds them and must run first. openForLogin chooses the card by loggedIn and
 * switchToView makes the change, unless the splash or the account card is up. Submit hands name
 * and password to the processor, and showLoginFailure puts a message over the login card. Closing
 * hides the cards but keeps currentView, which openForLogin takes into account.
 */
#include "ui/editor/AccountLoginPanel.h"

#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"

namespace
{
// Both pairs leave equal margins on the card: 32 + 256 + 32 and 20 + 280 + 20 make 320. The x of
// 160 used below is the card's middle.
constexpr int cardWidth = 320;
constexpr int labelX = 32, labelWidth = 256;
constexpr int headingX = 20, headingWidth = 280;

// Centring uses the component's current size, so c must be sized before the call. x and y are in
// the parent's coordinates.
void centreIn (juce::Component& c, juce::Component& parent, int x, int y)
{
    c.setCentrePosition (x, y);
    parent.addAndMakeVisible (c);
}
} // namespace

AccountLoginPanel::AccountLoginPanel (RoomcraftAudioProcessor* p, MRImagesContainer* images)
    : closePanelButton (-1, nullptr, 6),
      submitButton (-1, nullptr, 6),
      logOutButton (-1, nullptr, 6),
      loginCloseButton (-1, nullptr, 6),
      imageStore (images),
      processor (p),
      splashOkButton (-1, nullptr, 6)
{
}

AccountLoginPanel::~AccountLoginPanel()
{
    for (juce::Button* b : std::initializer_list<juce::Button*> { &closePanelButton, &submitButton, &logOutButton, &loginCloseButton,
                                                                  &splashOkButton, &createAccountLink, &forgotPasswordLink })
        b->removeListener (this);
    passwordEditor.removeListener (this);
}

void AccountLoginPanel::initViews()
{
    const auto backdrop = imageStore->getMVImageByName ("Frame_5_png");
    const auto buttonPicture = imageStore->getMVImageByName ("button_large_png");
    const auto light = juce::Colour (RoomcraftColours::textLightGrey);
    // Taken from the panel's present bounds, so the panel needs its size before initViews runs.
    const auto centre = getLocalBounds().getCentre();

    const auto kick = [&] (MVKickButton& button, juce::Component& parent, int x, int y, const juce::String& text) {
        button.initWithMVImage ({ 0, 0 }, buttonPicture, 6);
        button.addListener (this);
        button.setTexts (text);
        centreIn (button, parent, x, y);
    };

    messageSplash.setBackgroundImage (backdrop);
    messageSplash.setCentrePosition (centre);
    splashText.setBounds (20, 50, juce::jmax (0, cardWidth - 40), juce::jmax (0, 433 - 200));
    // A read-only editor serves as wrapping text; it lets clicks through, and its clear background
    // shows the splash picture.
    splashText.setInterceptsMouseClicks (false, false);
    splashText.setMultiLine (true, true);
    splashText.setReadOnly (true);
    splashText.setJustification (juce::Justification::centred);
    splashText.setColour (juce::TextEditor::textColourId, light);
    splashText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    splashText.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    messageSplash.addAndMakeVisible (splashText);
    kick (splashOkButton, messageSplash, 160, 340, "OK");
    // The two cards are added after the splash and would otherwise cover it.
    messageSplash.setAlwaysOnTop (true);
    addChildComponent (messageSplash);

    for (auto* view : { &accountView, &loginView })
    {
        view->setBackgroundImage (backdrop);
        view->setCentrePosition (centre);
        addChildComponent (*view);
    }

    const auto heading = productName + " " + productVersion;
    for (auto [label, view] : { std::pair { &accountHeading, &accountView }, std::pair { &loginHeading, &loginView } })
    {
        label->setBounds (headingX, 45, headingWidth, 20);
        label->setText (heading, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, light);
        label->setFont (label->getFont().boldened());
        view->addAndMakeVisible (*label);
    }

    accountLine.setBounds (headingX, 170, headingWidth, 20);
    accountLine.setText ("myMORVEK user name: ", juce::dontSendNotification);
    accountLine.setJustificationType (juce::Justification::centred);
    accountLine.setColour (juce::Label::textColourId, light);
    accountView.addAndMakeVisible (accountLine);
    kick (logOutButton, accountView, 160, 223, "Log out");
    kick (closePanelButton, accountView, 160, 340, "Close");
    kick (submitButton, loginView, 160, 300, "Submit");
    kick (loginCloseButton, loginView, 160, 385, "Close");

    const std::tuple<juce::Label*, int, const char*> labels[] = { { &loginPrompt, 82, "Please log into your myMORVEK account " },
                                                                  { &userNameLabel, 114, "Username or email address" },
                                                                  { &passwordLabel, 184, "Password" } };
    for (const auto& [label, y, text] : labels)
    {
        label->setBounds (labelX, y, labelWidth, 40);
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, light);
        loginView.addAndMakeVisible (*label);
    }

    for (auto* field : { &userNameEditor, &passwordEditor })
    {
        field->setSize (200, 32);
        field->setJustification (juce::Justification::centred);
        field->setColour (juce::TextEditor::backgroundColourId, light);
        field->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    }
    passwordEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    // Only this field gets a listener here, so Return submits from the password, not from the user
    // name.
    passwordEditor.addListener (this);
    // Centred at y = 168, the 32 high field spans 152 to 184 and ends where the password label
    // begins.
    centreIn (userNameEditor, loginView, 160, 168);
    centreIn (passwordEditor, loginView, 160, 238);

    // The links open their pages through the product's launcher: their
    // framework URLs stay empty so that the button never opens one itself.
    const std::pair<juce::HyperlinkButton*, std::pair<int, const char*>> links[] = { { &createAccountLink, { 320, "Create account" } },
                                                                                     { &forgotPasswordLink, { 340, "Forgot password?" } } };
    for (const auto& [link, placement] : links)
    {
        link->setBounds (90, placement.first, juce::jmax (0, cardWidth - 180), 20);
        link->setButtonText (placement.second);
        link->setTooltip ({});
        link->setFont (accountHeading.getFont(), false, juce::Justification::centred);
        link->addListener (this);
        loginView.addAndMakeVisible (*link);
    }
}

juce::Array<juce::Component*> AccountLoginPanel::loginControls()
{
    return { &loginPrompt,    &userNameLabel, &userNameEditor,    &passwordLabel,
             &passwordEditor, &submitButton,  &createAccountLink, &forgotPasswordLink };
}

void AccountLoginPanel::switchToView (int view)
{
    // isVisible is a component's own flag, so a card counts as visible even while the panel around
    // it is hidden. An open account card must therefore be hidden directly, as Close does, before
    // another view can be chosen.
    if (view == currentView || messageSplash.isVisible() || accountView.isVisible())
        return;

    setVisible (view != noView);
    accountView.setVisible (view == accountViewNumber);
    loginView.setVisible (view == loginViewNumber);
    currentView = view;
}

// Without a login the name line and Log out disappear and Close remains.
void AccountLoginPanel::fillAccountView()
{
    accountLine.setText ("myMORVEK account: " + userName, juce::dontSendNotification);
    accountLine.setVisible (loggedIn);
    logOutButton.setVisible (loggedIn);
    closePanelButton.setVisible (true);
}

void AccountLoginPanel::showAccountView()
{
    // Filled before the switch, so a card that is already open is refreshed although switchToView
    // refuses.
    fillAccountView();
    switchToView (accountViewNumber);
}

// Closing the login card leaves currentView at loginViewNumber, and asking for that number again
// would return at once with the panel still hidden. Going through noView makes the second request
// count as a change.
void AccountLoginPanel::openForLogin()
{
    // A view closed earlier is still the current one: forget it first.
    if (! isVisible())
        switchToView (noView);
    if (loggedIn)
        showAccountView();
    else
        switchToView (loginViewNumber);
}

void AccountLoginPanel::visibilityChanged()
{
    // However the panel gets hidden, a typed password does not stay in the field.
    if (! isVisible())
        passwordEditor.clear();
}

void AccountLoginPanel::showSmallErrorSplash (const juce::String& message)
{
    // The splash needs a card behind it. The flags are set directly rather than through
    // switchToView, which would refuse while a splash is up.
    if (! accountView.isVisible() && ! loginView.isVisible())
    {
        if (loggedIn)
            fillAccountView();
        accountView.setVisible (loggedIn);
        loginView.setVisible (! loggedIn);
        currentView = loggedIn ? accountViewNumber : loginViewNumber;
    }
    splashText.setText (message + "\n", false);
    messageSplash.setVisible (true);
    setVisible (true);
}

void AccountLoginPanel::showLoginFailure (const juce::String& message)
{
    // With the login card already visible, showSmallErrorSplash does not pick a card by loggedIn.
    accountView.setVisible (false);
    loginView.setVisible (true);
    currentView = loginViewNumber;
    showSmallErrorSplash (message);
}

void AccountLoginPanel::buttonClicked (juce::Button* button)
{
    if (button == &closePanelButton || button == &loginCloseButton)
    {
        // currentView is left as it is; openForLogin resets it on the next opening.
        accountView.setVisible (false);
        loginView.setVisible (false);
        setVisible (false);
    }
    else if (button == &splashOkButton)
    {
        messageSplash.setVisible (false);
        // Works once: the flag is cleared as it is used, so the next splash closes alone.
        if (closeAfterSplash)
        {
            closeAfterSplash = false;
            accountView.setVisible (false);
            loginView.setVisible (false);
            setVisible (false);
        }
    }
    else if (button == &logOutButton)
    {
        passwordEditor.clear();
        if (logoutCallback)
            logoutCallback();
        // Shown after the callback: if that closed the cards, the one behind the message is picked
        // by loggedIn as it then stands.
        showSmallErrorSplash ("You have been successfully logged out.");
    }
    else if (button == &submitButton)
    {
        // Only empty text is turned away; a name made of blanks passes. With both filled in but no
        // processor, nothing happens and the password stays in the field.
        const auto name = userNameEditor.getText(), password = passwordEditor.getText();
        if (name.isEmpty() || password.isEmpty())
            showSmallErrorSplash ("Username or password not set.");
        else if (processor != nullptr)
        {
            processor->loginUser (name, password);
            loginHandedOver = true;
            // Handed over: the panel keeps no copy of the password.
            passwordEditor.clear();
        }
    }
    else if (button == &createAccountLink)
    {
        openLink (RoomcraftURLs::createAccount());
    }
    else if (button == &forgotPasswordLink)
    {
        openLink (RoomcraftURLs::forgotPassword());
    }
}

void AccountLoginPanel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Goes through the Submit branch, so the same checks for empty fields apply.
    if (&editor == &passwordEditor)
        buttonClicked (&submitButton);
}

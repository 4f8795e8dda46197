/*
 * Builds the settings panel, fills its scrolling column and keeps the category list beside it in
 * step. The outer constructor registers the column as an engine listener, has it create its rows,
 * then sets its width and stacks it. Control events reach controlChanged, which in the standalone
 * application offers them to the column's system audio handler first and then treats clicks as
 * navigation, closing or account actions. Scrolling travels the other way: the viewport reports
 * its top edge and the highlight follows. That highlight relies on the column's items and the
 * list's buttons being in the same order.
 */
#include "ui/editor/SettingsComponent.h"

#include "core/ProductInfo.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

void SettingsViewPort::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    // The callback is still empty while the panel's constructor sizes the viewport and its
    // content, so it has to be tested before the call.
    if (onVisibleTopChanged)
        onVisibleTopChanged (newVisibleArea.getY());
}

//==============================================================================
SettingsInnerComponent::SettingsInnerComponent (RoomcraftAudioProcessor& p, const ParameterSpecs& specs) : processor (p), privateSpecs (specs)
{
    showAlert = [safeThis = juce::Component::SafePointer<SettingsInnerComponent> (this)] (const SystemAudioSettings::Alert& alert) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, alert.title, alert.message, "OK", safeThis.getComponent());
    };
}

SettingsInnerComponent::~SettingsInnerComponent()
{
    // The panel's constructor registers this object with the engine, but the removal is done here.
    // The engine belongs to the processor and may outlive the column.
    if (auto* e = engine())
        e->removeListener (this);
    for (const auto& [button, listener] : listeners)
        button->removeListener (listener);
    // The boxes were given a look-and-feel that is a member of this object, so they let go of it
    // first. The array holds plain juce::ComboBox pointers, hence the cast to the type that has
    // resetLookAndFeel().
    for (auto* combo : listenedCombos)
        if (auto* box = dynamic_cast<MVComboBox*> (combo))
            box->resetLookAndFeel();
}

// The index doubles as the tag of the category's button, and controlChanged passes in whatever
// control ID it receives. Null therefore also means "not a category button", for instance for 22
// or 25.
CategoryComponent* SettingsInnerComponent::categoryFor (int index)
{
    switch (index)
    {
        case 0: return &audioCategory;
        case 2: return &accountCategory;
        case 3: return &versionCategory;
        case 4: return &optionsCategory;
        case 5: return &resourcesCategory;
        default: return nullptr;
    }
}

// Called once, from the panel's constructor, with the panel itself as the second listener. The
// local helpers configure the controls, then the categories are registered, and last the rows are
// put into them.
void SettingsInnerComponent::initContent (MRImagesContainer& images, MVControlsListener* editor, MVControlsListener* panel, bool runningAsApp)
{
    const auto onOff = images.getMVImageByName ("ROOMCRAFT_ONOFF_png");
    const auto textButton = images.getMVImageByName ("Button_M_png");
    const auto comboPicture = images.getMVImageByName ("ROOMCRAFT_menu_png");
    const auto rowFont = RoomcraftFonts::RegularHelvetica_n (12.0f);

    const auto listen = [this] (juce::Button& button, std::initializer_list<MVControlsListener*> to) {
        for (auto* listener : to)
        {
            button.addListener (listener);
            // Remembers the exact pair, because a button may have two listeners and the destructor
            // must detach both.
            listeners.add ({ &button, listener });
        }
    };
    const auto kick = [&] (MVKickButton& button, const juce::String& text, std::initializer_list<MVControlsListener*> to) {
        button.initWithMVImage ({ 0, 0 }, textButton, 2);
        button.setTexts (text);
        listen (button, to);
    };
    const auto toggle = [&] (MVOnOffButton& button, std::initializer_list<MVControlsListener*> to) {
        button.initWithMVImage ({ 0, 0 }, onOff, 2);
        listen (button, to);
    };
    const auto link = [&] (MVHyperlinkButtonWithgTag& button) {
        button.setFont (RoomcraftFonts::underlined (rowFont), false, juce::Justification::centredLeft);
        button.setSize (60, 41);
        button.changeWidthToFitText();
        button.setColour (juce::HyperlinkButton::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
        listen (button, { editor });
    };
    const auto label = [&] (juce::Label& l, const juce::String& text) {
        l.setText (text, juce::dontSendNotification);
        l.setJustificationType (juce::Justification::centredRight);
        l.setSize (220, 20);
        l.setFont (rowFont);
    };
    const auto combo = [&] (MVComboBox& box) {
        box.addListener (panel);
        listenedCombos.add (&box);
        box.image = comboPicture;
        if (comboPicture != nullptr)
            box.setSize (juce::roundToInt (comboPicture->getWidth()), juce::roundToInt (comboPicture->getHeight()));
        box.setJustificationType (juce::Justification::centred);
        box.setLookAndFeel (&comboLookAndFeel);
    };
    const auto row = [&] (CategoryComponent& category, SettingsRow& r, const juce::String& title, std::initializer_list<juce::Component*> controls) {
        r.setSettingsProperties (title, juce::Colour (RoomcraftColours::settingsBackground), juce::Colour (RoomcraftColours::settingsBorder), rowFont);
        // A row without a title holds just a link, which is moved to the start of the row.
        if (title.isEmpty())
            r.itemJustification = juce::FlexBox::JustifyContent::flexStart;
        for (auto* c : controls)
            r.addItemToLayout (c);
        category.addItemToLayout (&r);
    };

    // Audio: the system-wide engine's rows, shown in the standalone application only.
    combo (tapDeviceCombo);
    kick (connectButton, "Connect", { panel, editor });
    refreshButton.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("ROOMCARFT_synchronize_png"), 2);
    RoomcraftTooltipManager::setTooltip (refreshButton, RoomcraftTooltipManager::ttRefreshEndpoints);
    listen (refreshButton, { panel });
    combo (bufferSizeCombo);
    label (statusLabel, "Disconnected");
    // Must follow label(), which sets a width of 220; the status text gets 600 instead.
    statusLabel.setSize (600, 20);
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::grey);

    label (accountNameLabel, {});
    kick (settingsLogOutButton, "Log out", { editor, panel });
    link (accountLink);

    label (versionLabel, juce::String ("Auralith ") + ProductInfo::versionText);
    kick (checkUpdatesButton, "Check updates", { editor });

    // at() throws for a missing key, so the ID is looked up only after count() has found it.
    const auto autoBypassId = privateSpecs.count (RoomcraftParamDefines::kAutoBypassOnRender) != 0
                                  ? privateSpecs.at (RoomcraftParamDefines::kAutoBypassOnRender)
                                  : juce::String();
    // Created here and not as a plain member because it needs the processor's private tree and the
    // parameter ID. It gets no listener from this function. It exists in the standalone
    // application too, where its row is left out.
    autoBypassToggle = std::make_unique<MVOnOffButton> (processor.getPrivateTree(), autoBypassId, -1, onOff, 2);
    toggle (onboardingToggle, { editor });
    link (usageDataLink);
    usageDataLink.setTopLeftPosition (0, 1);
    toggle (usageDataToggle, { editor });
    toggle (launchAtLoginToggle, { panel });
    toggle (zeroLatencyToggle, { editor });

    link (onlineGuideLink);
    link (supportLink);

    // The order here fixes the positions in items, and the panel creates its buttons from the same
    // sequence. Since index 1 is skipped, position and index differ: "User account" has index 2
    // but position 1. Change both loops together.
    for (int index : { 0, 2, 3, 4, 5 })
    {
        auto& category = *categoryFor (index);
        items.add (&category);
        addAndMakeVisible (category);
        category.setCategoryProperties (SettingsComponent::categoryLabels[index], juce::Colour (RoomcraftColours::settingsBackground),
                                        juce::Colour (RoomcraftColours::settingsBorder), RoomcraftFonts::BoldHelvetica_n (14.0f));
    }

    row (audioCategory, tapDeviceRow, "Tap output device", { &connectButton, &refreshButton, &tapDeviceCombo });
    row (audioCategory, bufferSizeRow, "Buffer size", { &bufferSizeCombo });
    if (runningAsApp)
        refreshMacTapBufferSizes();
    row (audioCategory, statusRow, "Standalone status", { &statusLabel });
    if (runningAsApp)
    {
        // Needs the combo boxes set up above. It selects the device and refills the buffer sizes,
        // and the status call after it reads that selection.
        refreshMacTapEndpoints();
        updateMacTapStatus();
    }
    row (accountCategory, accountNameRow, "Connected myMORVEK account:", { &accountNameLabel });
    row (accountCategory, logOutRow, "Log out of your myMORVEK account", { &settingsLogOutButton });
    row (accountCategory, accountLinkRow, {}, { &accountLink });
    row (versionCategory, versionRow, "Version number", { &versionLabel });
    row (versionCategory, checkUpdatesRow, "Check for available updates", { &checkUpdatesButton });
    if (! runningAsApp)
        row (optionsCategory, autoBypassRow, "Auto-bypass on render", { autoBypassToggle.get() });
    row (optionsCategory, onboardingRow, "Retrigger onboarding", { &onboardingToggle });
    row (optionsCategory, usageDataRow, "Send usage data?", { &usageDataLink, &usageDataToggle });
    if (runningAsApp)
    {
        row (optionsCategory, launchAtLoginRow, "Launch at login", { &launchAtLoginToggle });
        // Shows the current system setting without a notification, so that filling in the switch
        // is not taken for a click that would change the setting.
        launchAtLoginToggle.setToggleState (SystemAudioSettings::launchAtLoginEnabled(), juce::dontSendNotification);
    }
    row (optionsCategory, zeroLatencyRow, "Zero latency", { &zeroLatencyToggle });
    row (resourcesCategory, onlineGuideRow, {}, { &onlineGuideLink });
    row (resourcesCategory, supportRow, {}, { &supportLink });

    // Just the height of 60 lasts, as updateLayout() replaces the width with the column's. Being
    // last in items, the spacer does not shift the positions of the categories.
    bottomSpacer.setSize (100, 60);
    items.add (&bottomSpacer);
    addAndMakeVisible (bottomSpacer);
}

MacSystemwideEngine* SettingsInnerComponent::engine() const
{
    // The processor keeps ownership, so the pointer is fetched again at each use and may be null.
    return processor.systemWideEngine.get();
}

void SettingsInnerComponent::refreshMacTapEndpoints()
{
    // Item IDs are the list index plus one, because juce::ComboBox reserves 0 for "nothing
    // selected"; no selection thus gives -1 here. The selected index refers to the old device
    // list, so the remembered UID must be worked out before tapDevices is replaced.
    const auto remembered = SystemAudioSettings::rememberedDeviceUID (tapDevices, tapDeviceCombo.getSelectedId() - 1, engine());
    const auto choice = SystemAudioSettings::chooseDevice (SystemAudioSettings::availableDevices (engine()), remembered);
    tapDevices = choice.devices;

    tapDeviceCombo.clear (juce::dontSendNotification);
    // Blank texts are skipped, but the IDs still count them, so ID minus one remains a valid index
    // into tapDevices. With the texts "A", "" and "B" the box gets IDs 1 and 3, and ID 3 leads to
    // index 2.
    for (int i = 0; i < choice.itemTexts.size(); ++i)
        if (choice.itemTexts[i].isNotEmpty())
            tapDeviceCombo.addItem (choice.itemTexts[i], i + 1);
    if (choice.selectedId != 0)
        tapDeviceCombo.setSelectedId (choice.selectedId, juce::dontSendNotification);

    // Comes last because the sizes depend on the device that has just been selected.
    refreshMacTapBufferSizes();
}

void SettingsInnerComponent::refreshMacTapBufferSizes()
{
    // As with the devices, the chosen size is read while bufferSizes still matches the IDs in the
    // box; after the reassignment below, the same index could mean another size.
    const auto current = SystemAudioSettings::currentBufferSize (bufferSizes, bufferSizeCombo.getSelectedId() - 1, engine());
    const auto deviceIndex = tapDeviceCombo.getSelectedId() - 1;
    // The range check covers both an empty device list and the -1 of an empty selection; either
    // one gives an empty UID.
    const auto uid = juce::isPositiveAndBelow (deviceIndex, tapDevices.size()) ? tapDevices.getReference (deviceIndex).uid : juce::String();
    bufferSizes = SystemAudioSettings::bufferSizesForDevice (uid);

    bufferSizeCombo.clear (juce::dontSendNotification);
    for (int i = 0; i < bufferSizes.size(); ++i)
        bufferSizeCombo.addItem (SystemAudioSettings::bufferSizeText (bufferSizes[i]), i + 1);
    bufferSizeCombo.setSelectedId (SystemAudioSettings::bufferSizeSelection (bufferSizes, current), juce::dontSendNotification);
}

// Takes the caption, the text and both enabled states from one status description, so they change
// together. It reads tapDevices and the selected device, so refresh the device list first when
// that may have changed.
void SettingsInnerComponent::updateMacTapStatus()
{
    const auto status = SystemAudioSettings::describeStatus (engine(), tapDevices, tapDeviceCombo.getSelectedId() - 1);
    connectButton.setTexts (status.connectCaption);
    connectButton.setEnabled (status.connectEnabled);
    tapDeviceCombo.setEnabled (status.deviceChoiceEnabled);
    statusLabel.setText (status.text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::grey);
    connectButton.repaint();
}

void SettingsInnerComponent::startMacTap (const juce::String& deviceUID)
{
    // The answer may come after the panel is gone (the permission request is asynchronous).
    SystemAudioSettings::connect (engine(), deviceUID,
                                  [safeThis = juce::Component::SafePointer<SettingsInnerComponent> (this)] (std::optional<SystemAudioSettings::Alert> alert) {
                                      if (safeThis == nullptr)
                                          return;
                                      if (alert.has_value() && safeThis->showAlert)
                                          safeThis->showAlert (*alert);
                                      // Runs after a failure as well as a success, so the button
                                      // and text show the engine's state in either case.
                                      safeThis->updateMacTapStatus();
                                  });
}

// True means the ID belongs here, even if this action had no effect, and controlChanged then
// stops. A combo box change on the Connect button's ID, for example, returns true and does
// nothing.
bool SettingsInnerComponent::handleSystemAudioControl (int id, ControlAction action)
{
    const bool click = action == ControlAction::buttonClicked;
    switch (id)
    {
        case 42:
            if (! click)
                return true;
            // One button does both jobs: a running engine is stopped, otherwise the selected
            // device is connected. With no device selected the click has no effect.
            if (auto* e = engine(); e != nullptr && e->isRunning())
            {
                e->stop();
                updateMacTapStatus();
            }
            else if (const auto index = tapDeviceCombo.getSelectedId() - 1; juce::isPositiveAndBelow (index, tapDevices.size()))
            {
                startMacTap (tapDevices.getReference (index).uid);
            }
            return true;
        case 43:
            if (click)
            {
                refreshMacTapEndpoints();
                updateMacTapStatus();
            }
            return true;
        case 41:
            // The choice is used at the next Connect.
            return true;
        case 44:
            // The box has to report a change, an engine must exist and the index must be in range
            // before a size is passed on.
            if (action == ControlAction::comboBoxChanged && engine() != nullptr)
            {
                const auto index = bufferSizeCombo.getSelectedId() - 1;
                if (juce::isPositiveAndBelow (index, bufferSizes.size()))
                {
                    SystemAudioSettings::chooseBufferSize (engine(), bufferSizes[index]);
                    updateMacTapStatus();
                }
            }
            return true;
        case 32:
            if (click)
            {
                // JUCE flips a clicked toggle before it tells the listeners, so the state read
                // here is the one the user asked for. If the result says the setting is not on,
                // the switch goes back to off without a notification, which avoids handling it as
                // another click.
                const auto result = SystemAudioSettings::setLaunchAtLogin (launchAtLoginToggle.getToggleState());
                if (! result.switchOn)
                    launchAtLoginToggle.setToggleState (false, juce::dontSendNotification);
                if (result.alert.has_value() && showAlert)
                    showAlert (*result.alert);
            }
            return true;
        default: return false;
    }
}

void SettingsInnerComponent::onSystemwideStateChanged (RoutingState)
{
    updateMacTapStatus();
}

void SettingsInnerComponent::onSystemwideDevicesChanged()
{
    // The devices come first, because the status is worked out from the new list and its
    // selection.
    refreshMacTapEndpoints();
    updateMacTapStatus();
}

// Needs the column's width to be set already. Hidden items take no space, so with the audio
// category hidden the account category starts at 0.
void SettingsInnerComponent::updateLayout()
{
    int y = 0;
    for (auto* item : items)
    {
        if (! item->isVisible())
            continue;
        if (auto* category = dynamic_cast<CategoryComponent*> (item))
        {
            // The first bounds give the category its width, so that its content can be laid out
            // and measured; the height of 37 is provisional. The final height is 36 plus the
            // content's: content 100 high makes the category 136, and the next item starts that
            // much lower.
            category->setBounds (0, y, getWidth(), 37);
            category->content.updateLayout();
            category->setSize (getWidth(), 36 + category->content.getHeight());
        }
        else
        {
            item->setBounds (0, y, getWidth(), item->getHeight());
        }
        y += item->getHeight();
    }
    setSize (getWidth(), y);
}

//==============================================================================
SettingsComponent::SettingsComponent (MRImagesContainer& images, MVControlsListener* editor, RoomcraftAudioProcessor& p, const ParameterSpecs& privateSpecs)
    : content (p, privateSpecs), imageStore (&images), controlsListener (editor), processor (p)
{
    runningAsApp = p.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    if (runningAsApp)
        if (auto* e = content.engine())
            e->addListener (&content);
    setBackgroundImage (images.getMVImageByName ("Settings_background_png"));
    content.initContent (images, editor, this, runningAsApp);

    viewport.setScrollBarThickness (8);
    // False leaves ownership with this object; the content is a member and must not be deleted by
    // the viewport.
    viewport.setViewedComponent (&content, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (RoomcraftColours::scrollHandle));
    viewport.setBounds (305, 38, 785, 320);
    addAndMakeVisible (viewport);
    // The width leaves out the 8 pixels of the scroll bar, giving 777. It must be set before
    // updateLayout(), which hands it on to the items.
    content.setSize (785 - 8, content.getHeight());
    content.updateLayout();
    viewport.onVisibleTopChanged = [this] (int top) { highlightCategoryAt (top); };

    const auto selector = images.getMVImageByName ("menu_selector_png");
    const auto w = selector != nullptr ? juce::roundToInt (selector->getWidth()) : 0;
    const auto h = selector != nullptr ? juce::roundToInt (selector->getHeight()) : 0;
    categoryList.setBounds (15, 50, w, h * 6 + 12);
    categoryList.background.setBackgroundImage (selector);
    // Each button's tag is its category index, which controlChanged later passes to categoryFor().
    // The array owns the buttons, and the list container refers to them.
    for (int index : { 0, 2, 3, 4, 5 })
    {
        auto* button = categoryButtons.add (new MVKickButton (index, nullptr, 2));
        button->setSize (w, h);
        button->setTexts (categoryLabels[index]);
        button->setTextJustification (juce::Justification::centredLeft);
        button->setTextInsets ({ 0, 18, 0, 0 });
        button->addListener (this);
        categoryList.items.add (button);
        categoryList.addAndMakeVisible (*button);
    }
    categoryList.updateLayout();
    addAndMakeVisible (categoryList);

    if (! runningAsApp)
    {
        // The audio category and its button are hidden, not removed, so positions in the two
        // arrays still match. Both columns are then stacked again to close the gap.
        content.audioCategory.setVisible (false);
        categoryButtons.getFirst()->setVisible (false);
        content.updateLayout();
        categoryList.updateLayout();
    }

    closeButton.initWithMVImage ({ getWidth() - 32, 4 }, images.getMVImageByName ("xclose_svg"), 2);
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    titleLabel.setText ("Settings", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (RoomcraftFonts::RegularHelvetica_n (14.0f));
    // Leaves 400 pixels free on either side: a panel 1100 wide gets a title 300 wide, from 400 to
    // 700. Narrower than 800, the width stops at 0.
    titleLabel.setBounds (400, 0, juce::jmax (getWidth() - 800, 0), juce::jmin (getHeight(), 32));
    addAndMakeVisible (titleLabel);
}

SettingsComponent::~SettingsComponent()
{
    closeButton.removeListener (this);
    for (auto* button : categoryButtons)
        button->removeListener (this);
}

void SettingsComponent::controlChanged (MVControlBase* control, ControlAction action)
{
    const auto id = (int) control->tag;
    // Has to come before the click test below, because the buffer size box reports a change and
    // not a click.
    if (runningAsApp && content.handleSystemAudioControl (id, action))
        return;
    if (action != ControlAction::buttonClicked)
        return;

    if (auto* category = content.categoryFor (id))
    {
        // Moving the view also triggers the viewport's callback, so the highlight needs no
        // separate update here.
        viewport.setViewPosition (viewport.getViewPositionX(), category->getY());
        return;
    }

    if (id == closeButtonId)
    {
        setVisible (false);
    }
    else if (id == logOutButtonId && ! loggedIn && loginCallback)
    {
        setVisible (false);
        loginCallback();
    }
    else if (id == logOutButtonId && logoutCallback)
    {
        logoutCallback();
        setVisible (false);
    }
}

void SettingsComponent::setLoggedIn (bool isLoggedIn)
{
    // The button keeps its ID in both states; this flag decides whether controlChanged treats a
    // click as logging in or out.
    loggedIn = isLoggedIn;
    content.settingsLogOutButton.setTexts (loggedIn ? "Log out" : "Log in");
    content.logOutRow.getTitleLabel().setText (loggedIn ? "Log out of your myMORVEK account" : "Log into your myMORVEK account",
                                              juce::dontSendNotification);
    content.settingsLogOutButton.repaint();
}

MVKickButton* SettingsComponent::categoryButton (int index) const
{
    // Searches by tag, not position, as the two differ after index 0.
    for (auto* button : categoryButtons)
        if (button->tag == index)
            return button;
    return nullptr;
}

void SettingsComponent::highlightCategoryAt (int visibleTop)
{
    // With a view 320 high and its top at 100, the probe is at 180. An item includes its top edge
    // but not its bottom edge, so of two stacked items just one can match.
    const auto probe = visibleTop + (int) (viewport.getViewHeight() * 0.25);
    juce::Component* found = nullptr;
    for (auto* item : content.items)
        if (item->isVisible() && item->getY() <= probe && probe < item->getBottom())
        {
            found = item;
            break;
        }
    // If the probe hits nothing, the first visible category is used. The spacer does count as a
    // hit, and then the highlight stays where it is.
    if (found == nullptr)
        for (auto* item : content.items)
            if (item->isVisible() && dynamic_cast<CategoryComponent*> (item) != nullptr)
            {
                found = item;
                break;
            }

    auto& bar = viewport.getVerticalScrollBar();
    // At the end of the scroll range, within 5 pixels, the last categories may be too short to
    // reach the probe. The highlight then moves on to the next visible category: "Options" found
    // at position 3 becomes "Resources" at position 4. If none follows, the found one stays.
    const bool atEnd = bar.getCurrentRange().getEnd() >= bar.getMaximumRangeLimit() - 5.0;
    if (dynamic_cast<CategoryComponent*> (found) != nullptr && atEnd)
    {
        const auto position = content.items.indexOf (found);
        for (int i = position + 1; i < content.items.size(); ++i)
            if (content.items[i]->isVisible() && dynamic_cast<CategoryComponent*> (content.items[i]) != nullptr)
            {
                found = content.items[i];
                break;
            }
    }

    // This is a position in items, used directly for the button array and stored as selectedIndex;
    // it is not the index used by categoryLabels.
    const auto categoryIndex = content.items.indexOf (found);
    if (dynamic_cast<CategoryComponent*> (found) == nullptr || categoryIndex < 0 || categoryIndex >= categoryButtons.size())
        return;

    categoryList.background.setTopLeftPosition (categoryButtons[categoryIndex]->getPosition());
    categoryList.selectedIndex = categoryIndex;
}

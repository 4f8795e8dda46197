#include "ui/editor/SettingsComponent.h"

#include "core/ProductInfo.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

void SettingsViewPort::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    if (onVisibleTopChanged)
        onVisibleTopChanged (newVisibleArea.getY());
}

//==============================================================================
SettingsInnerComponent::SettingsInnerComponent (RoomcraftAudioProcessor& p, const ParameterSpecs& specs) : processor (p), privateSpecs (specs)
{
}

SettingsInnerComponent::~SettingsInnerComponent()
{
    for (const auto& [button, listener] : listeners)
        button->removeListener (listener);
    for (auto* combo : listenedCombos)
        if (auto* box = dynamic_cast<MVComboBox*> (combo))
            box->resetLookAndFeel();
}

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
        button.setFont (rowFont.withStyle (juce::Font::underlined), false, juce::Justification::centredLeft);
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
    listen (refreshButton, { panel });
    combo (bufferSizeCombo);
    label (statusLabel, "Disconnected");
    statusLabel.setSize (600, 20);
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::grey);

    label (accountNameLabel, {});
    kick (settingsLogOutButton, "Log out", { editor, panel });
    link (accountLink);

    label (versionLabel, juce::String ("Auralith ") + ProductInfo::versionText);
    kick (checkUpdatesButton, "Check updates", { editor });

    const auto autoBypassId = privateSpecs.count (RoomcraftParamDefines::kAutoBypassOnRender) != 0
                                  ? privateSpecs.at (RoomcraftParamDefines::kAutoBypassOnRender)
                                  : juce::String();
    autoBypassToggle = std::make_unique<MVOnOffButton> (processor.getPrivateTree(), autoBypassId, -1, onOff, 2);
    toggle (onboardingToggle, { editor });
    link (usageDataLink);
    usageDataLink.setTopLeftPosition (0, 1);
    toggle (usageDataToggle, { editor });
    toggle (launchAtLoginToggle, { panel });
    toggle (zeroLatencyToggle, { editor });

    link (onlineGuideLink);
    link (supportLink);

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
    row (audioCategory, statusRow, "Standalone status", { &statusLabel });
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
        row (optionsCategory, launchAtLoginRow, "Launch at login", { &launchAtLoginToggle });
    row (optionsCategory, zeroLatencyRow, "Zero latency", { &zeroLatencyToggle });
    row (resourcesCategory, onlineGuideRow, {}, { &onlineGuideLink });
    row (resourcesCategory, supportRow, {}, { &supportLink });

    bottomSpacer.setSize (100, 60);
    items.add (&bottomSpacer);
    addAndMakeVisible (bottomSpacer);
}

void SettingsInnerComponent::updateLayout()
{
    int y = 0;
    for (auto* item : items)
    {
        if (! item->isVisible())
            continue;
        if (auto* category = dynamic_cast<CategoryComponent*> (item))
        {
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
    setBackgroundImage (images.getMVImageByName ("Settings_background_png"));
    content.initContent (images, editor, this, runningAsApp);

    viewport.setScrollBarThickness (8);
    viewport.setViewedComponent (&content, false);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (RoomcraftColours::scrollHandle));
    viewport.setBounds (305, 38, 785, 320);
    addAndMakeVisible (viewport);
    content.setSize (785 - 8, content.getHeight());
    content.updateLayout();
    viewport.onVisibleTopChanged = [this] (int top) { highlightCategoryAt (top); };

    const auto selector = images.getMVImageByName ("menu_selector_png");
    const auto w = selector != nullptr ? juce::roundToInt (selector->getWidth()) : 0;
    const auto h = selector != nullptr ? juce::roundToInt (selector->getHeight()) : 0;
    categoryList.setBounds (15, 50, w, h * 6 + 12);
    categoryList.background.setBackgroundImage (selector);
    for (int index : { 0, 2, 3, 4, 5 })
    {
        auto* button = categoryButtons.add (new MVKickButton (index, nullptr, 2));
        button->setSize (w, h);
        button->setTexts (categoryLabels[index]);
        button->setTextJustification (juce::Justification::centredLeft);
        button->addListener (this);
        categoryList.items.add (button);
        categoryList.addAndMakeVisible (*button);
    }
    categoryList.updateLayout();
    addAndMakeVisible (categoryList);

    if (! runningAsApp)
    {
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
    if (action != ControlAction::buttonClicked)
        return;

    const auto id = (int) control->tag;
    if (auto* category = content.categoryFor (id))
    {
        viewport.setViewPosition (viewport.getViewPositionX(), category->getY());
        return;
    }

    if (id == closeButtonId)
    {
        setVisible (false);
    }
    else if (id == logOutButtonId && logoutCallback)
    {
        logoutCallback();
        setVisible (false);
    }
}

MVKickButton* SettingsComponent::categoryButton (int index) const
{
    for (auto* button : categoryButtons)
        if (button->tag == index)
            return button;
    return nullptr;
}

void SettingsComponent::highlightCategoryAt (int visibleTop)
{
    const auto probe = visibleTop + (int) (viewport.getViewHeight() * 0.25);
    juce::Component* found = nullptr;
    for (auto* item : content.items)
        if (item->isVisible() && item->getY() <= probe && probe < item->getBottom())
        {
            found = item;
            break;
        }
    if (found == nullptr)
        for (auto* item : content.items)
            if (item->isVisible() && dynamic_cast<CategoryComponent*> (item) != nullptr)
            {
                found = item;
                break;
            }

    auto& bar = viewport.getVerticalScrollBar();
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

    const auto categoryIndex = content.items.indexOf (found);
    if (dynamic_cast<CategoryComponent*> (found) == nullptr || categoryIndex < 0 || categoryIndex >= categoryButtons.size())
        return;

    categoryList.background.setTopLeftPosition (categoryButtons[categoryIndex]->getPosition());
    categoryList.selectedIndex = categoryIndex;
}

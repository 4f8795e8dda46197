#pragma once

#include "core/Parameters.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"
#include "ui/kit/MVComboBox.h"
#include "ui/kit/MVSettingsContainers.h"
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"
#include "ui/editor/SystemAudioSettings.h"

#include <functional>
#include <memory>

class RoomcraftAudioProcessor;

/** The viewport of the settings column; tells its owner where the visible
    area starts whenever it moves. */
class SettingsViewPort : public juce::Viewport
{
public:
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    std::function<void (int visibleTop)> onVisibleTopChanged;
};

/** The scrolling column of the settings panel: the categories and their
    rows, stacked with no gaps, and a spacer so that the last category can
    scroll up. In the standalone application it also drives the "Audio"
    rows, following the system-wide engine through its listener calls. */
class SettingsInnerComponent : public juce::Component,
                               public MacSystemwideEngine::Listener
{
public:
    SettingsInnerComponent (RoomcraftAudioProcessor& processor, const ParameterSpecs& privateSpecs);
    ~SettingsInnerComponent() override;

    /** Builds every category, row and control; editor and panel are the two
        listeners the rows' controls report to. */
    void initContent (MRImagesContainer& images, MVControlsListener* editor, MVControlsListener* panel, bool runningAsApp);

    /** Gives every visible item the column's width and stacks them. */
    void updateLayout();

    /** The category of an index of SettingsComponent::categoryLabels; null for index 1. */
    CategoryComponent* categoryFor (int index);

    /** Lists the output devices again, keeping the selected (or stored) one. */
    void refreshMacTapEndpoints();
    /** Offers the sizes of the selected device, keeping the chosen size. */
    void refreshMacTapBufferSizes();
    /** The status text, the Connect caption and what can be changed now. */
    void updateMacTapStatus();
    /** Connects to a device, asking for the capture permission first when needed. */
    void startMacTap (const juce::String& deviceUID);

    /** The "Audio" rows' and launch at login's controls; false for any other. */
    bool handleSystemAudioControl (int id, ControlAction action);

    void onSystemwideStateChanged (RoutingState state) override;
    void onSystemwideDevicesChanged() override;

    /** Shows an information alert with one "OK" button; replaceable so that
        the alerts can be seen without a window on screen. */
    std::function<void (const SystemAudioSettings::Alert&)> showAlert;

    /** The engine of the standalone application; null in the plug-in. */
    MacSystemwideEngine* engine() const;

    RoomcraftComboBoxLookAndFeel comboLookAndFeel;

    CategoryComponent audioCategory { {} }, accountCategory { {} }, versionCategory { {} }, optionsCategory { {} }, resourcesCategory { {} };

    SettingsRow tapDeviceRow { {} }, bufferSizeRow { {} }, statusRow { {} };
    MVComboBox tapDeviceCombo { 41 };
    MVKickButton connectButton { 42, nullptr, 2 };
    MVKickButton refreshButton { 43, nullptr, 2 };
    MVComboBox bufferSizeCombo { 44 };
    juce::Label statusLabel;

    SettingsRow accountNameRow { {} }, logOutRow { {} }, accountLinkRow { {} };
    juce::Label accountNameLabel;
    MVKickButton settingsLogOutButton { 25, nullptr, 2 };
    MVHyperlinkButtonWithgTag accountLink { "Visit your myMORVEK account online", juce::URL(), 26 };

    SettingsRow versionRow { {} }, checkUpdatesRow { {} };
    juce::Label versionLabel;
    MVKickButton checkUpdatesButton { 27, nullptr, 2 };

    SettingsRow autoBypassRow { {} }, onboardingRow { {} }, usageDataRow { {} }, launchAtLoginRow { {} }, zeroLatencyRow { {} };
    std::unique_ptr<MVOnOffButton> autoBypassToggle;
    MVOnOffButton onboardingToggle { 29, nullptr, 2 };
    MVHyperlinkButtonWithgTag usageDataLink { "Learn more", juce::URL(), 31 };
    MVOnOffButton usageDataToggle { 30, nullptr, 2 };
    MVOnOffButton launchAtLoginToggle { 32, nullptr, 2 };
    MVOnOffButton zeroLatencyToggle { 33, nullptr, 2 };

    SettingsRow onlineGuideRow { {} }, supportRow { {} };
    MVHyperlinkButtonWithgTag onlineGuideLink { "Online guide", juce::URL(), 34 };
    MVHyperlinkButtonWithgTag supportLink { "Contact support", juce::URL(), 35 };

    juce::Array<AudioDeviceInfo> tapDevices;
    juce::Array<int> bufferSizes;

    juce::Component bottomSpacer;
    /** The categories in index order, then the spacer. */
    juce::Array<juce::Component*> items;

private:
    RoomcraftAudioProcessor& processor;
    const ParameterSpecs& privateSpecs;
    juce::Array<juce::Button*> listenedButtons;
    juce::Array<juce::ComboBox*> listenedCombos;
    juce::Array<std::pair<juce::Button*, MVControlsListener*>> listeners;
};

/** The settings overlay: a titled panel with a close button, a list of
    categories on the left and the scrolling column of rows on the right.
    Clicking a category scrolls the column to it; scrolling moves the list's
    highlight. Most controls report to the editor; the panel handles its
    navigation, closing and logging out. */
class SettingsComponent : public MVComponentWithBackgroundImg,
                          public MVControlsListener
{
public:
    SettingsComponent (MRImagesContainer& images, MVControlsListener* editor, RoomcraftAudioProcessor& processor, const ParameterSpecs& privateSpecs);
    ~SettingsComponent() override;

    void resized() override {}

    /** Category IDs scroll the column, 22 closes, 25 logs out (or, logged
        out, opens the login) and closes; in the standalone application the
        "Audio" rows and launch at login. */
    void controlChanged (MVControlBase* control, ControlAction action) override;

    /** The list's button of a category index; null for none. */
    MVKickButton* categoryButton (int index) const;

    /** Moves the list's highlight to the category under a probe line a
        quarter down the visible area. */
    void highlightCategoryAt (int visibleTop);

    /** Index 1 names no category. */
    static inline const juce::StringArray categoryLabels { "Audio", "", "User account", "Version", "Options", "Resources" };
    static constexpr int closeButtonId = 22;
    static constexpr int logOutButtonId = 25;

    /** The account rows for the login state: logged out, the button logs in. */
    void setLoggedIn (bool loggedIn);

    std::function<bool()> logoutCallback;
    /** Opens the login; the account button runs it while logged out. */
    std::function<void()> loginCallback;
    bool loggedIn = false;
    MVKickButton closeButton { closeButtonId, nullptr, 2 };
    juce::Label titleLabel;
    SettingsViewPort viewport;
    SettingsInnerComponent content;
    MRImagesContainer* imageStore;
    MVControlsListener* controlsListener;
    RoomcraftAudioProcessor& processor;
    bool runningAsApp = false;
    SelectableItemsContainer categoryList;
    juce::OwnedArray<MVKickButton> categoryButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};

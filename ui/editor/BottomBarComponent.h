#pragma once

#include "core/Parameters.h"
#include "ui/editor/EQButton.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/NestedComboBox.h"
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"

#include <map>
#include <memory>
#include <vector>

class RoomcraftAudioProcessor;
class RoomcraftDCLoader;

/** The strip along the bottom of the window with three hover groups: the
    headphone compensation menu with the button of the compensation popover,
    the binaural-profile menu with the button that opens the profile web
    page, and the output EQ button with its pencil. Every control reports to
    the editor; the bar itself acts on nothing. */
class BottomBarComponent : public MVComponentWithBackgroundClr
{
public:
    /** The menus' look: the product's combo look-and-feel with a plain text
        label that keeps its full alpha when the menu is disabled. */
    class ProfilesMenuLookAndFeel : public RoomcraftPlainLabelComboBoxLookAndFeel
    {
    };

    using HoverGroup = ComponentHoverWatcher<MVComponentWithBackgroundClr>;

    BottomBarComponent (MRImagesContainer& images, MVControlsListener* listener, RoomcraftAudioProcessor& processor, std::shared_ptr<RoomcraftDCLoader> loader);
    ~BottomBarComponent() override;

    void resized() override;

    /** Rebuilds the compensation menu (item 1 "Default", then one sub-menu per
        brand) when the loader's set of compensations changed. */
    void fillCompensationsMenu (std::shared_ptr<RoomcraftDCLoader> loader);

    /** Rebuilds the binaural-profile menu (the default profile first) when the
        loader's set of profiles changed. */
    void fillBinauralProfiles (std::shared_ptr<RoomcraftDCLoader> loader);

    /** True when the map's keys, in order, are exactly these IDs. */
    static bool compareMapsKeys (const std::map<juce::int64, int>& map, const std::vector<juce::int64>& ids);

    /** The content ID of a menu item (0 when the item shows none). */
    static juce::int64 contentIdForItem (const std::map<juce::int64, int>& itemIds, int itemId);

    MVKickButton newProfileButton;
    std::shared_ptr<MVKickButton> compensationSettingsButton;
    NestedComboBox binauralProfilesMenu;
    NestedComboBox compensationsMenu;
    EQButton outputEQButton;
    juce::Label headphoneLabel, binauralProfileLabel, outputEQLabel;
    MVKickButton outputEQEditButton;
    juce::Label modifiedMarker;
    float dimmedAlpha = 0.7f;
    std::shared_ptr<ProfilesMenuLookAndFeel> profilesMenuLookAndFeel;
    MVComponentWithBackgroundImg compensationFrame, binauralFrame;
    HoverGroup compensationGroup, binauralGroup, outputEQGroup;
    std::map<juce::int64, int> compensationItemIds, binauralItemIds;

private:
    void setGroupLook (HoverGroup& group, bool entered);

    MVControlsListener* controlsListener;
    bool compensationsFilled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBarComponent)
};

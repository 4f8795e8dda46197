/*
 * Builds and lays out a strip of three hover groups and fills its two menus from the content
 * loader. Both fill methods copy what they need under one of the loader's locks, compare the
 * content IDs with those already mapped, and rebuild the menu when they differ.
 * compensationItemIds and binauralItemIds link the two sides: they map content ID to menu item,
 * and contentIdForItem reads them backwards. A rebuild selects item 1 without a notification, so
 * an earlier choice is lost until it is selected again. Hovering a group leads to setGroupLook,
 * which brightens or dims its controls.
 */
#include "ui/editor/BottomBarComponent.h"

#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "core/RoomcraftUtilities.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

#include <algorithm>

using RoomcraftUtilities::StringHTMLEscapeParser;

// controlsListener is declared after the buttons and menus and so is initialised after them. The
// menus therefore take the listener parameter: the member holds no value yet when they are built.
BottomBarComponent::BottomBarComponent (MRImagesContainer& images, MVControlsListener* listener, RoomcraftAudioProcessor& processor,
                                        std::shared_ptr<RoomcraftDCLoader> loader)
    : newProfileButton (11, nullptr, 2),
      compensationSettingsButton (std::make_shared<MVKickButton> (21, images.getMVImageByName ("Compensation_settings_png"), 2)),
      binauralProfilesMenu (55, listener, nullptr, 2),
      compensationsMenu (54, listener, nullptr, 2),
      outputEQButton (processor.getPrivateTree(), parameterIdAt (processor.getPrivateSpecs(), RoomcraftParamDefines::kOutputEQ), 9,
                      images.getMVImageByName ("outEQ_btn_png"), 2),
      outputEQEditButton (71, nullptr, 2),
      controlsListener (listener)
{
    outputEQButton.initCurves();
    outputEQButton.setColour (juce::TextButton::textColourOnId, juce::Colour (RoomcraftColours::morvekGreen));

    backgroundColour = juce::Colours::black;
    useColour = true;
    profilesMenuLookAndFeel = std::make_shared<ProfilesMenuLookAndFeel>();

    modifiedMarker.setText ("*", juce::dontSendNotification);
    modifiedMarker.setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
    modifiedMarker.setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textDimmedClr));
    modifiedMarker.setJustificationType (juce::Justification::topLeft);
    modifiedMarker.setInterceptsMouseClicks (false, false);
    // Added without being made visible, so the marker stays hidden until it is shown explicitly.
    // It is a child of the bar and not of the compensation group because resized() lets it reach
    // past that group's right edge, where a child would be clipped.
    addChildComponent (modifiedMarker);

    const auto plate = images.getMVImageByName ("ROOMCRAFT_menu_bl_s_png");
    const auto face = images.getMVImageByName ("ROOMCRAFT_menu_bl_d_png");
    const std::tuple<juce::Label*, const char*, HoverGroup*> labels[] = { { &headphoneLabel, "Your headphone:", &compensationGroup },
                                                                          { &binauralProfileLabel, "Your binaural profile:", &binauralGroup },
                                                                          { &outputEQLabel, "Output EQ", &outputEQGroup } };
    for (const auto& [label, text, group] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textDimmedClr));
        group->addAndMakeVisible (*label);
        addAndMakeVisible (*group);
        // The callback passes in the group it fired for, so the same pair of lambdas serves the
        // three groups; setGroupLook tells them apart by address.
        group->onEnter = [this] (auto* g) { setGroupLook (*static_cast<HoverGroup*> (g), true); };
        group->onExit = [this] (auto* g) { setGroupLook (*static_cast<HoverGroup*> (g), false); };
    }

    const std::tuple<MVComponentWithBackgroundImg*, NestedComboBox*, HoverGroup*, RoomcraftTooltipManager::eTooltipTarget> menus[] = {
        { &compensationFrame, &compensationsMenu, &compensationGroup, RoomcraftTooltipManager::ttHeadphoneModel },
        { &binauralFrame, &binauralProfilesMenu, &binauralGroup, RoomcraftTooltipManager::ttBinauralProfile }
    };
    for (const auto& [frame, menu, group, tooltip] : menus)
    {
        frame->setBackgroundImage (plate);
        // The frame goes in before its menu and shares its position, so the menu lies on top and
        // receives the mouse.
        group->addAndMakeVisible (*frame);

        menu->image = face;
        menu->frameLayout = 1;
        // resized() sets just the menu's position, so its size has to come from here: the full
        // width and half the height of the image. A face of 240 x 60 gives a menu of 240 x 30;
        // without a face the size is left alone.
        if (face != nullptr)
            menu->setSize (juce::roundToInt (face->getWidth()), juce::roundToInt (face->getHeight()) / 2);
        menu->setColour (juce::ComboBox::textColourId, juce::Colour (RoomcraftColours::textDimmedClr));
        menu->setJustificationType (juce::Justification::centredLeft);
        menu->setLookAndFeel (profilesMenuLookAndFeel.get());
        menu->wheelEnabled = false;
        menu->setWantsKeyboardFocus (false);
        RoomcraftTooltipManager::setTooltip (*menu, tooltip);
        group->addAndMakeVisible (*menu);

        // A lambda cannot capture a structured binding before C++20, hence the plain copy of the
        // pointer. The group is a member like the menu, so the pointer stays valid while the bar
        // lives.
        auto* watched = group;
        // The open pop-up took the mouse from the group: where the mouse is
        // when it closes decides the look.
        menu->onPopupClosed = [watched] {
            if (watched->isMouseOver (true))
                watched->notifyEntered();
            else
                watched->notifyExited();
        };
    }
    fillCompensationsMenu (loader);
    // Needed for a null loader or an empty catalogue: fillBinauralProfiles then compares an empty
    // map with an empty ID list, sees no change and returns before adding an item.
    // fillCompensationsMenu adds its own "Default".
    binauralProfilesMenu.addItem ("Default", 1);
    binauralProfilesMenu.setSelectedId (1, juce::dontSendNotification);
    fillBinauralProfiles (loader);

    newProfileButton.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("NewBinauralBtn_png"), 2);
    RoomcraftTooltipManager::setTooltip (newProfileButton, RoomcraftTooltipManager::ttCreateBinauralProfile);
    newProfileButton.addListener (controlsListener);
    binauralGroup.addAndMakeVisible (newProfileButton);

    compensationSettingsButton->addListener (controlsListener);
    compensationGroup.addAndMakeVisible (*compensationSettingsButton);

    outputEQGroup.addAndMakeVisible (outputEQButton);
    outputEQEditButton.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("EditPencil_svg"), 2);
    outputEQEditButton.addListener (controlsListener);
    RoomcraftTooltipManager::setTooltip (outputEQEditButton, RoomcraftTooltipManager::ttOutputEQ);
    outputEQGroup.addAndMakeVisible (outputEQEditButton);

    // Brings the frames and buttons to their dimmed alpha, which the loops above do not set. The
    // output EQ group needs no call, since its look is just the label colour it already has.
    setGroupLook (compensationGroup, false);
    setGroupLook (binauralGroup, false);
}

BottomBarComponent::~BottomBarComponent()
{
    // The look-and-feel is declared after the menus and is therefore destroyed before them, so
    // they have to let go of it here.
    compensationsMenu.resetLookAndFeel();
    binauralProfilesMenu.resetLookAndFeel();
    newProfileButton.removeListener (controlsListener);
    // This button is held by a shared pointer and can outlive the bar, so the listener must not
    // stay registered on it.
    compensationSettingsButton->removeListener (controlsListener);
    outputEQEditButton.removeListener (controlsListener);
}

// Label and menu text change colour, while images fade between full alpha and dimmedAlpha. A group
// that is neither of the first two is taken to be the output EQ group.
void BottomBarComponent::setGroupLook (HoverGroup& group, bool entered)
{
    const auto text = juce::Colour (entered ? RoomcraftColours::textLightGrey : RoomcraftColours::textDimmedClr);
    const auto alpha = entered ? 1.0f : dimmedAlpha;
    if (&group == &compensationGroup)
    {
        headphoneLabel.setColour (juce::Label::textColourId, text);
        compensationsMenu.setColour (juce::ComboBox::textColourId, text);
        compensationFrame.setAlpha (alpha);
        compensationSettingsButton->setAlpha (alpha);
    }
    else if (&group == &binauralGroup)
    {
        binauralProfileLabel.setColour (juce::Label::textColourId, text);
        binauralProfilesMenu.setColour (juce::ComboBox::textColourId, text);
        binauralFrame.setAlpha (alpha);
        newProfileButton.setAlpha (alpha);
    }
    else
    {
        outputEQLabel.setColour (juce::Label::textColourId, text);
    }
}

void BottomBarComponent::resized()
{
    // Child positions are relative to their group: the compensation menu at 118 in a group at 6
    // starts at 124 in the bar. Labels are 20 high and centred, so a bar 40 high puts them at y =
    // 10.
    const auto h = getHeight();
    const auto labelY = (h - 20) / 2;
    compensationGroup.setBounds (6, 0, 390, h);
    binauralGroup.setBounds (452, 0, 410, h);
    outputEQGroup.setBounds (882, 0, 210, h);
    headphoneLabel.setBounds (0, labelY, 140, 20);
    binauralProfileLabel.setBounds (0, labelY, 140, 20);
    outputEQLabel.setBounds (4, labelY, 140, 20);
    compensationsMenu.setTopLeftPosition (118, 5);
    compensationFrame.setTopLeftPosition (118, 5);
    binauralProfilesMenu.setTopLeftPosition (136, 5);
    binauralFrame.setTopLeftPosition (136, 5);
    compensationSettingsButton->setTopLeftPosition (362, 5);
    newProfileButton.setTopLeftPosition (380, 5);
    // In the bar's own coordinates: the group ends at 6 + 390 = 396, so the marker covers x from
    // 391 to 411.
    modifiedMarker.setBounds (compensationGroup.getRight() - 5, 5, 20, 20);
    outputEQButton.setTopLeftPosition (80, 5);
    // Derived from the EQ button's bounds, so that button must be placed first. The pencil
    // overlaps its right end by 16 pixels.
    outputEQEditButton.setTopLeftPosition (outputEQButton.getRight() - 16, outputEQButton.getY() + 2);
}

// The map is keyed by content ID, so this searches it entry by entry. Compensation item 1,
// "Default", has no entry and gives 0; binaural item 1 gives the default profile's ID, or 0 after
// the catalogue was empty.
juce::int64 BottomBarComponent::contentIdForItem (const std::map<juce::int64, int>& itemIds, int itemId)
{
    for (const auto& [contentId, item] : itemIds)
        if (item == itemId)
            return contentId;
    return 0;
}

// The IDs must be in ascending order, as the map's keys are. The size test has to come first,
// because std::equal reads as many map entries as there are IDs and would run past the end of a
// shorter map.
bool BottomBarComponent::compareMapsKeys (const std::map<juce::int64, int>& map, const std::vector<juce::int64>& ids)
{
    return map.size() == ids.size()
           && std::equal (ids.begin(), ids.end(), map.begin(), [] (juce::int64 id, const auto& entry) { return id == entry.first; });
}

// Every item keeps the content ID it was made from through sorting and
// grouping, so two compensations shown with the same text still store their
// own IDs.
void BottomBarComponent::fillCompensationsMenu (std::shared_ptr<RoomcraftDCLoader> loader)
{
    // Holds copies of the texts, so that sorting and menu building can run after the loader's lock
    // is released.
    struct Entry
    {
        juce::int64 id;
        juce::String brand, name;
    };
    std::vector<Entry> entries;
    std::vector<juce::int64> ids;
    if (loader != nullptr)
    {
        const juce::ScopedLock sl (loader->compensationsLock);
        // A reload empties the map and fills it folder by folder; the menu
        // keeps what it shows until the reload's end refreshes the content.
        if (loader->compensationsLoadThread != nullptr && loader->compensationsLoadThread->isThreadRunning())
            return;
        for (const auto& [id, item] : loader->compensations)
        {
            ids.push_back (id);
            entries.push_back ({ id, StringHTMLEscapeParser::parserFromHTML (item.description.Brand),
                                 StringHTMLEscapeParser::parserFromHTML (item.description.Name) });
        }
    }
    // The first fill always offers "Default", so that the refresh's fallback
    // to item 1 has an item to select even with an empty catalogue.
    if (compensationsFilled && compareMapsKeys (compensationItemIds, ids))
        return;
    // Set after the reload check, so a first call that arrives during a reload leaves the flag
    // false and the next call still counts as the first fill.
    compensationsFilled = true;

    compensationItemIds.clear();
    compensationsMenu.clear (juce::dontSendNotification);
    compensationsMenu.addItem ("Default", 1);

    // Ignoring case puts brands that differ only in case side by side, which the grouping below
    // relies on. Entries with equal brand and name keep the order they were read in.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        const auto byBrand = a.brand.compareIgnoreCase (b.brand);
        return byBrand != 0 ? byBrand < 0 : a.name.compareIgnoreCase (b.name) < 0;
    });

    // Item 1 is "Default", so numbering starts at 2 and runs on across the sub-menus. Entries A/x
    // (ID 9), a/y (ID 3) and B/x (ID 7) become items 2, 3 and 4, the first two under "A".
    int itemId = 2;
    for (size_t i = 0; i < entries.size();)
    {
        // Brands that differ only in case share the sub-menu of the first.
        juce::PopupMenu brandMenu;
        const auto brand = entries[i].brand;
        // Advances the outer loop's index, which has no step of its own. The first pass matches
        // its own brand, so each round consumes at least one entry and the outer loop ends.
        for (; i < entries.size() && entries[i].brand.equalsIgnoreCase (brand); ++i)
        {
            brandMenu.addItem (itemId, entries[i].name);
            compensationItemIds.emplace (entries[i].id, itemId++);
        }
        compensationsMenu.getRootMenu()->addSubMenu (brand, brandMenu);
    }
    compensationsMenu.setSelectedId (1, juce::dontSendNotification);
}

void BottomBarComponent::fillBinauralProfiles (std::shared_ptr<RoomcraftDCLoader> loader)
{
    std::vector<std::pair<juce::String, juce::int64>> profiles;
    std::vector<juce::int64> ids;
    // Starts as an empty name with ID 0, which is what remains when there is no loader.
    std::pair<juce::String, juce::int64> defaultProfile;
    if (loader != nullptr)
    {
        const juce::ScopedLock sl (loader->roomDataLock);
        defaultProfile = { loader->defaultBinauralProfile.description.Name, loader->defaultBinauralProfile.description.ID };
        for (const auto& [id, item] : loader->binauralProfiles)
        {
            ids.push_back (id);
            if (id != defaultProfile.second)
                profiles.push_back ({ StringHTMLEscapeParser::parserFromHTML (item.description.Name), id });
        }
    }
    // Item 1 always stands for the default profile, also when the catalogue
    // names none: the keys the menu would map are the catalogue's and the
    // default's.
    if (! ids.empty() && ! std::binary_search (ids.begin(), ids.end(), defaultProfile.second))
        ids.insert (std::lower_bound (ids.begin(), ids.end(), defaultProfile.second), defaultProfile.second);
    // With catalogue IDs {10, 30} and default 20, the list is now {10, 20, 30}, the same keys a
    // rebuild stores. Without the added ID the sizes would differ, 3 against 2, and the menu would
    // be rebuilt on every call, losing the selection.
    if (compareMapsKeys (binauralItemIds, ids))
        return;

    binauralItemIds.clear();
    binauralProfilesMenu.clear (juce::dontSendNotification);
    // Sorted before the default profile is inserted, so that one stays in front whatever its name.
    std::stable_sort (profiles.begin(), profiles.end(), [] (const auto& a, const auto& b) { return a.first.compareIgnoreCase (b.first) < 0; });
    if (defaultProfile.first.isEmpty())
        defaultProfile.first = "Default";
    profiles.insert (profiles.begin(), defaultProfile);

    // Starting at 1 gives the default profile item 1, the item selected below; the sorted profiles
    // follow from 2.
    int itemId = 1;
    for (const auto& [name, id] : profiles)
    {
        binauralProfilesMenu.addItem (name, itemId);
        // An emptied catalogue offers only item 1, which stands for no ID.
        if (! ids.empty())
            binauralItemIds.emplace (id, itemId);
        ++itemId;
    }
    binauralProfilesMenu.setSelectedId (1, juce::dontSendNotification);
}

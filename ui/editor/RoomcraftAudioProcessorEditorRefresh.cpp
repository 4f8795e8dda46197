// The editor keeps no copy of the user's choices: these operations re-read
// the processor's non-parameter items, its parameters and the content loader
// into the panels whenever they may have changed.

#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include "core/RoomcraftAudioProcessor.h"

using Items = NonParameterDataManager;

namespace
{
/** Selects the menu item of a stored content ID, or item 1 when the menu
    does not offer it. No change is reported: refreshing from the stored
    state must never overwrite the stored choice. */
void showStoredChoice (juce::ComboBox& menu, const std::map<juce::int64, int>& itemIds, juce::int64 stored)
{
    // With a map of 42 to 3, a stored 42 selects item 3 and a stored 7 selects item 1. find leaves
    // the map as it is, so an unknown ID is not added to it.
    const auto found = itemIds.find (stored);
    menu.setSelectedId (found != itemIds.end() ? found->second : 1, juce::dontSendNotification);
}
} // namespace

// Brings the panels in line with the stored items; the two flags matter only for the output EQ at
// the end. Toggles, menus and the ambience slider are set without notification, so their listeners
// do not take a refresh for an action of the user.
void RoomcraftAudioProcessorEditor::nonParamsDataUpdated (bool fromState, bool fromPreset)
{
    auto& loader = *processor.contentLoader;
    // This one item holds either a space or headphones, which is why both browsers get the same ID
    // below. Only an ID found in loader.spaces counts as a space; any other, also while that list
    // is still empty, takes the branch that switches the room section off.
    const auto environment = (juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment);
    juce::String spaceName;
    bool isSpace = false;
    {
        // The lock covers just the lookup and the copy of the name. The iterator must not be used
        // once it is released, so the rest of the method works with isSpace, spaceName and the ID.
        const juce::ScopedLock sl (loader.spacesLock);
        if (auto it = loader.spaces.find (environment); it != loader.spaces.end())
        {
            isSpace = true;
            spaceName = it->second.Name;
        }
    }
    deviceSelectorWanted = isSpace;
    layerOverlays();

    const auto playbackSystem = (juce::int64) processor.getNonParamsData (Items::kSelectedSpacePlaybackSystem);
    spacesBrowser.setSelectedSpace (environment, true);
    spacesBrowser.setCurrentPlaybackSystem (playbackSystem);
    spacesBrowser.updateUI();
    headphonesBrowser.setSelectedHeadphones (environment, true);

    showStoredChoice (bottomBar.compensationsMenu, bottomBar.compensationItemIds, (juce::int64) processor.getNonParamsData (Items::kHeadphoneCompensation));
    showStoredChoice (bottomBar.binauralProfilesMenu, bottomBar.binauralItemIds, (juce::int64) processor.getNonParamsData (Items::kSelectedBinauralprofile));

    roominessView.headtrackerToggle.setToggleState ((bool) processor.getNonParamsData (Items::kHeadtrackerOnOff), juce::dontSendNotification);
    roominessView.spatialEngineToggle.setToggleState ((bool) processor.getNonParamsData (Items::kSpatialEngineOn), juce::dontSendNotification);
    // One toggle stands for two orders: a stored 5 shows as on, 3 and any other value as off.
    roominessView.orderToggle.setToggleState ((int) processor.getNonParamsData (Items::kSpatialEngineOrder) == 5, juce::dontSendNotification);

    auto& room = roominessView;
    // roomEqButton is left out of this list because each branch sets its toggle state together
    // with its enablement.
    const std::initializer_list<juce::Component*> roomSection { &room.editRoomEqButton, &room.roomEqLabel, &room.roomAmbienceLabel, &room.roomAmbienceSlider };
    if (isSpace)
    {
        room.roomAmbienceSlider.setValue (loader.getRoominess (environment), juce::dontSendNotification);
        room.setRoomLoudnessGain (activeRoomLoudnessGain());

        // The stored string is parsed straight into the dialog's own bands, and updateToEQ then
        // gets that same object with the name and ID of the space. updateRoomEQBtnCurve parses the
        // string again for the button.
        morvek::ParametricEQ<7>::fromString (loader.getRoomEQStr (environment), roomEQDialog.dialogEQ.bands);
        roomEQDialog.updateToEQ (roomEQDialog.dialogEQ, spaceName, environment);
        updateRoomEQBtnCurve (environment);

        const bool on = loader.getRoomEqEnabled (environment);
        room.roomEqButton.setEnabled (true);
        room.roomEqButton.setToggleState (on, juce::dontSendNotification);
        for (auto* c : roomSection)
            c->setEnabled (true);
        roomEQDialog.setEQEnabled (on);
    }
    else
    {
        // Without a space the section shows neutral values: ambience 1.0, and a gain of 1.0, which
        // reads as 0.0 dB.
        room.roomAmbienceSlider.setValue (1.0, juce::dontSendNotification);
        room.setRoomLoudnessGain (1.0f);
        roomEQDialog.setVisible (false);
        // Both EQ dialogs share one backdrop. Hiding the room EQ must not take it from behind an
        // output EQ dialog that is still open.
        if (! outputEQDialog.isVisible())
            setBlurredBackdropVisible (false);
        updateRoomEQBtnCurve (0);

        room.roomEqButton.setEnabled (true);
        room.roomEqButton.setToggleState (false, juce::dontSendNotification);
        room.roomEqButton.setEnabled (false);
        for (auto* c : roomSection)
            c->setEnabled (false);
    }

    // The output EQ belongs to the processor and not to the environment, so it is re-read only
    // after a loaded state or preset. A content refresh passes false twice and leaves the output
    // EQ dialog as it stands.
    if (fromState || fromPreset)
    {
        // This updates the dialog alone, so the curve on the button needs its own call.
        outputEQWasReset();
        refillOutputEQButtonCurve();
    }
}

// Lists and menus are filled before the stored choices are shown. In the reverse order
// showStoredChoice would search the old item IDs, and a choice that has just become available
// would fall back to item 1.
void RoomcraftAudioProcessorEditor::updateDynamicContent()
{
    spacesBrowser.feedWithSpaces (this);
    headphonesBrowser.feedWithHeadphones (this);
    bottomBar.fillCompensationsMenu (processor.contentLoader);
    bottomBar.fillBinauralProfiles (processor.contentLoader);
    updateNewsView();
    nonParamsDataUpdated (false, false);
}

// Shows the first news item only. With an empty list the button and the dot are switched off and
// newsView keeps its former content.
void RoomcraftAudioProcessorEditor::updateNewsView()
{
    auto& loader = *processor.contentLoader;
    std::vector<NewsDescription> news;
    {
        // The list is copied under the lock, so the labels below are filled without holding up a
        // thread that waits for it.
        const juce::ScopedLock sl (loader.picturesLock);
        news = loader.news;
    }

    auto& newsButton = *viewTabs.newsButton;
    newsButton.setEnabled (! news.empty());
    viewTabs.unreadDot->setVisible (! news.empty());
    if (news.empty())
        return;

    const auto& latest = news.front();
    const auto picture = loader.pictureStore->getMVImageByName (latest.ImgName);
    if (picture == nullptr)
    {
        newsButton.setEnabled (false);
        return;
    }

    viewTabs.unreadDot->setVisible (! latest.WasRead);
    // The bounds are saved and put back around setBackgroundImage, so the view keeps its place and
    // size whatever the new picture does to them.
    const auto bounds = newsView.getBounds();
    newsView.setBackgroundImage (picture);
    newsView.setBounds (bounds);
    newsView.titleLabel.setText (latest.Title, juce::dontSendNotification);
    newsView.subtitleLabel.setText (latest.Subtitle, juce::dontSendNotification);
    newsView.text.setText (latest.Text, false);
    if (newsView.linkButton.getButtonText() != latest.LinkText)
    {
        newsView.linkButton.setButtonText (latest.LinkText);
        newsView.linkButton.repaint();
    }
}

// Parses into a local EQ, so redrawing the button does not touch the bands held by roomEQDialog.
void RoomcraftAudioProcessorEditor::updateRoomEQBtnCurve (juce::int64 spaceId)
{
    morvek::ParametricEQ<7> eq;
    morvek::ParametricEQ<7>::fromString (processor.contentLoader->getRoomEQStr (spaceId), eq.bands);
    response::fillResponseCurves (&roominessView.roomEqButton.responseCurve, eq, 48000.0);
    roominessView.roomEqButton.repaint();
}

void RoomcraftAudioProcessorEditor::refillOutputEQButtonCurve()
{
    morvek::ParametricEQ<7> eq;
    eq.bands = processor.getOutputEQBands();
    response::fillResponseCurves (&bottomBar.outputEQButton.responseCurve, eq, 48000.0);
    bottomBar.outputEQButton.repaint();
}

// Takes the bands from the processor, not from the dialog, so unsaved differences in the dialog
// are replaced. Callers that also need the button redrawn must call refillOutputEQButtonCurve.
void RoomcraftAudioProcessorEditor::outputEQWasReset()
{
    morvek::ParametricEQ<7> eq;
    eq.bands = processor.getOutputEQBands();
    outputEQDialog.updateToEQ (eq, "Output EQ", 0);
}

// Reloads the EQ of one space into both the dialog and the button. spaceId is not compared with
// the selected environment, so a caller passing another space would put that room's curve on the
// button.
void RoomcraftAudioProcessorEditor::roomEQWasReset (juce::int64 spaceId)
{
    auto& loader = *processor.contentLoader;
    // The ID itself serves as caption when the space is not in the list: 1234 gives "1234".
    juce::String caption (spaceId);
    {
        const juce::ScopedLock sl (loader.spacesLock);
        if (auto it = loader.spaces.find (spaceId); it != loader.spaces.end())
            caption = it->second.Name;
    }
    morvek::ParametricEQ<7>::fromString (loader.getRoomEQStr (spaceId), roomEQDialog.dialogEQ.bands);
    roomEQDialog.updateToEQ (roomEQDialog.dialogEQ, caption, spaceId);
    updateRoomEQBtnCurve (spaceId);
}

void RoomcraftAudioProcessorEditor::setBlurredBackdropVisible (bool shouldBeVisible)
{
    spaceBigImage.blurredBackdrop.setVisible (shouldBeVisible);
}

// Returns a linear gain, as setRoomLoudnessGain expects. The active slot is asked for on each
// call, so the readout follows a change of slot at the next refresh and not before.
float RoomcraftAudioProcessorEditor::activeRoomLoudnessGain()
{
    auto& wrapper = processor.spatialWrapper;
    return wrapper.getConvolver (wrapper.getActiveSlot()).getHalf (0).getOutputGain();
}

void RoomcraftAudioProcessorEditor::processorParameterChanged (long long index)
{
    if (index == RoomcraftParamDefines::kPluginState)
    {
        // Below half means bypassed: 0.49 dims the image, exactly 0.5 does not.
        const bool bypassed = processor.getParameterNormalizedValue (RoomcraftParamDefines::kPluginState) < 0.5f;
        spaceBigImage.setEnabled (! bypassed);
        spaceBigImage.dimmed = bypassed;
        spaceBigImage.veil.setVisible (bypassed && spaceBigImage.image != nullptr);
    }
    else if (index == RoomcraftParamDefines::kSafeHeadroom)
    {
        const bool on = processor.getParameterNormalizedValue (RoomcraftParamDefines::kSafeHeadroom) > 0.5f;
        // The locked knob with its icon and label takes turns with the ordinary knob and its
        // label, so both sets must be switched together. Exactly 0.5 counts as off.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &metersView.volumeLockIcon, &metersView.lockedVolumeKnob, &metersView.lockedValueLabel })
            c->setVisible (on);
        metersView.volumeKnob.setVisible (! on);
        metersView.volumeValueLabel.setVisible (! on);
    }
}

void RoomcraftAudioProcessorEditor::processorPrivateParameterChanged (long long index)
{
    if (index == RoomcraftParamDefines::kOutputEQ)
        outputEQDialog.setEQEnabled (processor.getPrivateParameterNormalizedValue (RoomcraftParamDefines::kOutputEQ) > 0.5f);
}

void RoomcraftAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Repainted only on a change: a repaint asked for inside every paint would
    // paint the window again and again.
    if (const auto presets = processor.getPresetsManager())
    {
        auto& combo = topBar->presetSelector.presetCombo;
        const bool edited = presets->edited;
        if (combo.presetModified != edited)
        {
            combo.presetModified = edited;
            topBar->presetSelector.repaint();
        }
    }
    g.fillAll (juce::Colours::black);
}

// The editor's one dispatch point: every kit control of the window reports
// here by control ID, and the tiles of both browsers by button.

#include "backend/VADEZOrivazo.h"
#include "core/MVJSONHelper.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "platform/WebLauncher.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <optional>

using Items = NonParameterDataManager;

namespace
{
/** The control's tag mix-in is no polymorphic type, so the framework object
    behind it is found as the component below root that carries it. */
juce::Component* componentOf (const MVControlBase* control, juce::Component& root)
{
    // The cast goes sideways from the polymorphic juce::Component to the mix-in, which the
    // language allows only in this direction. The control must not be null: a null pointer would
    // equal the failed cast of the first component without the mix-in and return that one.
    // controlChanged rules this out.
    if (dynamic_cast<MVControlBase*> (&root) == control)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = componentOf (control, *child))
            return found;
    return nullptr;
}

/** The output EQ's and the room EQ's band toggles. */
constexpr int firstOutputBandId = 64, lastOutputBandId = 70;
// Seven consecutive IDs for each EQ, so subtracting the first gives the band index: 77 - 75 is
// band 2. The IDs must stay consecutive and in band order.
constexpr int firstRoomBandId = 75, lastRoomBandId = 81;

/** The settings category that the privacy popup's link opens. */
constexpr int optionsCategory = 4;
} // namespace

void RoomcraftAudioProcessorEditor::controlChanged (MVControlBase* control, ControlAction action)
{
    if (control == nullptr)
        return;

    // Every action other than a click counts as a value change.
    if (action == ControlAction::buttonClicked)
        handleButtonClick (control);
    else
        handleValueChange (control);
}

void RoomcraftAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // Does nothing for a button that is neither kind of tile, so both steps can run on each click.
    handleTileClick (button);
    MVControlsListener::buttonClicked (button);
}

// Maps the control's tag to an operation. The toggle state is read after the framework has flipped
// it, so it is the state the user has just chosen; for a control that is no button it is false.
void RoomcraftAudioProcessorEditor::handleButtonClick (MVControlBase* control)
{
    const auto id = (int) control->tag;
    auto* button = dynamic_cast<juce::Button*> (componentOf (control, *this));
    const bool on = button != nullptr && button->getToggleState();
    // A lambda, so the tokens are fetched only by the cases that open an account link. Without a
    // coordinator they are a default record, and the built-in address is passed along beside it.
    const auto tokens = [this] {
        const auto coordinator = processor.coordinator;
        return coordinator != nullptr ? coordinator->getFacade()->getTokens() : TokensDescription();
    };

    switch (id)
    {
        case 11: processor.newProfileButtonKicked(); break;
        case 13: processor.setHeadtrackerState (on); break;
        case 14: processor.setSpatialEngineState (on); break;
        case 15: processor.setSpatialEngineOrder (on ? 5 : 3); break;
        case 16:
            // The settings panel and the two EQ dialogs exclude one another; the EQ toggles hide
            // this panel in return. The backdrop goes too, as it belongs to the dialogs.
            settingsPanel.setVisible (true);
            roomEQDialog.setVisible (false);
            outputEQDialog.setVisible (false);
            setBlurredBackdropVisible (false);
            break;
        case 17:
        case 35: openAccountLink (tokens().onlineSupportLink, RoomcraftURLs::fileBug()); break;
        case 20: processor.synchronizeRequested(); break;
        case 21: compensationPopover.setVisible (! compensationPopover.isVisible()); break;
        case 26: openAccountLink (tokens().accountLink, RoomcraftURLs::accountOnline()); break;
        case 27:
            // The skip flag is cleared and the check marked as manual before the thread starts, so
            // both are in place when it runs.
            processor.settings.update ([] (PersistanceSettingsHandler& s) { s.skipThisNewUpdate = false; });
            updateDialog.manualCheck = true;
            if (const auto coordinator = processor.coordinator)
                coordinator->getCheckForUpdatesThread().startThread();
            break;
        case 29:
            if (on)
            {
                // Switched back off at once, so the toggle works like a push button and the next
                // click arrives with on set again. No notification is sent, which keeps this from
                // coming back as another click.
                settingsPanel.content.onboardingToggle.setToggleState (false, juce::dontSendNotification);
                settingsPanel.setVisible (false);
                onboardingView.showOnStart();
            }
            break;
        case 30: processor.setSendUsageData (on); break;
        case 31: openAccountLink (tokens().privacyLink, RoomcraftURLs::usageDataLearnMore()); break;
        case 33:
        {
            processor.settings.update ([on] (PersistanceSettingsHandler& s) { s.zeroLatency = on; });
            // Zero latency on asks for 0, off for 256. Both headphone processors get the same
            // request so that they stay matched.
            const auto latency = on ? 0 : 256;
            processor.headphoneCompensation.requestLatency (latency);
            processor.headphoneSimulation.requestLatency (latency);
            break;
        }
        case 34: openAccountLink (tokens().onlineGuideLink, RoomcraftURLs::onlineGuide()); break;
        case PrivacyPopupComponent::settingsLinkId:
            processor.settings.update ([] (PersistanceSettingsHandler& s) { s.privacyPopupShown = true; });
            // triggerClick delivers its click later, as a message. The settings click is queued
            // ahead of the category click, so the panel opens first and then changes category.
            topBar->settingsButton.triggerClick();
            if (auto* category = settingsPanel.categoryButton (optionsCategory))
                category->triggerClick();
            break;
        case PrivacyPopupComponent::allowButtonId:
        case PrivacyPopupComponent::refuseButtonId: privacyAnswered (id == PrivacyPopupComponent::allowButtonId); break;
        case 50: processor.orderSpacesDirectionWasChanged (on); break;
        case 53: processor.orderHeadphonesDirectionWasChanged (on); break;
        case 61: compensationGraph.setVisible (on); break;
        case 62:
            closeEQDialog (outputEQDialog);
            // toggleOutputEQDialog hides the marker while its dialog is open, so closing the
            // dialog has to bring it back. The room EQ dialog leaves the marker visible and needs
            // no such step.
            spaceBigImage.positionMarker.setVisible (true);
            break;
        case 63: processor.resetOutEQ(); break;
        case 71: toggleOutputEQDialog(); break;
        case 72:
            // Addresses the space shown in the dialog, which need not be the selected environment.
            // The processor and the dialog are both told, so that they agree.
            processor.setRoomEqEnabled (roomEQDialog.contentId, on);
            roomEQDialog.setEQEnabled (on);
            break;
        case 73: closeEQDialog (roomEQDialog); break;
        case 74: processor.resetRoomEQ (roomEQDialog.contentId); break;
        case 82: toggleRoomEQDialog(); break;
        default: break;
    }

    // Band toggles pass through the switch's default and are handled here by range: ID 66 turns
    // into output band 2, ID 77 into room band 2.
    if (id >= firstOutputBandId && id <= lastOutputBandId)
        outputEQBandToggled (id - firstOutputBandId, on);
    else if (id >= firstRoomBandId && id <= lastRoomBandId)
        roomEQBandToggled (id - firstRoomBandId, on);
}

void RoomcraftAudioProcessorEditor::handleValueChange (MVControlBase* control)
{
    auto* component = componentOf (control, *this);
    // Gives 0 both for a component that is no combo box and for a box with nothing selected.
    const auto selectedId = [component] {
        auto* box = dynamic_cast<juce::ComboBox*> (component);
        return box != nullptr ? box->getSelectedId() : 0;
    };

    switch ((int) control->tag)
    {
        case 48: processor.setNonParamsData (Items::kSelectedSpacesFilter, selectedId()); break;
        case 49: processor.setNonParamsData (Items::kSelectedSpacesOrder, selectedId()); break;
        case 51: processor.setNonParamsData (Items::kSelectedHeadphonesFilter, selectedId()); break;
        case 52: processor.setNonParamsData (Items::kSelectedHeadphonesOrder, selectedId()); break;
        // These two menus number their items independently of content, so their handlers translate
        // the item ID; the filter and order menus above store it as it is.
        case 54: headphoneCompensationChosen(); break;
        case 55: binauralProfileChosen(); break;
        case 83:
            if (auto* slider = dynamic_cast<juce::Slider*> (component))
                roominessChanged (slider->getValue());
            break;
        default: break;
    }
}

// Both kinds of tile write to one selected environment, so choosing in one browser clears the
// selection in the other.
void RoomcraftAudioProcessorEditor::handleTileClick (juce::Button* button)
{
    auto& loader = *processor.contentLoader;

    if (auto* headphones = dynamic_cast<HeadphonesButton*> (button))
    {
        const auto id = headphones->record.ID;
        spacesBrowser.setSelectedSpace (0, false);
        processor.setNonParamsData (Items::kSelectedEnvironment, id);
        // The playback system belongs to the space chosen before, so it is reset along with the
        // environment.
        processor.setNonParamsData (Items::kSelectedSpacePlaybackSystem, 0);
        HeadphonesContentDescription record;
        {
            // The record is copied so that tracking runs without the lock. An ID not in the map
            // leaves a default record, which is tracked all the same.
            const juce::ScopedLock sl (loader.headphonesLock);
            if (auto it = loader.headphones.find (id); it != loader.headphones.end())
                record = it->second.description;
        }
        processor.trackContentSelected (record, false, 1.0f);
        processor.nonParamsDataUpdated (false, false);
    }
    else if (auto* space = dynamic_cast<SpaceButton*> (button))
    {
        headphonesBrowser.setSelectedHeadphones (0, false);
        processor.spaceWasSelected (space->record.ID);

        // The count rises with each space click, even after the popup has been shown, because the
        // increment is evaluated first. Starting from 0 with a threshold of 4, three clicks pass
        // and the fourth opens the popup; the flag then prevents a repeat.
        if (++spaceSelectionCount >= privacyPopupThreshold && ! privacyPopupShown)
        {
            privacyPopupShown = true;
            privacyPopup.setVisible (true);
        }
    }
}

void RoomcraftAudioProcessorEditor::openAccountLink (const juce::String& link, const juce::String& builtIn)
{
    // Going through openLink means that an address that cannot be opened is reported to the user
    // like any other link.
    openLink (WebLauncher::preferredOr (link, builtIn));
}

void RoomcraftAudioProcessorEditor::privacyAnswered (bool allow)
{
    // The running usage tracker follows the answer at once, as it does for the settings switch.
    processor.setSendUsageData (allow);
    // Saved for a refusal as well, since the flag records that the question was dealt with and not
    // how it was answered.
    processor.settings.update ([] (PersistanceSettingsHandler& s) { s.privacyPopupShown = true; });
    settingsPanel.content.usageDataToggle.setToggleState (allow, juce::dontSendNotification);
}

// Shared by the close buttons of both EQ dialogs; whatever only one of them needs, such as the
// position marker, is left to the caller.
void RoomcraftAudioProcessorEditor::closeEQDialog (EQ5BandsEditDialog& dialog)
{
    dialog.setVisible (false);
    tooltipLine.disableTooltips (true);
    setBlurredBackdropVisible (false);
}

void RoomcraftAudioProcessorEditor::toggleOutputEQDialog()
{
    // Read before anything changes, because the dialog, the marker and the backdrop are all set
    // from it. The marker is visible exactly when the dialog is not.
    const bool wasVisible = outputEQDialog.isVisible();
    roomEQDialog.setVisible (false);
    outputEQDialog.setVisible (! wasVisible);
    spaceBigImage.positionMarker.setVisible (wasVisible);
    tooltipLine.disableTooltips (true);
    setBlurredBackdropVisible (! wasVisible);
    settingsPanel.setVisible (false);
}

void RoomcraftAudioProcessorEditor::toggleRoomEQDialog()
{
    outputEQDialog.setVisible (false);
    const auto environment = (juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment);
    // The dialog opens only for a selected space. With a headphone model or nothing selected, show
    // is false and the call merely closes what was open, backdrop included.
    const bool show = processor.contentLoader->dcTypeByID (environment) == eDCSpace && ! roomEQDialog.isVisible();
    roomEQDialog.setVisible (show);
    tooltipLine.disableTooltips (true);
    setBlurredBackdropVisible (show);
    // The output EQ dialog closed above may have hidden the marker, so it is restored whether or
    // not the room dialog opens.
    spaceBigImage.positionMarker.setVisible (true);
    settingsPanel.setVisible (false);
}

// Keeps two copies of the flag in step: the one the dialog's curve draws and the one that plays.
// The band is not checked here; the ID range in handleButtonClick limits it to 0 to 6.
// Coefficients stay as they are, since frequency, gain and Q do not change.
void RoomcraftAudioProcessorEditor::outputEQBandToggled (int band, bool on)
{
    const auto b = (size_t) band;
    outputEQDialog.curve->curveEQ.bands[b].enabled = on;
    // Set before the repaint, so the curve is rebuilt with the new flag and not drawn from its old
    // shape.
    outputEQDialog.curve->needsRebuild = true;
    outputEQDialog.curve->repaint();

    {
        const juce::ScopedLock sl (processor.outputEQLock);
        processor.outputEQ.bands[b].enabled = on;
        processor.outputEQ.bandBypassed[b].store (! on);
    }
    processor.outEQWasUpdated();
    refillOutputEQButtonCurve();
}

void RoomcraftAudioProcessorEditor::roomEQBandToggled (int band, bool on)
{
    const auto b = (size_t) band;
    const auto id = roomEQDialog.contentId;
    roomEQDialog.curve->curveEQ.bands[b].enabled = on;
    roomEQDialog.curve->needsRebuild = true;
    roomEQDialog.curve->repaint();

    auto& loader = *processor.contentLoader;
    {
        const juce::ScopedLock sl (loader.roomEQLock);
        // The stored EQ of the dialog's space changes in every case; the running EQ below follows
        // only if that space is selected.
        loader.getRoomEQ (id).bands[b].enabled = on;
    }
    if ((juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment) == id)
    {
        const juce::ScopedLock sl (loader.roomEQLock);
        processor.roomEQ.bands[b].enabled = on;
        // Bypass is the inverse of the toggle, as in roomEQBandEdited, so a later edit of the band
        // derives the same state from the stored flag.
        processor.roomEQ.bandBypassed[b].store (! on);
    }
    processor.roomEQsWereUpdated();
    updateRoomEQBtnCurve (id);
}

void RoomcraftAudioProcessorEditor::headphoneCompensationChosen()
{
    const auto compensation =
        BottomBarComponent::contentIdForItem (bottomBar.compensationItemIds, bottomBar.compensationsMenu.getSelectedId());

    auto& loader = *processor.contentLoader;
    std::optional<HeadphoneCompensationDescription> found;
    {
        const juce::ScopedLock sl (loader.compensationsLock);
        if (auto it = loader.compensations.find (compensation); it != loader.compensations.end())
            found = it->second.description;
    }
    // An item whose ID is not in the map is stored as 0, so the state never names a compensation
    // that could not be found at this moment.
    processor.setNonParamsData (Items::kHeadphoneCompensation, found.has_value() ? compensation : (juce::int64) 0);

    if (! found.has_value())
    {
        // The fallback choice has no record of its own, so a blank one with a name is made up for
        // tracking.
        found.emplace();
        found->Name = "Default";
    }
    processor.trackContentSelected (*found, false, 1.0f);
    processor.nonParamsDataUpdated (false, false);
}

// Translates the menu item to a content ID and looks it up. An unknown ID turns into 0 and leaves
// the record blank, so the stored selection, the tracking and the refresh go on in the same way
// for a missing profile.
void RoomcraftAudioProcessorEditor::binauralProfileChosen()
{
    auto profile = BottomBarComponent::contentIdForItem (bottomBar.binauralItemIds, bottomBar.binauralProfilesMenu.getSelectedId());

    auto& loader = *processor.contentLoader;
    BinauralProfileDescription record;
    {
        const juce::ScopedLock sl (loader.roomDataLock);
        if (auto it = loader.binauralProfiles.find (profile); it != loader.binauralProfiles.end())
            record = it->second.description;
        else
            profile = 0;
    }
    processor.setNonParamsData (Items::kSelectedBinauralprofile, profile);
    processor.trackContentSelected (record, false, 1.0f);
    processor.nonParamsDataUpdated (false, false);
}

void RoomcraftAudioProcessorEditor::roominessChanged (double value)
{
    const auto roominess = (float) value;
    // Both convolvers get the value, whichever of them is playing, so a switch between them does
    // not change the roominess.
    processor.spatialWrapper.getConvolver (0).setRoominess (roominess);
    processor.spatialWrapper.getConvolver (1).setRoominess (roominess);

    const auto id = (juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment);
    auto& loader = *processor.contentLoader;
    bool isSpace = false;
    {
        // Released before the roominess lock is taken below, so this method never holds the two
        // together and imposes no order between them.
        const juce::ScopedLock sl (loader.spacesLock);
        isSpace = loader.spaces.count (id) != 0;
    }

    if (isSpace)
    {
        RoominessBundleDescription bundle;
        {
            const juce::ScopedLock sl (loader.roominessLock);
            // Creates the entry the first time a space's roominess is moved, which is why the ID
            // is written each time along with the value.
            auto& entry = loader.roominess[id];
            entry.ID = id;
            entry.rm = roominess;
            // The parameter item holds the values of all spaces in a single text, so the whole map
            // is copied. The conversion to JSON then runs outside the lock.
            bundle.roominess = loader.roominess;
        }
        const auto text = MVJSONHelper::toJsonText (bundle.toJson());
        processor.setNonParamsData (Items::kRoominess, text);
    }

    processor.notifyHostAboutInternalChange();
    // Asked last, when the convolvers already have the new roominess, so the view does not get the
    // gain from before the change.
    roominessView.setRoomLoudnessGain (activeRoomLoudnessGain());
}

// The processor's selections: parameters, the non-parameter data, the chosen
// space, headphones and EQs, and what follows from them.
#include "core/MVJSONHelper.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftAudioProcessorShared.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"
#include "ui/kit/MVPluginEditorBase.h"

#include <optional>

namespace
{
using Items = NonParameterDataManager;
using namespace RoomcraftParamDefines;
using namespace RoomcraftProcessorShared;

// Applies parameter changes and stored selections to the audio state. Setters write a choice into
// the non-parameter data and then mostly call nonParamsDataUpdated, which reads everything back
// and sets the spatial engine, target, gains and compensation before telling the editor. Restoring
// a state or preset takes the same path but first rebuilds the EQs and roominess from their stored
// text. EQ edits go the other way, from the live bands back into that text. Shared EQ and content
// data is accessed under locks, and the audio side gets its new values as targets and flags.
constexpr float outputGainSimulation = 0.7943282f; // -2 dB
// Used in place of the volume's own gain while safe headroom is on.
constexpr float safeHeadroomGain = 0.25118864f;    // -12 dB

// Converts decibels to linear amplitude: 0 dB gives 1 and -20 dB gives 0.1. Values of -100 dB and
// below become exactly 0, so the bottom of the range is true silence.
float gainFromDb (float db)
{
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}
} // namespace

//==============================================================================
void RoomcraftAudioProcessor::parameterChanged (const juce::String& parameterID, float value)
{
    MVPluginProcessorBase::parameterChanged (parameterID, value);

    // Finds the index by comparing ID texts. The -1 for no match fits no case, so an ID that is
    // not public falls through to the private table, and an unknown one ends there without effect.
    const auto indexOf = [&parameterID] (const ParameterSpecs& specs) {
        for (const auto& [index, id] : specs)
            if (id == parameterID)
                return (int) index;
        return -1;
    };

    switch (indexOf (publicSpecs))
    {
        case kPluginState:
        {
            const bool off = value <= 0.5f;
            // The off time is updated before the new state is stored, and only once timing has
            // started.
            if (bypassTimingStarted)
                updateOffTime (off);
            bypassOn = off;
            globalMixTarget = value > 0.5f ? 1.0f : 0.0f;
            // pluginOff still holds the previous state here, so the DSP blocks are suspended only
            // on a change from off to on. A repeated "on" value does nothing, which is why
            // pluginOff is written last.
            if (value > 0.5f && pluginOff)
                suspendAllDSPblocks();
            pluginOff = off;
            return;
        }

        case kVolume:
            // With safe headroom on, a volume change is remembered but does not reach the gain.
            // Setting -6 dB then leaves the target at about 0.25 and applies about 0.5 once safe
            // headroom is switched off.
            if (getParameterNormalizedValue (kSafeHeadroom) <= 0.5f)
                inputGainTarget = gainFromDb (value);
            volumeDb = value;
            volumeRestoreDb = value;
            return;

        case kSafeHeadroom:
            // Switching on fixes the gain without moving the volume parameter. Switching off takes
            // the gain from volumeRestoreDb, the last volume that was set or restored.
            if (value > 0.5f && parameters.getParameter (paramNames[kVolume]) != nullptr)
            {
                volumeDb = getParameterDenormalizedValue (kVolume);
                inputGainTarget = safeHeadroomGain;
            }
            else
            {
                inputGainTarget = gainFromDb (volumeRestoreDb);
            }
            return;

        default: break;
    }

    switch (indexOf (privateSpecs))
    {
        case kCompensationMix:
            // Read back through the private getter in normalized form, not taken from value, and
            // then limited to the range from 0 to 1.
            compensationMixTarget = juce::jlimit (0.0f, 1.0f, getPrivateParameterNormalizedValue (kCompensationMix));
            notifyHostAboutInternalChange();
            return;

        case kBalance:
            balance.setBalance (juce::jlimit (-1.0f, 1.0f, getPrivateParameterDenormalizedValue (kBalance)));
            // The new balance is set first because the gains are derived from it.
            balance.updateGains();
            notifyHostAboutInternalChange();
            return;

        case kOutputEQ:
            outputEQOn = getPrivateParameterNormalizedValue (kOutputEQ) > 0.5f;
            notifyHostAboutInternalChange();
            return;

        default: return;
    }
}

// Brings the audio state in line with the stored data. A restore first rebuilds what the loader
// and EQs hold, then every call sets the engine, applies the target for the current mode,
// reapplies the compensation and notifies the editor. Without a restore the stored EQ and
// roominess texts are not read again.
void RoomcraftAudioProcessor::nonParamsDataUpdated (bool fromState, bool fromPreset)
{
    const bool restore = fromState || fromPreset;
    auto& loader = *contentLoader;

    const auto environment = (juce::int64) getNonParamsData (Items::kSelectedEnvironment);
    auto profile = (juce::int64) getNonParamsData (Items::kSelectedBinauralprofile);
    const auto type = loader.dcTypeByID (environment);
    // Taken before the target is set further down, because the comparison there tells whether the
    // space has changed.
    const auto previousTarget = spatialWrapper.getTargetSpaceId();

    if (restore)
    {
        {
            const juce::ScopedLock sl (loader.roomDataLock);
            // A profile that is not installed is replaced by the default, in the stored data too,
            // unlike a missing compensation, whose choice is kept.
            if (loader.binauralProfiles.count (profile) == 0)
            {
                profile = loader.defaultBinauralProfile.description.ID;
                setNonParamsData (Items::kSelectedBinauralprofile, profile);
            }
        }
        // A stored compensation that is not installed is kept, not cleared: it
        // plays as Default until the catalogue offers it again (applyStoredCompensation).
        {
            const auto text = getNonParamsData (Items::kOutputEQ).toString();
            const juce::ScopedLock sl (outputEQLock);
            outputEQ.fromString (text);
        }

        {
            const juce::ScopedLock sl (loader.roomEQLock);
            juce::var json;
            MVJSONHelper::parse (getNonParamsData (Items::kRoomEQs).toString(), json);
            // The restored list replaces the old one entirely, and a missing or malformed list
            // leaves it empty. The lock covers both the clearing and the filling, so no holder of
            // it sees a half-built list.
            loader.roomEQs.clear();
            if (const auto* list = json[RoomEQBundleDescription::id_roomEQs].getArray())
                for (const auto& element : *list)
                {
                    RoomEQDescription entry;
                    // The ID goes through text, so it is read in full 64 bits whether it was
                    // stored as a number or a string. A missing ID becomes 0.
                    entry.ID = element[BaseContentDescription::id_ID].toString().getLargeIntValue();
                    // A missing or invalid text leaves plain peak bands, not the default EQ.
                    entry.bands.fill (morvek::EQBandParams {});
                    morvek::ParametricEQ<7>::fromString (element[RoomEQDescription::id_EQ].toString(), entry.bands);
                    entry.eqOn = (bool) element[RoomEQDescription::id_EQOn];
                    loader.roomEQs.emplace (entry.ID, entry);
                }
        }

        if (type == eDCSpace)
        {
            // This has to follow the rebuilding of the list above, because loadRoomEQ takes the EQ
            // text from the loader.
            loadRoomEQ (environment);
            if (environment != 0)
                roomEQOn = loader.getRoomEqEnabled (environment);
        }

        {
            const juce::ScopedLock sl (loader.roominessLock);
            juce::var json;
            MVJSONHelper::parse (getNonParamsData (Items::kRoominess).toString(), json);
            loader.roominess.clear();
            if (const auto* list = json[RoominessBundleDescription::id_roominessBundle].getArray())
                for (const auto& element : *list)
                {
                    RoominessDescription entry;
                    entry.ID = element[BaseContentDescription::id_ID].toString().getLargeIntValue();
                    // A missing value converts to 0.
                    entry.rm = (float) (double) element[RoominessDescription::id_rm];
                    loader.roominess.emplace (entry.ID, entry);
                }
        }

        // The restored volume has to be in place before the safe headroom setting is replayed,
        // because its "off" branch computes the gain from volumeRestoreDb. With -3 dB and safe
        // headroom off, the input gain target becomes about 0.71.
        volumeRestoreDb = volumeDb.load();
        parameterChanged (paramNames[kSafeHeadroom], getParameterDenormalizedValue (kSafeHeadroom));
    }

    const bool engineOn = (bool) getNonParamsData (Items::kSpatialEngineOn);
    const int order = (int) getNonParamsData (Items::kSpatialEngineOrder);

    // Only spaces and headphones switch the mode. An ID of another type leaves the current mode in
    // force.
    if ((type == eDCSpace || type == eDCHeadphones) && targetMode != (int) type)
        targetMode = (int) type;

    // Prerendered is the opposite of the engine being on, so equal values mean the two disagree.
    // With the engine on and prerendered still true, prerendered is set to false. Matching values
    // cause no call.
    if (spatialWrapper.isPrerendered() == engineOn)
        spatialWrapper.setPrerendered (! engineOn);
    if (spatialWrapper.getOrder() != order)
        spatialWrapper.setOrder (order);

    if (type == eDCNone)
    {
        // Only ID 0 clears the target. A non-zero ID of no known type, such as a space not
        // installed here, leaves the previous target and mode as they are.
        if (environment == 0)
        {
            spatialWrapper.setTargetRoomIdAndPlaybackSystem (0, 0, 0);
            targetMode = 1;
        }
        outputGainTarget = outputGainSpace;
    }
    else if (targetMode == 1 && type == eDCSpace)
    {
        juce::int64 playbackSystem = 0;
        std::vector<PlaybackSystemDescription> selectedSystems;
        std::optional<SpaceContentDescription> spaceToTrack;
        {
            // What is needed later is copied out under the lock, so that tracking and the engine
            // calls below run without holding it.
            const juce::ScopedLock sl (loader.spacesLock);
            auto& space = loader.spaces.at (environment);
            const bool changed = previousTarget != environment || restore;

            if (! changed)
            {
                // With the same space still selected, the loader's entry is the current one, so a
                // newly chosen playback system goes from there into the stored data.
                setNonParamsData (Items::kSelectedSpacePlaybackSystem, space.selectedPlaybackSystem);
            }
            else
            {
                // On a restore the direction is reversed: the stored choice goes into the entry. A
                // choice of 0 then becomes the default, so with 0 stored and a default of 4, both
                // places end up holding 4.
                if (restore)
                    space.selectedPlaybackSystem = (juce::int64) getNonParamsData (Items::kSelectedSpacePlaybackSystem);
                if (space.selectedPlaybackSystem == 0)
                    space.selectedPlaybackSystem = space.DefaultPlaybackSystem;
                setNonParamsData (Items::kSelectedSpacePlaybackSystem, space.selectedPlaybackSystem);
                for (const auto& [key, system] : space.playbackSystems)
                    if (system.ID == space.selectedPlaybackSystem)
                        selectedSystems.push_back (system);
            }
            playbackSystem = space.selectedPlaybackSystem;
            // The space is tracked here only for restores, because spaceWasSelected has already
            // tracked one the user picked.
            if (changed && restore)
                spaceToTrack = space;
        }

        if (spaceToTrack.has_value())
            trackContentSelected (*spaceToTrack, isEdited (loader.getRoomEQStr (environment)), loader.getRoominess (environment));
        for (const auto& system : selectedSystems)
            trackContentSelected (system, false, 1.0f);

        spatialWrapper.setTargetRoomIdAndPlaybackSystem (environment, profile, playbackSystem);
        spatialWrapper.setRoominess (loader.getRoominess (environment));
        // The headphone compensation keeps its history: clearing it here would cut
        // the signal it holds at full level; the room stage's fade covers the change.
        outputGainTarget = outputGainSpace;
    }
    else if (targetMode == 3)
    {
        // An ID of another type leaves the simulated headphones unchanged.
        if (environment == 0 || type == eDCHeadphones)
            headphoneSimulation.select (environment);
        outputGainTarget = outputGainSimulation;
    }

    applyStoredCompensation();

    pushEditorMessage ([fromState, fromPreset] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->nonParamsDataUpdated (fromState, fromPreset);
    });

    // Set on every call, restores of a state or preset included.
    if (presetsManager != nullptr)
        presetsManager->edited = true;

    notifyHostAboutInternalChange();
}

// Selects the stored compensation if the loader holds it, otherwise 0, without changing the stored
// ID. If 15 is stored but not installed, 0 plays and 15 stays stored, so a later call can pick it
// up.
void RoomcraftAudioProcessor::applyStoredCompensation (bool reloadEnded)
{
    auto& loader = *contentLoader;
    const auto stored = (juce::int64) getNonParamsData (Items::kHeadphoneCompensation);
    const auto& reload = loader.compensationsLoadThread;
    // During a reload the map may not hold the stored ID yet, so the decision is left to the call
    // made when the reload ends. A stored 0 needs no lookup and is applied at once.
    if (stored != 0 && ! reloadEnded && reload != nullptr && reload->isThreadRunning())
        return;
    headphoneCompensation.select (stored != 0 && loader.dcTypeByID (stored) == eDCCompensation ? stored : 0);
}

void RoomcraftAudioProcessor::trackContentSelected (const ContentDescriptionVariant& content, bool edited, float value)
{
    {
        const juce::ScopedLock sl (heldUsageEventsLock);
        // The flag is tested under the lock that guards the list, so the choice between holding an
        // event and sending it is made in one step. With tracking off, an early event is dropped.
        if (! networkStarted)
        {
            // Sent at the first tick, if tracking is on now.
            if (usageTrackingOn)
                heldUsageEvents.push_back ({ content, edited, value });
            return;
        }
    }

    if (auto tracker = usageTracker)
        tracker->trackContentSelectedEvent (content, edited, value);
}

void RoomcraftAudioProcessor::loadRoomEQ (juce::int64 spaceId)
{
    // The audio thread loads the same EQ after a room swap, under the same lock.
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        roomEQ.fromString (contentLoader->getRoomEQStr (spaceId));
    }
    // Raised after the new bands are in place, so whoever acts on the reset finds the new EQ.
    roomEQResetRequested = true;
}

//==============================================================================
void RoomcraftAudioProcessor::spaceWasSelected (juce::int64 spaceId)
{
    // Stored first, because nonParamsDataUpdated learns of the selection only from this data.
    setNonParamsData (Items::kSelectedEnvironment, spaceId);

    auto& loader = *contentLoader;
    std::optional<SpaceContentDescription> space;
    {
        const juce::ScopedLock sl (loader.spacesLock);
        // The description is copied so that tracking runs without the lock. An ID the loader lacks
        // is still stored but not tracked.
        if (auto it = loader.spaces.find (spaceId); it != loader.spaces.end())
            space = it->second;
    }
    if (space.has_value())
        trackContentSelected (*space, isEdited (loader.getRoomEQStr (spaceId)) && ! loader.getRoomEqEnabled (spaceId),
                              loader.getRoominess (spaceId));

    nonParamsDataUpdated (false, false);
}

// Like the two engine setters below, it stores the value and lets the common update apply it.
void RoomcraftAudioProcessor::setHeadtrackerState (bool on)
{
    setNonParamsData (Items::kHeadtrackerOnOff, on);
    nonParamsDataUpdated (false, false);
}

void RoomcraftAudioProcessor::setSpatialEngineState (bool on)
{
    setNonParamsData (Items::kSpatialEngineOn, on);
    nonParamsDataUpdated (false, false);
}

// The update passes the order on to the engine only if it differs from the current one.
void RoomcraftAudioProcessor::setSpatialEngineOrder (int order)
{
    setNonParamsData (Items::kSpatialEngineOrder, order);
    nonParamsDataUpdated (false, false);
}

// Only stored: the sort direction has no bearing on the sound, so the common update is not run.
void RoomcraftAudioProcessor::orderSpacesDirectionWasChanged (bool direction)
{
    setNonParamsData (Items::kSelectedSpacesOrderDirection, direction);
}

void RoomcraftAudioProcessor::orderHeadphonesDirectionWasChanged (bool direction)
{
    setNonParamsData (Items::kSelectedHeadphonesOrderDirection, direction);
}

// The choice goes to three places: the saved settings, the running tracker, and the flag that
// trackContentSelected reads before the network has started. Without a tracker the other two still
// take effect.
void RoomcraftAudioProcessor::setSendUsageData (bool on)
{
    settings.update ([on] (PersistanceSettingsHandler& s) { s.sendUsageData = on; });
    if (auto tracker = usageTracker)
        if (auto* impl = tracker->getImpl())
            impl->setEnabled (on);
    usageTrackingOn = on;
}

// Writes the live bands into the stored text. The common update is not run, as the bands are
// already in use and need no reading back.
void RoomcraftAudioProcessor::outEQWasUpdated()
{
    setNonParamsData (Items::kOutputEQ, morvek::ParametricEQ<7>::toString (getOutputEQBands()));
    notifyHostAboutInternalChange();
}

// Returns a copy made under the lock, so the caller can use the bands without holding it.
morvek::ParametricEQ<7>::Bands RoomcraftAudioProcessor::getRoomEQBands() const
{
    const juce::ScopedLock sl (contentLoader->roomEQLock);
    return roomEQ.bands;
}

morvek::ParametricEQ<7>::Bands RoomcraftAudioProcessor::getOutputEQBands() const
{
    const juce::ScopedLock sl (outputEQLock);
    return outputEQ.bands;
}

void RoomcraftAudioProcessor::resetOutEQ()
{
    {
        const juce::ScopedLock sl (outputEQLock);
        // The live bands change first, because outEQWasUpdated builds the stored text from them.
        outputEQ.fromString (morvek::Roomcraft::defaultEQStr);
    }
    outEQWasUpdated();
    pushEditorMessage ([] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->outputEQWasReset();
    });
}

void RoomcraftAudioProcessor::roomEQsWereUpdated()
{
    RoomEQBundleDescription bundle;
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        // The list is copied under the lock and turned into text after it is released, since the
        // audio thread takes the same lock.
        bundle.roomEQs = contentLoader->roomEQs;
    }
    setNonParamsData (Items::kRoomEQs, MVJSONHelper::toJsonText (bundle.toJson()));
    notifyHostAboutInternalChange();
}

void RoomcraftAudioProcessor::setRoomEqEnabled (juce::int64 spaceId, bool on)
{
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        // getRoomEQ gives access to the entry inside the shared list, so the lock has to cover the
        // write as well as the lookup.
        contentLoader->getRoomEQ (spaceId).eqOn = on;
    }
    roomEQOn = on;
    roomEQsWereUpdated();
}

// Resets the entry in the loader's list, reloads the live EQ if that space is selected, and then
// stores the whole list. The entry has to change first because both later steps read from the
// list.
void RoomcraftAudioProcessor::resetRoomEQ (juce::int64 spaceId)
{
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        auto& entry = contentLoader->getRoomEQ (spaceId);
        morvek::ParametricEQ<7>::fromString (morvek::Roomcraft::defaultEQStr, entry.bands);
        entry.eqOn = true;
    }
    // For a space that is not selected only the list changes, and the EQ now playing is left
    // alone.
    if ((juce::int64) getNonParamsData (Items::kSelectedEnvironment) == spaceId)
    {
        loadRoomEQ (spaceId);
    }
    roomEQsWereUpdated();

    pushEditorMessage ([spaceId] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->roomEQWasReset (spaceId);
    });
}

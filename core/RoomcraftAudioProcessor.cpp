// The processor's construction, lifecycle, state and timer. The audio chain,
// the selections and the content callbacks live in the files beside this one.
#include "core/RoomcraftAudioProcessor.h"

#include "backend/VADEZOrivazo.h"
#include "core/MVLogging.h"
#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessorShared.h"
#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/SystemAudioPermission.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

namespace
{
using Items = NonParameterDataManager;
using namespace RoomcraftParamDefines;
using namespace RoomcraftProcessorShared;
} // namespace

//==============================================================================
juce::int64 RoomcraftAudioProcessor::nowMs()
{
    return juce::Time::currentTimeMillis();
}

RoomcraftAudioProcessor::RoomcraftAudioProcessor()
    : settings (PersistanceSettingsHandler::defaultFile()),
      engineInput (2, 4096),
      engineOutput (2, 4096),
      headphoneCompensation (nullptr),
      headphoneSimulation (nullptr),
      alignmentDelay (2, convolutionLatency),
      spatialWrapper (nullptr, nullptr),
      runStartMs (nowMs())
{
    engineInput.clear();
    engineOutput.clear();
    alignmentDelay.clear();

    createPluginStateXMLHandler();
    createPresetManager (this, &parameters);
    createNonParDataManager();
    nonParDataManager->populateNonParDataWithDefaultValues();

    settings.load();
    spatialWrapper.setRampListener (this);

    parserDownloader = std::make_shared<RoomcraftDCParserDownloader>();
    contentLoader = std::make_shared<RoomcraftDCLoader> (parserDownloader);
    // Downloaded pictures change on disk under the same names; the framework's cache would keep old ones.
    contentLoader->pictureStore->ignoreImageCache = true;

    headphoneCompensation.setContentLoader (contentLoader.get());
    headphoneSimulation.setContentLoader (contentLoader.get());
    spatialWrapper.setContentLoader (contentLoader.get());
    spatialWrapper.setPassThroughGain (0.5011872f);

    coordinator = std::make_shared<ContentLicensesStatusHandler> (parserDownloader, contentLoader, wrapperTypeName());
    coordinator->setListener (this);

    // A missing or unreadable tokens file means logged out; the file stays as it is.
    const auto tokens = ContentLicensesStatusHandler::loadTokensFile();
    coordinator->getFacade()->setAuthorizationTokens (tokens);
    usageTracker = coordinator->getEventTracker();
    if (auto* impl = usageTracker->getImpl())
    {
        impl->setUserId (tokens.userId);
        // Off until the stored choice is applied below, so the automatic first
        // selection is never reported.
        impl->setEnabled (false);
        usageTrackingOn = false;
    }

    loadLocalContent();

    postDryGain.setGainLinear (3.9810719f);
    outputGain.setGainLinear (outputGainSpace);
    passThroughGain.setGainLinear (0.5011872f);

    if (presetsManager != nullptr)
        presetsManager->resetToDefaults();

    inputGain.setGainLinear (1.0f);

    outputEQ.fromString (morvek::Roomcraft::defaultEQStr);
    loadRoomEQ (0);

    juce::int64 defaultSpace = 0;
    {
        const juce::ScopedLock sl (contentLoader->spacesLock);
        for (const auto& [id, space] : contentLoader->spaces)
            if (space.Sort == 1 && space.DescriptionType == BaseContentDescription::fullContent)
            {
                defaultSpace = id;
                break;
            }
    }
    if (defaultSpace != 0)
        spaceWasSelected (defaultSpace);
    else
        nonParamsDataUpdated (false, false);

    // Every start rewrites the settings with what was just loaded, so the file
    // exists (and is valid) after the first run.
    setSendUsageData (settings.sendUsageData);

    for (auto type : { eDCSpace, eDCHeadphones, eDCBinauralProfile })
        RoomcraftDCLoader::performCleanup (RoomcraftDCLoader::getDynamicContentFolderFullPath (type));

    if (isStandalone())
    {
        internalChangeWatcher.listener = this;
        systemWideEngine = std::make_unique<MacSystemwideEngine> (this);
        juce::MessageManager::callAsync (
            [self = juce::WeakReference<RoomcraftAudioProcessor> (this)] { startSystemWideEngineAutomatically (self); });
    }

    setStateInformation (nullptr, 0);

    // Emptied before the routine starts: its readers append to the same lines.
    globalLogger().clear();
    constructed.exchange (true);

    // The start-up routine and the usage events wait for the first tick of the
    // running message loop: a process that builds the processor only to read its
    // description (the LV2 manifest helper during the build, a host's scan) runs
    // none and so contacts nothing.
    startTicking();
}

juce::String RoomcraftAudioProcessor::wrapperTypeName() const
{
    return juce::AudioProcessor::getWrapperTypeDescription (wrapperType);
}

void RoomcraftAudioProcessor::startSystemWideEngineAutomatically (juce::WeakReference<RoomcraftAudioProcessor> processor)
{
    auto* p = processor.get();
    if (p == nullptr || p->systemWideEngine == nullptr)
        return;

    auto& engine = *p->systemWideEngine;
    const auto uid = engine.getSettings().getTapDeviceUID();
    if (! engine.getSettings().getAutoConnect() || uid.isEmpty())
        return;
    if (SystemAudioPermission::checkStatus() != SystemAudioPermission::Granted)
        return;
    if (CoreAudioDeviceUtils::findDeviceByUID (uid) == 0)
        return;

    engine.start (uid, ChannelPair {});
}

RoomcraftAudioProcessor::~RoomcraftAudioProcessor()
{
    // No tick may run the per-tick step on a processor that is going away, also
    // not one already under way on the message thread while a host destroys
    // the processor on its own thread.
    stopTicking();

    // The pointer reads null before the engine goes; from here on no device
    // callback runs the processor.
    systemWideEngine.reset();

    // Nothing may call into a processor that is going away: first the workers'
    // reports (clearing the listener waits for one under way), then the
    // compensations reload, whose completion reaches the processor.
    if (auto c = coordinator)
    {
        c->setListener (nullptr);
        // Asked now, joined when the coordinator goes: a routine still running
        // ends at its next step and so writes no tokens file during shutdown.
        // Its backend requests, and those the editor left to the background
        // requests, end here too: closing never waits for the network.
        c->shutDown();
    }
    if (contentLoader != nullptr)
        contentLoader->compensationsLoadThread->stopThread (-1);

    internalChangeWatcher.stopTimer();
    internalChangeWatcher.listener = nullptr;

    // An off period still open counts up to now; a processor never prepared reports none.
    const auto now = nowMs();
    if (bypassTimingStarted && bypassOn)
        bypassSeconds += (double) (now - bypassStartMs) * 0.001;
    bypassTimingStarted = false;

    // A processor whose network side never started (no message loop ran) reports nothing.
    const auto sessionSeconds = (double) (now - runStartMs) * 0.001;
    if (sessionSeconds > 5.0 && networkStarted)
        if (auto tracker = usageTracker)
            if (auto* impl = tracker->getImpl())
            {
                const bool outEQEdited =
                    isEdited (getNonParamsData (Items::kOutputEQ).toString()) && getPrivateParameterNormalizedValue (kOutputEQ) > 0.5f;
                impl->trackSessionInfo (juce::RelativeTime (sessionSeconds), juce::RelativeTime (bypassSeconds), outEQEdited,
                                        getPrivateParameterNormalizedValue (kCompensationMix),
                                        (juce::int64) getNonParamsData (Items::kHeadphoneCompensation),
                                        getPrivateParameterDenormalizedValue (kBalance));
            }

    // The members go in reverse order of declaration: the spatial wrapper (and its
    // loader thread) before the content loader it reads.
}

void RoomcraftAudioProcessor::loadLocalContent()
{
    auto& loader = *contentLoader;
    const juce::ScopedLock sl (loader.loadLock);

    const auto installed = [] (eDCType type) {
        const auto folder = RoomcraftDCLoader::getInstalledContentFolderFullPath (type);
        return folder.isDirectory() ? folder : juce::File();
    };

    loader.loadSpacesFromFolder (installed (eDCSpace));
    loader.loadSpacesFromFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace));
    loader.loadBinauralProfilesFromFolder (installed (eDCBinauralProfile));
    loader.loadBinauralProfilesFromFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile));
    loader.loadHeaphonesFromFolder (installed (eDCHeadphones));
    loader.loadHeaphonesFromFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones));
    loader.loadHeaphoneCompensationsFromFolder (RoomcraftDCLoader::getInstalledContentFolderFullPath (eDCCompensation));
    loader.loadHeaphoneCompensationsFromFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCCompensation));
    loader.loadFavourites (eDCSpace);
    loader.loadFavourites (eDCHeadphones);
    loader.contentLoaded = true;
}

//==============================================================================
juce::AudioProcessorEditor* RoomcraftAudioProcessor::createEditor()
{
    if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
        window->setUsingNativeTitleBar (true);
    return new RoomcraftAudioProcessorEditor (*this);
}

void RoomcraftAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto handler = getPluginStateXMLHandler();
    if (handler == nullptr)
        return;

    if (auto state = handler->getPluginXMLState (true))
    {
        PersistentState::writeToFile (*state);
        destData.reset();
        copyXmlToBinary (*state, destData);
    }
}

void RoomcraftAudioProcessor::setStateInformation (const void*, int)
{
    auto handler = getPluginStateXMLHandler();
    if (handler == nullptr)
        return;

    if (auto state = PersistentState::readFromFile())
        handler->setPluginXMLState (*state, true, false);
}

void RoomcraftAudioProcessor::createNonParDataManager()
{
    nonParDataManager = std::make_shared<NonParameterDataManager>();
}

void RoomcraftAudioProcessor::startNetworkSide()
{
    std::vector<HeldUsageEvent> held;
    {
        const juce::ScopedLock sl (heldUsageEventsLock);
        networkStarted = true;
        held.swap (heldUsageEvents);
    }

    startStartUpRoutine();
    if (auto tracker = usageTracker)
        for (auto& event : held)
            tracker->trackContentSelectedEvent (std::move (event.content), event.edited, event.value);
}

//==============================================================================
void RoomcraftAudioProcessor::extraTimerFunction()
{
    if (! constructed)
        return;

    if (! networkStarted)
        startNetworkSide();

    if (compensationsRestartPending)
        restartCompensationsLoad();

    collectTick = (collectTick + 1) % collectEvery;
    if (collectTick == 0)
        checkAsyncDownloadsResults();
}

//==============================================================================
void RoomcraftAudioProcessor::notifyHostAboutInternalChange()
{
    if (auto* internalState = parameters.getParameter (paramNames[kInternalState]))
    {
        internalState->beginChangeGesture();
        internalState->setValueNotifyingHost (-1.0f);
        internalState->endChangeGesture();
    }

    updateHostDisplay (
        ChangeDetails().withLatencyChanged (true).withParameterInfoChanged (true).withProgramChanged (true).withNonParameterStateChanged (
            true));

    if (isStandalone())
        internalChangeWatcher.startTimer (500);
}

void RoomcraftAudioProcessor::notifyInternalChange()
{
    if (auto handler = getPluginStateXMLHandler())
        if (auto state = handler->getPluginXMLState (true))
            PersistentState::writeToFile (*state);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RoomcraftAudioProcessor();
}

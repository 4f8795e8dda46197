#include "core/RoomcraftAudioProcessor.h"

#include "backend/VADEZOrivazo.h"

#include "content/ContentFiles.h"
#include "core/MVJSONHelper.h"
#include "core/MVLogging.h"
#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftConstants.h"
#include "dsp/AudioThreadExemption.h"
#include "platform/WebLauncher.h"
#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/SystemAudioPermission.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"
#include "ui/kit/MVPluginEditorBase.h"

#include <optional>

namespace
{
using Items = NonParameterDataManager;
using namespace RoomcraftParamDefines;

constexpr float outputGainSpace = 0.8912509f;      // -1 dB
constexpr float outputGainSimulation = 0.7943282f; // -2 dB
constexpr float safeHeadroomGain = 0.25118864f;    // -12 dB
constexpr float compensationDryGain = 0.562f;      // about -5 dB
constexpr int convolutionLatency = 256;

float gainFromDb (float db)
{
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

/** Rate stages for a host rate of 88.2 to 192 kHz, 0 when the rate is not one the chain handles. */
int stagesForRate (int rate)
{
    switch (rate)
    {
        case 88200:
        case 96000: return 1;
        case 176400:
        case 192000: return 2;
        default: return 0;
    }
}

template <typename Description>
bool isDefaultProfile (const Description& d)
{
    if constexpr (std::is_same_v<Description, BinauralProfileDescription>)
        return d.isDefaultProfile;
    else
        return false;
}

bool isEdited (const juce::String& eqText)
{
    return ! eqText.equalsIgnoreCase (morvek::Roomcraft::defaultEQStr);
}

juce::dsp::AudioBlock<float> channels (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    return juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels).getSubBlock (0, (size_t) numSamples);
}

/** Feeds a headphone stage pieces of at most its chunk length (0: the whole block at once). */
template <typename Stage, typename Process>
void processInChunks (Stage& stage, juce::dsp::AudioBlock<float> block, Process&& process)
{
    const auto chunk = (size_t) stage.getChunkLength();
    const auto n = block.getNumSamples();
    for (size_t start = 0; start < n;)
    {
        const auto length = chunk > 0 ? juce::jmin (chunk, n - start) : n;
        auto piece = block.getSubBlock (start, length);
        process (juce::dsp::ProcessContextReplacing<float> (piece));
        start += length;
    }
}
} // namespace

//==============================================================================
void LevelMeterData::reset (double rate)
{
    sampleRate = rate;
    leftLevel = 0.0f;
    rightLevel = 0.0f;
    leftClip = false;
    rightClip = false;
}

void LevelMeterData::measure (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto numChannels = buffer.getNumChannels();
    if (numChannels != 1 && numChannels != 2)
        return;

    const auto left = buffer.getMagnitude (0, 0, numSamples);
    const auto right = numChannels == 2 ? buffer.getMagnitude (1, 0, numSamples) : 0.0f;
    leftLevel = left;
    rightLevel = right;
    if (left >= clipThreshold)
        leftClip = true;
    if (right >= clipThreshold)
        rightClip = true;
}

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
        juce::MessageManager::callAsync ([self = juce::WeakReference<RoomcraftAudioProcessor> (this)] {
            startSystemWideEngineAutomatically (self);
        });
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
        c->signalWorkersToExit();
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
                const bool outEQEdited = isEdited (getNonParamsData (Items::kOutputEQ).toString())
                                         && getPrivateParameterNormalizedValue (kOutputEQ) > 0.5f;
                impl->trackSessionInfo (juce::RelativeTime (sessionSeconds),
                                        juce::RelativeTime (bypassSeconds),
                                        outEQEdited,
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
int RoomcraftAudioProcessor::hostLatencyFor (int engineLatency) const
{
    // The host measures in its own samples: the engine's latency scaled up, plus the
    // rate stages' and the wait of a block's remainder in front of them.
    if (! resamplingActive || rateStages == nullptr)
        return engineLatency;
    const auto stagesLatency = (int) std::lround (rateStages->getLatencyInSamples());
    return (engineLatency + stagesLatency) * rateFactor + (rateFactor - 1);
}

void RoomcraftAudioProcessor::reportLatency (int hostLatency)
{
    reportedLatency = hostLatency;
    setLatencySamples (hostLatency);
    bypassDelay.setDelay (hostLatency);
    // The on/off switch's dry path follows at once, so it stays aligned with the wet path.
    globalMixer.setWetLatency ((float) juce::jmin (hostLatency, maximumGlobalLatency));
}

void RoomcraftAudioProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    if (blockSize > maxBlockSize)
    {
        engineInput.setSize (2, blockSize);
        engineOutput.setSize (2, blockSize);
        engineInput.clear();
        engineOutput.clear();
        maxBlockSize = blockSize;
    }
    workBuffer.setSize (2, maxBlockSize, false, false, true);

    const int latency = settings.zeroLatency ? 0 : convolutionLatency;

    int stageCount = 0;
    const auto previousEngineRate = engineSampleRate;
    if (sampleRate == 44100.0 || sampleRate == 48000.0)
    {
        engineSampleRate = (int) sampleRate;
        resamplingActive = false;
        rateUnsupported = false;
        rateStages.reset();
        rateFactor = 1;
    }
    else if (const auto stages = sampleRate >= 88200.0 && sampleRate <= 192000.0 ? stagesForRate ((int) sampleRate) : 0; stages > 0)
    {
        const auto rate = (int) sampleRate;
        engineSampleRate = rate % 44100 == 0 ? 44100 : 48000;
        rateFactor = rate / engineSampleRate;
        stageCount = stages;
        resamplingActive = true;
        rateUnsupported = false;
    }
    else
    {
        rateUnsupported = true;
        resamplingActive = false;
    }

    if (! rateUnsupported)
    {
        const auto engineRate = (double) engineSampleRate;
        spatialWrapper.prepareToPlay (engineRate, maxBlockSize);
        const juce::dsp::ProcessSpec engineSpec { engineRate, (juce::uint32) maxBlockSize, 2 };
        headphoneCompensation.prepareToPlay (engineSpec, latency);
        headphoneSimulation.prepareToPlay (engineSpec, latency);
        roomEQ.prepareToPlay (engineRate, maxBlockSize, 0);

        modeFade.reset (engineRate, 0.1);
        modeFade.setCurrentAndTargetValue (modeFade.getTargetValue());

        if (resamplingActive)
        {
            const bool reusable = rateStages != nullptr && blockSize <= maxBlockSize
                                  && rateStages->getOversamplingFactor() / 2 == (size_t) stageCount
                                  && previousEngineRate == engineSampleRate;
            if (! reusable)
                rateStages = MVInvOversampling<float>::create (2, stageCount);
            // A block may pass the stages with the remainder of the one before it.
            rateStages->initProcessing ((size_t) (maxBlockSize + rateFactor));

            rateInput.setSize (2, maxBlockSize + rateFactor, false, false, true);
            rateOutput.setSize (2, maxBlockSize + 2 * rateFactor, false, false, true);
            rateInput.clear();
            rateOutput.clear();
            rateInputCount = 0;
            rateOutputCount = rateFactor - 1;
        }
    }

    bypassDelay.prepare (2, maximumGlobalLatency);

    const juce::dsp::ProcessSpec hostSpec { sampleRate, (juce::uint32) maxBlockSize, 2 };
    globalMixer.prepare (hostSpec);
    globalMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    globalMixer.setWetMixProportion (pluginOff ? 0.0f : 1.0f);
    globalMixer.reset();

    const auto engineLatency = headphoneSimulation.getLatency() + headphoneCompensation.getLatency();
    const auto hostLatency = rateUnsupported ? 0 : hostLatencyFor (engineLatency);
    if (hostLatency != reportedLatency)
        reportLatency (hostLatency);
    else
        globalMixer.setWetLatency ((float) juce::jmin (hostLatency, maximumGlobalLatency));
    bypassDelay.setDelay (hostLatency);

    compensationMixer.prepare (hostSpec);
    compensationMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    compensationMixTarget = juce::jlimit (0.0f, 1.0f, getPrivateParameterNormalizedValue (kCompensationMix));
    reconfigureCompensationMixer (headphoneCompensation.getLatency());
    compensationMixer.reset();

    for (auto* gain : { &inputGain, &postDryGain, &passThroughGain, &outputGain })
    {
        gain->prepare (hostSpec);
        gain->setRampDurationSeconds (0.05);
    }
    inputGain.setGainLinear (inputGainTarget);
    outputGain.setGainLinear (outputGainTarget);
    for (auto* gain : { &inputGain, &postDryGain, &passThroughGain, &outputGain })
        gain->reset();

    balance.prepare (hostSpec);
    balance.updateGains();
    balance.reset();

    inputMeter.reset (sampleRate);
    outputMeter.reset (sampleRate);

    autoBypassActive = isNonRealtime() && getPrivateParameterNormalizedValue (kAutoBypassOnRender) > 0.5f;

    outputEQ.prepareToPlay (sampleRate, blockSize, 0);

    updateOffTime (getParameterNormalizedValue (kPluginState) < 0.5f);
}

void RoomcraftAudioProcessor::updateOffTime (bool off)
{
    const auto now = nowMs();
    if (bypassTimingStarted)
    {
        if (off != bypassOn)
        {
            if (bypassOn)
                bypassSeconds += (double) (now - bypassStartMs) * 0.001;
            else
                bypassStartMs = now;
        }
        bypassOn = off;
        return;
    }

    bypassOn = off;
    runStartMs = now;
    if (bypassOn)
        bypassStartMs = now;
    bypassTimingStarted = true;
}

void RoomcraftAudioProcessor::reconfigureCompensationMixer (int latency)
{
    // The mixer was prepared once for the largest latency, so a change on the audio
    // thread only moves its dry delay.
    compensationMixer.setWetLatency ((float) juce::jlimit (0, maximumCompensationLatency, latency));
    compensationMixer.setWetMixProportion (compensationMixTarget);
}

void RoomcraftAudioProcessor::releaseResources() {}

//==============================================================================
bool RoomcraftAudioProcessor::leaveToSystemWideEngine (juce::AudioBuffer<float>& buffer)
{
    if (! isStandalone() || ! systemWideEngineRunning)
        return false;

    if (! buffer.hasBeenCleared())
        for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels()); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());
    return true;
}

void RoomcraftAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (leaveToSystemWideEngine (buffer))
        return;

    // The host still compensates the reported latency while an offline render
    // bypasses the chain, so the input passes as late as the chain would be.
    const bool renderBypassed = autoBypassActive && ! rateUnsupported;
    bypassDelay.process (buffer, buffer.getNumSamples(), renderBypassed);
    if (renderBypassed)
        return;

    internalProcessBlock (buffer, midi);
}

void RoomcraftAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (leaveToSystemWideEngine (buffer))
        return;

    bypassDelay.process (buffer, buffer.getNumSamples(), true);
}

void RoomcraftAudioProcessor::applyParameterTargets()
{
    inputGain.setGainLinear (inputGainTarget);
    outputGain.setGainLinear (outputGainTarget);
    globalMixer.setWetMixProportion (globalMixTarget);
    compensationMixer.setWetMixProportion (compensationMixTarget);

    if (roomEQResetRequested.exchange (false))
        roomEQ.reset();
    if (compensationResetRequested.exchange (false))
        headphoneCompensation.reset();

    if (suspendRequested.exchange (false))
    {
        if (rateStages != nullptr)
            rateStages->reset();
        // Only what plays: the idle slot belongs to its loader thread, which
        // starts it from silence anyway.
        spatialWrapper.clearPlayingState();
        headphoneCompensation.reset();
        headphoneSimulation.reset();
        engineInput.clear();
        engineOutput.clear();
    }
}

void RoomcraftAudioProcessor::internalProcessBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (rateUnsupported || autoBypassActive)
        return;

    const juce::ScopedNoDenormals noDenormals;
    const auto n = buffer.getNumSamples();
    if (n == 0)
        return;

    applyParameterTargets();

    // Work on a copy; a mono host's input goes to the left channel only.
    const bool copyWhole = isStandalone() || (getTotalNumInputChannels() >= 2 && getTotalNumOutputChannels() >= 2);
    if (copyWhole)
    {
        workBuffer.setSize (buffer.getNumChannels(), n, false, false, true);
        if (buffer.hasBeenCleared())
            workBuffer.clear();
        else
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                workBuffer.copyFrom (ch, 0, buffer, ch, 0, n);
    }
    else
    {
        workBuffer.setSize (2, n, false, false, true);
        workBuffer.clear();
        if (buffer.getNumChannels() > 0)
            workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    }

    inputMeter.measure (workBuffer, n);

    auto work = juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, (size_t) n);
    inputGain.process (juce::dsp::ProcessContextReplacing<float> (work));
    globalMixer.pushDrySamples (work);
    postDryGain.process (juce::dsp::ProcessContextReplacing<float> (work));

    const auto numHostChannels = juce::jlimit (1, 2, buffer.getNumChannels());
    if (resamplingActive && rateStages != nullptr)
    {
        processThroughRateStages (numHostChannels, n);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (ch < workBuffer.getNumChannels())
                engineInput.copyFrom (ch, 0, workBuffer, ch, 0, n);
            else
                engineInput.clear (ch, 0, n);
        }
        runEngineStages (numHostChannels, n);
        for (int ch = 0; ch < juce::jmin (2, workBuffer.getNumChannels()); ++ch)
            workBuffer.copyFrom (ch, 0, engineOutput, ch, 0, n);
    }

    // Back to the host.
    if (buffer.getNumChannels() == 2)
    {
        buffer.copyFrom (0, 0, workBuffer, 0, 0, n);
        buffer.copyFrom (1, 0, workBuffer, 1, 0, n);
    }
    else if (buffer.getNumChannels() == 1)
    {
        buffer.copyFrom (0, 0, workBuffer, 0, 0, n);
    }

    auto host = juce::dsp::AudioBlock<float> (buffer);
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (host));
    if (outputEQOn)
        outputEQ.process (juce::dsp::ProcessContextReplacing<float> (host));
    balance.process (juce::dsp::ProcessContextReplacing<float> (host));
    globalMixer.mixWetSamples (host);

    outputMeter.measure (buffer, n);
}

void RoomcraftAudioProcessor::processThroughRateStages (int numHostChannels, int n)
{
    const int factor = rateFactor;
    const int workChannels = juce::jmin (2, workBuffer.getNumChannels());

    for (int ch = 0; ch < 2; ++ch)
    {
        if (ch < workChannels)
            rateInput.copyFrom (ch, rateInputCount, workBuffer, ch, 0, n);
        else
            rateInput.clear (ch, rateInputCount, n);
    }

    const int available = rateInputCount + n;
    const int whole = available - available % factor;
    if (whole > 0)
    {
        auto down = juce::dsp::AudioBlock<float> (rateInput).getSubBlock (0, (size_t) whole);
        rateStages->processSamplesDown (down);
        auto engineBlock = rateStages->getEngineBlock ((size_t) whole);
        const auto m = (int) engineBlock.getNumSamples();
        for (int ch = 0; ch < 2; ++ch)
            engineInput.copyFrom (ch, 0, engineBlock.getChannelPointer ((size_t) ch), m);

        runEngineStages (numHostChannels, m);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (engineBlock.getChannelPointer ((size_t) ch), engineOutput.getReadPointer (ch), m);
        auto up = juce::dsp::AudioBlock<float> (rateOutput).getSubBlock ((size_t) rateOutputCount, (size_t) whole);
        rateStages->processSamplesUp (up);
        rateOutputCount += whole;
    }

    // What did not fill a multiple of the factor waits; the first n processed samples go out.
    rateInputCount = available - whole;
    rateOutputCount -= n;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* pending = rateInput.getWritePointer (ch);
        std::memmove (pending, pending + whole, sizeof (float) * (size_t) rateInputCount);

        auto* ready = rateOutput.getWritePointer (ch);
        if (ch < workChannels)
            workBuffer.copyFrom (ch, 0, ready, n);
        std::memmove (ready, ready + n, sizeof (float) * (size_t) rateOutputCount);
    }
}

void RoomcraftAudioProcessor::runEngineStages (int numHostChannels, int m)
{
    // Mode stage with its crossfade.
    const auto target = targetMode.load();
    if (currentMode == target && ! modeCrossfading)
    {
        runModeStep (numHostChannels, m);
    }
    else
    {
        runModeStep (numHostChannels, m);
        if (! modeFadeOutStarted)
        {
            modeFadeOutStarted = true;
            modeFade.setCurrentAndTargetValue (1.0);
            modeFade.setTargetValue (0.0);
        }

        for (int i = 0; i < m; ++i)
        {
            const auto g = (float) modeFade.getNextValue();
            engineOutput.setSample (0, i, engineOutput.getSample (0, i) * g);
            engineOutput.setSample (1, i, engineOutput.getSample (1, i) * g);
        }

        if (! modeFade.isSmoothing())
        {
            if (juce::approximatelyEqual (modeFade.getCurrentValue(), 0.0))
            {
                currentMode = target;
                modeCrossfading = true;
                modeFade.setTargetValue (1.0);
            }
            else if (juce::approximatelyEqual (modeFade.getCurrentValue(), 1.0))
            {
                modeCrossfading = false;
                modeFadeOutStarted = false;
            }
        }
    }

    // Headphone compensation with its dry/wet blend.
    const bool compensationLatencyChanged = headphoneCompensation.takeLatencyChanged();
    if (compensationLatencyChanged)
        reconfigureCompensationMixer (headphoneCompensation.getLatency());

    for (int ch = 0; ch < 2; ++ch)
    {
        engineInput.copyFrom (ch, 0, engineOutput, ch, 0, m);
        engineInput.applyGain (ch, 0, m, compensationDryGain);
    }
    compensationMixer.pushDrySamples (channels (engineInput, 2, m));

    headphoneCompensation.applyReprepareRequest();
    processInChunks (headphoneCompensation, channels (engineOutput, 2, m),
                     [this] (const juce::dsp::ProcessContextReplacing<float>& c) { headphoneCompensation.processCompensationBlock (c); });
    compensationMixer.mixWetSamples (channels (engineOutput, 2, m));

    if (headphoneSimulation.takeLatencyChanged() || compensationLatencyChanged)
        reportLatency (hostLatencyFor (headphoneSimulation.getLatency() + headphoneCompensation.getLatency()));
}

void RoomcraftAudioProcessor::runModeStep (int numHostChannels, int m)
{
    switch (currentMode)
    {
        case 3:
        {
            headphoneSimulation.applyReprepareRequest();
            processInChunks (headphoneSimulation, channels (engineInput, 2, m),
                             [this] (const juce::dsp::ProcessContextReplacing<float>& c) { headphoneSimulation.processHeadphonesBlock (c); });
            for (int ch = 0; ch < 2; ++ch)
                engineOutput.copyFrom (ch, 0, engineInput, ch, 0, m);
            break;
        }

        case 1:
        {
            float* in[] = { engineInput.getWritePointer (0), engineInput.getWritePointer (1) };
            float* out[] = { engineOutput.getWritePointer (0), engineOutput.getWritePointer (1) };
            spatialWrapper.processBlock (in, out, numHostChannels, m);
            if (roomEQOn)
            {
                auto block = channels (engineOutput, 2, m);
                roomEQ.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
            applyAlignmentDelay (m);
            break;
        }

        default:
        {
            for (int ch = 0; ch < 2; ++ch)
                engineOutput.copyFrom (ch, 0, engineInput, ch, 0, m);
            auto block = channels (engineOutput, 2, m);
            passThroughGain.process (juce::dsp::ProcessContextReplacing<float> (block));
            // The reported latency counts both headphone convolvers; the alignment delay
            // stands in for the one this path does not pass.
            applyAlignmentDelay (m);
            break;
        }
    }
}

void RoomcraftAudioProcessor::applyAlignmentDelay (int m)
{
    const int d = settings.zeroLatency ? 0 : convolutionLatency;
    if (d != alignmentDelayLength)
    {
        alignmentDelay.clear();
        alignmentDelayLength = d;
    }
    if (d == 0)
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = engineOutput.getWritePointer (ch);
        auto* scratch = engineInput.getWritePointer (ch);
        auto* store = alignmentDelay.getWritePointer (ch);

        if (m >= d)
        {
            juce::FloatVectorOperations::copy (scratch, out + (m - d), d);
            std::memmove (out + d, out, sizeof (float) * (size_t) (m - d));
            juce::FloatVectorOperations::copy (out, store, d);
            juce::FloatVectorOperations::copy (store, scratch, d);
        }
        else
        {
            juce::FloatVectorOperations::copy (scratch, out, m);
            juce::FloatVectorOperations::copy (out, store, m);
            std::memmove (store, store + m, sizeof (float) * (size_t) (d - m));
            juce::FloatVectorOperations::copy (store + (d - m), scratch, m);
        }
    }
}

void RoomcraftAudioProcessor::coeffsJustSwitched()
{
    // Once per room swap the audio thread takes the room-EQ lock and builds the EQ text.
    const ScopedAudioThreadExemption allowedHere;

    headphoneCompensation.reset();

    const auto spaceId = spatialWrapper.getActiveSpaceId();
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        roomEQ.fromString (contentLoader->getRoomEQStr (spaceId));
    }
    roomEQ.reset();
    if (spaceId != 0)
        roomEQOn = contentLoader->getRoomEqEnabled (spaceId);

    engineInput.clear();
    engineOutput.clear();
}

void RoomcraftAudioProcessor::suspendAllDSPblocks()
{
    // The DSP state belongs to the audio thread: it clears it at the start of its next block.
    suspendRequested = true;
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

//==============================================================================
void RoomcraftAudioProcessor::parameterChanged (const juce::String& parameterID, float value)
{
    MVPluginProcessorBase::parameterChanged (parameterID, value);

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
            if (bypassTimingStarted)
                updateOffTime (off);
            bypassOn = off;
            globalMixTarget = value > 0.5f ? 1.0f : 0.0f;
            if (value > 0.5f && pluginOff)
                suspendAllDSPblocks();
            pluginOff = off;
            return;
        }

        case kVolume:
            if (getParameterNormalizedValue (kSafeHeadroom) <= 0.5f)
                inputGainTarget = gainFromDb (value);
            volumeRestoreDb = volumeDb = value;
            return;

        case kSafeHeadroom:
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
            compensationMixTarget = juce::jlimit (0.0f, 1.0f, getPrivateParameterNormalizedValue (kCompensationMix));
            notifyHostAboutInternalChange();
            return;

        case kBalance:
            balance.setBalance (juce::jlimit (-1.0f, 1.0f, getPrivateParameterDenormalizedValue (kBalance)));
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

void RoomcraftAudioProcessor::nonParamsDataUpdated (bool fromState, bool fromPreset)
{
    const bool restore = fromState || fromPreset;
    auto& loader = *contentLoader;

    const auto environment = (juce::int64) getNonParamsData (Items::kSelectedEnvironment);
    auto profile = (juce::int64) getNonParamsData (Items::kSelectedBinauralprofile);
    auto compensation = (juce::int64) getNonParamsData (Items::kHeadphoneCompensation);
    const auto type = loader.dcTypeByID (environment);
    const auto previousTarget = spatialWrapper.getTargetSpaceId();

    if (restore)
    {
        {
            const juce::ScopedLock sl (loader.roomDataLock);
            if (loader.binauralProfiles.count (profile) == 0)
            {
                profile = loader.defaultBinauralProfile.description.ID;
                setNonParamsData (Items::kSelectedBinauralprofile, profile);
            }
        }
        {
            const juce::ScopedLock sl (loader.compensationsLock);
            if (loader.compensations.count (compensation) == 0)
            {
                compensation = 0;
                setNonParamsData (Items::kHeadphoneCompensation, (juce::int64) 0);
            }
        }

        outputEQ.fromString (getNonParamsData (Items::kOutputEQ).toString());

        {
            const juce::ScopedLock sl (loader.roomEQLock);
            juce::var json;
            MVJSONHelper::parse (getNonParamsData (Items::kRoomEQs).toString(), json);
            loader.roomEQs.clear();
            if (const auto* list = json[RoomEQBundleDescription::id_roomEQs].getArray())
                for (const auto& element : *list)
                {
                    RoomEQDescription entry;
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
                    entry.rm = (float) (double) element[RoominessDescription::id_rm];
                    loader.roominess.emplace (entry.ID, entry);
                }
        }

        volumeRestoreDb = volumeDb;
        parameterChanged (paramNames[kSafeHeadroom], getParameterDenormalizedValue (kSafeHeadroom));
    }

    const bool engineOn = (bool) getNonParamsData (Items::kSpatialEngineOn);
    const int order = (int) getNonParamsData (Items::kSpatialEngineOrder);

    if ((type == eDCSpace || type == eDCHeadphones) && targetMode != (int) type)
        targetMode = (int) type;

    if (spatialWrapper.isPrerendered() == engineOn)
        spatialWrapper.setPrerendered (! engineOn);
    if (spatialWrapper.getOrder() != order)
        spatialWrapper.setOrder (order);

    if (type == eDCNone)
    {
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
            const juce::ScopedLock sl (loader.spacesLock);
            auto& space = loader.spaces.at (environment);
            const bool changed = previousTarget != environment || restore;

            if (! changed)
            {
                setNonParamsData (Items::kSelectedSpacePlaybackSystem, space.selectedPlaybackSystem);
            }
            else
            {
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
            if (changed && restore)
                spaceToTrack = space;
        }

        if (spaceToTrack.has_value())
            trackContentSelected (*spaceToTrack, isEdited (loader.getRoomEQStr (environment)), loader.getRoominess (environment));
        for (const auto& system : selectedSystems)
            trackContentSelected (system, false, 1.0f);

        spatialWrapper.setTargetRoomIdAndPlaybackSystem (environment, profile, playbackSystem);
        spatialWrapper.setRoominess (loader.getRoominess (environment));
        compensationResetRequested = true;
        outputGainTarget = outputGainSpace;
    }
    else if (targetMode == 3)
    {
        if (environment == 0 || type == eDCHeadphones)
            headphoneSimulation.selectedID = environment;
        outputGainTarget = outputGainSimulation;
    }

    if (compensation == 0 || loader.dcTypeByID (compensation) == eDCCompensation)
        headphoneCompensation.selectedID = compensation;

    pushEditorMessage ([fromState, fromPreset] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->nonParamsDataUpdated (fromState, fromPreset);
    });

    if (presetsManager != nullptr)
        presetsManager->edited = true;

    notifyHostAboutInternalChange();
}

void RoomcraftAudioProcessor::trackContentSelected (const ContentDescriptionVariant& content, bool edited, float value)
{
    {
        const juce::ScopedLock sl (heldUsageEventsLock);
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

void RoomcraftAudioProcessor::loadRoomEQ (juce::int64 spaceId)
{
    // The audio thread loads the same EQ after a room swap, under the same lock.
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        roomEQ.fromString (contentLoader->getRoomEQStr (spaceId));
    }
    roomEQResetRequested = true;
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

bool RoomcraftAudioProcessor::installDownloadedCompensation (const juce::File& folder, juce::int64 id, juce::String& text)
{
    auto& loader = *contentLoader;
    bool success = false;

    const auto descriptions = folder.findChildFiles (juce::File::findFiles, false, ContentFiles::descriptionFile.toString());
    if (descriptions.isEmpty())
    {
        globalLogger().add ("Can not find Description.json file in " + folder.getFullPathName());
    }
    else if (HeadphoneCompensationCompleteWithData item;
             RoomcraftDCParserDownloader::loadHeadphoneCompensationDescriptionJSONFile (descriptions[0], item.description) != 0)
    {
        globalLogger().add ("Could not parse " + descriptions[0].getFullPathName());
    }
    else
    {
        const auto base = item.description.BinFileBaseName;
        const auto ir44k1 = BaseContentDescription::resolveInFolder (folder, base + HeadphoneCompensationDescription::suffix44k1);
        const auto ir48k = BaseContentDescription::resolveInFolder (folder, base + HeadphoneCompensationDescription::suffix48k);
        if (ir44k1.existsAsFile() && ir48k.existsAsFile() && ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (ir44k1, item.ir44k1)
            && ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (ir48k, item.ir48k))
        {
            const juce::ScopedLock sl (loader.compensationsLock);
            loader.compensations.erase (item.description.ID);
            loader.compensations.emplace (item.description.ID, std::move (item));
            success = true;
        }
        else
        {
            globalLogger().add ("Validation failed for " + descriptions[0].getFullPathName());
        }
    }

    const juce::ScopedLock sl (loader.compensationsLock);
    const auto it = loader.compensations.find (id);
    text = success && it != loader.compensations.end() ? it->second.description.Name : folder.getFullPathName();
    return success;
}

void RoomcraftAudioProcessor::restartCompensationsLoad()
{
    auto& thread = *contentLoader->compensationsLoadThread;
    // Asked to stop and given a short wait, never killed (a killed reader can
    // leave the compensations lock held): a load still reading after the wait
    // is restarted from a later tick instead.
    thread.signalThreadShouldExit();
    if (! thread.waitForThreadToExit (200))
    {
        compensationsRestartPending = true;
        return;
    }
    compensationsRestartPending = false;

    juce::WeakReference<RoomcraftAudioProcessor> self (this);
    thread.completion = [self] (bool) {
        if (auto* processor = self.get())
            processor->pushEditorMessage ([] (MVPluginEditorBase* editor) {
                if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
                    e->contentRefreshPending = true;
            });
    };
    thread.startThread (juce::Thread::Priority::high);
}

void RoomcraftAudioProcessor::checkAsyncDownloadsResults()
{
    if (parserDownloader == nullptr || ! parserDownloader->hasResults())
        return;

    auto& loader = *contentLoader;
    std::map<juce::int64, std::pair<bool, juce::String>> finished;

    for (const auto& entry : parserDownloader->copyResults())
    {
        // Plain names: a lambda below uses them, and C++17 lets no lambda capture a structured binding.
        const auto id = entry.first;
        const auto& result = entry.second;
        bool success = false;
        juce::String text;

        // The item's name when it was read; otherwise the folder, to tell the user where.
        const auto readItem = [&] (auto& map, juce::CriticalSection& lock, bool loaded, auto nameOf) {
            const juce::ScopedLock sl (lock);
            const auto it = map.find (id);
            success = loaded;
            text = it != map.end() && loaded ? nameOf (it->second) : result.folder.getFullPathName();
        };

        if (! result.ok)
        {
            text = "Status code: " + juce::String (result.httpStatus);
        }
        else
        {
            switch (result.type)
            {
                case eDCSpace:
                {
                    const bool loaded = loader.loadSingleSpaceFromFolder (result.folder, true);
                    if (loaded)
                        loader.pictureStore->LoadResourcesFromFolder (result.folder);
                    readItem (loader.spaces, loader.spacesLock, loaded, [] (const SpaceContentDescription& s) { return s.Name; });
                    break;
                }
                case eDCHeadphones:
                {
                    const bool loaded = loader.loadSingleHeaphonesFromFolder (result.folder, true);
                    if (loaded)
                        loader.pictureStore->LoadResourcesFromFolder (result.folder);
                    readItem (loader.headphones, loader.headphonesLock, loaded,
                              [] (const HeadphonesContentCompleteWithData& h) { return h.description.Name; });
                    break;
                }
                case eDCCompensation: success = installDownloadedCompensation (result.folder, id, text); break;
                case eDCCompensationBundle:
                    if (result.compensationsReplaced)
                        restartCompensationsLoad();
                    success = true;
                    text = "Compensations bundle";
                    break;
                case eDCBinauralProfile:
                {
                    const bool loaded = loader.loadSingleBinauralProfileFromFolder (result.folder);
                    readItem (loader.binauralProfiles, loader.roomDataLock, loaded,
                              [] (const BinauralProfileCompleteWithData& b) { return b.description.Name; });
                    break;
                }
                default: break;
            }
        }

        parserDownloader->removeDownload (id);
        finished.emplace (id, std::make_pair (success, text));

        if (result.type == eDCSpace)
        {
            juce::int64 firstDefault = 0;
            {
                const juce::ScopedLock sl (loader.spacesLock);
                for (const auto& [spaceId, space] : loader.spaces)
                    if (space.Sort == 1 && space.DescriptionType == BaseContentDescription::fullContent)
                    {
                        firstDefault = spaceId;
                        break;
                    }
            }
            const auto target = spatialWrapper.getTargetSpaceId();
            if (firstDefault == id && (targetMode == 0 || (targetMode == 1 && (target == 0 || target == -3))))
                spaceWasSelected (id);
        }
    }

    for (const auto& entry : finished)
        parserDownloader->removeResult (entry.first);

    pushEditorMessage ([finished] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            for (const auto& entry : finished)
                e->finishedDownloads.emplace (entry.first, entry.second);
            e->contentRefreshPending = true;
        }
    });
}

//==============================================================================
void RoomcraftAudioProcessor::postDynamicContentChanged()
{
    pushEditorMessage ([] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->contentRefreshPending = true;
    });
}

void RoomcraftAudioProcessor::startStartUpRoutine()
{
    if (auto c = coordinator)
        if (! c->getStartUpRoutine().isThreadRunning())
            c->getStartUpRoutine().startThread();
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::loginUser (const juce::String& userName, const juce::String& password, bool)
{
    if (auto c = coordinator)
        c->getLoginThread().login (userName, password);
}

void RoomcraftAudioProcessor::newProfileButtonKicked()
{
    juce::String link;
    if (auto c = coordinator)
        link = c->getFacade()->getTokens().hrttfTrainingLink;
    WebLauncher::openOr (link, RoomcraftURLs::newBinauralProfile());
}

void RoomcraftAudioProcessor::loginCallback (TokensDescription tokens)
{
    if (auto tracker = usageTracker)
        if (auto* impl = tracker->getImpl())
        {
            impl->setUserId (tokens.userId);
            impl->trackLogIn();
        }

    if (tokens.loginSuccessful)
        startStartUpRoutine();

    pushEditorMessage ([] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->loginResultPending = true;
            e->contentRefreshPending = true;
        }
    });
}

template <typename Entry, typename Map>
void RoomcraftAudioProcessor::removeUnlisted (Map& map, juce::CriticalSection& lock, const juce::Array<juce::int64>& ids, eDCType type,
                                              bool keepDefault)
{
    // Only what the user downloaded goes; installed items are always available.
    const auto userFolder = RoomcraftDCLoader::getDynamicContentFolderFullPath (type);
    const juce::ScopedLock sl (lock);
    for (auto it = map.begin(); it != map.end();)
    {
        const Entry& item = it->second;
        const auto& description = item.description;
        const bool keep = ids.contains (it->first) || ! description.folder.isAChildOf (userFolder)
                          || (keepDefault && isDefaultProfile (description));
        if (keep)
        {
            ++it;
            continue;
        }
        if (! description.folder.deleteRecursively())
            description.folder.moveToTrash();
        it = map.erase (it);
    }
}

void RoomcraftAudioProcessor::previewsSpacesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids)
{
    auto& loader = *contentLoader;
    for (const auto& folder : folders)
        if (loader.loadSingleSpaceFromFolder (folder, false))
            loader.pictureStore->LoadResourcesFromFolder (folder);
    loader.checkLocalContentAgainstReceivedSpacesPreviews (ids);
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::previewsHeadphonesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids)
{
    auto& loader = *contentLoader;
    for (const auto& folder : folders)
        if (loader.loadSingleHeaphonesFromFolder (folder, false))
            loader.pictureStore->LoadResourcesFromFolder (folder);
    if (! ids.isEmpty())
        removeUnlisted<HeadphonesContentCompleteWithData> (loader.headphones, loader.headphonesLock, ids, eDCHeadphones, false);
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::binauralProfilesCallback (const juce::Array<juce::int64>& ids)
{
    auto& loader = *contentLoader;
    if (! ids.isEmpty())
        removeUnlisted<BinauralProfileCompleteWithData> (loader.binauralProfiles, loader.roomDataLock, ids, eDCBinauralProfile, true);
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::newsUpdatedCallback()
{
    contentLoader->loadLatestNews();
    postDynamicContentChanged();
}

void RoomcraftAudioProcessor::startUpRoutineStarted()
{
    const bool online = coordinator != nullptr && coordinator->getFacade()->isOnline();
    pushEditorMessage ([online] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->startUpRunning = true;
            e->isOffline = ! online;
            e->backendStatusBad = false;
            e->maintenanceMessage = {};
            e->syncStatePending = true;
        }
    });
}

void RoomcraftAudioProcessor::startUpRoutineFinished()
{
    const bool online = coordinator != nullptr && coordinator->getFacade()->isOnline();
    const auto message = coordinator != nullptr ? coordinator->getFacade()->getStatusMessage() : juce::String();
    pushEditorMessage ([online, message] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->startUpRunning = false;
            e->isOffline = ! online;
            e->backendStatusBad = message.isNotEmpty();
            e->maintenanceMessage = message;
            e->syncStatePending = true;
            if (online && e->backendStatusBad)
                e->maintenanceMessagePending = true;
        }
    });
}

void RoomcraftAudioProcessor::softwareUpdateCallback (SoftwareUpdateDescription update)
{
    const auto announced = update.version.toString();
    settings.update ([&] (PersistanceSettingsHandler& s) {
        PluginVersion stored, offered;
        stored.fromString (s.newUpdateVersion);
        offered.fromString (announced);
        // A choice to skip applies to the version it was made for only.
        if (stored.packed < offered.packed)
            s.skipThisNewUpdate = false;
        s.newUpdateVersion = announced;
        s.newUpdateLink = update.link;
    });

    pushEditorMessage ([update] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
        {
            e->updateDialog.offerUpdate (update);
            e->updateAvailablePending = true;
        }
    });
}

//==============================================================================
void RoomcraftAudioProcessor::spaceWasSelected (juce::int64 spaceId)
{
    setNonParamsData (Items::kSelectedEnvironment, spaceId);

    auto& loader = *contentLoader;
    std::optional<SpaceContentDescription> space;
    {
        const juce::ScopedLock sl (loader.spacesLock);
        if (auto it = loader.spaces.find (spaceId); it != loader.spaces.end())
            space = it->second;
    }
    if (space.has_value())
        trackContentSelected (*space, isEdited (loader.getRoomEQStr (spaceId)) && ! loader.getRoomEqEnabled (spaceId),
                              loader.getRoominess (spaceId));

    nonParamsDataUpdated (false, false);
}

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

void RoomcraftAudioProcessor::setSpatialEngineOrder (int order)
{
    setNonParamsData (Items::kSpatialEngineOrder, order);
    nonParamsDataUpdated (false, false);
}

void RoomcraftAudioProcessor::orderSpacesDirectionWasChanged (bool direction)
{
    setNonParamsData (Items::kSelectedSpacesOrderDirection, direction);
}

void RoomcraftAudioProcessor::orderHeadphonesDirectionWasChanged (bool direction)
{
    setNonParamsData (Items::kSelectedHeadphonesOrderDirection, direction);
}

void RoomcraftAudioProcessor::setSendUsageData (bool on)
{
    settings.update ([on] (PersistanceSettingsHandler& s) { s.sendUsageData = on; });
    if (auto tracker = usageTracker)
        if (auto* impl = tracker->getImpl())
            impl->setEnabled (on);
    usageTrackingOn = on;
}

void RoomcraftAudioProcessor::outEQWasUpdated()
{
    setNonParamsData (Items::kOutputEQ, morvek::ParametricEQ<7>::toString (outputEQ.bands));
    notifyHostAboutInternalChange();
}

void RoomcraftAudioProcessor::resetOutEQ()
{
    outputEQ.fromString (morvek::Roomcraft::defaultEQStr);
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
        bundle.roomEQs = contentLoader->roomEQs;
    }
    setNonParamsData (Items::kRoomEQs, MVJSONHelper::toJsonText (bundle.toJson()));
    notifyHostAboutInternalChange();
}

void RoomcraftAudioProcessor::setRoomEqEnabled (juce::int64 spaceId, bool on)
{
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        contentLoader->getRoomEQ (spaceId).eqOn = on;
    }
    roomEQOn = on;
    roomEQsWereUpdated();
}

void RoomcraftAudioProcessor::resetRoomEQ (juce::int64 spaceId)
{
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        auto& entry = contentLoader->getRoomEQ (spaceId);
        morvek::ParametricEQ<7>::fromString (morvek::Roomcraft::defaultEQStr, entry.bands);
        entry.eqOn = true;
    }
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

void RoomcraftAudioProcessor::clearDynamicContent()
{
    for (auto type : { eDCSpace, eDCHeadphones, eDCCompensation, eDCBinauralProfile, eDCNews })
        RoomcraftDCLoader::getDynamicContentFolderFullPath (type).deleteRecursively();

    // Under the loader's locks: the loader thread and the editor read these maps.
    auto& loader = *contentLoader;
    {
        const juce::ScopedLock roomData (loader.roomDataLock);
        const juce::ScopedLock spaces (loader.spacesLock);
        loader.spaces.clear();
        loader.spacesENCdata.clear();
        loader.binauralProfiles.clear();
    }
    {
        const juce::ScopedLock sl (loader.headphonesLock);
        loader.headphones.clear();
    }
    {
        const juce::ScopedLock sl (loader.compensationsLock);
        loader.compensations.clear();
    }
    {
        const juce::ScopedLock sl (loader.picturesLock);
        loader.news.clear();
    }

    setNonParamsData (Items::kSelectedEnvironment, (juce::int64) 0);
    setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 0);
    nonParamsDataUpdated (false, false);

    pushEditorMessage ([] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->contentRefreshPending = true;
    });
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

    updateHostDisplay (ChangeDetails()
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true)
                           .withNonParameterStateChanged (true));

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

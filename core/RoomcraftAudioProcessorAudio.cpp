// The processor's audio chain: preparation, the blocks and the stages they run.
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftAudioProcessorShared.h"
#include "dsp/AudioThreadExemption.h"

namespace
{
using namespace RoomcraftParamDefines;
using namespace RoomcraftProcessorShared;

constexpr float compensationDryGain = 0.562f; // about -5 dB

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
        previousRoomEQRinging = false;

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

    {
        // A restore on a host thread may rewrite the bands meanwhile; the
        // audio thread is not running here, so waiting is allowed.
        const juce::ScopedLock sl (outputEQLock);
        outputEQ.prepareToPlay (sampleRate, blockSize, 0);
    }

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

void RoomcraftAudioProcessor::releaseResources()
{
}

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

    if (suspendRequested.exchange (false))
    {
        if (rateStages != nullptr)
            rateStages->reset();
        // Only what plays: the idle slot belongs to its loader thread, which
        // starts it from silence anyway.
        spatialWrapper.clearPlayingState();
        previousRoomEQRinging = false;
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
            processInChunks (
                headphoneSimulation, channels (engineInput, 2, m),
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
            if (previousRoomEQRinging)
                ringOutPreviousRoomEQ (m);
            if (std::exchange (roomSwapped, false))
                takeOverSwappedRoom (m);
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
    // Called at the end of the room stage's block: that block still carries the old
    // room's last faded samples, which the room EQ has yet to filter.
    roomSwapped = true;
}

void RoomcraftAudioProcessor::takeOverSwappedRoom (int m)
{
    // Once per room swap the audio thread takes the room-EQ lock and builds the EQ text.
    const ScopedAudioThreadExemption allowedHere;

    // The old room's EQ still rings with the fade's last samples (a narrow boost for
    // many milliseconds): it plays that out beside the new room's, which starts at rest.
    if (roomEQOn)
    {
        previousRoomEQ.continueFrom (roomEQ);
        previousRoomEQRinging = true;
    }

    const auto spaceId = spatialWrapper.getActiveSpaceId();
    {
        const juce::ScopedLock sl (contentLoader->roomEQLock);
        roomEQ.fromString (contentLoader->getRoomEQStr (spaceId));
    }
    roomEQ.reset();
    if (spaceId != 0)
        roomEQOn = contentLoader->getRoomEqEnabled (spaceId);

    // The new room starts from clean buffers, but the swap block's own samples are the
    // end of the fade and pass on whole. The headphone compensation keeps its history:
    // it still holds the fade's last samples (its latency, its response's tail), and
    // after the fade nothing but silence reaches it.
    engineInput.clear();
    for (int ch = 0; ch < engineOutput.getNumChannels(); ++ch)
        engineOutput.clear (ch, m, engineOutput.getNumSamples() - m);
}

void RoomcraftAudioProcessor::ringOutPreviousRoomEQ (int m)
{
    // engineInput is free once the room stage has read it.
    engineInput.clear (0, 0, m);
    engineInput.clear (1, 0, m);
    auto scratch = channels (engineInput, 2, m);
    previousRoomEQ.process (juce::dsp::ProcessContextReplacing<float> (scratch));
    for (int ch = 0; ch < 2; ++ch)
        engineOutput.addFrom (ch, 0, engineInput, ch, 0, m);
    previousRoomEQRinging = ! previousRoomEQ.isAtRest();
}

void RoomcraftAudioProcessor::suspendAllDSPblocks()
{
    // The DSP state belongs to the audio thread: it clears it at the start of its next block.
    suspendRequested = true;
}

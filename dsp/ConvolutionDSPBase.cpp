/*
 * Changes the response of a headphone convolution without clicks by cross-fading with the dry
 * signal. Blocks go through processWithFade: while the loaded item matches the selected one, the
 * wet function runs alone; otherwise the wet signal fades out, the prepared response is taken over
 * from the loader and the wet signal fades back in. The compensation and simulation stages supply
 * that wet function and a dry delay line as long as the convolution's latency. They must set the
 * latency before prepareBase, which passes it to the loader. Later latency changes wait as
 * requests until applyReprepareRequest runs them.
 */
#include "dsp/ConvolutionDSPBase.h"

#include "dsp/ResponseWavFile.h"

bool ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    // Emptied first, so that a wrong extension returns no samples left from an earlier file.
    buffer.setSize (0, 0);

    // Only WAV is read: the framework's readers of other formats trust their
    // headers as its WAV reader does, and every response the product names
    // is a ".wav" file.
    if (! file.hasFileExtension (".wav;.bwf"))
        return false;
    return ResponseWavFile::readFile (file, buffer).wasOk();
}

//==============================================================================
#include <cmath>
#include <limits>

namespace
{
using DryDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;

/** Room for the longest delay a latency may ask for, so that a re-prepare on the audio
    thread only sets the delay. */
void prepareDelay (DryDelay& delay, const juce::dsp::ProcessSpec& spec)
{
    delay.setMaximumDelayInSamples (HeadphoneConvolution::partitionLatency);
    delay.prepare (spec);
}

// Clears the line as well, so that nothing recorded at the former delay comes out at the new one.
void restartDelay (DryDelay& delay, int samples) noexcept
{
    delay.setDelay ((float) samples);
    delay.reset();
}
} // namespace

//==============================================================================
ConvolutionDSPBase::ConvolutionDSPBase (RoomcraftDCLoader* l) : ConvolutionDSPBase (l, HeadphoneResponseLoader::Source::none)
{
}

ConvolutionDSPBase::ConvolutionDSPBase (RoomcraftDCLoader* l, HeadphoneResponseLoader::Source source)
    // Item 0 before any rate is known: an empty response, which passes the signal through.
    : current (std::make_unique<HeadphoneResponseLoader::Prepared> (0, 0.0, juce::AudioBuffer<float>(), 0)), responses (source)
{
    responses.setContentLoader (l);
}

ConvolutionDSPBase::~ConvolutionDSPBase() = default;

void ConvolutionDSPBase::prepareToPlay (const juce::dsp::ProcessSpec& spec)
{
    prepareBase (spec);
}

void ConvolutionDSPBase::prepareBase (const juce::dsp::ProcessSpec& spec)
{
    // lastSpec starts with a rate of 0, so the first preparation takes this branch too.
    if (spec.sampleRate != lastSpec.sampleRate)
        loadedID = -1; // the responses differ per rate: reload through a fade
    lastSpec = spec;
    // A tenth of a second: 4410 samples at 44.1 kHz, 4800 at 48 kHz.
    fadeLength = (int) std::floor (0.1 * spec.sampleRate);
    endFade();
    // Grown here so that blocks within the announced maximum never allocate.
    dryCopy.setSize ((int) juce::jmax ((juce::uint32) 2, spec.numChannels), (int) juce::jmax ((juce::uint32) 1, spec.maximumBlockSize),
                     false, false, true);
    responses.prepareToPlay (spec.sampleRate, responseLatency.load());
}

// Leaves fadeRunning and fadeInPhase alone, so the next block completes the step: a fade-out cut
// short plays that block dry and tries the takeover at its end, a fade-in cut short plays it fully
// wet. With no fade running the target is already 1 and nothing changes.
void ConvolutionDSPBase::endFade() noexcept
{
    fadeGain = fadeTarget;
    fadeSteps = 0;
    fadeHold = 0;
}

bool ConvolutionDSPBase::setResponseLatency (int latency) noexcept
{
    // Stored even when the playing convolution needs no change, because a response taken over
    // later is set to this value.
    responseLatency = latency;
    auto& c = convolution();
    if (c.getLatency() == HeadphoneConvolution::latencyFor (latency))
        return false;
    c.setLatency (latency);
    return true;
}

int ConvolutionDSPBase::getLatency() const
{
    return convolution().getLatency();
}

void ConvolutionDSPBase::reset()
{
    convolution().reset();
}

void ConvolutionDSPBase::startFade (double from, double to)
{
    fadeGain = from;
    fadeTarget = to;
    // A rate below 10 Hz gives a length of 0, which must not reach the division below.
    if (fadeLength < 1)
    {
        fadeGain = to;
        fadeSteps = 0;
        return;
    }
    fadeSteps = fadeLength;
    fadeStep = (to - from) / (double) fadeLength;
}

template <typename WetFunction>
void ConvolutionDSPBase::processWithFade (const juce::dsp::ProcessContextReplacing<float>& context,
                                          double dryFactor,
                                          DryDelay* dryDelay,
                                          WetFunction&& wet)
{
    auto& block = context.getOutputBlock();
    const int numSamples = (int) block.getNumSamples();
    // Only the first two channels are faded; the wet function still gets the whole block.
    const int channels = (int) juce::jmin ((size_t) 2, block.getNumChannels());

    // A selection made while a fade runs waits for that fade to end.
    if (loadedID == responses.getSelectedID() && ! fadeRunning)
    {
        // The dry delay line keeps running, so a fade's first samples mix in the
        // signal of just before, not what was left from the previous fade.
        if (dryDelay != nullptr)
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* data = block.getChannelPointer ((size_t) ch);
                for (int i = 0; i < numSamples; ++i)
                {
                    dryDelay->pushSample (ch, data[i]);
                    // The popped sample is dropped, but the call is needed: it moves the read
                    // position along with the write position and so keeps the delay constant.
                    dryDelay->popSample (ch);
                }
            }
        wet (context);
        return;
    }

    if (dryCopy.getNumSamples() < numSamples || dryCopy.getNumChannels() < channels)
        dryCopy.setSize (juce::jmax (2, channels), numSamples, false, false, true);
    // The wet function overwrites the block in place, so the dry signal has to be saved before it
    // runs.
    for (int ch = 0; ch < channels; ++ch)
        dryCopy.copyFrom (ch, 0, block.getChannelPointer ((size_t) ch), numSamples);

    wet (context);

    // First block of a cycle: the old response still plays, and its gain falls from 1 by one step
    // per sample, 1/4800 at 48 kHz.
    if (! fadeRunning)
    {
        fadeRunning = true;
        fadeInPhase = false;
        startFade (1.0, 0.0);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (fadeHold > 0)
            --fadeHold;
        else if (fadeSteps > 0)
        {
            --fadeSteps;
            // The last step lands exactly on the target, since the rounding errors of thousands of
            // additions could miss the epsilon comparisons after the loop.
            fadeGain = fadeSteps == 0 ? fadeTarget : fadeGain + fadeStep;
        }
        const float g = (float) fadeGain;
        // With g at 0.25 and a dryFactor of 0.594, the wet signal gets 0.25 and the dry one 0.75 *
        // 0.594 = 0.4455.
        const float dryGain = (1.0f - g) * (float) dryFactor;
        for (int ch = 0; ch < channels; ++ch)
        {
            float dry = dryCopy.getSample (ch, i);
            if (dryDelay != nullptr)
            {
                dryDelay->pushSample (ch, dry);
                dry = dryDelay->popSample (ch);
            }
            auto* out = block.getChannelPointer ((size_t) ch);
            out[i] = dry * dryGain + out[i] * g;
        }
    }

    // The phase changes only between blocks. When a fade-out ends inside a block, the rest of that
    // block plays dry.
    if (fadeSteps > 0 || fadeHold > 0)
        return;

    if (std::abs (fadeGain) <= std::numeric_limits<double>::epsilon() && ! fadeInPhase)
    {
        // Read once, so that the response taken over and loadedID name the same item even if
        // another thread selects meanwhile. A selection made during the fade-out is therefore
        // picked up here; one made during the fade-in starts a new cycle after it.
        const auto selected = responses.getSelectedID();
        // Until the selected response is prepared the fade stays at its bottom: dry only.
        if (! responses.takeOver (selected, lastSpec.sampleRate, current))
            return;
        // The response may have been prepared before the latency last changed, so it is brought to
        // the current one before it plays.
        const auto latency = responseLatency.load();
        if (convolution().getLatency() != HeadphoneConvolution::latencyFor (latency))
            convolution().setLatency (latency);
        loadedID = selected;
        responseSwitched();
        fadeInPhase = true;
        startFade (0.0, 1.0);
        // The new convolution starts from silence and, late by its latency, would enter
        // with the first sample of the signal at once, a step already a latency into the
        // fade-in; the fade-in waits for it instead.
        fadeHold = convolution().getLatency();
    }
    else if (std::abs (fadeGain - 1.0) <= std::numeric_limits<double>::epsilon())
    {
        // From the next block on, the selection is compared again.
        fadeRunning = false;
        fadeInPhase = false;
    }
}

void ConvolutionDSPBase::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    processWithFade (context, 1.0, nullptr, [this] (const auto& c) { convolution().process (c); });
}

//==============================================================================
juce::dsp::ProcessSpec ConvolutionLatencyControl::beginPreparation (const juce::dsp::ProcessSpec& spec, int latency)
{
    // The caller's own block size is kept here; only the returned copy carries the piece length. A
    // block size of 512 at latency 256 gives pieces of 256.
    storedSpec = spec;
    requestedLatency = juce::jmax (0, latency);
    reprepareRequested = false;
    auto chunks = spec;
    chunks.maximumBlockSize = (juce::uint32) (latency > 0 ? latency : zeroLatencyChunkLength);
    return chunks;
}

bool ConvolutionLatencyControl::applyReprepareRequest()
{
    // The flag is cleared before the latency is read, while requestLatency writes them in the
    // opposite order. A request arriving in between raises the flag again, so its latency is not
    // lost.
    if (! takeReprepareRequest())
        return false;
    applyLatency (requestedLatency.load());
    return true;
}

int ConvolutionLatencyControl::latencyToReport (const HeadphoneConvolution& convolution) const
{
    if (reprepareRequested.load())
        return requestedLatency.load();
    return convolution.getLatency();
}

HeadphoneCompensationDSP::HeadphoneCompensationDSP (RoomcraftDCLoader* l)
    : ConvolutionDSPBase (l, HeadphoneResponseLoader::Source::compensations)
{
    setResponseLatency (latencySetting);
    // Without a ramp the gain jumps, which is not heard because it changes while the wet signal is
    // faded out. Until the first response is taken over it is 0, so the wet path is silent.
    gain.setRampDurationSeconds (0.0);
    gain.setGainLinear (0.0f);
}

void HeadphoneCompensationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec)
{
    prepareToPlay (spec, latencySetting);
}

// The delay lines are sized before applyLatency sets their delays, and prepareBase comes last
// because it hands the new latency to the loader.
void HeadphoneCompensationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec, int latency)
{
    const auto chunks = beginPreparation (spec, latency);
    gain.prepare (chunks);
    prepareDelay (fadeDelay, chunks);
    prepareDelay (flatDelay, chunks);
    applyLatency (latency);
    prepareBase (chunks);
}

// The convolution changes first, as both delays are then read back from it. latencyChanged is
// raised only for a real change, but the fade ends and the lines restart empty in either case.
void HeadphoneCompensationDSP::applyLatency (int latency) noexcept
{
    latencySetting = juce::jmax (0, latency);
    if (setResponseLatency (latencySetting))
        latencyChanged = true;
    endFade();
    restartDelay (fadeDelay, convolution().getLatency());
    restartDelay (flatDelay, convolution().getLatency());
}

int HeadphoneCompensationDSP::getLatency() const
{
    return latencyToReport (convolution());
}

// The delay lines are cleared with the convolution, so that dry and wet stay aligned; a running
// fade keeps its position.
void HeadphoneCompensationDSP::reset()
{
    ConvolutionDSPBase::reset();
    fadeDelay.reset();
    flatDelay.reset();
}

void HeadphoneCompensationDSP::responseSwitched()
{
    // The flat path's 0.562 is about -5 dB; other items play at unity.
    gain.setGainLinear (loadedID == 0 ? flatGain : 1.0f);
}

// Stands in for the convolution at id 0, equally late. It needs its own line because fadeDelay
// takes the same samples during a fade. Old samples left in flatDelay come out while fadeHold
// still keeps the wet signal at 0.
void HeadphoneCompensationDSP::processFlatCompensation (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    if (latencySetting > 0)
    {
        for (size_t ch = 0; ch < juce::jmin ((size_t) 2, block.getNumChannels()); ++ch)
        {
            auto* data = block.getChannelPointer (ch);
            for (size_t i = 0; i < block.getNumSamples(); ++i)
            {
                flatDelay.pushSample ((int) ch, data[i]);
                data[i] = flatDelay.popSample ((int) ch);
            }
        }
    }
    gain.process (context);
}

void HeadphoneCompensationDSP::processCompensationBlock (const juce::dsp::ProcessContextReplacing<float>& context)
{
    processWithFade (context, dryFactor, latencySetting > 0 ? &fadeDelay : nullptr, [this] (const auto& c) {
        // loadedID changes only after this call, so a whole block is processed by one item.
        if (loadedID == 0)
            processFlatCompensation (c);
        else
        {
            convolution().process (c);
            gain.process (c);
        }
    });
}

//==============================================================================
HeadphoneSimulationDSP::HeadphoneSimulationDSP (RoomcraftDCLoader* l) : ConvolutionDSPBase (l, HeadphoneResponseLoader::Source::headphones)
{
    setResponseLatency (latencySetting);
}

void HeadphoneSimulationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec)
{
    prepareToPlay (spec, latencySetting);
}

// Same order as in the compensation stage: size the delay line, apply the latency, then prepare
// the response.
void HeadphoneSimulationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec, int latency)
{
    const auto chunks = beginPreparation (spec, latency);
    prepareDelay (fadeDelay, chunks);
    applyLatency (latency);
    prepareBase (chunks);
}

void HeadphoneSimulationDSP::applyLatency (int latency) noexcept
{
    latencySetting = juce::jmax (0, latency);
    if (setResponseLatency (latencySetting))
        latencyChanged = true;
    endFade();
    restartDelay (fadeDelay, convolution().getLatency());
}

int HeadphoneSimulationDSP::getLatency() const
{
    return latencyToReport (convolution());
}

void HeadphoneSimulationDSP::reset()
{
    ConvolutionDSPBase::reset();
    fadeDelay.reset();
}

// There is no flat path here: id 0 goes through the convolution like any other item.
void HeadphoneSimulationDSP::processHeadphonesBlock (const juce::dsp::ProcessContextReplacing<float>& context)
{
    processWithFade (context, dryFactor, latencySetting > 0 ? &fadeDelay : nullptr, [this] (const auto& c) { convolution().process (c); });
}

#include "dsp/ConvolutionDSPBase.h"

#include "dsp/ResponseWavFile.h"

bool ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    buffer.setSize (0, 0);

    // Only WAV is read: the framework's readers of other formats trust their
    // headers as its WAV reader does, and every response the product names
    // is a ".wav" file.
    if (! file.hasFileExtension (".wav;.bwf"))
        return false;
    return ResponseWavFile::readFile (file, buffer).wasOk();
}

//==============================================================================
#include "content/RoomcraftDCLoader.h"
#include "dsp/AudioThreadExemption.h"

#include <cmath>
#include <limits>

namespace
{
using DryDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;

void prepareDelay (DryDelay& delay, const juce::dsp::ProcessSpec& spec, int samples)
{
    delay.setMaximumDelayInSamples (juce::jmax (1, samples));
    delay.prepare (spec);
    delay.setDelay ((float) samples);
}
} // namespace

//==============================================================================
ConvolutionDSPBase::ConvolutionDSPBase (RoomcraftDCLoader* l) : loader (l)
{
    // Responses are copied here on the audio thread: room for the longest a content item carries
    // (a file of one or two channels) is made now.
    responseStaging.setSize (2, (int) HeadphoneConvolution::preparedResponseLength);
}

ConvolutionDSPBase::~ConvolutionDSPBase() = default;

void ConvolutionDSPBase::prepareToPlay (const juce::dsp::ProcessSpec& spec)
{
    prepareBase (spec);
}

void ConvolutionDSPBase::prepareBase (const juce::dsp::ProcessSpec& spec)
{
    if (spec.sampleRate != lastSpec.sampleRate)
        loadedID = -1; // the responses differ per rate: reload through a fade
    lastSpec = spec;
    fadeLength = (int) std::floor (0.1 * spec.sampleRate);
    fadeGain = fadeTarget;
    fadeSteps = 0;
    // Grown here so that blocks within the announced maximum never allocate.
    dryCopy.setSize ((int) juce::jmax ((juce::uint32) 2, spec.numChannels), (int) juce::jmax ((juce::uint32) 1, spec.maximumBlockSize),
                     false, false, true);
}

int ConvolutionDSPBase::getLatency() const
{
    return convolution.getLatency();
}

void ConvolutionDSPBase::reset()
{
    convolution.reset();
}

void ConvolutionDSPBase::setIRtoConvolution (long long id)
{
    tryLoadResponse (id);
}

bool ConvolutionDSPBase::tryLoadResponse (long long)
{
    loadIntoConvolution ({});
    return true;
}

void ConvolutionDSPBase::loadIntoConvolution (const juce::AudioBuffer<float>& response)
{
    convolution.load (response);
}

void ConvolutionDSPBase::startFade (double from, double to)
{
    fadeGain = from;
    fadeTarget = to;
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
    const int channels = (int) juce::jmin ((size_t) 2, block.getNumChannels());

    // A selection made while a fade runs waits for that fade to end.
    if (loadedID == selectedID.load() && ! fadeRunning)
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
                    dryDelay->popSample (ch);
                }
            }
        wet (context);
        return;
    }

    if (dryCopy.getNumSamples() < numSamples || dryCopy.getNumChannels() < channels)
        dryCopy.setSize (juce::jmax (2, channels), numSamples, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
        dryCopy.copyFrom (ch, 0, block.getChannelPointer ((size_t) ch), numSamples);

    wet (context);

    if (! fadeRunning)
    {
        fadeRunning = true;
        fadeInPhase = false;
        startFade (1.0, 0.0);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (fadeSteps > 0)
        {
            --fadeSteps;
            fadeGain = fadeSteps == 0 ? fadeTarget : fadeGain + fadeStep;
        }
        const float g = (float) fadeGain;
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

    if (fadeSteps > 0)
        return;

    if (std::abs (fadeGain) <= std::numeric_limits<double>::epsilon() && ! fadeInPhase)
    {
        const auto selected = selectedID.load();
        // A busy source keeps the fade at its bottom until a later block.
        if (! tryLoadResponse (selected))
            return;
        loadedID = selected;
        responseSwitched();
        fadeInPhase = true;
        startFade (0.0, 1.0);
    }
    else if (std::abs (fadeGain - 1.0) <= std::numeric_limits<double>::epsilon())
    {
        fadeRunning = false;
        fadeInPhase = false;
    }
}

void ConvolutionDSPBase::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    processWithFade (context, 1.0, nullptr, [this] (const auto& c) { convolution.process (c); });
}

//==============================================================================
namespace
{
/** What both stages do on prepareToPlay (spec, latency). */
void prepareWithLatency (HeadphoneConvolution& convolution,
                         int latency,
                         int& latencySetting,
                         int& builtLatency,
                         std::atomic<int>& requested,
                         std::atomic<bool>& request,
                         std::atomic<bool>& changed)
{
    latency = juce::jmax (0, latency);
    latencySetting = latency;
    requested = latency;
    request = false;
    if (latency == builtLatency)
        return;
    // The convolution keeps its response across the change.
    changed = true;
    convolution.prepare (latency);
    builtLatency = latency;
}

juce::dsp::ProcessSpec chunkSpec (juce::dsp::ProcessSpec spec, int latency)
{
    spec.maximumBlockSize = (juce::uint32) (latency > 0 ? latency : ConvolutionLatencyControl::zeroLatencyChunkLength);
    return spec;
}
} // namespace

bool ConvolutionLatencyControl::applyReprepareRequest()
{
    if (! takeReprepareRequest())
        return false;
    // Rebuilding the convolution allocates; it follows only a change of the zero-latency setting.
    const ScopedAudioThreadExemption exemption;
    prepareForLatency (storedSpec, requestedLatency.load());
    return true;
}

int ConvolutionLatencyControl::latencyToReport (const HeadphoneConvolution& convolution) const
{
    if (reprepareRequested.load())
        return requestedLatency.load();
    return convolution.getLatency();
}

HeadphoneCompensationDSP::HeadphoneCompensationDSP (RoomcraftDCLoader* l) : ConvolutionDSPBase (l)
{
    convolution.prepare (latencySetting);
    gain.setRampDurationSeconds (0.0);
    gain.setGainLinear (0.0f);
}

void HeadphoneCompensationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec)
{
    prepareToPlay (spec, latencySetting);
}

void HeadphoneCompensationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec, int latency)
{
    storedSpec = spec;
    prepareWithLatency (convolution, latency, latencySetting, builtLatency, requestedLatency, reprepareRequested, latencyChanged);
    prepareBase (chunkSpec (spec, latencySetting));
    gain.prepare (chunkSpec (spec, latencySetting));
    if (latencySetting > 0)
    {
        prepareDelay (fadeDelay, chunkSpec (spec, latencySetting), convolution.getLatency());
        prepareDelay (flatDelay, chunkSpec (spec, latencySetting), convolution.getLatency());
    }
}

int HeadphoneCompensationDSP::getLatency() const
{
    return latencyToReport (convolution);
}

void HeadphoneCompensationDSP::reset()
{
    ConvolutionDSPBase::reset();
    fadeDelay.reset();
    flatDelay.reset();
}

void HeadphoneCompensationDSP::setIRtoConvolution (long long id)
{
    tryLoadResponse (id);
}

bool HeadphoneCompensationDSP::tryLoadResponse (long long id)
{
    if (loader == nullptr || id == 0)
        return true;
    switch (loader->tryCopyCompensationResponse (id, lastSpec.sampleRate, responseStaging))
    {
        case RoomcraftDCLoader::TryRead::busy: return false;
        case RoomcraftDCLoader::TryRead::missing: responseStaging.setSize (0, 0, false, false, true); break;
        case RoomcraftDCLoader::TryRead::copied: break;
    }
    loadIntoConvolution (responseStaging);
    return true;
}

void HeadphoneCompensationDSP::responseSwitched()
{
    gain.setGainLinear (loadedID == 0 ? flatGain : 1.0f);
}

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
        if (loadedID == 0)
            processFlatCompensation (c);
        else
        {
            convolution.process (c);
            gain.process (c);
        }
    });
}

//==============================================================================
HeadphoneSimulationDSP::HeadphoneSimulationDSP (RoomcraftDCLoader* l) : ConvolutionDSPBase (l)
{
    convolution.prepare (latencySetting);
}

void HeadphoneSimulationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec)
{
    prepareToPlay (spec, latencySetting);
}

void HeadphoneSimulationDSP::prepareToPlay (const juce::dsp::ProcessSpec& spec, int latency)
{
    storedSpec = spec;
    prepareWithLatency (convolution, latency, latencySetting, builtLatency, requestedLatency, reprepareRequested, latencyChanged);
    prepareBase (chunkSpec (spec, latencySetting));
    if (latencySetting > 0)
        prepareDelay (fadeDelay, chunkSpec (spec, latencySetting), convolution.getLatency());
}

int HeadphoneSimulationDSP::getLatency() const
{
    return latencyToReport (convolution);
}

void HeadphoneSimulationDSP::reset()
{
    ConvolutionDSPBase::reset();
    fadeDelay.reset();
}

void HeadphoneSimulationDSP::setIRtoConvolution (long long id)
{
    tryLoadResponse (id);
}

bool HeadphoneSimulationDSP::tryLoadResponse (long long id)
{
    if (loader == nullptr)
        return true;
    if (id != 0)
    {
        const auto result = loader->tryCopyHeadphonesResponse (id, lastSpec.sampleRate, responseStaging);
        if (result == RoomcraftDCLoader::TryRead::busy)
            return false;
        if (result == RoomcraftDCLoader::TryRead::missing)
            responseStaging.setSize (0, 0, false, false, true);
    }
    else
        responseStaging.setSize (0, 0, false, false, true);
    loadIntoConvolution (responseStaging);
    return true;
}

void HeadphoneSimulationDSP::processHeadphonesBlock (const juce::dsp::ProcessContextReplacing<float>& context)
{
    processWithFade (context, dryFactor, latencySetting > 0 ? &fadeDelay : nullptr, [this] (const auto& c) { convolution.process (c); });
}

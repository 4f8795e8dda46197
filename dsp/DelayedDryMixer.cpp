/*
 * Mixes a processed block with the dry signal, delayed to match the processing. For each block
 * pushDrySamples must run before mixWetSamples: it writes into the ring and marks where the block
 * starts, and the mix reads from that mark minus the delay.
 */
#include "dsp/DelayedDryMixer.h"

DelayedDryMixer::DelayedDryMixer (int maximum) : maximumLatency (juce::jmax (0, maximum))
{
    // Gives the ring a size before the first real preparation.
    prepare ({ sampleRate, 512, 2 });
}

void DelayedDryMixer::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // Holds the longest delay plus one block, so that writing a block does not overwrite the dry
    // samples its mix still needs.
    ringSize = maximumLatency + juce::jmax (1, (int) spec.maximumBlockSize);
    ring.setSize (numChannels, ringSize);
    // Targets come before reset, which jumps both gains to them, so playback starts without a
    // ramp.
    dryVolume.setTargetValue (1.0f - mix);
    wetVolume.setTargetValue (mix);
    reset();
}

void DelayedDryMixer::reset()
{
    dryVolume.reset (sampleRate, 0.05);
    wetVolume.reset (sampleRate, 0.05);
    ring.clear();
    writePosition = 0;
    blockStart = 0;
}

void DelayedDryMixer::setWetMixProportion (float proportion)
{
    mix = juce::jlimit (0.0f, 1.0f, proportion);
    dryVolume.setTargetValue (1.0f - mix);
    wetVolume.setTargetValue (mix);
}

void DelayedDryMixer::setWetLatency (float samples)
{
    // Fractions are cut off: 100.7 becomes 100.
    delay = juce::jlimit (0, maximumLatency, (int) samples);
}

bool DelayedDryMixer::isMixing() const noexcept
{
    // False only at a settled, fully wet mix, where the block can stay untouched.
    return dryVolume.isSmoothing() || wetVolume.isSmoothing() || dryVolume.getTargetValue() != 0.0f || wetVolume.getTargetValue() != 1.0f;
}

void DelayedDryMixer::pushDrySamples (juce::dsp::AudioBlock<const float> dry)
{
    const auto n = juce::jmin ((int) dry.getNumSamples(), ringSize);
    const auto channels = juce::jmin ((int) dry.getNumChannels(), numChannels);
    blockStart = writePosition;
    // In a ring of 768, a block of 512 written at 600 puts 168 samples at the end and 344 at the
    // start.
    const auto first = juce::jmin (n, ringSize - writePosition);
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* source = dry.getChannelPointer ((size_t) ch);
        ring.copyFrom (ch, writePosition, source, first);
        if (n > first)
            ring.copyFrom (ch, 0, source + first, n - first);
    }
    writePosition = (writePosition + n) % ringSize;
}

void DelayedDryMixer::mixWetSamples (juce::dsp::AudioBlock<float> wet)
{
    if (! isMixing())
        return;

    const auto n = (int) wet.getNumSamples();
    const auto channels = juce::jmin ((int) wet.getNumChannels(), numChannels);
    // With blockStart 100, delay 256 and a ring of 768, -156 wraps to 612. The delay is shorter
    // than the ring, so one addition is enough.
    int readPosition = blockStart - delay;
    if (readPosition < 0)
        readPosition += ringSize;

    // Gains as the framework's mixer applies them: the wet block, then the dry one, each
    // sample by its own step of the ramp.
    const bool wetMoving = wetVolume.isSmoothing();
    const bool dryMoving = dryVolume.isSmoothing();
    const auto wetGain = wetVolume.getTargetValue();
    const auto dryGain = dryVolume.getTargetValue();
    for (int i = 0; i < n; ++i)
    {
        // Advanced once per sample, outside the channel loop, so that all channels share the same
        // gain.
        const auto w = wetMoving ? wetVolume.getNextValue() : wetGain;
        const auto d = dryMoving ? dryVolume.getNextValue() : dryGain;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = wet.getChannelPointer ((size_t) ch);
            out[i] = out[i] * w + ring.getSample (ch, readPosition) * d;
        }
        if (++readPosition == ringSize)
            readPosition = 0;
    }
}

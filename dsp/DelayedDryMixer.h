#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

/** Blends a wet signal with its dry signal, delayed by the wet path's latency: the
    framework's dry/wet mixer with the linear rule, to the bit (dry gain 1 - mix, wet gain
    mix, each ramped over 50 ms when the mix changes).

    The dry signal is kept in a ring of whole blocks, as long as the largest latency plus a
    block, and is read back only while it is heard: at a mix of 1 that has settled, the wet
    block is left as it is. So a change of the mix or of the latency finds the dry signal
    of exactly the samples it needs.

    pushDrySamples and mixWetSamples alternate, with blocks of the same length of at most
    the prepared block size, on up to two channels. Allocates only in prepare. */
class DelayedDryMixer
{
public:
    explicit DelayedDryMixer (int maximumLatency);

    void prepare (const juce::dsp::ProcessSpec& spec);
    /** Clears the dry signal and settles the gains at their targets. */
    void reset();

    /** 0 to 1: the share of the wet signal. */
    void setWetMixProportion (float proportion);
    /** Samples the dry signal is delayed by, up to the maximum given at construction. */
    void setWetLatency (float samples);

    void pushDrySamples (juce::dsp::AudioBlock<const float> dry);
    void mixWetSamples (juce::dsp::AudioBlock<float> wet);

    /** The dry signal is heard: the mix is below 1, or moving. */
    bool isMixing() const noexcept;

private:
    static constexpr int numChannels = 2;
    const int maximumLatency;
    juce::AudioBuffer<float> ring;
    int ringSize = 0;
    int writePosition = 0; // where the next dry sample goes
    int blockStart = 0;    // where the last pushed block starts
    int delay = 0;
    double sampleRate = 44100.0;
    float mix = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryVolume, wetVolume;
};

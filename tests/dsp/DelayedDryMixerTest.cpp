#include "dsp/DelayedDryMixer.h"

#include "support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <random>

// The mixer gives the framework's dry/wet mixer's output (linear rule) to the bit, while the
// mix settles at 1 (the dry signal is not read then), moves, stays mixed and changes its
// latency, in blocks of any length up to the prepared one.
TEST (DelayedDryMixer, MatchesTheFrameworksMixerWhateverTheMixAndLatency)
{
    constexpr int maxBlock = 512, maxLatency = 1024;
    const juce::dsp::ProcessSpec spec { 48000.0, (juce::uint32) maxBlock, 2 };
    DelayedDryMixer mixer (maxLatency);
    juce::dsp::DryWetMixer<float> framework (maxLatency);
    framework.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    mixer.prepare (spec);
    framework.prepare (spec);
    mixer.setWetLatency (300.0f);
    framework.setWetLatency (300.0f);

    std::mt19937 rng (4);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_int_distribution<int> length (1, maxBlock);
    juce::AudioBuffer<float> dry (2, maxBlock), wet (2, maxBlock), expected (2, maxBlock);

    // At block k: mix, latency.
    const std::pair<int, std::pair<float, float>> changes[] = {
        { 20, { 0.0f, 300.0f } },                            // switched off: the dry signal fades in, 300 samples late
        { 35, { 0.0f, 100.0f } },                            // a new latency while only the dry signal plays
        { 40, { 0.5f, 100.0f } },  { 50, { 1.0f, 512.0f } }, // back on, and a latency change while not mixing
        { 70, { 0.25f, 512.0f } },                           // the dry signal kept while not mixing is the right one
    };
    bool wasMixing = false;
    float mix = 1.0f;
    int sinceChange = 1 << 20;
    for (int k = 0; k < 90; ++k)
    {
        for (const auto& [at, setting] : changes)
            if (at == k)
            {
                mix = setting.first;
                sinceChange = 0;
                mixer.setWetMixProportion (setting.first);
                framework.setWetMixProportion (setting.first);
                mixer.setWetLatency (setting.second);
                framework.setWetLatency (setting.second);
            }

        const int n = length (rng);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                dry.setSample (ch, i, value (rng));
                wet.setSample (ch, i, value (rng));
            }
        expected.makeCopyOf (wet);

        const auto dryBlock = juce::dsp::AudioBlock<float> (dry).getSubBlock (0, (size_t) n);
        AudioThreadGuard::expectRealtimeSafe ([&] {
            mixer.pushDrySamples (dryBlock);
            mixer.mixWetSamples (juce::dsp::AudioBlock<float> (wet).getSubBlock (0, (size_t) n));
        });
        framework.pushDrySamples (dryBlock);
        framework.mixWetSamples (juce::dsp::AudioBlock<float> (expected).getSubBlock (0, (size_t) n));
        wasMixing = wasMixing || mixer.isMixing();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (wet.getSample (ch, i), expected.getSample (ch, i)) << "block " << k << ", channel " << ch << ", sample " << i;
        sinceChange += n;
        // 50 ms of ramp at 48 kHz.
        if (mix == 1.0f && sinceChange >= 2400)
        {
            EXPECT_FALSE (mixer.isMixing()) << "block " << k;
        }
    }
    EXPECT_TRUE (wasMixing);
}

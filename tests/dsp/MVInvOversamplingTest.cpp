/*
 * Passes two-channel audio from a fast host rate down to a slower engine rate and back up, then
 * checks block lengths, latency, level and alias rejection. Each test creates a chain for a number
 * of halving stages and calls initProcessing with its block length before any audio. After that,
 * processSamplesDown fills an engine block that getEngineBlock exposes, and processSamplesUp turns
 * that block back into host samples. The filters carry state from block to block, so the
 * round-trip helper feeds one instance in sequence.
 */
#include "dsp/MVInvOversampling.h"

#include <gtest/gtest.h>

namespace
{
using Stages = MVInvOversampling<float>;

/** Runs a signal down to the engine rate and straight back up, in blocks. */
std::vector<float> roundTrip (Stages& stages, const std::vector<float>& input, int blockSize, std::vector<float>* engine = nullptr)
{
    std::vector<float> output;
    juce::AudioBuffer<float> host (2, blockSize);
    // Only whole blocks are run, so a shorter remainder at the end of the input is dropped and the
    // output can be shorter than the input.
    for (size_t start = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            host.copyFrom (ch, 0, input.data() + start, blockSize);

        juce::dsp::AudioBlock<float> block (host);
        stages.processSamplesDown (block);
        auto engineBlock = stages.getEngineBlock ((size_t) blockSize);
        if (engine != nullptr)
            for (size_t i = 0; i < engineBlock.getNumSamples(); ++i)
                engine->push_back (engineBlock.getSample (0, (int) i));

        // The host buffer is wiped between the two passes, so what is read back must come from the
        // upward pass and not from leftover input.
        host.clear();
        stages.processSamplesUp (block);
        for (int i = 0; i < blockSize; ++i)
            output.push_back (host.getSample (1, i));
    }
    return output;
}

std::vector<float> sine (double frequency, double rate, size_t length, float amplitude = 0.5f)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate);
    return x;
}

// Needs from to be less than x.size(), since otherwise the count becomes zero or wraps around as
// an unsigned value. Callers use from to skip the filters' settling time.
float rms (const std::vector<float>& x, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) (x.size() - from));
}
} // namespace

TEST (RateStages, BlockLengthsAtEachRate)
{
    // Each stage halves the length: 512 host samples become 256 after one stage and 128 after two.
    const std::pair<int, size_t> cases[] = { { 1, 256 }, { 2, 128 } };
    for (const auto& [numStages, engineSamples] : cases)
    {
        auto stages = Stages::create (2, numStages);
        stages->initProcessing (512);
        EXPECT_EQ (stages->getOversamplingFactor(), (size_t) (numStages == 1 ? 2 : 4));

        juce::AudioBuffer<float> host (2, 512);
        host.clear();
        juce::dsp::AudioBlock<float> block (host);
        stages->processSamplesDown (block);
        EXPECT_EQ (stages->getEngineBlock (512).getNumSamples(), engineSamples);
    }
}

TEST (RateStages, StageParametersAndLatency)
{
    auto one = Stages::create (2, 1);
    auto two = Stages::create (2, 2);
    one->initProcessing (64);
    two->initProcessing (64);

    const auto& s0 = dynamic_cast<const Stages::Oversampling2TimesEquirippleFIR&> (two->getStage (0));
    const auto& s1 = dynamic_cast<const Stages::Oversampling2TimesEquirippleFIR&> (two->getStage (1));
    // A symmetric FIR of N taps delays by (N - 1) / 2 samples, so the pair adds up to half the
    // sum. With 5 and 3 taps this would be 3.
    EXPECT_EQ (s0.getLatencyInSamples(), (float) (s0.getNumTapsUp() - 1 + s0.getNumTapsDown() - 1) * 0.5f);
    EXPECT_GT (s0.getNumTapsUp(), s1.getNumTapsUp()) << "the outer stage has the wider transition";

    for (auto* stages : { one.get(), two.get() })
    {
        const auto latency = stages->getLatencyInSamples();
        EXPECT_NEAR (latency, std::round (latency), 1e-4f) << "the fractional delay rounds the latency to whole engine samples";
        EXPECT_TRUE (stages->getFractionalDelay() == 0.0f || stages->getFractionalDelay() >= 0.618f);
    }

    auto inert = Stages::create (2, 0);
    inert->initProcessing (64);
    EXPECT_EQ (inert->getOversamplingFactor(), 1u);
    EXPECT_EQ (inert->getLatencyInSamples(), 0.0f);
}

TEST (RateStages, DcAndLowSinesPassWithinTheRipple)
{
    for (int numStages : { 1, 2 })
    {
        // Both cases meet at an engine rate of 48 kHz: 96000 / 2 and 192000 / 4.
        const double hostRate = numStages == 1 ? 96000.0 : 192000.0;
        auto stages = Stages::create (2, numStages);
        stages->initProcessing (256);

        const std::vector<float> dc (8192, 0.5f);
        const auto out = roundTrip (*stages, dc, 256);
        for (size_t i = 4096; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 0.5f, 0.5f * 0.01f) << "DC after settling, sample " << i;

        // Clears the constant left in the filters, which would otherwise leak into the start of
        // the sine.
        stages->reset();
        const auto x = sine (1000.0, hostRate, 16384);
        const auto y = roundTrip (*stages, x, 256);
        const auto gainDb = juce::Decibels::gainToDecibels (rms (y, 8192) / rms (x, 8192));
        EXPECT_NEAR (gainDb, 0.0f, 0.1f) << numStages << " stages";
    }
}

TEST (RateStages, ImagesAboveTheEngineBandAreRejected)
{
    // A tone above the engine's Nyquist must not fold back into the engine band.
    auto stages = Stages::create (2, 1);
    stages->initProcessing (256);
    const auto x = sine (30000.0, 96000.0, 16384); // engine rate 48 kHz: would alias to 18 kHz
    std::vector<float> engine;
    roundTrip (*stages, x, 256, &engine);

    // The engine vector has 16384 / 2 = 8192 samples, so measuring from 4096 skips the filter's
    // onset.
    const auto levelDb = juce::Decibels::gainToDecibels (rms (engine, 4096) / rms (x, 0));
    EXPECT_LT (levelDb, -55.0f);
}

TEST (RateStages, OddBlocksUseWholePairsOnly)
{
    auto stages = Stages::create (2, 1);
    stages->initProcessing (33);

    juce::AudioBuffer<float> host (2, 33);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (host.getWritePointer (ch), 7.0f, 33);
    juce::dsp::AudioBlock<float> block (host);
    stages->processSamplesDown (block);
    EXPECT_EQ (stages->getEngineBlock (33).getNumSamples(), 16u) << "the odd last sample is not used";

    host.clear();
    // Sample 32 gets a marker after the clear. Sixteen engine samples double to 32, indices 0 to
    // 31, so the marker must survive.
    for (int ch = 0; ch < 2; ++ch)
        host.setSample (ch, 32, 7.0f);
    stages->processSamplesUp (block);
    EXPECT_EQ (host.getSample (0, 32), 7.0f) << "the doubling writes one sample fewer than the block holds";
}

#include "core/RoomcraftAudioProcessor.h"
#include "support/AudioThreadGuard.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Signal = std::vector<float>;

/** Drives the processor as a host does, block by block, with the audio-thread
    guard around every call. */
struct Host
{
    RoomcraftAudioProcessor& processor;
    double rate = 48000.0;
    int numChannels = 2;

    void prepare (double sampleRate, int maxBlock, int channels = 2)
    {
        rate = sampleRate;
        numChannels = channels;
        processor.setPlayConfigDetails (channels, channels, sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);
    }

    /** Processes the signal (the same on every channel) in blocks of `blockSize`,
        or of random sizes that are multiples of `granule` when blockSize is 0;
        returns channel 0 of the output. */
    Signal run (const Signal& input, int blockSize, int granule = 1, int maxBlock = 4096, Signal* right = nullptr)
    {
        Signal output;
        std::mt19937 rng (5);
        juce::AudioBuffer<float> buffer (numChannels, maxBlock);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < input.size();)
        {
            auto n = blockSize > 0 ? blockSize : granule * (1 + (int) (rng() % (unsigned) (maxBlock / granule)));
            n = (int) std::min<size_t> ((size_t) n, input.size() - start);
            buffer.setSize (numChannels, n, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, input.data() + start, n);

            AudioThreadGuard::expectRealtimeSafe ([&] { processor.processBlock (buffer, midi); }, "processBlock");

            for (int i = 0; i < n; ++i)
            {
                output.push_back (buffer.getSample (0, i));
                if (right != nullptr && numChannels > 1)
                    right->push_back (buffer.getSample (1, i));
            }
            start += (size_t) n;
        }
        return output;
    }
};

Signal impulseAt (size_t length, size_t position)
{
    Signal x (length, 0.0f);
    x[position] = 1.0f;
    return x;
}

size_t peakIndex (const Signal& y, size_t from)
{
    size_t best = from;
    for (size_t i = from; i < y.size(); ++i)
        if (std::abs (y[i]) > std::abs (y[best]))
            best = i;
    return best;
}

float rms (const Signal& y, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (double) y[i] * y[i];
    return (float) std::sqrt (sum / (double) (to - from));
}

Signal sine (double frequency, double rate, size_t length, float amplitude = 0.25f)
{
    Signal x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / rate);
    return x;
}

class AudioChain : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        processor = std::make_unique<RoomcraftAudioProcessor>();
    }

    void setZeroLatency (bool on)
    {
        processor->settings.update ([on] (PersistanceSettingsHandler& s) { s.zeroLatency = on; });
    }

    /** The plain-gain mode: no room, no simulation; a pure delay with unity overall gain. */
    void usePassThrough() { processor->targetMode = 0; }

    std::unique_ptr<RoomcraftAudioProcessor> processor;
};
} // namespace

TEST_F (AudioChain, UnsupportedRatesPassEveryBlockUntouched)
{
    for (const double rate : { 22050.0, 44100.5, 384000.0 })
    {
        Host host { *processor };
        host.prepare (rate, 512);
        const auto input = sine (440.0, rate, 4096, 0.9f);
        const auto output = host.run (input, 512);
        EXPECT_EQ (output, input) << rate;
        EXPECT_EQ (processor->getLatencySamples(), 0) << rate;
    }
}

TEST_F (AudioChain, ReportedLatencyIsTheMeasuredLatencyAtEveryRate)
{
    struct Case
    {
        double rate;
        int factor;
    };
    const Case rates[] = { { 44100.0, 1 }, { 48000.0, 1 }, { 88200.0, 2 }, { 96000.0, 2 }, { 176400.0, 4 }, { 192000.0, 4 } };

    for (const bool zeroLatency : { true, false })
        for (const auto& c : rates)
        {
            processor = std::make_unique<RoomcraftAudioProcessor>();
            setZeroLatency (zeroLatency);
            usePassThrough();

            Host host { *processor };
            host.prepare (c.rate, 1024);
            const auto settle = (size_t) (0.5 * c.rate);
            const auto input = impulseAt (settle + 8192 * (size_t) c.factor, settle);
            const auto output = host.run (input, 0, c.factor, 1024);

            const auto latency = processor->getLatencySamples();
            if (c.factor == 1)
            {
                EXPECT_EQ (latency, zeroLatency ? 0 : 512) << c.rate;
            }
            const auto measured = (long) peakIndex (output, settle) - (long) settle;
            EXPECT_NEAR ((double) measured, (double) latency, 1.0) << c.rate << " Hz, zero latency " << zeroLatency;
            if (c.factor == 1) // at higher rates the band-limited impulse has a lower peak
            {
                EXPECT_NEAR (std::abs (output[(size_t) ((long) settle + measured)]), 1.0f, 0.01f) << c.rate;
            }
        }
}

TEST_F (AudioChain, VolumeAndSafeHeadroomSetTheInputLevel)
{
    usePassThrough();
    Host host { *processor };
    host.prepare (48000.0, 512);
    const auto input = sine (1000.0, 48000.0, 48000);
    host.run (input, 512); // settle

    const auto levelDb = [&] {
        const auto out = host.run (input, 512);
        return juce::Decibels::gainToDecibels (rms (out, 24000, out.size()) / rms (input, 24000, input.size()));
    };

    auto& tree = processor->getPublicTree();
    EXPECT_NEAR (levelDb(), 0.0f, 0.1f) << "the fixed gains of the path add up to unity";
    setPlainValue (tree, "Volume", -6.0f);
    EXPECT_NEAR (levelDb(), -6.0f, 0.1f);
    setPlainValue (tree, "Safe headroom", 1.0f);
    EXPECT_NEAR (levelDb(), -12.0f, 0.1f);
    setPlainValue (tree, "Volume", 6.0f);
    EXPECT_NEAR (levelDb(), -12.0f, 0.1f) << "Volume changes nothing audible while the headroom is on";
    setPlainValue (tree, "Safe headroom", 0.0f);
    EXPECT_NEAR (levelDb(), 6.0f, 0.1f) << "switching the headroom off applies the last Volume";
}

TEST_F (AudioChain, PluginStateOffGivesTheDryInputAligned)
{
    setZeroLatency (false);
    setPlainValue (processor->getPublicTree(), "Plugin State", 0.0f);
    setPlainValue (processor->getPublicTree(), "Volume", -6.0f);

    Host host { *processor };
    host.prepare (48000.0, 512);
    const auto latency = (size_t) processor->getLatencySamples();
    ASSERT_EQ (latency, 512u);

    const auto input = sine (300.0, 48000.0, 24000);
    const auto output = host.run (input, 0, 1, 512);
    const auto gain = juce::Decibels::decibelsToGain (-6.0f);
    for (size_t i = 4800 + latency; i < output.size(); ++i)
        ASSERT_NEAR (output[i], gain * input[i - latency], 1e-4f) << i;
}

TEST_F (AudioChain, ModeChangeFadesOutOverOneHundredMilliseconds)
{
    usePassThrough();
    Host host { *processor };
    host.prepare (48000.0, 480);
    const Signal dc (48000, 0.25f);
    host.run (dc, 480); // steady in the plain-gain mode

    processor->targetMode = 1; // a space with nothing loaded is silent
    const auto output = host.run (Signal (9600, 0.25f), 480);

    // The output follows the path's latency; find the fade by its shape.
    size_t firstSilent = 0;
    while (firstSilent < output.size() && std::abs (output[firstSilent]) > 1e-6f)
        ++firstSilent;
    size_t fadeStart = 0;
    while (fadeStart < output.size() && std::abs (output[fadeStart] - output.front()) < 1e-4f)
        ++fadeStart;
    // The threshold finds the ends of the linear ramp a few samples late.
    EXPECT_NEAR ((double) (firstSilent - fadeStart), 4800.0, 4.0);
}

TEST_F (AudioChain, MonoInstancesProcessTheLeftChannel)
{
    usePassThrough();
    Host host { *processor };
    host.prepare (44100.0, 256, 1);
    const auto input = sine (500.0, 44100.0, 44100);
    const auto output = host.run (input, 256);
    const auto latency = (size_t) processor->getLatencySamples();
    for (size_t i = 22050; i < output.size(); ++i)
        ASSERT_NEAR (output[i], input[i - latency], 0.01f) << i;
}

TEST_F (AudioChain, GarbageParameterValuesNeverReachTheOutputAsNaN)
{
    usePassThrough();
    Host host { *processor };
    host.prepare (96000.0, 512);

    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f, 1e30f };
    for (auto* p : processor->getParameters())
        for (auto v : garbage)
            p->setValueNotifyingHost (v);
    for (auto* p : processor->getHiddenProcessor().getParameters())
        for (auto v : garbage)
            p->setValueNotifyingHost (v);

    const auto output = host.run (sine (2000.0, 96000.0, 96000, 1.0f), 0, 2, 512);
    for (auto s : output)
        ASSERT_TRUE (std::isfinite (s));
}

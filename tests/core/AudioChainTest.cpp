#include "core/RoomcraftAudioProcessor.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/AudioThreadGuard.h"
#include "support/ContentFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/RoomFixtures.h"

#include <gtest/gtest.h>

#include <functional>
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
    /** The host's own bypass is on: it calls processBlockBypassed instead. */
    bool bypassed = false;
    /** Host automation: called on the audio thread before each block, with the block's number. */
    std::function<void (int)> automation;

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
        int blockNumber = 0;
        juce::AudioBuffer<float> buffer (numChannels, maxBlock);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < input.size();)
        {
            auto n = blockSize > 0 ? blockSize : granule * (1 + (int) (rng() % (unsigned) (maxBlock / granule)));
            n = (int) std::min<size_t> ((size_t) n, input.size() - start);
            buffer.setSize (numChannels, n, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.copyFrom (ch, 0, input.data() + start, n);

            AudioThreadGuard::expectRealtimeSafe (
                [&] {
                    if (automation)
                        automation (blockNumber++);
                    if (bypassed)
                        processor.processBlockBypassed (buffer, midi);
                    else
                        processor.processBlock (buffer, midi);
                },
                "processBlock");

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

//==============================================================================
namespace
{
using Items = NonParameterDataManager;
using namespace RoomFixtures;

constexpr double supportedRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

/** Block lengths a host may send up to the prepared 512; 0 stands for random lengths. */
constexpr int hostBlockLengths[] = { 1, 7, 64, 100, 511, 0 };

/** Whole multiples of 4, so every run leaves the rate stages in the same phase. */
size_t multipleOfFour (double samples)
{
    return (size_t) samples / 4 * 4;
}

Signal noise (size_t length, unsigned seed, float amplitude = 0.2f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    Signal x (length);
    for (auto& v : x)
        v = d (rng);
    return x;
}

/** The processor playing space 1 with the live renderer (order 3) or the prerendered convolution. */
class RoomChain : public FreshHomeTest
{
protected:
    void build (bool live)
    {
        processor = std::make_unique<RoomcraftAudioProcessor>();
        processor->settings.update ([] (PersistanceSettingsHandler& s) { s.zeroLatency = false; });
        processor->setNonParamsData (Items::kSpatialEngineOn, live);
        processor->setNonParamsData (Items::kSpatialEngineOrder, 3);
        processor->setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 7);
        processor->spaceWasSelected (1);
        ASSERT_EQ (processor->spatialWrapper.getTargetSpaceId(), 1);
    }

    /** Prepares, waits for the room's data and plays silence until the swap and the fades are over. */
    void prepareAndSettle (Host& host, double rate, int maxBlock = 512)
    {
        host.prepare (rate, maxBlock);
        const auto& loader = processor->spatialWrapper.getLoader();
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (! loader.isFinished() && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep (1);
        ASSERT_TRUE (loader.isOk()) << rate;
        host.run (Signal (multipleOfFour (0.6 * rate) / 512 * 512, 0.0f), 512);
        ASSERT_EQ (processor->spatialWrapper.getActiveSpaceId(), 1) << rate;
        ASSERT_TRUE (processor->spatialWrapper.isDataValid()) << rate;
    }

    /** Silence long enough for every tail to end, in whole host blocks. */
    static void flush (Host& host) { host.run (Signal (512 * 400, 0.0f), 512); }

    std::unique_ptr<RoomcraftAudioProcessor> processor;
};

class RoomChainAtRate : public RoomChain,
                        public ::testing::WithParamInterface<double>
{
};
} // namespace

// Hosts send any block length up to the prepared maximum; at 88.2 to 192 kHz the
// rate stages take whole multiples of their factor, so what is left of a block
// waits for the next one. The output must not depend on how the host splits the stream.
TEST_P (RoomChainAtRate, OutputDoesNotDependOnTheHostsBlockLengths)
{
    const auto rate = GetParam();
    installRandomRoom();

    for (const bool live : { false, true })
    {
        build (live);
        Host host { *processor };
        prepareAndSettle (host, rate);

        const auto input = noise (multipleOfFour (0.15 * rate), 5);
        const auto reference = host.run (input, 512);
        flush (host);
        const auto level = *std::max_element (reference.begin(), reference.end());
        ASSERT_GT (level, 0.01f) << "the room plays";

        for (const auto length : hostBlockLengths)
        {
            const auto output = host.run (input, length, 1, 512);
            flush (host);
            float worst = 0.0f;
            for (size_t i = 0; i < output.size(); ++i)
                worst = juce::jmax (worst, std::abs (output[i] - reference[i]));
            EXPECT_LT (worst, 1e-5f * level + 1e-7f) << rate << " Hz, " << (live ? "live" : "prerendered") << ", blocks of "
                                                     << (length > 0 ? juce::String (length) : juce::String ("random length"));
        }
    }
}

// The space path's delay is the latency the host is told, in any block lengths,
// plus the room's own: rendered responses begin after the renderer's block of the
// room's data (64 engine samples here), the room's pre-delay.
TEST_P (RoomChainAtRate, AnImpulseComesOutAtTheReportedLatency)
{
    const auto rate = GetParam();
    installRoom (impulseRoom(), impulseDecoder());
    build (false);
    Host host { *processor };
    prepareAndSettle (host, rate);

    const auto factor = rate < 88200.0 ? 1 : (rate < 176400.0 ? 2 : 4);
    const auto expected = (long) processor->getLatencySamples() + 64 * factor;
    for (const auto length : { 512, 7, 0 })
    {
        const size_t at = 1000;
        const auto output = host.run (impulseAt (multipleOfFour ((double) at + (double) expected + 0.05 * rate), at), length, 1, 512);
        flush (host);
        const auto measured = (long) peakIndex (output, 0) - (long) at;
        if (factor == 1)
            EXPECT_EQ (measured, expected) << rate << " Hz, blocks of " << length;
        else // a band-limited impulse: its peak within a sample
            EXPECT_NEAR ((double) measured, (double) expected, 1.0) << rate << " Hz, blocks of " << length;
    }
}

// Switching "Plugin State" off and on again clears the playing room's history,
// not its room: the live renderer still plays the room afterwards.
TEST_F (RoomChain, SwitchingOffAndOnKeepsThePlayingRoom)
{
    installRoom (impulseRoom(), impulseDecoder());
    build (true);
    Host host { *processor };
    prepareAndSettle (host, 48000.0);

    auto& tree = processor->getPublicTree();
    setPlainValue (tree, "Plugin State", 0.0f);
    host.run (noise (9600, 2), 512);
    setPlainValue (tree, "Plugin State", 1.0f);
    flush (host);

    // The room's impulse: its pre-delay of one block of its data, 64 samples.
    const size_t at = 1000;
    const auto expected = (long) processor->getLatencySamples() + 64;
    const auto output = host.run (impulseAt ((size_t) (at + expected + 2048), at), 512);
    EXPECT_EQ ((long) peakIndex (output, 0) - (long) at, expected);
}

// The audio thread allocates nothing in space mode, with either engine at either
// order, at the engine rate and through the rate stages, with a headphone
// compensation playing and the host automating every public parameter.
TEST_F (RoomChain, NoAllocationOnTheAudioThread)
{
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "sanitizer build";
    installRandomRoom();

    struct Engine
    {
        bool live;
        int order;
    };
    for (const auto engine : { Engine { false, 3 }, Engine { false, 5 }, Engine { true, 3 }, Engine { true, 5 } })
        for (const auto rate : { 48000.0, 192000.0 })
        {
            build (engine.live);
            processor->setSpatialEngineOrder (engine.order);
            {
                HeadphoneCompensationCompleteWithData compensation;
                for (auto* ir : { &compensation.ir44k1, &compensation.ir48k })
                {
                    *ir = juce::AudioBuffer<float> (1, 512);
                    ir->clear();
                    ir->setSample (0, 0, 0.8f);
                    ir->setSample (0, 300, 0.1f);
                }
                const juce::ScopedLock sl (processor->contentLoader->compensationsLock);
                processor->contentLoader->compensations[5] = compensation;
            }
            processor->setNonParamsData (Items::kHeadphoneCompensation, (juce::int64) 5);
            processor->nonParamsDataUpdated (false, false);

            Host host { *processor };
            prepareAndSettle (host, rate);
            ASSERT_EQ (processor->headphoneCompensation.getLoadedID(), 5);

            // The framework delivers automation through its listener locks; the
            // value's store and the processor's handler are what runs of ours.
            auto& p = *processor;
            const juce::String volume ("Volume"), headroom ("Safe headroom"), pluginState ("Plugin State");
            const auto automate = [&p] (const juce::String& id, float normalised) {
                auto* parameter = p.getPublicTree().getParameter (id);
                parameter->setValue (normalised);
                p.parameterChanged (id, parameter->convertFrom0to1 (normalised));
            };
            host.automation = [&] (int block) {
                automate (volume, (float) (block % 10) / 10.0f);
                automate (headroom, block % 7 == 0 ? 1.0f : 0.0f);
                automate (pluginState, block % 13 == 0 ? 0.0f : 1.0f);
            };
            host.run (noise (multipleOfFour (0.5 * rate), 11), 0, 1, 512);
            host.automation = nullptr;
        }
}

INSTANTIATE_TEST_SUITE_P (EverySupportedRate, RoomChainAtRate, ::testing::ValuesIn (supportedRates), [] (const auto& info) {
    return std::to_string ((int) info.param);
});

// The host's bypass and an offline render with "Auto-bypass on render" pass the
// input through as late as the latency the host was told and compensates for.
TEST_F (AudioChain, BypassAndOfflineRenderPassTheInputAtTheReportedLatency)
{
    for (const auto rate : supportedRates)
        for (const bool offline : { false, true })
        {
            processor = std::make_unique<RoomcraftAudioProcessor>();
            setZeroLatency (false);
            processor->setNonRealtime (offline);
            Host host { *processor };
            host.bypassed = ! offline;
            host.prepare (rate, 512);
            const auto latency = (size_t) processor->getLatencySamples();
            ASSERT_GT (latency, 0u) << rate;

            const auto input = noise (latency + 3000, 9);
            const auto output = host.run (input, 0, 1, 512);
            for (size_t i = 0; i < output.size(); ++i)
                ASSERT_EQ (output[i], i >= latency ? input[i - latency] : 0.0f)
                    << rate << " Hz, " << (offline ? "offline render" : "host bypass") << ", sample " << i;
        }
}

// Switching the host's bypass on continues from the matching sample: with the
// plain-gain mode (a pure delay) the output is the input delayed throughout.
TEST_F (AudioChain, SwitchingTheHostBypassOnDoesNotJump)
{
    setZeroLatency (false);
    usePassThrough();
    Host host { *processor };
    host.prepare (48000.0, 512);
    const auto latency = (size_t) processor->getLatencySamples();
    ASSERT_EQ (latency, 512u);

    const auto input = sine (700.0, 48000.0, 48000);
    auto output = host.run (Signal (input.begin(), input.begin() + 24000), 512);
    host.bypassed = true;
    const auto rest = host.run (Signal (input.begin() + 24000, input.end()), 512);
    output.insert (output.end(), rest.begin(), rest.end());

    // The fixed gains of the path come to unity within a few hundredths of a decibel.
    for (size_t i = 12000; i < output.size(); ++i)
        ASSERT_NEAR (output[i], input[i - latency], 1e-3f) << i;
}

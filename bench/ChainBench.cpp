// The whole processing chain: the processor as a host drives it. Per 512 host samples
// with a random space loaded (live renderer at order 3 or 5, or the prerendered
// convolution) and a headphone compensation on; and as a user first runs it, every
// setting at its default with the default factory space, in host blocks of 64 and 512.
#include "BenchShare.h"
#include "core/BuildSettings.h"
#include "core/RoomcraftAudioProcessor.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/ContentFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

namespace
{
namespace fx = SpatialAudioFixtures;
using Items = NonParameterDataManager;

/** A new, empty home for the processor's files; HOME names it from now on. */
juce::File makeHome()
{
    auto home = juce::File::createTempFile ("auralith-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

/** A space and a default profile (blocks of 64 samples, 30 × 100 partitions, 36
    channels) in a temporary home, so the processor loads them when it is built. */
juce::File makeContent()
{
    auto home = makeHome();

    const auto encoder = fx::encoderBlock (fx::randomRoom (64, 30, 100, 36, 1));
    const auto decoder = fx::decoderBlock (fx::randomDecoder (64, 36, 128, 2));
    const auto write = [] (const juce::File& f, const std::vector<std::uint8_t>& b) { f.replaceWithData (b.data(), b.size()); };

    const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace), { 1, "Room" });
    const auto profile = ContentFixtures::makeBinauralProfileFolder (
        RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile), { 7, "Default", true });
    for (auto rate : { "44100", "48000" })
    {
        write (space.getChildFile (juce::String ("ENC1_DIR_") + rate + ".bin"), encoder);
        write (space.getChildFile (juce::String ("ENC1_DIF_") + rate + ".bin"), encoder);
        write (profile.getChildFile (juce::String ("DEC_") + rate + ".bin"), decoder);
    }
    return home;
}

void BM_Chain512 (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int engine = (int) state.range (1); // 0 prerendered, 3 or 5 live order

    static const auto home = makeContent();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const juce::ScopedJuceInitialiser_GUI juce;
    RoomcraftAudioProcessor processor;

    // A 512-tap compensation filter.
    {
        HeadphoneCompensationCompleteWithData compensation;
        for (auto* ir : { &compensation.ir44k1, &compensation.ir48k })
        {
            ir->setSize (1, 512);
            ir->clear();
            ir->setSample (0, 0, 1.0f);
            ir->setSample (0, 100, 0.3f);
        }
        const juce::ScopedLock sl (processor.contentLoader->compensationsLock);
        processor.contentLoader->compensations[5] = compensation;
    }
    processor.setNonParamsData (Items::kHeadphoneCompensation, (juce::int64) 5);
    processor.setNonParamsData (Items::kSpatialEngineOn, engine != 0);
    processor.setNonParamsData (Items::kSpatialEngineOrder, engine == 5 ? 5 : 3);
    processor.spaceWasSelected (1);

    processor.setPlayConfigDetails (2, 2, rate, 512);
    processor.prepareToPlay (rate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random rng (1);
    const auto fill = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, rng.nextFloat() * 0.2f - 0.1f);
    };

    // Until the room is loaded and faded in (bounded).
    for (int i = 0; i < 20000 && ! (processor.spatialWrapper.getLoader().isFinished() && i > 200); ++i)
    {
        fill();
        processor.processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        fill();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    // Share of real time: the time per block over the block's duration, in percent.
    state.counters["rt%"] =
        benchmark::Counter (512.0 / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

/** The product as a user first runs it: a fresh home, the factory content installed, every
    setting at its default (prerendered engine, zero latency, no headphone compensation,
    the flat output EQ on) with the default factory space, fed noise in host blocks of
    the given length at 48 kHz; the live engines at orders 3 (the default order) and 5
    beside it. */
void BM_ChainDefaults (benchmark::State& state)
{
    const int engine = (int) state.range (0); // 0 prerendered, 3 or 5 live order
    const int block = (int) state.range (1);
    constexpr double rate = 48000.0;

    static const auto home = makeHome();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto previousInstalled = BuildSettings::get().installedContentFolder;
    BuildSettings::get().installedContentFolder = juce::File (AURALITH_FACTORY_CONTENT_DIR);
    const juce::ScopedJuceInitialiser_GUI juce;
    {
        RoomcraftAudioProcessor processor;
        if (engine != 0)
        {
            processor.setSpatialEngineState (true);
            processor.setSpatialEngineOrder (engine);
        }
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);

        // A second of noise, played round.
        constexpr int noiseLength = 48000;
        juce::AudioBuffer<float> noise (2, noiseLength);
        juce::Random rng (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noiseLength; ++i)
                noise.setSample (ch, i, rng.nextFloat() * 0.2f - 0.1f);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int position = 0;
        const auto play = [&] {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise, ch, position, block);
            position = (position + block) % (noiseLength - noiseLength % block);
            processor.processBlock (buffer, midi);
        };

        // Until the space is loaded and faded in (bounded).
        const auto& loader = processor.spatialWrapper.getLoader();
        for (int i = 0; i < 1000000 && ! loader.isFinished(); ++i)
        {
            play();
            std::this_thread::yield();
        }
        for (int i = 0; i < (int) rate / block; ++i)
            play();
        if (! loader.isFinished() || ! loader.isOk() || processor.spatialWrapper.getActiveSpaceId() == 0)
            state.SkipWithError ("the default factory space did not load");

        for (auto _ : state)
        {
            play();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
    BuildSettings::get().installedContentFolder = previousInstalled;
    realTimeShare (state, block, rate);
}

[[maybe_unused]] const bool ratios[] = {
    BenchRatios::addCounter ("whole product at its defaults, prerendered, 512 blocks: % of real time",
                             "ChainDefaults/engine:0/block:512",
                             "rt%"),
    BenchRatios::addCounter ("whole product at its defaults, prerendered, 64 blocks: % of real time",
                             "ChainDefaults/engine:0/block:64",
                             "rt%"),
    BenchRatios::addCounter ("whole product at its defaults, live order 3, 512 blocks: % of real time",
                             "ChainDefaults/engine:3/block:512",
                             "rt%"),
    BenchRatios::addCounter ("whole product at its defaults, live order 3, 64 blocks: % of real time",
                             "ChainDefaults/engine:3/block:64",
                             "rt%"),
    BenchRatios::addCounter ("whole product, live order 5, 512 blocks: % of real time", "ChainDefaults/engine:5/block:512", "rt%"),
    BenchRatios::addCounter ("whole product, live order 5, 64 blocks: % of real time", "ChainDefaults/engine:5/block:64", "rt%"),
    BenchRatios::add ("whole chain at 48 kHz: live order 5 / prerendered",
                      "BM_Chain512/rate:48000/engine:5",
                      "BM_Chain512/rate:48000/engine:0"),
    BenchRatios::add ("whole chain at 48 kHz: live order 3 / prerendered",
                      "BM_Chain512/rate:48000/engine:3",
                      "BM_Chain512/rate:48000/engine:0"),
};

BENCHMARK (BM_ChainDefaults)
    ->Name ("ChainDefaults")
    ->ArgNames ({ "engine", "block" })
    ->Args ({ 0, 64 })
    ->Args ({ 0, 512 })
    ->Args ({ 3, 64 })
    ->Args ({ 3, 512 })
    ->Args ({ 5, 64 })
    ->Args ({ 5, 512 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_Chain512)
    ->ArgNames ({ "rate", "engine" })
    ->Args ({ 48000, 0 })
    ->Args ({ 48000, 3 })
    ->Args ({ 48000, 5 })
    ->Args ({ 96000, 0 })
    ->Args ({ 96000, 3 })
    ->Args ({ 96000, 5 })
    ->Unit (benchmark::kMicrosecond);

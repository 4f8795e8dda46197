// The whole processing chain per 512 host samples: the processor as a host drives
// it, with a space loaded (live renderer at order 3 or 5, or the prerendered
// convolution) and headphone compensation on.
#include "core/RoomcraftAudioProcessor.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/ContentFixtures.h"

#include "BenchShare.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
namespace fx = SpatialAudioFixtures;
using Items = NonParameterDataManager;

/** A space and a default profile (blocks of 64 samples, 30 × 100 partitions, 36
    channels) in a temporary home, so the processor loads them when it is built. */
juce::File makeContent()
{
    auto home = juce::File::createTempFile ("auralith-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto encoder = fx::encoderBlock (fx::randomRoom (64, 30, 100, 36, 1));
    const auto decoder = fx::decoderBlock (fx::randomDecoder (64, 36, 128, 2));
    const auto write = [] (const juce::File& f, const std::vector<std::uint8_t>& b) { f.replaceWithData (b.data(), b.size()); };

    const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace), { 1, "Room" });
    const auto profile = ContentFixtures::makeBinauralProfileFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile),
                                                                     { 7, "Default", true });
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
    state.counters["rt%"] = benchmark::Counter (512.0 / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

[[maybe_unused]] const bool ratios[] = {
    BenchRatios::add ("whole chain at 48 kHz: live order 5 / prerendered",
                      "BM_Chain512/rate:48000/engine:5",
                      "BM_Chain512/rate:48000/engine:0"),
    BenchRatios::add ("whole chain at 48 kHz: live order 3 / prerendered",
                      "BM_Chain512/rate:48000/engine:3",
                      "BM_Chain512/rate:48000/engine:0"),
};

BENCHMARK (BM_Chain512)
    ->ArgNames ({ "rate", "engine" })
    ->Args ({ 48000, 0 })
    ->Args ({ 48000, 3 })
    ->Args ({ 48000, 5 })
    ->Args ({ 96000, 0 })
    ->Args ({ 96000, 3 })
    ->Args ({ 96000, 5 })
    ->Unit (benchmark::kMicrosecond);

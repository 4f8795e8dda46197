// Memory a processor takes: four processors built in a fresh home, prepared at 48 kHz for
// blocks of 512 and played for 0.3 s (so that their headphone compensation has faded in),
// with no compensation, one of 512 samples and one of the longest a content item may carry
// (ResponseWavFile::maxSamples), after one such processor built first so that what the
// process sets up once is not counted. Counters: the growth of the resident set per
// processor ("RSS MB"), and what the two headphone stages of one processor hold for their
// responses ("stages MB"). One iteration each: the figure is a size, not a time. Freed
// memory stays with the process, so each case is best run in a process of its own:
//   for r in 0 512 480000; do
//     build/bench/auralith_bench --benchmark_filter="ProcessorMemory/response:$r/"; done
#include "BenchShare.h"
#include "core/RoomcraftAudioProcessor.h"
#include "dsp/ResponseWavFile.h"
#include "support/ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
using Items = NonParameterDataManager;

void BM_ProcessorMemory (benchmark::State& state)
{
    const int responseLength = (int) state.range (0);
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int processors = 4;

    static const auto home = [] {
        auto h = juce::File::createTempFile ("auralith-bench");
        h.createDirectory();
        return h;
    }();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto build = [responseLength] {
        auto processor = std::make_unique<RoomcraftAudioProcessor>();
        if (responseLength > 0)
        {
            HeadphoneCompensationCompleteWithData compensation;
            for (auto* ir : { &compensation.ir44k1, &compensation.ir48k })
            {
                ir->setSize (1, responseLength);
                ir->clear();
                ir->setSample (0, 0, 1.0f);
                ir->setSample (0, responseLength - 1, 0.3f);
            }
            {
                const juce::ScopedLock sl (processor->contentLoader->compensationsLock);
                processor->contentLoader->compensations[5] = compensation;
            }
            processor->setNonParamsData (Items::kHeadphoneCompensation, (juce::int64) 5);
            processor->nonParamsDataUpdated (false, false);
        }
        processor->setPlayConfigDetails (2, 2, rate, block);
        processor->prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < (int) (0.3 * rate) / block; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
        return processor;
    };

    for (auto _ : state)
    {
        const auto first = build();
        const auto before = ResidentMemory::current();
        std::vector<std::unique_ptr<RoomcraftAudioProcessor>> all;
        double stages = 0.0;
        for (int p = 0; p < processors; ++p)
        {
            all.push_back (build());
            stages += (double) (all.back()->headphoneCompensation.getConvolutionMemorySize()
                                + all.back()->headphoneSimulation.getConvolutionMemorySize())
                      / 1.0e6;
        }
        state.counters["RSS MB"] = ((double) ResidentMemory::current() - (double) before) / 1.0e6 / processors;
        state.counters["stages MB"] = stages / processors;
    }
}
} // namespace

BENCHMARK (BM_ProcessorMemory)
    ->ArgName ("response")
    ->Arg (0)
    ->Arg (512)
    ->Arg (ResponseWavFile::maxSamples)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

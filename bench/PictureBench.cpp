// Cost of reading SVG drawings from content packages: the largest drawing the
// picture checks accept (every element and path segment the budgets allow,
// in one group, stroked and half dashed), and every hostile drawing the tests
// build, refused. peakMB is the process's peak resident size after the run,
// so run one benchmark at a time to read it:
//   build/bench/auralith_bench --benchmark_filter=SvgLargestAccepted

#include "support/HostileDrawings.h"
#include "ui/kit/SvgPicture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace
{
void reportPeakMemory (benchmark::State& state)
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    state.counters["peakMB"] = (double) usage.ru_maxrss / 1024.0;
}

void SvgLargestAccepted (benchmark::State& state)
{
    const juce::String text (HostileDrawings::largestAccepted());
    for (auto _ : state)
    {
        juce::String why;
        auto drawable = morvek::parseSvgPicture (text, &why);
        if (drawable == nullptr)
            state.SkipWithError (why.toRawUTF8());
        benchmark::DoNotOptimize (drawable);
    }
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
    reportPeakMemory (state);
}
BENCHMARK (SvgLargestAccepted)->Unit (benchmark::kMillisecond);

void SvgHostileDrawingsRefused (benchmark::State& state)
{
    std::vector<juce::String> texts;
    for (const auto& drawing : HostileDrawings::refused())
        texts.emplace_back (drawing.text);
    texts.emplace_back (HostileDrawings::tinyDash());

    for (auto _ : state)
        for (const auto& text : texts)
            benchmark::DoNotOptimize (morvek::parseSvgPicture (text));
    state.counters["drawings"] = (double) texts.size();
    reportPeakMemory (state);
}
BENCHMARK (SvgHostileDrawingsRefused)->Unit (benchmark::kMillisecond);
} // namespace

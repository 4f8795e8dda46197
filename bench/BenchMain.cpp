// The benchmark program's entry: the usual table, then the ratios the benchmarks registered,
// each worked out from this one run.
//   build/bench/auralith_bench [--benchmark_filter=...]

#include "BenchShare.h"
#include "dsp/SpectrumKernels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace
{
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // The benchmark thread's own time, as the rt% counters take it: on a shared machine
            // the wall clock also counts the stretches another program held the core.
            const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
            auto& seen = results[run.run_name.str()];
            if (seen.seconds > 0.0 && seen.seconds <= seconds)
                continue;
            seen.seconds = seconds;
            seen.counters.clear();
            for (const auto& [name, counter] : run.counters)
                seen.counters[name] = counter.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf ("\nVector kernels: %s\n", SpectrumKernels::targetName (SpectrumKernels::activeTarget()).c_str());
        std::printf ("Ratios of this run:\n");
        for (const auto& r : BenchRatios::all())
        {
            const auto n = results.find (r.numerator);
            if (n == results.end())
                continue;
            if (! r.counter.empty())
            {
                const auto c = n->second.counters.find (r.counter);
                if (c != n->second.counters.end())
                    std::printf ("  %-64s %8.3f\n", r.label.c_str(), c->second);
                continue;
            }
            const auto d = results.find (r.denominator);
            if (d == results.end() || d->second.seconds <= 0.0)
                continue;
            std::printf ("  %-64s %8.3f\n", r.label.c_str(), n->second.seconds / r.numeratorPer / d->second.seconds);
        }
        for (const auto& line : BenchRatios::notes())
            std::printf ("%s\n", line.c_str());
    }

private:
    struct Result
    {
        double seconds = 0.0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;
};
} // namespace

int main (int argc, char** argv)
{
    // The renderer's data lives in JUCE memory blocks; no message loop is needed.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}

#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

/** The report every benchmark here gives: the share of real time at 48 kHz ("rt%")
    of one iteration that processes `samples` samples. */
inline void realTimeShare (benchmark::State& state, int samples, double rate = 48000.0)
{
    // time / (iterations * seconds of audio per iteration), in percent
    state.counters["rt%"] =
        benchmark::Counter (samples / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Ratios between benchmarks of one run, printed after the table by the program's reporter
    (BenchMain.cpp): the time per iteration of `numerator` over that of `denominator`, or a
    counter of one benchmark when `denominator` is empty. Times are the benchmark thread's CPU
    time. With repetitions, each benchmark's fastest repetition counts: on a shared machine
    the others only add other programs' load. */
namespace BenchRatios
{
struct Ratio
{
    std::string label, numerator, denominator, counter;
    double numeratorPer = 1.0; // iterations of the numerator hold this many of the denominator's
};

inline std::vector<Ratio>& all()
{
    static std::vector<Ratio> ratios;
    return ratios;
}

/** Registers a ratio at static initialisation; returns a value to initialise a dummy with. */
inline bool add (std::string label, std::string numerator, std::string denominator, double numeratorPer = 1.0)
{
    all().push_back ({ std::move (label), std::move (numerator), std::move (denominator), {}, numeratorPer });
    return true;
}

inline bool addCounter (std::string label, std::string benchmark, std::string counter)
{
    all().push_back ({ std::move (label), std::move (benchmark), {}, std::move (counter) });
    return true;
}

/** Free-form lines the reporter prints after the ratios (figures a benchmark works out). */
inline std::vector<std::string>& notes()
{
    static std::vector<std::string> lines;
    return lines;
}
} // namespace BenchRatios

/** The time of each call within a stretch, by the call's position in the stretch, summed over
    the iterations. Its report compares the heaviest position with the mean of all calls, which
    shows how evenly the work of a stretch is spread, without the scheduling noise of single
    calls on a shared machine ("peak/mean"); the single slowest call is reported beside it. */
class CallProfile
{
public:
    explicit CallProfile (int callsPerStretch) : sums ((size_t) callsPerStretch, 0.0) {}

    template <typename Call>
    void time (int position, Call&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        sums[(size_t) position] += us;
        slowest = std::max (slowest, us);
    }

    void stretchDone() { ++stretches; }

    void report (benchmark::State& state) const
    {
        if (stretches == 0)
            return;
        double total = 0.0, peak = 0.0;
        for (double s : sums)
        {
            total += s;
            peak = std::max (peak, s);
        }
        const double mean = total / (double) sums.size() / (double) stretches;
        peak /= (double) stretches;
        state.counters["call_us"] = mean;
        state.counters["peak/mean"] = mean > 0.0 ? peak / mean : 0.0;
        state.counters["slowest/mean"] = mean > 0.0 ? slowest / mean : 0.0;
    }

private:
    std::vector<double> sums;
    double slowest = 0.0;
    long stretches = 0;
};

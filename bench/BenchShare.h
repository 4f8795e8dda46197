#pragma once

#include <benchmark/benchmark.h>

/** The report every benchmark here gives: the share of real time at 48 kHz ("rt%")
    of one iteration that processes `samples` samples. */
inline void realTimeShare (benchmark::State& state, int samples, double rate = 48000.0)
{
    // time / (iterations * seconds of audio per iteration), in percent
    state.counters["rt%"] =
        benchmark::Counter (samples / rate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#pragma once

#include "support/ResidentMemory.h"

#include <juce_core/juce_core.h>

#include <ctime>
#include <malloc.h>

/** What this process spends from the moment one is made: its resident
    memory's peak above what it held then (after the allocator gave back what
    it could), its processor time over all threads and the time on the clock.
    For reports, never for timed assertions. */
class Spending
{
public:
    Spending()
    {
        malloc_trim (0);
        ResidentMemory::resetPeak();
        before = (double) ResidentMemory::current();
    }

    double peakGrowthMb() const { return ((double) ResidentMemory::peak() - before) / (1024.0 * 1024.0); }
    double cpuMs() const { return processorMs() - cpuStart; }
    double wallMs() const { return juce::Time::getMillisecondCounterHiRes() - wallStart; }

private:
    static double processorMs()
    {
        timespec now {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    double before = 0.0;
    const double cpuStart = processorMs(), wallStart = juce::Time::getMillisecondCounterHiRes();
};

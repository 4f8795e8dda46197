#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Runs the body on a thread with a 512 KB stack, as some hosts give their
    worker threads, and waits for it: input nested too deeply for a recursive
    parser ends the test there even where the main thread's 8 MB would hide it. */
inline void runOnSmallStack (std::function<void()> body)
{
    struct Runner : juce::Thread
    {
        explicit Runner (std::function<void()> b) : juce::Thread ("small stack", 512 * 1024), work (std::move (b)) {}
        void run() override { work(); }
        std::function<void()> work;
    };

    Runner runner (std::move (body));
    runner.startThread();
    runner.waitForThreadToExit (-1);
}

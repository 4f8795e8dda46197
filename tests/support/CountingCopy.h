#pragma once

#include "standalone/AudioRoutingBackend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

/** A processing function for a routing backend that copies its input and
    counts the blocks, on whatever thread the audio system runs it. */
struct CountingCopy
{
    std::mutex lock;
    std::condition_variable more;
    int blocks = 0;
    int lastFrames = 0;

    AudioRoutingBackend::ProcessFunction function()
    {
        return [this] (const float* const* in, float* const* out, int, int frames) {
            std::copy (in[0], in[0] + frames, out[0]);
            std::copy (in[1], in[1] + frames, out[1]);
            {
                const std::lock_guard<std::mutex> l (lock);
                ++blocks;
                lastFrames = frames;
            }
            more.notify_all();
        };
    }

    /** Waits (boundedly) for count more blocks. */
    bool await (int count)
    {
        std::unique_lock<std::mutex> l (lock);
        const int target = blocks + count;
        return more.wait_for (l, std::chrono::seconds (20), [&] { return blocks >= target; });
    }
};

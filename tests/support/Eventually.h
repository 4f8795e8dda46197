#pragma once

#include <chrono>
#include <thread>

/** Polls until a condition that another thread makes true holds, and says
    whether it did; the limit only keeps a broken build from hanging. */
template <typename Condition>
bool eventually (Condition&& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The Linux message loop's own step (juce_linux_Messaging.cpp); the test program
// runs the loop by hand, as modal loops are not built in.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace MessagePump
{
/** Runs every message already posted. */
inline void drain()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Runs the message loop until done() holds after a message; false when it
    did not within the (generous) limit. */
inline bool runUntil (const std::function<bool()>& done, int limitMs = 20000)
{
    struct Limit : juce::Timer
    {
        bool reached = false;
        void timerCallback() override
        {
            reached = true;
            stopTimer();
        }
    } limit;
    limit.startTimer (limitMs);
    while (! done() && ! limit.reached)
        juce::dispatchNextMessageOnSystemQueue (false);
    return done();
}
} // namespace MessagePump

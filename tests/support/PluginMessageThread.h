#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own loop step, which its Linux plug-in wrappers run on a thread of their own.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** The framework's message loop on a thread of its own, as a plug-in on Linux
    runs it apart from the host's threads: timers and posted messages are
    delivered there while the test's thread plays the host. When it goes, the
    test's thread is the message thread again. */
class PluginMessageThread : private juce::Thread
{
public:
    PluginMessageThread() : juce::Thread ("plug-in message thread")
    {
        startThread();
        started.wait (-1);
    }

    ~PluginMessageThread() override
    {
        stopThread (-1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();
        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    juce::WaitableEvent started;
};

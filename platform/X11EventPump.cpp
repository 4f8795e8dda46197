#include "platform/X11EventPump.h"

// Only Linux and BSD builds read it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

struct X11EventPump::Impl : private juce::Timer
{
    Impl()
    {
        display = juce::XWindowSystem::getInstance()->getDisplay();

        if (display == nullptr)
            return;

        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // A window of our own to address the wake-up to: an event sent with no
        // event mask goes to the client that made the window, that is to us,
        // and JUCE ignores events for windows that are not its own.
        wakeWindow = x->xCreateWindow (display, x->xDefaultRootWindow (display), 0, 0, 1, 1, 0, 0, InputOnly, nullptr, 0, nullptr);
        wakeAtom = x->xInternAtom (display, "AURALITH_X11_WAKE", False);
        startTimer (checkIntervalMs);
    }

    ~Impl() override
    {
        stopTimer();

        if (display != nullptr && wakeWindow != 0)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xDestroyWindow (display, wakeWindow);
        }
    }

    void timerCallback() override
    {
        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (x->xEventsQueued (display, QueuedAlready) == 0)
            return;

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.display = display;
        wake.xclient.window = wakeWindow;
        wake.xclient.message_type = wakeAtom;
        wake.xclient.format = 32;
        x->xSendEvent (display, wakeWindow, False, NoEventMask, &wake);
        x->xFlush (display);
    }

    ::Display* display = nullptr;
    ::Window wakeWindow = 0;
    ::Atom wakeAtom = 0;
};

int X11EventPump::eventsWaitingInQueue()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    if (display == nullptr)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

#else

struct X11EventPump::Impl
{
};

int X11EventPump::eventsWaitingInQueue()
{
    return 0;
}

#endif

X11EventPump::X11EventPump() : impl (std::make_unique<Impl>())
{
}

X11EventPump::~X11EventPump() = default;

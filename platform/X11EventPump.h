#pragma once

#include <memory>

/** Keeps a window's input from waiting unread on X11.

    JUCE reads X events when the display connection's socket turns readable.
    But every request that waits for an answer (asking the server where the
    pointer is, as hover checks and tooltips do on timers) also reads into
    Xlib's own queue whatever events arrived before the answer, and the socket
    then shows nothing. An event left there, a button release say, waits for
    the next event the server sends: the click completes only when the mouse
    moves again.

    While one is held, a timer looks for events left in Xlib's queue and, when
    it finds some, sends the connection a message of its own; that wakes JUCE's
    reader, which drains the whole queue and ignores the message. One per
    process is enough: hold it through a juce::SharedResourcePointer. Message
    thread only; without an X display it does nothing. */
class X11EventPump
{
public:
    X11EventPump();
    ~X11EventPump();

    /** The events read from the connection that JUCE has not handled yet. */
    static int eventsWaitingInQueue();

    /** How long an event can wait unread at most, in milliseconds. */
    static constexpr int checkIntervalMs = 10;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

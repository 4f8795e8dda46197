#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Sends a press and a release of the left button at a point of a component
    on the test's display to the component's window, as the server would, and
    waits for an answer on the same connection. The answer comes after the two
    events, so Xlib reads both into its own queue and the connection's socket
    stays quiet: the state a hover check's pointer query leaves behind when it
    runs between a click and its handling. Message thread only. */
void sendClickReadAheadOfTheSocket (juce::Component& component, juce::Point<int> local);

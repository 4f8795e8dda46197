#pragma once

#include <juce_core/juce_core.h>

/** An X display of the test process's own: an Xvfb server started before JUCE
    opens a display and stopped when the tests end (it also dies with the
    process). Never :0 or the display of whoever runs the tests.

    Tests whose suite name ends in "OnScreen" get it: the test main starts the
    server when the tests selected to run include one of them. Other tests run
    with no display at all and render off screen. */
namespace TestDisplay
{
/** The suffix of suite names whose tests need the display. */
inline constexpr const char* onScreenSuiteSuffix = "OnScreen";

/** True when a test selected by the command line's filter belongs to an
    on-screen suite. Call after testing::InitGoogleTest(). */
bool neededBySelectedTests();

/** Starts the server and points DISPLAY at it; before JUCE is initialised.
    False (with the reason on stderr) when no server could be started. */
bool start();

/** Stops the server, after JUCE has closed its display. */
void stop();

bool isRunning();

/** ":<number>", or empty when no server runs. */
juce::String name();
} // namespace TestDisplay

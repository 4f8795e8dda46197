#include "core/BuildSettings.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Before JUCE or any static of ours asks where the user's folders are.
    TestHome::install();

    // JUCE falls back on display :0 when none is named; a test must never attach
    // to whatever X server runs there (or die with it), so name one that does not exist.
    setenv ("DISPLAY", ":99999", 1);

    testing::InitGoogleTest (&argc, argv);

    // Nothing a test builds may reach beyond this machine: the network services
    // default to a closed port on loopback; tests that talk to a stand-in set
    // their own values.
    auto& settings = BuildSettings::get();
    settings.backendHost = "https://127.0.0.1:1";
    settings.onlineTestBackendPort = "1";
    settings.onlineTestResolvers = { "127.0.0.1:1" };
    settings.analyticsHost = "127.0.0.1:1";

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    TestHome::remove();
    return result;
}

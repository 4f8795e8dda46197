#include "support/TestHome.h"
#include "support/TestIsolation.h"
#include "support/ui/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Before JUCE or any static of ours asks where the user's folders are.
    TestHome::install();
    TestIsolation::nameNoDisplay();
    TestIsolation::hideSoundServer();

    testing::InitGoogleTest (&argc, argv);
    // Before JUCE opens a display: on-screen tests get an X server of their own.
    if (TestDisplay::neededBySelectedTests())
        TestDisplay::start();
    TestIsolation::closeNetworkServices();
    TestIsolation::emptyInstalledContent();
    TestIsolation::usePictureWorkerOfTheBuild();

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    TestDisplay::stop();

    TestHome::remove();
    return result;
}

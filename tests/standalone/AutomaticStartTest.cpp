/*
 * Checks when the system-wide engine of a processor may start by itself, and that destroying the
 * processor takes it down. Each test stores a routing first, then builds a processor under a
 * chosen wrapper type, and only then calls startSystemWideEngineAutomatically. The outcome is read
 * from the call counts of the simulated audio system that the fixture owns.
 */
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/SimulatedDevices.h"

#include <gtest/gtest.h>

namespace
{
/** Builds processors as the standalone application's wrapper does. */
std::unique_ptr<RoomcraftAudioProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
{
    // JUCE hands this setting to the next processor constructed, so it has to be set before
    // make_unique and put back afterwards, or a later processor would inherit the type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

void storeRouting (const juce::String& uid, bool autoConnect)
{
    SystemWideSettingsHandler settings;
    settings.setTapDeviceUID (uid);
    settings.setAutoConnect (autoConnect);
    // Created before store() so that there is a folder to write to, even in a home that was just
    // emptied.
    settings.getFile().getParentDirectory().createDirectory();
    settings.store();
}

class AutomaticStart : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        scriptCommonDevices (system);
    }

    // Belongs to the fixture, so it outlives the processors, which are locals of the test bodies.
    SimulatedSystemAudio system;
};
} // namespace

TEST_F (AutomaticStart, StartsOnlyWithAutoConnectAStoredDeviceThatExistsAndPermission)
{
    // Each row after the first changes one condition of the first, so a failing name points at
    // that condition. Permission 0 is the answer that lets the engine start.
    const struct
    {
        const char* name;
        juce::String uid;
        bool autoConnect;
        int permission;
        bool started;
    } cases[] = {
        { "everything in place", "usb-dac", true, 0, true },
        { "automatic connection off", "usb-dac", false, 0, false },
        { "no stored device", "", true, 0, false },
        { "permission denied", "usb-dac", true, 1, false },
        { "permission not determined", "usb-dac", true, 2, false },
        { "device gone", "headphones", true, 0, false },
    };

    for (const auto& c : cases)
    {
        TestHome::clear();
        storeRouting (c.uid, c.autoConnect);
        system.preflightAnswer = c.permission;
        system.clearLog();

        auto processor = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        ASSERT_NE (processor->systemWideEngine, nullptr);
        // Counted between construction and the explicit call, so that a tap made too early cannot
        // pass for the wanted start.
        EXPECT_EQ (system.count (SimulatedSystemAudio::Call::CreateProcessTap), 0) << c.name << ": nothing starts inside the constructor";

        RoomcraftAudioProcessor::startSystemWideEngineAutomatically (processor.get());
        EXPECT_EQ (system.count (SimulatedSystemAudio::Call::StartDevice), c.started ? 1 : 0) << c.name;
        EXPECT_EQ (system.count (SimulatedSystemAudio::Call::AccessRequest), 0) << c.name << ": never asks";
        EXPECT_EQ (processor->systemWideEngine->isRunning(), c.started) << c.name;
        if (c.started)
        {
            EXPECT_EQ (system.lastTapDescription()->deviceUID, c.uid);
        }
    }
}

TEST_F (AutomaticStart, AProcessorGoneOrWithoutEngineIsLeftAlone)
{
    storeRouting ("usb-dac", true);

    auto standalone = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    // Turns null when the processor is deleted, which is how a start that comes too late finds its
    // target.
    juce::WeakReference<RoomcraftAudioProcessor> gone (standalone.get());
    standalone.reset();
    RoomcraftAudioProcessor::startSystemWideEngineAutomatically (gone);

    auto plugIn = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (plugIn->systemWideEngine, nullptr);
    RoomcraftAudioProcessor::startSystemWideEngineAutomatically (plugIn.get());

    EXPECT_EQ (system.count (SimulatedSystemAudio::Call::CreateProcessTap), 0);
}

TEST_F (AutomaticStart, QuittingWithCaptureRunningStopsItBeforeAnythingElse)
{
    storeRouting ("usb-dac", true);
    auto processor = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    RoomcraftAudioProcessor::startSystemWideEngineAutomatically (processor.get());
    ASSERT_TRUE (processor->systemWideEngine->isRunning());
    // Read after the start, so the comparison at the end covers only what destruction writes.
    const auto settingsBefore = SystemWideSettingsHandler::defaultFile().loadFileAsString();

    system.clearLog();
    processor.reset();
    EXPECT_EQ (system.count (SimulatedSystemAudio::Call::StopDevice), 1);
    EXPECT_EQ (system.runningDevice(), 0u) << "no device callback reaches the processor any more";
    EXPECT_EQ (system.liveTaps(), 0);
    EXPECT_EQ (SystemWideSettingsHandler::defaultFile().loadFileAsString(), settingsBefore);
}

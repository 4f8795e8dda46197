// The processor as a host drives it from several threads at once, with the
// plug-in's own message thread running as it does on Linux: the host builds and
// destroys processors on its thread while ticks arrive on the message thread;
// the audio thread plays while the host saves and restores state and moves
// parameters. Run under ThreadSanitizer by scripts/tsan.sh.
#include "core/RoomcraftAudioProcessor.h"
#include "support/AudioThreadGuard.h"
#include "support/PluginMessageThread.h"
#include "support/ProcessorTestUtils.h"
#include "support/RoomFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
using Items = NonParameterDataManager;

/** Waits (bounded, so a broken build cannot hang) until the flag is set. */
bool await (const std::atomic<bool>& flag)
{
    const auto limit = juce::Time::getMillisecondCounter() + 60000;
    while (! flag.load())
    {
        if (juce::Time::getMillisecondCounter() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class HostConcurrency : public FreshHomeTest
{
};
} // namespace

// A tick on the message thread never reaches a processor that is still being
// built or already being destroyed on the host's thread.
TEST_F (HostConcurrency, ProcessorsComeAndGoWhileTheirMessageThreadTicks)
{
    RoomFixtures::installRandomRoom();
    const PluginMessageThread messageThread;

    for (int round = 0; round < 6; ++round)
    {
        auto processor = std::make_unique<RoomcraftAudioProcessor>();
        // Every other round the host destroys it before or while the first tick runs.
        if (round % 2 == 0)
        {
            ASSERT_TRUE (await (processor->networkStarted)) << "the first tick starts the network side";
        }
        processor.reset();
    }
}

// The audio thread plays a room while the host's thread saves and restores the
// state and moves every public parameter: no race, and the audio thread
// allocates and waits only where the design allows it.
TEST_F (HostConcurrency, StateAndParametersChangeWhileTheAudioThreadPlays)
{
    RoomFixtures::installRandomRoom();
    const PluginMessageThread messageThread;

    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    processor->setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 7);
    processor->spaceWasSelected (1);
    processor->setPlayConfigDetails (2, 2, 96000.0, 512);
    processor->prepareToPlay (96000.0, 512);

    std::atomic<bool> stop { false };
    AudioThreadGuard::Report audioReport;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::mt19937 rng (3);
        while (! stop)
        {
            const auto n = 1 + (int) (rng() % 512);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, (float) ((int) (rng() % 2001) - 1000) * 1.0e-4f);

            const AudioThreadGuard::Scope scope;
            processor->processBlock (buffer, midi);
            audioReport.allocations += scope.report().allocations;
            audioReport.blockingLocks += scope.report().blockingLocks;
        }
    });

    auto& tree = processor->getPublicTree();
    for (int i = 0; i < 40; ++i)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        tree.getParameter ("Volume")->setValueNotifyingHost ((float) (i % 10) / 10.0f);
        tree.getParameter ("Safe headroom")->setValueNotifyingHost (i % 3 == 0 ? 1.0f : 0.0f);
        tree.getParameter ("Plugin State")->setValueNotifyingHost (i % 5 == 0 ? 0.0f : 1.0f);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        processor->setNonParamsData (Items::kSpatialEngineOn, i % 8 < 4);
        processor->nonParamsDataUpdated (false, false);
    }

    stop = true;
    audio.join();
    if (AudioThreadGuard::isCounting())
    {
        EXPECT_TRUE (audioReport.clean()) << audioReport.allocations << " allocation(s), " << audioReport.blockingLocks
                                          << " blocking lock(s) outside the places the design allows";
    }
    processor.reset();
}

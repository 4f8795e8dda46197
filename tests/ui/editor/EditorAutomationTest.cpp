// A host automates every automatable parameter on its audio thread while the
// editor is open: the audio thread allocates nothing and makes no write()
// (posting to the message queue would do both), and the editor's controls show
// the automated values after its timer's next tick.
#include "support/AudioThreadGuard.h"
#include "support/ProcessorTestUtils.h"
#include "support/RoomFixtures.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
/** The component below root (or root itself) whose component ID is id. */
juce::Component* componentWithId (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = componentWithId (*child, id))
            return found;
    return nullptr;
}

/** The normalised value a parameter takes at a block of the automation. */
float automatedValue (int parameter, int block)
{
    switch (parameter)
    {
        case 0: return block % 13 == 0 ? 0.0f : 1.0f; // Plugin State: now and then off
        case 1: return (float) (block % 10) / 10.0f;  // Volume: a ramp
        case 2: return block % 7 == 0 ? 1.0f : 0.0f;  // Safe headroom
        default: return block % 2 == 0 ? 0.0f : 1.0f; // InternalState
    }
}

class EditorAutomation : public FreshHomeTest,
                         public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P (EditorAutomation, TheAudioThreadNeitherAllocatesNorWritesAndTheControlsFollow)
{
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "sanitizer build";

    const bool live = GetParam();
    RoomFixtures::installRandomRoom();
    EditorOnProcessor fixture;
    auto& p = fixture.processor();
    p.setNonParamsData (Items::kSpatialEngineOn, live);
    p.setNonParamsData (Items::kSpatialEngineOrder, 3);
    p.setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 7);
    p.spaceWasSelected (1);

    constexpr int blockSize = 512;
    p.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
    const auto& roomLoader = p.spatialWrapper.getLoader();
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return roomLoader.isFinished(); }, 60.0));
    ASSERT_TRUE (roomLoader.isOk());

    auto& tree = p.getPublicTree();
    std::vector<juce::RangedAudioParameter*> automatable;
    for (const auto& [index, id] : p.getPublicSpecs())
        if (auto* parameter = tree.getParameter (id); parameter != nullptr && parameter->isAutomatable())
            automatable.push_back (parameter);
    ASSERT_EQ (automatable.size(), 4u);

    // The room swap and the fades happen before the host starts automating.
    std::thread settle ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < 60; ++i)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    });
    settle.join();
    ASSERT_EQ (p.spatialWrapper.getActiveSpaceId(), 1);

    // The audio thread, as a VST3 host's: each block's parameter changes
    // through the host-notifying setter, then the block.
    constexpr int blocks = 1000;
    std::vector<float> initial;
    for (auto* parameter : automatable)
        initial.push_back (parameter->getValue());
    // Both runs start from the same values, so the host notifies the same changes.
    const auto restoreInitialValues = [&] {
        for (size_t i = 0; i < automatable.size(); ++i)
            automatable[i]->setValueNotifyingHost (initial[i]);
    };
    const auto play = [&] (AudioThreadGuard::Report& report, int& notifications) {
        notifications = 0;
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            std::mt19937 rng (7);
            std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
            const AudioThreadGuard::Scope scope;
            for (int block = 0; block < blocks; ++block)
            {
                for (size_t i = 0; i < automatable.size(); ++i)
                {
                    const auto value = automatedValue ((int) i, block);
                    if (automatable[i]->getValue() == value)
                        continue;
                    automatable[i]->setValueNotifyingHost (value);
                    ++notifications;
                }
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < blockSize; ++s)
                        buffer.setSample (ch, s, noise (rng));
                p.processBlock (buffer, midi);
            }
            report = scope.report();
        });
        audio.join();
    };

    // Without the editor, for the locks the framework's notification takes.
    AudioThreadGuard::Report withoutEditor;
    int notificationsWithoutEditor = 0;
    play (withoutEditor, notificationsWithoutEditor);

    auto& editor = fixture.openEditor();
    fixture.deliverMessages();
    fixture.tick();
    restoreInitialValues();
    auto* power = dynamic_cast<juce::Button*> (componentWithId (*editor.topBar, "Plugin State"));
    auto* volume = dynamic_cast<juce::Slider*> (componentWithId (editor.metersView, "Volume"));
    auto* headroom = dynamic_cast<juce::Button*> (componentWithId (editor.metersView, "Safe headroom"));
    ASSERT_NE (power, nullptr);
    ASSERT_NE (volume, nullptr);
    ASSERT_NE (headroom, nullptr);
    const auto volumeBefore = volume->getValue();

    AudioThreadGuard::Report report;
    int notifications = 0;
    play (report, notifications);

    const auto engine = live ? "live" : "prerendered";
    EXPECT_EQ (report.allocations, 0) << engine;
    EXPECT_EQ (report.writes, 0) << engine;
    ASSERT_GT (notifications, blocks) << "the host moved the parameters";
    // The framework notifies under its own listener locks; the open editor adds none.
    EXPECT_EQ (notifications, notificationsWithoutEditor);
    EXPECT_EQ (report.blockingLocks, withoutEditor.blockingLocks) << engine;
    EXPECT_TRUE (withoutEditor.allocations == 0 && withoutEditor.writes == 0) << engine;

    // Only the message thread touches the controls: it shows the last block's
    // values within two ticks of the editor's timer.
    const auto last = blocks - 1;
    const auto volumeAutomated = (double) automatable[1]->convertFrom0to1 (automatedValue (1, last));
    ASSERT_NE (volumeBefore, volumeAutomated);
    EXPECT_EQ (volume->getValue(), volumeBefore) << "no control was changed from the audio thread";
    fixture.tick();
    fixture.tick();
    EXPECT_EQ (power->getToggleState(), automatedValue (0, last) >= 0.5f) << engine;
    EXPECT_NEAR (volume->getValue(), volumeAutomated, 1e-4) << engine;
    EXPECT_EQ (headroom->getToggleState(), automatedValue (2, last) >= 0.5f) << engine;

    p.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (RoomMode, EditorAutomation, ::testing::Values (false, true), [] (const auto& info) {
    return std::string (info.param ? "Live" : "Prerendered");
});

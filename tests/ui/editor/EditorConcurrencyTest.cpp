// The editor as the most demanding hosts drive it: built, used and destroyed
// on the message thread while the audio thread plays a room and a third
// thread of the host restores state and moves parameters. Run under
// ThreadSanitizer by scripts/tsan.sh.
#include "support/ContentFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/RoomFixtures.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
class EditorConcurrency : public FreshHomeTest
{
};
} // namespace

TEST_F (EditorConcurrency, EditorsComeAndGoWhileTheAudioPlaysAndTheHostRestoresState)
{
    RoomFixtures::installRandomRoom();
    ContentFixtures::makeHeadphonesFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones), {});

    EditorOnProcessor fixture;
    auto& p = fixture.processor();
    p.setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 7);
    p.spaceWasSelected (1);
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    // Each restore selects the room again, so the audio thread keeps swapping
    // rooms (and reloading the room EQ) while editors are built.
    juce::MemoryBlock state;
    p.getStateInformation (state);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, restores { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, (float) ((i * 37 + ch * 11) % 200 - 100) * 1.0e-3f);
            p.processBlock (buffer, midi);
            ++blocks;
        }
    });

    std::thread host ([&] {
        auto& tree = p.getPublicTree();
        for (int i = 0; ! stop.load(); ++i)
        {
            tree.getParameter ("Volume")->setValueNotifyingHost ((float) (i % 10) / 10.0f);
            tree.getParameter ("Safe headroom")->setValueNotifyingHost (i % 3 == 0 ? 1.0f : 0.0f);
            tree.getParameter ("Plugin State")->setValueNotifyingHost (i % 5 == 0 ? 0.0f : 1.0f);
            p.setStateInformation (state.getData(), (int) state.getSize());
            ++restores;
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        const auto blocksBefore = blocks.load(), restoresBefore = restores.load();
        auto& editor = fixture.openEditor();
        UiTest::click (editor, 82); // the room EQ's edit button opens its dialog
        editor.headphonesBrowser.setSelectedHeadphones (3, false);
        for (int tick = 0; tick < 3; ++tick)
        {
            fixture.deliverMessages();
            fixture.tick();
            editor.spacesBrowser.setSelectedSpace (1, false);
            editor.spacesBrowser.updateUI();
            UiTest::dispatchPending();
        }
        EXPECT_TRUE (editor.roomEQDialog.isVisible());
        EXPECT_FALSE (editor.spacesBrowser.tiles.empty());
        // Both other threads went on while the editor lived.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return blocks.load() > blocksBefore && restores.load() > restoresBefore; }, 60.0));
        fixture.closeEditor();
    }

    stop = true;
    audio.join();
    host.join();
    p.releaseResources();
}

/*
 * Drives a whole processor through its selections and equalisers, then checks the stored data, the
 * room stage and the reported events. The content must be on disk before the processor is built,
 * so the fixture writes it first. Tests change a selection through the processor's own methods, or
 * store an id with setNonParamsData and apply it with nonParamsDataUpdated, whose two flags mark a
 * state restore and a preset load. One test plays audio until the room is heard, and another
 * installs a tracker that records events.
 */
#include "core/MVPresetsManager.h"
#include "core/RoomcraftConstants.h"
#include "core/MVJSONHelper.h"
#include "core/RoomcraftAudioProcessor.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/ContentFixtures.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

namespace
{
using Items = NonParameterDataManager;
namespace fx = SpatialAudioFixtures;

/** Per-user content the processor loads when it is built: two spaces (ids 1 and 2,
    the first with Sort 1), a default binaural profile (7) and a second one (8),
    all with blocks the renderer accepts. */
class Selections : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        // The same encoder and decoder blocks serve every space, profile and sample rate, because
        // most tests here ask which content is selected and not how it sounds.
        const auto encoder = fx::encoderBlock (fx::randomRoom (64, 2, 2, 4, 1));
        const auto decoder = fx::decoderBlock (fx::randomDecoder (64, 36, 100, 2));
        const auto write = [] (const juce::File& f, const std::vector<std::uint8_t>& b) { f.replaceWithData (b.data(), b.size()); };

        for (juce::int64 id : { 1, 2 })
        {
            // The last value is the sort position. It equals the id here, so space 1 comes first
            // and is the one selected at construction.
            const auto folder = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace),
                                                                  { id, "Room" + juce::String (id), 0, 1, true, true, "Tile.jpg", id });
            // Files exist for both rates; the test that plays audio prepares the processor at
            // 48000 and needs that set.
            for (auto rate : { "44100", "48000" })
            {
                write (folder.getChildFile (juce::String ("ENC1_DIR_") + rate + ".bin"), encoder);
                write (folder.getChildFile (juce::String ("ENC1_DIF_") + rate + ".bin"), encoder);
            }
        }
        for (juce::int64 id : { 7, 8 })
        {
            // Only profile 7 gets true for the last value, which makes it the one a missing
            // profile id falls back to.
            const auto folder = ContentFixtures::makeBinauralProfileFolder (
                RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile), { id, "Profile" + juce::String (id), id == 7 });
            for (auto rate : { "44100", "48000" })
                write (folder.getChildFile (juce::String ("DEC_") + rate + ".bin"), decoder);
        }

        processor = std::make_unique<RoomcraftAudioProcessor>();
    }

    std::unique_ptr<RoomcraftAudioProcessor> processor;
};
} // namespace

TEST_F (Selections, TheDefaultSpaceIsSelectedAtConstruction)
{
    EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kSelectedEnvironment), 1);
    // Playback system ids in this content are ten times the space id plus one: 11 for space 1 and
    // 21 for space 2.
    EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kSelectedSpacePlaybackSystem), 11) << "its default playback system";
    EXPECT_EQ (processor->spatialWrapper.getTargetSpaceId(), 1);
    EXPECT_EQ (processor->targetMode.load(), 1);
}

TEST_F (Selections, SelectingAnotherSpaceRetargetsTheRoomStage)
{
    // This one call changes the room stage's target and the stored playback system, and marks the
    // current preset as edited.
    processor->spaceWasSelected (2);
    EXPECT_EQ (processor->spatialWrapper.getTargetSpaceId(), 2);
    EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kSelectedSpacePlaybackSystem), 21);
    EXPECT_TRUE (processor->getPresetsManager()->edited.load());

    // Storing the id and applying it are two steps, so the second call is needed before the room
    // stage is checked. Id 0 stands for no selection: the target drops to 0 while the mode stays
    // at 1.
    processor->setNonParamsData (Items::kSelectedEnvironment, (juce::int64) 0);
    processor->nonParamsDataUpdated (false, false);
    EXPECT_EQ (processor->spatialWrapper.getTargetSpaceId(), 0) << "nothing selected";
    EXPECT_EQ (processor->targetMode.load(), 1);
}

TEST_F (Selections, ARestoredProfileThatIsNotInstalledFallsBackToTheDefaultAndACompensationPlaysAsDefault)
{
    // Neither id is installed, but the two are treated differently. The stored profile 99 is
    // overwritten with the default 7, whereas the stored compensation stays 55 and only the id in
    // use becomes 0.
    processor->setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 99);
    processor->setNonParamsData (Items::kHeadphoneCompensation, (juce::int64) 55);
    for (const auto& [fromState, fromPreset] : { std::pair { true, false }, std::pair { false, true } })
    {
        processor->nonParamsDataUpdated (fromState, fromPreset);
        EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kSelectedBinauralprofile), 7);
        EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kHeadphoneCompensation), 55) << "the choice is kept";
        EXPECT_EQ (processor->headphoneCompensation.getSelectedID(), 0) << "and plays as Default";
    }

    // An installed id passes through the same restore unchanged, so the fallback replaces only
    // what it can't find.
    processor->setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 8);
    processor->nonParamsDataUpdated (true, false);
    EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kSelectedBinauralprofile), 8);
}

TEST_F (Selections, EngineAndOrderSwitchesReachTheRoomStage)
{
    // True means the live renderer, so isPrerendered reports the opposite of the value passed in.
    processor->setSpatialEngineState (true);
    EXPECT_FALSE (processor->spatialWrapper.isPrerendered()) << "the live renderer";
    processor->setSpatialEngineOrder (5);
    EXPECT_EQ (processor->spatialWrapper.getOrder(), 5);
    processor->setSpatialEngineState (false);
    EXPECT_TRUE (processor->spatialWrapper.isPrerendered());
}

TEST_F (Selections, RoomEqOperationsKeepTheStateText)
{
    auto& loader = *processor->contentLoader;
    {
        // roomEQLock guards the room equaliser entries while one is edited here and while they are
        // cleared further down. The braces release it before the processor's methods run.
        const juce::ScopedLock sl (loader.roomEQLock);
        loader.getRoomEQ (1).bands[0].gainDb = 6.0f;
    }
    // Space 1 is the selected one, so switching its equaliser off must also leave roomEQOn false.
    // The stored text parsed below has to list the entries after this call.
    processor->setRoomEqEnabled (1, false);
    EXPECT_FALSE (processor->roomEQOn.load());

    juce::var json;
    ASSERT_TRUE (MVJSONHelper::parse (processor->getNonParamsData (Items::kRoomEQs).toString(), json).wasOk());
    // getArray returns null when the member is missing or not an array, so the assertions have to
    // end the test before the list is dereferenced.
    const auto* list = json["roomEQs"].getArray();
    ASSERT_NE (list, nullptr);
    ASSERT_GE (list->size(), 1);
    EXPECT_EQ ((juce::int64) (*list)[0]["ID"], 0) << "entries in ascending id order (0 is made at construction)";

    // The reset discards the 6 dB put into band 0, which makes the entry's text equal to the
    // default text again.
    processor->resetRoomEQ (1);
    EXPECT_EQ (loader.getRoomEQStr (1), juce::String (morvek::Roomcraft::defaultEQStr));
    EXPECT_FALSE (processor->roomEQOn.load()) << "a reset leaves the switch";

    // Applying the state text back restores the entries.
    processor->setRoomEqEnabled (2, false);
    // The text is copied while entry 2 is switched off. Emptying the entries before the restore
    // means that the off state can only come back from this text.
    const auto text = processor->getNonParamsData (Items::kRoomEQs).toString();
    {
        const juce::ScopedLock sl (loader.roomEQLock);
        loader.roomEQs.clear();
    }
    processor->setNonParamsData (Items::kRoomEQs, text);
    processor->nonParamsDataUpdated (true, false);
    EXPECT_FALSE (loader.getRoomEqEnabled (2));
}

TEST_F (Selections, OutputEqResetReturnsToTheDefaultText)
{
    // The band is changed directly, which doesn't touch the stored text. outEQWasUpdated has to
    // follow so that the text reflects the new gain.
    processor->outputEQ.bands[2].gainDb = -3.0f;
    processor->outEQWasUpdated();
    EXPECT_NE (processor->getNonParamsData (Items::kOutputEQ).toString(), juce::String (morvek::Roomcraft::defaultEQStr));
    processor->resetOutEQ();
    EXPECT_EQ (processor->getNonParamsData (Items::kOutputEQ).toString(), juce::String (morvek::Roomcraft::defaultEQStr));
}

TEST_F (Selections, ClearingDownloadedContentEmptiesTheCatalogue)
{
    // Clearing has to reach three places: the catalogue in memory, the stored selection, which
    // returns to 0, and the folders on disk. The folder checked below is named from the id and the
    // name, "1_Room1".
    processor->clearDynamicContent();
    EXPECT_TRUE (processor->contentLoader->spaces.empty());
    EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kSelectedEnvironment), 0);
    EXPECT_FALSE (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace).getChildFile ("1_Room1").exists());
}

TEST_F (Selections, TheSelectedSpaceIsHeardOnceLoaded)
{
    // The layout, rate and block size are set before preparing, and the buffer below matches them
    // with 2 channels of 512 samples.
    processor->setPlayConfigDetails (2, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float level = 0.0f;
    // The room loads on its own thread, which a busy machine may keep waiting:
    // keep playing blocks until it is heard, for as long as a load may take.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    for (int block = 0; level < 1e-3f && juce::Time::getMillisecondCounter() < deadline; ++block)
    {
        // The input is written afresh for each block because processBlock works in place. Counting
        // samples across blocks keeps the sine continuous: block 1 starts at phase 0.05 * 512 =
        // 25.6, where block 0 left off.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, std::sin (0.05f * (float) (block * 512 + i)) * 0.3f);
        processor->processBlock (buffer, midi);
        // Blocks 0 to 20 are played but not measured, so sound from the very start can't end the
        // loop.
        if (block > 20)
            level = buffer.getMagnitude (0, 512);
        // While the room is still loading, a short sleep leaves processor time to the loader
        // thread. After that the blocks follow each other without a pause.
        if (! processor->spatialWrapper.getLoader().isFinished())
            juce::Thread::sleep (1);
    }
    EXPECT_GT (level, 1e-3f);
}

namespace
{
/** Records the content-selected events the processor sends. */
struct RecordingTracker : EventTrackerImpl
{
    std::vector<std::pair<int, juce::int64>> selected; // (content type, id)
    bool enabled = true;

    void trackContentSelected (ContentDescriptionVariant content, bool, float) override
    {
        // get_if returns null for every alternative but the one held, so content that is neither a
        // space nor a playback system is recorded with id 0. The variant's index is stored as the
        // type, so its alternatives must stay in the order of the eDC constants the tests compare
        // with.
        juce::int64 id = 0;
        if (auto* space = std::get_if<SpaceContentDescription> (&content))
            id = space->ID;
        else if (auto* system = std::get_if<PlaybackSystemDescription> (&content))
            id = system->ID;
        selected.emplace_back ((int) content.index(), id);
    }
    // The remaining events are ignored; only setEnabled keeps its last value, for the check of the
    // usage-data switch.
    void trackLogIn() override {}
    void trackLogOut() override {}
    void trackSessionInfo (const juce::RelativeTime&, const juce::RelativeTime&, bool, float, long long, float) override {}
    void setUserId (const juce::String&) override {}
    void setEnabled (bool on) override { enabled = on; }
    bool hasActiveThreads() const override { return false; }
    void stopAllThreads() override {}
    void periodicCleanup() override {}
};
} // namespace

TEST_F (Selections, SelectionsAndRestoresReportTheirContent)
{
    auto tracker = std::make_shared<EventTracker>();
    auto impl = std::make_unique<RecordingTracker>();
    // The pointer is taken before ownership moves into the tracker. It stays valid because the
    // local shared pointer keeps the tracker alive to the end of the test.
    auto* recorded = impl.get();
    tracker->setImpl (std::move (impl));
    processor->usageTracker = tracker;

    // Until the first tick of the message loop nothing reaches the network: a
    // selection's events wait for that tick.
    processor->spaceWasSelected (2);
    EXPECT_TRUE (recorded->selected.empty());
    // Calling the callback by hand supplies the first tick. It releases the waiting events in
    // order, the space before its playback system.
    processor->timerCallback();
    const std::vector<std::pair<int, juce::int64>> afterSelect { { eDCSpace, 2 }, { eDCPlaybackSystem, 21 } };
    EXPECT_EQ (recorded->selected, afterSelect);

    recorded->selected.clear();
    processor->spaceWasSelected (1);
    processor->spaceWasSelected (2);
    const std::vector<std::pair<int, juce::int64>> twoSelections { { eDCSpace, 1 },
                                                                   { eDCPlaybackSystem, 11 },
                                                                   { eDCSpace, 2 },
                                                                   { eDCPlaybackSystem, 21 } };
    EXPECT_EQ (recorded->selected, twoSelections) << "from then on at once";

    recorded->selected.clear();
    processor->nonParamsDataUpdated (false, false);
    EXPECT_TRUE (recorded->selected.empty()) << "re-applying the same selection reports nothing";

    // The ids are the same as in the call before, so the first flag alone makes the difference: a
    // restore reports its content even when nothing changed.
    processor->nonParamsDataUpdated (true, false);
    const std::vector<std::pair<int, juce::int64>> afterRestore { { eDCSpace, 2 }, { eDCPlaybackSystem, 21 } };
    EXPECT_EQ (recorded->selected, afterRestore);

    processor->setSendUsageData (false);
    EXPECT_FALSE (recorded->enabled);
    // The processor gives up its share of the tracker here, so its later shutdown has no recorder
    // to report to.
    processor->usageTracker.reset();
}

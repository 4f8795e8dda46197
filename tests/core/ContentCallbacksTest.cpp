/*
 * Drives the processor's content callbacks directly, with no backend, and checks what they leave
 * in the settings, the content loader and the editor. Each test calls a callback on the test
 * thread and reads settings or loader right after it. What the editor shows is read only after a
 * further timerCallback(), the step that carries queued messages across. Content on disk has to
 * exist before the processor is constructed, and the editor comes from that processor.
 */
#include "core/RoomcraftAudioProcessor.h"
#include "support/ContentFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace
{
/** Downloaded spaces 1 and 2, profiles 7 (default) and 8, built before the processor reads them. */
class ContentCallbacks : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        for (juce::int64 id : { 1, 2 })
            ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace), { id, "Room" + juce::String (id) });
        for (juce::int64 id : { 7, 8 })
            ContentFixtures::makeBinauralProfileFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile),
                                                        { id, "Profile" + juce::String (id), id == 7 });
        processor = std::make_unique<RoomcraftAudioProcessor>();
        editor.reset (processor->createEditorIfNeeded());
        processor->timerCallback(); // deliver what construction queued
    }

    void TearDown() override
    {
        // The editor goes first because it refers to the processor that created it.
        editor.reset();
        processor.reset();
    }

    // Valid only between SetUp and TearDown, as the cast result is dereferenced unchecked.
    RoomcraftAudioProcessorEditor& view() { return *dynamic_cast<RoomcraftAudioProcessorEditor*> (editor.get()); }

    std::unique_ptr<RoomcraftAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (ContentCallbacks, AnnouncedUpdatesClearASkipOnlyForANewerVersion)
{
    processor->settings.update ([] (PersistanceSettingsHandler& s) {
        s.newUpdateVersion = "2.1.0";
        s.skipThisNewUpdate = true;
    });

    struct Case
    {
        const char* version;
        bool skipAfter;
    };
    // The stored version follows each announcement, even a lower one, so the rows build on each
    // other: 2.1.0 meets an equal version, 2.0.9 meets 2.1.0, and 2.2.0 meets 2.0.9 and clears the
    // skip.
    const Case cases[] = { { "2.1.0", true }, { "2.0.9", true }, { "2.2.0", false } };
    for (const auto& c : cases)
    {
        // Set again for each row, so that a skip cleared by one row cannot decide the next.
        processor->settings.update ([] (PersistanceSettingsHandler& s) { s.skipThisNewUpdate = true; });
        SoftwareUpdateDescription update;
        update.version.fromString (c.version);
        update.link = "https://example.invalid/" + juce::String (c.version);
        processor->softwareUpdateCallback (update);

        EXPECT_EQ (processor->settings.skipThisNewUpdate.load(), c.skipAfter) << c.version;
        EXPECT_EQ (processor->settings.getNewUpdate().first, c.version);
    }

    // A second handler reads the file while the processor still lives, so a save made only at
    // shutdown would fail here.
    PersistanceSettingsHandler reread (PersistanceSettingsHandler::defaultFile());
    reread.load();
    EXPECT_EQ (reread.newUpdateLink, "https://example.invalid/2.2.0") << "stored at once";

    processor->timerCallback();
    EXPECT_TRUE (view().updateAvailablePending.load());
    EXPECT_EQ (view().updateDialog.offeredUpdate.version.toString(), "2.2.0");
}

TEST_F (ContentCallbacks, OnlyASuccessfulListRemovesUnlistedItems)
{
    auto& loader = *processor->contentLoader;

    processor->previewsSpacesUpdatedCallback ({}, {});
    processor->binauralProfilesCallback ({});
    EXPECT_EQ (loader.spaces.size(), 2u) << "an empty list removes nothing";
    EXPECT_EQ (loader.binauralProfiles.size(), 2u);

    // The ids are those to keep: 2 is missing and goes, 1 stays.
    processor->previewsSpacesUpdatedCallback ({}, { 1 });
    EXPECT_EQ (loader.spaces.count (2), 0u);
    EXPECT_EQ (loader.spaces.count (1), 1u);

    // Id 5 matches neither installed profile, but makes the list non-empty so that removal takes
    // place.
    processor->binauralProfilesCallback ({ 5 });
    EXPECT_EQ (loader.binauralProfiles.count (8), 0u);
    EXPECT_EQ (loader.binauralProfiles.count (7), 1u) << "the default profile stays";

    processor->timerCallback();
    EXPECT_TRUE (view().contentRefreshPending);
}

TEST_F (ContentCallbacks, StartUpAndLoginReachTheEditor)
{
    processor->startUpRoutineStarted();
    processor->timerCallback();
    EXPECT_TRUE (view().syncStatePending.load());
    EXPECT_TRUE (view().startUpRunning);
    EXPECT_TRUE (view().isOffline) << "no coordinator: offline";

    // The start was delivered by its own tick above; queued together, the running state could not
    // be observed.
    processor->startUpRoutineFinished();
    processor->timerCallback();
    EXPECT_FALSE (view().startUpRunning);
    EXPECT_FALSE (view().backendStatusBad);

    // Left as constructed; the check is that a result arrives, not what it says.
    TokensDescription failed;
    processor->loginCallback (failed);
    processor->timerCallback();
    EXPECT_TRUE (view().loginResultPending.load());
}

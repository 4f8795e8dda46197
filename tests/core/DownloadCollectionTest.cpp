#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "core/MVPluginStateXML.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ContentFixtures.h"
#include "support/Eventually.h"
#include "support/PackageFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInBackend.h"
#include "support/TestCertificates.h"
#include "support/ui/UiTestSupport.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using PackageFixtures::Entry;
using Items = NonParameterDataManager;

namespace
{
juce::File dynamicFolder (eDCType type)
{
    return RoomcraftDCLoader::getDynamicContentFolderFullPath (type);
}

/** The package list of a compensation bundle: one compensation per id, named "Comp <id>". */
juce::String bundleList (const std::vector<juce::int64>& ids)
{
    juce::StringArray items;
    for (auto id : ids)
        items.add (R"({"id": )" + juce::String (id) + R"(, "version": 1, "name": "Comp )" + juce::String (id)
                   + R"(", "brand": "B", "binFileBaseName": "c)" + juce::String (id) + R"("})");
    return "[" + items.joinIntoString (", ") + "]";
}

juce::MemoryBlock compensationsData (const std::vector<juce::int64>& ids)
{
    std::vector<ContentFixtures::CompensationEntry> entries;
    for (auto id : ids)
        entries.push_back ({ (juce::uint32) id, { 0.5f, 0.25f }, { 0.125f } });
    return ContentFixtures::makeCompensationsBin (entries);
}

/** Packages served by the HTTPS stand-in, collected by the processor's timer. */
class DownloadCollection : public FreshHomeTest
{
protected:
    static constexpr juce::int64 bundleId = 1;

    void SetUp() override
    {
        FreshHomeTest::SetUp();
        startProcessor();
    }

    void TearDown() override
    {
        // A load the test holds would keep the processor's destructor waiting.
        held.release.signal();
        editor.reset();
        processor.reset();
    }

    /** A processor reading what the home holds now, downloading from the stand-in. */
    void startProcessor()
    {
        editor.reset();
        processor.reset();
        processor = std::make_unique<RoomcraftAudioProcessor>();
        HttpsDownloadTransport::Options options;
        options.trustedAuthorities = juce::File (TestCertificates::get().authorityFile);
        processor->parserDownloader = std::make_shared<RoomcraftDCParserDownloader> (std::make_shared<HttpsDownloadTransport> (options));

        // The start-up routine reports to the editor too (a failed login here); let it end first.
        ASSERT_TRUE (processor->coordinator->getStartUpRoutine().waitForThreadToExit (60000));
    }

    RoomcraftAudioProcessorEditor& openEditor()
    {
        editor.reset (processor->createEditorIfNeeded());
        auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor.get());
        processor->collectTick = 0; // a tick that delivers what construction queued and collects nothing
        processor->timerCallback();
        e->contentRefreshPending = false;
        e->finishedDownloads.clear();
        return *e;
    }

    /** One collecting tick; the editor's message is delivered by the same tick. */
    void collect()
    {
        processor->collectTick = -1;
        processor->timerCallback();
    }

    RoomcraftDCLoader& loader() { return *processor->contentLoader; }
    RoomcraftDCLoader::CompensationsLoadThread& loadThread() { return *loader().compensationsLoadThread; }

    void download (juce::int64 id, eDCType type, const ContentDescriptionVariant& record, ScriptedResponse response)
    {
        const auto path = "/files/" + std::to_string (id) + ".zip";
        server.answer ("GET", path, std::move (response));
        juce::StringArray errors;
        ASSERT_EQ (processor->parserDownloader->startAsyncDownloadForDC (id, type, juce::URL (juce::String (server.baseUrl() + path)),
                                                                         errors, record),
                   0)
            << errors.joinIntoString ("; ");
        ASSERT_TRUE (eventually ([&] { return processor->parserDownloader->copyResults().count (id) != 0; }));
    }

    /** A transfer the stand-in answers with 404. */
    void downloadMissing (juce::int64 id)
    {
        ScriptedResponse notFound;
        notFound.status = 404;
        HeadphonesContentDescription record;
        record.ID = id;
        record.Name = "Phones" + juce::String (id);
        download (id, eDCHeadphones, record, notFound);
    }

    void downloadHeadphones (juce::int64 id)
    {
        HeadphonesContentDescription record;
        record.ID = id;
        record.Name = "Phones" + juce::String (id);
        const auto source = sourceFolder();
        ContentFixtures::makeHeadphonesFolder (source, { id, record.Name });
        download (id, eDCHeadphones, record, zipOf (source));
    }

    /** The catalogue record gives the space its Sort. */
    void downloadSpace (juce::int64 id, juce::int64 sort)
    {
        SpaceContentDescription record;
        record.ID = id;
        record.Name = "Room" + juce::String (id);
        record.Version = 1;
        record.Sort = sort;
        const auto source = sourceFolder();
        const auto item = ContentFixtures::makeSpaceFolder (source, { id, record.Name });
        // Packages carry a plain description; installation enciphers it.
        const auto description = item.getChildFile ("Description.json");
        juce::var value;
        ASSERT_TRUE (MVJSONHelper::loadFileEncodedCombined (description, value, BuildSettings::get().cipherKeyText).wasOk());
        ASSERT_TRUE (MVJSONHelper::writeToFile (description, value).wasOk());
        download (id, eDCSpace, record, zipOf (source));
    }

    void downloadBundle (juce::int64 version, const std::vector<juce::int64>& ids)
    {
        HeadphoneCompensationBundleDescription record;
        record.ID = bundleId;
        record.Version = version;
        download (bundleId, eDCCompensationBundle, record,
                  zipResponse ({ Entry::file ("bundle/compensations.json", bundleList (ids)),
                                 Entry::file ("bundle/compensations.bin", compensationsData (ids)) }));
    }

    /** The bundle as an earlier download left it: version 2, listing these ids. */
    static void storeInstalledBundle (const std::vector<juce::int64>& ids)
    {
        const auto folder = dynamicFolder (eDCCompensation);
        ContentFixtures::writeCompensationsBundleJson (folder, ids);
        const auto data = compensationsData (ids);
        folder.getChildFile ("compensations.bin").replaceWithData (data.getData(), data.getSize());
    }

    static juce::File sourceFolder()
    {
        const auto folder = TestHome::get().getChildFile ("source");
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }

    /** Every file below `folder`, under the same relative paths. */
    static ScriptedResponse zipOf (const juce::File& folder)
    {
        std::vector<Entry> entries;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            entries.push_back (Entry::file (f.getRelativePathFrom (folder), data));
        }
        return zipResponse (entries);
    }

    static ScriptedResponse zipResponse (const std::vector<Entry>& entries)
    {
        const auto zip = PackageFixtures::makeZip (entries);
        ScriptedResponse response;
        response.headers = { { "Content-Type", "application/zip" } };
        response.body.assign (static_cast<const char*> (zip.getData()), zip.getSize());
        return response;
    }

    /** After a restarted compensations load: it ends, has read the downloaded
        bundle, and its completion raises the editor's content refresh. */
    void expectReloadDelivered (RoomcraftAudioProcessorEditor& e, juce::int64 expectedId)
    {
        ASSERT_TRUE (loadThread().waitForThreadToExit (60000));
        {
            const juce::ScopedLock sl (loader().compensationsLock);
            ASSERT_EQ (loader().compensations.count (expectedId), 1u);
            EXPECT_EQ (loader().compensations.at (expectedId).description.Name, "Comp " + juce::String (expectedId));
            EXPECT_EQ (loader().compensations.size(), 1u) << "only the new bundle's compensations";
        }
        EXPECT_FALSE (e.contentRefreshPending);
        processor->timerCallback();
        EXPECT_TRUE (e.contentRefreshPending) << "the completion's message";
    }

    /** The loader's compensations lock, held on a thread of its own while it lives: a
        reload that the test's tick starts can read nothing, so cannot end, before that
        tick has delivered its messages. Held by the ticking thread itself, the lock
        would come before the tick's own lock, against the order the product keeps
        (tick, then the editor, then the loader's maps). */
    class CompensationsHeldBack
    {
    public:
        explicit CompensationsHeldBack (RoomcraftDCLoader& loader)
            : holder ([this, &loader] {
                  const juce::ScopedLock sl (loader.compensationsLock);
                  locked.signal();
                  // Bounded, so that a tick waiting for this lock fails the test instead of hanging it.
                  releasedInTime = release.wait (60000);
              })
        {
            locked.wait (-1);
        }

        ~CompensationsHeldBack()
        {
            release.signal();
            holder.join();
            EXPECT_TRUE (releasedInTime) << "the tick waited for the compensations lock";
        }

    private:
        juce::WaitableEvent locked, release;
        bool releasedInTime = false;
        std::thread holder;
    };

    StandInBackend server { StandInBackend::Security::https };
    /** A compensations load kept running inside its completion until released (by the test or its end). */
    struct HeldLoad
    {
        juce::WaitableEvent entered, release;
        std::atomic<bool> endedNormally { false };
    } held;
    std::unique_ptr<RoomcraftAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (DownloadCollection, FinishedDownloadsAreReadInAndReportedOnce)
{
    downloadMissing (41);
    downloadHeadphones (42);

    auto& e = openEditor();
    collect();

    ASSERT_EQ (e.finishedDownloads.size(), 2u);
    EXPECT_FALSE (e.finishedDownloads.at (41).first);
    EXPECT_EQ (e.finishedDownloads.at (41).second, "Phones41 (Status code: 404)");
    EXPECT_TRUE (e.finishedDownloads.at (42).first) << e.finishedDownloads.at (42).second;
    EXPECT_EQ (e.finishedDownloads.at (42).second, "Phones42");
    EXPECT_TRUE (e.contentRefreshPending);
    EXPECT_EQ (loader().headphones.count (42), 1u);
    EXPECT_TRUE (loader().headphones.at (42).description.newlyDownloaded);

    EXPECT_FALSE (processor->parserDownloader->hasResults()) << "each result is collected once";
    EXPECT_FALSE (processor->parserDownloader->isDownloadListed (42));

    e.finishedDownloads.clear();
    collect();
    EXPECT_TRUE (e.finishedDownloads.empty());
}

TEST_F (DownloadCollection, ResultsOfEveryKindReachTheEditorInOneTick)
{
    // The installed bundle is as new as the one downloaded again below.
    storeInstalledBundle ({ 6 });
    startProcessor();
    downloadMissing (41);
    downloadHeadphones (42);
    downloadSpace (43, 5);
    downloadBundle (2, { 5 });

    // A marker only a reload would clear.
    {
        const juce::ScopedLock sl (loader().compensationsLock);
        loader().compensations[77].description.Name = "marker";
    }

    auto& e = openEditor();
    collect();

    const std::map<juce::int64, std::pair<bool, juce::String>> expected {
        { bundleId, { true, "Compensations bundle" } },
        { 41, { false, "Phones41 (Status code: 404)" } },
        { 42, { true, "Phones42" } },
        { 43, { true, "Room43" } },
    };
    EXPECT_EQ (e.finishedDownloads, expected);
    EXPECT_TRUE (e.contentRefreshPending);
    ASSERT_EQ (loader().spaces.count (43), 1u);
    EXPECT_TRUE (loader().spaces.at (43).newlyDownloaded);

    EXPECT_FALSE (processor->parserDownloader->hasResults());
    for (juce::int64 id : { bundleId, (juce::int64) 41, (juce::int64) 42, (juce::int64) 43 })
        EXPECT_FALSE (processor->parserDownloader->isDownloadListed (id)) << id;

    // A bundle that replaced nothing leaves the compensations as they were.
    ASSERT_TRUE (loadThread().waitForThreadToExit (60000));
    EXPECT_FALSE (processor->compensationsRestartPending);
    const juce::ScopedLock sl (loader().compensationsLock);
    EXPECT_EQ (loader().compensations.count (77), 1u) << "the compensations load was restarted";
    EXPECT_EQ (loader().compensations.count (6), 1u);
}

TEST_F (DownloadCollection, AnInstalledItemThatCannotBeReadIsNamedWithTheFolderItWasInstalledIn)
{
    HeadphoneCompensationDescription record;
    record.ID = 44;
    record.Version = 1;
    record.Name = "K 240";
    record.Brand = "AKG";
    record.BinFileBaseName = "k240";
    // Installs, but holds none of the responses a compensation is read with.
    download (44, eDCCompensation, record, zipResponse ({ Entry::file ("c/readme.txt", "no responses") }));
    const auto folder = processor->parserDownloader->copyResults().at (44).folder;
    ASSERT_TRUE (folder.isDirectory());

    auto& e = openEditor();
    collect();
    EXPECT_EQ (e.finishedDownloads.at (44), std::make_pair (false, "K 240 (could not be read from " + folder.getFullPathName() + ")"));
}

TEST_F (DownloadCollection, ADownloadedDefaultSpaceIsSelectedOnlyWhenNoSpacePlays)
{
    struct Case
    {
        const char* name;
        bool otherSpaceInstalled; ///< space 9, Sort 1, selected at construction
        juce::int64 selectedAfter;
    };
    const Case cases[] = { { "nothing selected", false, 5 }, { "another space plays", true, 9 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.reset();
        processor.reset();
        TestHome::clear();
        if (c.otherSpaceInstalled)
            ContentFixtures::makeSpaceFolder (dynamicFolder (eDCSpace), { 9, "Room9" });
        startProcessor();
        const auto before = (juce::int64) processor->getNonParamsData (Items::kSelectedEnvironment);
        ASSERT_EQ (before, c.otherSpaceInstalled ? 9 : 0);

        // Space 5 becomes the first default space on disk either way.
        downloadSpace (5, 1);
        openEditor();
        collect();

        ASSERT_EQ (loader().spaces.count (5), 1u);
        EXPECT_EQ ((juce::int64) processor->getNonParamsData (Items::kSelectedEnvironment), c.selectedAfter);
        EXPECT_EQ (processor->spatialWrapper.getTargetSpaceId(), c.selectedAfter);
    }
}

TEST_F (DownloadCollection, ANewerBundleReloadsTheCompensations)
{
    storeInstalledBundle ({ 6 });
    startProcessor();
    ASSERT_EQ (loader().compensations.count (6), 1u);
    downloadBundle (3, { 5 });

    auto& e = openEditor();
    {
        // So that the reload cannot finish before the collection's own message is delivered.
        const CompensationsHeldBack heldBack (loader());
        collect();
        EXPECT_EQ (e.finishedDownloads.at (bundleId), std::make_pair (true, juce::String ("Compensations bundle")));
        e.contentRefreshPending = false;
    }
    EXPECT_FALSE (processor->compensationsRestartPending);
    expectReloadDelivered (e, 5);
}

TEST_F (DownloadCollection, ACompensationTheCatalogueNoLongerOffersPlaysAsTheMenuShowsIt)
{
    storeInstalledBundle ({ 6 });
    startProcessor();
    auto& e = openEditor();
    e.updateDynamicContent();
    auto& menu = e.bottomBar.compensationsMenu;
    const auto shows = [&] (juce::int64 id) {
        const auto item = e.bottomBar.compensationItemIds.find (id);
        return menu.getSelectedId() == (item != e.bottomBar.compensationItemIds.end() ? item->second : 1);
    };
    const auto stored = [this] { return (juce::int64) processor->getNonParamsData (Items::kHeadphoneCompensation); };
    const auto playing = [this] { return processor->headphoneCompensation.getSelectedID(); };

    UiTest::selectComboItem (e, 54, e.bottomBar.compensationItemIds.at (6));
    ASSERT_EQ (stored(), 6);
    ASSERT_EQ (playing(), 6);
    ASSERT_TRUE (shows (6));

    // The catalogue is reloaded from a bundle without it; the reload's end
    // refreshes the editor, as its timer does on the reload's message.
    const auto reloadTo = [&] (juce::int64 version, const std::vector<juce::int64>& ids, juce::int64 expectedPlaying) {
        downloadBundle (version, ids);
        collect();
        ASSERT_TRUE (loadThread().waitForThreadToExit (60000));
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return playing() == expectedPlaying; })) << "playing " << playing();
        e.updateDynamicContent();
    };
    reloadTo (3, { 5 }, 0);
    EXPECT_EQ (menu.getText(), "Default");
    EXPECT_TRUE (shows (0));
    EXPECT_EQ (playing(), 0) << "what plays is what the menu shows";
    EXPECT_EQ (stored(), 6) << "the choice is kept for when it is offered again";

    // Any later refresh of the selections keeps the two together.
    processor->nonParamsDataUpdated (false, false);
    e.nonParamsDataUpdated (false, false);
    EXPECT_EQ (menu.getText(), "Default");
    EXPECT_EQ (playing(), 0);

    reloadTo (4, { 5, 6 }, 6);
    EXPECT_TRUE (shows (6));
    EXPECT_NE (menu.getText(), "Default");
    EXPECT_EQ (playing(), 6);
    EXPECT_EQ (stored(), 6);
}

TEST_F (DownloadCollection, AStoredCompensationSurvivesAStartWithoutItAndPlaysOnceOfferedAgain)
{
    const auto stored = [this] { return (juce::int64) processor->getNonParamsData (Items::kHeadphoneCompensation); };
    const auto playing = [this] { return processor->headphoneCompensation.getSelectedID(); };
    /** What a save wrote for the compensation into the state file. */
    const auto saved = [this] {
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        const auto state = PersistentState::readFromFile();
        const auto* items = state != nullptr ? state->getChildByName ("NonParData") : nullptr;
        return items != nullptr ? items->getStringAttribute ("kHeadphoneCompensation") : juce::String ("no items");
    };

    storeInstalledBundle ({ 6 });
    startProcessor();
    processor->setNonParamsData (Items::kHeadphoneCompensation, (juce::int64) 6);
    processor->nonParamsDataUpdated (false, false);
    ASSERT_EQ (saved(), "6");

    // The next start finds a catalogue without it: it plays and shows as Default.
    storeInstalledBundle ({ 5 });
    startProcessor();
    EXPECT_EQ (stored(), 6);
    EXPECT_EQ (playing(), 0);
    auto& e = openEditor();
    e.updateDynamicContent();
    EXPECT_EQ (e.bottomBar.compensationsMenu.getText(), "Default");
    EXPECT_EQ (saved(), "6") << "a save keeps the user's choice";
    EXPECT_EQ (stored(), 6);

    // A start from that save, still without it, keeps it too.
    startProcessor();
    EXPECT_EQ (stored(), 6);
    EXPECT_EQ (playing(), 0);

    // Once the catalogue offers it again, it plays.
    downloadBundle (3, { 5, 6 });
    collect();
    ASSERT_TRUE (loadThread().waitForThreadToExit (60000));
    EXPECT_TRUE (UiTest::pumpUntil ([&] { return playing() == 6; })) << "playing " << playing();
    EXPECT_EQ (saved(), "6");
}

TEST_F (DownloadCollection, TheReloadWaitsForARunningLoadInsteadOfKillingIt)
{
    downloadBundle (3, { 5 });

    loadThread().completion = [&held = held] (bool) {
        held.entered.signal();
        held.release.wait (-1);
        held.endedNormally = true;
    };
    loadThread().startThread();
    ASSERT_TRUE (held.entered.wait (60000));

    auto& e = openEditor();
    {
        // Should the collection wait for the load to end, the load is let go after a while so that the fault shows.
        juce::WaitableEvent collected;
        std::thread watchdog ([&] {
            if (! collected.wait (30000))
                held.release.signal();
        });
        collect();
        collected.signal();
        watchdog.join();
    }
    EXPECT_FALSE (held.endedNormally.load()) << "the collection waited for the running load";
    EXPECT_TRUE (loadThread().isThreadRunning());
    EXPECT_TRUE (processor->compensationsRestartPending);
    EXPECT_EQ (e.finishedDownloads.at (bundleId), std::make_pair (true, juce::String ("Compensations bundle")));

    held.release.signal();
    ASSERT_TRUE (loadThread().waitForThreadToExit (60000));
    EXPECT_TRUE (held.endedNormally.load()) << "the running load was killed";

    // What that load read is cleared, so only the restarted one can bring it back.
    {
        const juce::ScopedLock sl (loader().compensationsLock);
        loader().compensations.clear();
    }

    {
        const CompensationsHeldBack heldBack (loader());
        processor->timerCallback(); // not a collecting tick
        EXPECT_FALSE (processor->compensationsRestartPending);
        e.contentRefreshPending = false;
    }
    expectReloadDelivered (e, 5);
}

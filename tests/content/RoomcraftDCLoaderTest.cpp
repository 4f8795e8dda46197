/*
 * Writes small content folders into a test home, has the loader read them and checks its maps, its
 * log lines and its return values. Two roots are in play, the installed content and the user's
 * downloads, and several tests depend on the first being read before the second. Most readers are
 * tried through tables of cases that run on one loader, so its maps carry over from case to case
 * while the log is cleared. Later tests cover the lookups that build on loaded content: encoder
 * and decoder blocks, prerendered responses and the copies made without waiting for a lock.
 */
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "core/MVLogging.h"
#include "core/RoomcraftConstants.h"
#include "dsp/ResponseWavFile.h"
#include "support/ContentFixtures.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ContentFixtures;

namespace
{
// Points the installed content folder into the test home for the length of a test, so both roots
// start empty and nothing of a real installation is read.
class ContentLoader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Files and log lines of the test before are removed first, since many expectations here
        // count log lines.
        TestHome::clear();
        globalLogger().clear();
        // The settings object is shared by the whole program, so the old value is kept and put
        // back in TearDown.
        previousInstalled = BuildSettings::get().installedContentFolder;
        BuildSettings::get().installedContentFolder = TestHome::get().getChildFile ("installed");
        // Made last, so that it already sees the redirected folder.
        loader = std::make_unique<RoomcraftDCLoader> (std::make_shared<RoomcraftDCParserDownloader>());
    }

    void TearDown() override
    {
        // The loader goes while the redirected folder is still set; after that the shared setting
        // gets its old value back.
        loader.reset();
        BuildSettings::get().installedContentFolder = previousInstalled;
    }

    static juce::File userFolder (eDCType type) { return RoomcraftDCLoader::getDynamicContentFolderFullPath (type); }
    static juce::File installedFolder (eDCType type) { return RoomcraftDCLoader::getInstalledContentFolderFullPath (type); }

    /** The one line a rejection leaves, or "" when none. */
    static juce::String onlyLogLine()
    {
        // With any other number of lines the result is a text such as "2 lines: a | b" or "0
        // lines: ". It fails the comparison in the test and shows in the message what was logged
        // instead.
        const auto lines = globalLogger().getLines();
        return lines.size() == 1 ? lines[0] : juce::String (lines.size()) + " lines: " + lines.joinIntoString (" | ");
    }

    juce::File previousInstalled;
    std::unique_ptr<RoomcraftDCLoader> loader;
};
} // namespace

// The cases differ in the options or in what spoil does to the finished folder. A rejected item
// must leave the map as it was and write one line, whose start tells the kind of fault.
TEST_F (ContentLoader, SpaceReaderAcceptsAndRejectsWithOneLogLine)
{
    struct Case
    {
        const char* what;
        SpaceOptions options;
        // Runs after the folder has been written and before it is read, for faults that the
        // options cannot express.
        std::function<void (const juce::File&)> spoil;
        bool stored;
        const char* logPrefix;
    };
    const auto noSpoil = [] (const juce::File&) {};
    // After id and name come the preview mark and the number of playback systems. A preview may
    // have none, while the same folder as full content is refused.
    const Case cases[] = {
        { "full content", { 11, "Full" }, noSpoil, true, "" },
        { "preview without playback systems", { 12, "Preview", 1, 0 }, noSpoil, true, "" },
        { "full content without playback systems", { 13, "Empty", 0, 0 }, noSpoil, false, "Validation failed for " },
        { "no tile picture", { 14, "NoTile", 0, 1, false }, noSpoil, false, "Validation failed for " },
        { "picture outside the folder", { 15, "Escape", 0, 1, true, true, "../Tile.jpg" }, noSpoil, false, "Validation failed for " },
        { "no description", { 16, "NoDesc" }, [] (const juce::File& f) { f.getChildFile ("Description.json").deleteFile(); }, false,
          "Can not find Description.json file in " },
        { "plain text description", { 17, "Plain" },
          [] (const juce::File& f) { f.getChildFile ("Description.json").replaceWithText ("{\"ID\": 17}"); }, false, "Could not parse " },
        { "playback system outside the folder", { 18, "PsEscape" },
          [] (const juce::File& f) {
              // The description is deciphered, changed in one place and enciphered again, so the
              // path is the only thing wrong with it. Plain text here would be refused for another
              // reason, as the case above shows.
              juce::var d;
              MVJSONHelper::loadFileEncodedCombined (f.getChildFile ("Description.json"), d, BuildSettings::get().cipherKeyText);
              // The element is a shared object, so setting the property through its pointer also
              // changes what d holds.
              d["PlaybackSystemsJSONs"][0].getDynamicObject()->setProperty ("Name", "../../Settings/Settings.json");
              MVJSONHelper::writeToFileEncodedCombined (f.getChildFile ("Description.json"), d, BuildSettings::get().cipherKeyText);
          },
          false, "Could not parse " },
    };

    for (const auto& c : cases)
    {
        globalLogger().clear();
        const auto folder = makeSpaceFolder (userFolder (eDCSpace), c.options);
        c.spoil (folder);

        // The loader keeps the spaces of earlier cases, so growth is measured and not the size
        // itself.
        const auto sizeBefore = loader->spaces.size();
        EXPECT_EQ (loader->loadSingleSpaceFromFolder (folder, false), c.stored) << c.what;
        EXPECT_EQ (loader->spaces.size(), sizeBefore + (c.stored ? 1 : 0)) << c.what;

        // An accepted item has to be silent, so even a harmless warning would fail here.
        if (c.stored)
            EXPECT_TRUE (globalLogger().getLines().isEmpty()) << c.what;
        else
            EXPECT_TRUE (onlyLogLine().startsWith (c.logPrefix)) << c.what << ": " << onlyLogLine();
    }

    const auto& full = loader->spaces.at (11);
    // Playback systems are stored by position starting at 1, while their own ID is the space's id
    // followed by a digit: space 11 gives 111.
    EXPECT_EQ (full.playbackSystems.size(), 1u);
    EXPECT_EQ (full.playbackSystems.at (1).ID, 111);
    // The store name is the folder name, an underscore and the file name with the dot replaced.
    // The picture of the playback system already carries the folder name in its file name, so the
    // name appears twice there.
    EXPECT_EQ (full.TileImage, "11_Full_Tile_jpg") << "picture names become picture-store names";
    EXPECT_EQ (full.playbackSystems.at (1).ImageName, "11_Full_11_Full_ps1_jpg");
}

// A space with two systems loses the file of the first. The second moves up to position 1 and
// keeps its ID 212, so a position must not be used to work out an ID.
TEST_F (ContentLoader, MissingPlaybackSystemFileIsLoggedButTheSpaceStays)
{
    const auto folder = makeSpaceFolder (userFolder (eDCSpace), { 21, "Two", 0, 2 });
    folder.getChildFile ("ps1.json").deleteFile();

    // The true marks the item as newly downloaded, which is read back at the end.
    ASSERT_TRUE (loader->loadSingleSpaceFromFolder (folder, true));
    EXPECT_EQ (onlyLogLine(), "Could not parse playback system json file: " + folder.getChildFile ("ps1.json").getFullPathName());
    ASSERT_EQ (loader->spaces.at (21).playbackSystems.size(), 1u);
    EXPECT_EQ (loader->spaces.at (21).playbackSystems.at (1).ID, 212) << "positions count only the systems read";
    EXPECT_TRUE (loader->spaces.at (21).newlyDownloaded);
}

// Stored and logged are separate columns because a missing 48 kHz response rejects the item
// without a log line, while a missing big picture rejects it with one.
TEST_F (ContentLoader, HeadphoneReader)
{
    struct Case
    {
        const char* what;
        HeadphonesOptions options;
        bool stored;
        bool logged;
    };
    const Case cases[] = {
        { "full content", { 31, "Full" }, true, false },
        { "preview without big picture or responses", { 32, "Preview", 1, false, false, false }, true, false },
        { "full content without big picture", { 33, "NoBig", 0, false }, false, true },
        { "full content without the 48 kHz response", { 34, "No48", 0, true, true, false }, false, false },
    };

    for (const auto& c : cases)
    {
        globalLogger().clear();
        const auto folder = makeHeadphonesFolder (userFolder (eDCHeadphones), c.options);
        EXPECT_EQ (loader->loadSingleHeaphonesFromFolder (folder, false), c.stored) << c.what;
        // Looks for the id itself, so that items stored by earlier cases do not matter.
        EXPECT_EQ (loader->headphones.count (c.options.id), c.stored ? 1u : 0u) << c.what;
        EXPECT_EQ (globalLogger().getLines().size(), c.logged ? 1 : 0) << c.what;
        if (c.logged)
            EXPECT_TRUE (onlyLogLine().startsWith ("Validation failed for ")) << c.what;
    }

    // The two sample responses have different lengths, 64 and 70, so mixing up the sample rates
    // would show. The preview has no responses and is stored with an empty buffer.
    EXPECT_EQ (loader->headphones.at (31).ir44k1.getNumSamples(), 64);
    EXPECT_EQ (loader->headphones.at (31).ir48k.getNumSamples(), 70);
    EXPECT_EQ (loader->headphones.at (32).ir44k1.getNumSamples(), 0);
}

// A profile carries two decoder blocks. One case spoils the first and another the second, so both
// have to be checked before the profile is accepted.
TEST_F (ContentLoader, BinauralProfileReaderChecksTheDecoderBlocks)
{
    struct Case
    {
        const char* what;
        ProfileOptions options;
        bool stored;
    };
    // The first kind of damage writes the usual CRC-32, which is not what a valid block holds; the
    // second declares a payload one byte longer than the data there is.
    BlockOptions inverted;
    inverted.invertedCheck = true;
    BlockOptions tooLong;
    tooLong.extraDeclaredLength = 1;

    const Case cases[] = {
        { "valid", { 41, "Valid" }, true },
        { "usual CRC-32 in the check field", { 42, "Inverted", false, {}, inverted }, false },
        { "payload length past the end", { 43, "TooLong", false, tooLong, {} }, false },
    };

    for (const auto& c : cases)
    {
        globalLogger().clear();
        const auto folder = makeBinauralProfileFolder (userFolder (eDCBinauralProfile), c.options);
        EXPECT_EQ (loader->loadSingleBinauralProfileFromFolder (folder), c.stored) << c.what;
        if (! c.stored)
            EXPECT_TRUE (onlyLogLine().startsWith ("Validation failed for ")) << c.what;
    }

    // A description that is not JSON is reported with its own message and full path, unlike the
    // validation failures above.
    const auto broken = userFolder (eDCBinauralProfile).getChildFile ("broken");
    broken.createDirectory();
    broken.getChildFile ("Description.json").replaceWithText ("{ not json");
    globalLogger().clear();
    EXPECT_FALSE (loader->loadSingleBinauralProfileFromFolder (broken));
    EXPECT_EQ (onlyLogLine(), "Can not parse file " + broken.getChildFile ("Description.json").getFullPathName());

    // The default profile is whichever default was read last.
    EXPECT_TRUE (loader->defaultBinauralProfile.description.Name.isEmpty());
    loader->loadSingleBinauralProfileFromFolder (makeBinauralProfileFolder (userFolder (eDCBinauralProfile), { 44, "First", true }));
    loader->loadSingleBinauralProfileFromFolder (makeBinauralProfileFolder (userFolder (eDCBinauralProfile), { 45, "Second", true }));
    // Reading a profile that is not marked as default leaves the default alone, so 45 is still
    // expected after 46.
    loader->loadSingleBinauralProfileFromFolder (makeBinauralProfileFolder (userFolder (eDCBinauralProfile), { 46, "Plain", false }));
    EXPECT_EQ (loader->defaultBinauralProfile.description.ID, 45);
}

// Space 51 exists under both roots with different names, which shows which of the two the loader
// ends up with; 52 exists in the installed root alone and must stay.
TEST_F (ContentLoader, DownloadedItemsReplaceInstalledOnesAndKeepTheirStar)
{
    makeSpaceFolder (installedFolder (eDCSpace), { 51, "Factory" });
    makeSpaceFolder (userFolder (eDCSpace), { 51, "Downloaded" });
    makeSpaceFolder (installedFolder (eDCSpace), { 52, "OnlyFactory" });

    // The star is known before anything is loaded, and it has to reach the item both when it is
    // first read and when the second read replaces it.
    loader->favouriteSpaces[51] = "Downloaded";
    // The order decides the result: a later read replaces an item with the same id, so the
    // downloads have to come second.
    loader->loadSpacesFromFolder (installedFolder (eDCSpace));
    loader->loadSpacesFromFolder (userFolder (eDCSpace));

    ASSERT_EQ (loader->spaces.size(), 2u);
    EXPECT_EQ (loader->spaces.at (51).Name, "Downloaded");
    EXPECT_TRUE (loader->spaces.at (51).isFavourite) << "a re-read keeps the favourite flag";
    EXPECT_FALSE (loader->spaces.at (52).isFavourite);
}

// A folder counts as unfinished when nothing visible is in it. A hidden file alone does not save
// it, and a hidden file next to a visible one does not condemn it.
TEST_F (ContentLoader, CleanupDeletesOnlyUnfinishedItemFolders)
{
    const auto spaces = userFolder (eDCSpace);
    const auto empty = spaces.getChildFile ("1_Empty");
    const auto hiddenOnly = spaces.getChildFile ("2_Hidden");
    const auto visible = spaces.getChildFile ("3_Visible");
    empty.createDirectory();
    hiddenOnly.getChildFile (".partial").create();
    visible.getChildFile ("Description.json").create();
    visible.getChildFile (".DS_Store").create();

    RoomcraftDCLoader::performCleanup (spaces);
    EXPECT_FALSE (empty.exists());
    EXPECT_FALSE (hiddenOnly.exists());
    EXPECT_TRUE (visible.exists());
}

// Two kinds of damage are told apart. If the structure of the file cannot be relied on, nothing is
// loaded, not even the good entries before the fault. If a single entry is unusable or not listed,
// just that one is left out.
TEST_F (ContentLoader, CompensationsFileCases)
{
    const CompensationEntry a { 1, { 0.5f, 0.25f }, { 0.125f } };
    const CompensationEntry b { 2, { 1.0f }, { 0.75f, 0.5f, 0.25f } };
    auto badMarker = b;
    badMarker.marker44k1 = 0x7778;
    auto stereo = b;
    stereo.channels = 2;
    auto oversized = b;
    // 2147483632 lies 15 below the largest 32-bit number, so adding an offset to it in 32 bits
    // could overflow and make the length look acceptable.
    oversized.declaredBytes44k1 = 0x7FFFFFF0;
    // The same id as b with other samples, which makes it possible to tell the two apart after
    // loading.
    const CompensationEntry bAgain { 2, { -1.0f }, { -1.0f } };
    const CompensationEntry unlisted { 9, { 1.0f }, { 1.0f } };
    auto tooLong = b;
    // One sample more than the limit, so the boundary itself is tested.
    tooLong.ir48k.assign ((size_t) ResponseWavFile::maxSamples + 1, 0.1f);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bin;
        std::vector<juce::int64> loadedIds;
    };
    // The empty list is expected for structural faults and for a file without entries. The case
    // shorter than the header is 14 bytes long: 13 letters and one more byte.
    const Case cases[] = {
        { "valid", makeCompensationsBin ({ a, b }), { 1, 2 } },
        { "count too high", makeCompensationsBin ({ a, b }, 3), {} },
        { "bad end marker", makeCompensationsBin ({ a, badMarker }), {} },
        { "two channels", makeCompensationsBin ({ a, stereo }), {} },
        { "bad magic", makeCompensationsBin ({ a, b }, -1, false), {} },
        { "length beyond the file", makeCompensationsBin ({ a, oversized }), {} },
        { "entry not in the bundle", makeCompensationsBin ({ a, unlisted }), { 1 } },
        { "no entries", makeCompensationsBin ({}), {} },
        { "shorter than the header", juce::MemoryBlock ("compensations\x01", 14), {} },
        { "longer than a response file may be", makeCompensationsBin ({ a, tooLong }), { 1 } },
        { "duplicate id", makeCompensationsBin ({ a, b, bAgain }), { 1, 2 } },
    };

    const auto folder = userFolder (eDCCompensation);
    // The bundle lists ids 1 and 2, which is why the entry with id 9 is not taken over.
    writeCompensationsBundleJson (folder, { 1, 2 });

    for (const auto& c : cases)
    {
        // The same file and the same loader serve all cases, so an empty result right after a full
        // one also shows that reading a compensations file clears what the one before had loaded.
        folder.getChildFile ("compensations.bin").replaceWithData (c.bin.getData(), c.bin.getSize());
        loader->loadHeaphoneCompensationsFromFolder (folder);

        std::vector<juce::int64> ids;
        for (const auto& [id, entry] : loader->compensations)
            ids.push_back (id);
        EXPECT_EQ (ids, c.loadedIds) << c.what;
    }

    // Relies on the duplicate case being the last of the table, since its entries are still in the
    // loader here.
    ASSERT_EQ (loader->compensations.count (2), 1u);
    const auto& second = loader->compensations.at (2);
    EXPECT_EQ (second.ir44k1.getSample (0, 0), -1.0f) << "the later entry with an id wins";
    EXPECT_EQ (second.description.Name, "Model 2");
    EXPECT_EQ (second.ir44k1.getNumChannels(), 1);

    // A folder with only the description leaves what another folder loaded.
    folder.getChildFile ("compensations.bin").deleteFile();
    loader->loadHeaphoneCompensationsFromFolder (folder);
    EXPECT_EQ (loader->compensations.size(), 2u);
}

// Data exists in the installed folder alone, so the thread must also cope with a download folder
// that has nothing to offer.
TEST_F (ContentLoader, CompensationsThreadReloadsInstalledThenDownloaded)
{
    const auto installed = installedFolder (eDCCompensation);
    writeCompensationsBundleJson (installed, { 1 });
    auto bin = makeCompensationsBin ({ { 1, { 0.5f }, { 0.5f } } });
    installed.getChildFile ("compensations.bin").replaceWithData (bin.getData(), bin.getSize());

    // Set on the loading thread and read on this one. The value is written before the event is
    // signalled, so it is final once the wait returns.
    std::atomic<bool> done { false };
    juce::WaitableEvent finished;
    // Has to be in place before the thread starts, or a quick run could end without anyone being
    // told and the wait below would time out.
    loader->compensationsLoadThread->completion = [&] (bool ok) {
        done = ok;
        finished.signal();
    };
    loader->compensationsLoadThread->startThread();
    // Gives up after 20 seconds, so a thread that never reports fails the test instead of hanging
    // it.
    ASSERT_TRUE (finished.wait (20000));
    EXPECT_TRUE (done.load());

    // The completion may be called before the thread has ended, so the map is read under its lock.
    const juce::ScopedLock sl (loader->compensationsLock);
    EXPECT_EQ (loader->compensations.count (1), 1u);
}

// Covers the exact text of the favourites file, the way back from it and the handling of files
// with odd content.
TEST_F (ContentLoader, Favourites)
{
    // Given out of order and written in rising order of id: 12 becomes fav0, 40 becomes fav1 and
    // 5000000000 becomes fav2. The last id does not fit 32 bits.
    loader->favouriteSpaces = { { 40, "Church" }, { 12, "Studio A" }, { 5000000000, "Huge" } };
    loader->writeFavouritesToFile (eDCSpace);

    const auto file = RoomcraftDCLoader::getFavouritesFileFullPath (eDCSpace);
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Favourites");
    EXPECT_EQ (file.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Favourites>\r\n"
               "  <fav0 ID=\"12\" Name=\"Studio A\"/>\r\n  <fav1 ID=\"40\" Name=\"Church\"/>\r\n"
               "  <fav2 ID=\"5000000000\" Name=\"Huge\"/>\r\n</Favourites>\r\n");

    makeSpaceFolder (userFolder (eDCSpace), { 12, "Studio A" });
    loader->loadSpacesFromFolder (userFolder (eDCSpace));
    // Emptied so that the three entries checked next can only have come from the file. Loading
    // also has to mark space 12, which was read before without a star.
    loader->favouriteSpaces.clear();
    loader->loadFavourites (eDCSpace);
    EXPECT_EQ (loader->favouriteSpaces.size(), 3u);
    EXPECT_EQ (loader->favouriteSpaces.at (5000000000), "Huge") << "64-bit ids survive a round trip";
    EXPECT_TRUE (loader->spaces.at (12).isFavourite);

    // Of two entries with id 7 the first counts, and an entry without an ID is kept under -1. The
    // name of the root element is case-sensitive, and a file that is not XML leaves no favourites.
    const std::pair<const char*, std::map<juce::int64, juce::String>> files[] = {
        { "<Favourites><a ID=\"7\" Name=\"first\"/><b ID=\"7\" Name=\"second\"/><c Name=\"no id\"/></Favourites>",
          { { 7, "first" }, { -1, "no id" } } },
        { "<favourites><fav0 ID=\"7\" Name=\"x\"/></favourites>", {} },
        { "not xml", {} },
    };
    for (const auto& [content, expected] : files)
    {
        file.replaceWithText (content);
        // The map is compared as a whole, so entries of the file before must not linger.
        loader->loadFavourites (eDCSpace);
        EXPECT_EQ (loader->favouriteSpaces, expected) << content;
    }

    // An empty list is still written, as a root element without children.
    loader->favouriteHeadphones.clear();
    loader->writeFavouritesToFile (eDCHeadphones);
    EXPECT_TRUE (RoomcraftDCLoader::getFavouritesFileFullPath (eDCHeadphones).loadFileAsString().contains ("<Favourites/>"));
}

// Two groups of questions: which type an id belongs to, and what is answered for a space that has
// no stored values yet.
TEST_F (ContentLoader, CatalogueQueries)
{
    loader->loadSingleSpaceFromFolder (makeSpaceFolder (userFolder (eDCSpace), { 61, "Space" }), false);
    loader->loadSingleHeaphonesFromFolder (makeHeadphonesFolder (userFolder (eDCHeadphones), { 62, "Phones" }), false);
    loader->loadSingleBinauralProfileFromFolder (makeBinauralProfileFolder (userFolder (eDCBinauralProfile), { 63, "Profile" }));
    // An empty entry will do, since the type lookup goes by the id.
    loader->compensations[64] = {};

    EXPECT_EQ (loader->dcTypeByID (61), eDCSpace);
    EXPECT_EQ (loader->dcTypeByID (62), eDCHeadphones);
    EXPECT_EQ (loader->dcTypeByID (63), eDCNone) << "binaural profiles are not looked at";
    EXPECT_EQ (loader->dcTypeByID (64), eDCCompensation);

    // Asking for an unknown space gives the defaults and also stores them: after the calls there
    // is one entry for 99 in each map.
    EXPECT_EQ (loader->getRoomEQStr (99), juce::String (morvek::Roomcraft::defaultEQStr));
    EXPECT_TRUE (loader->getRoomEqEnabled (99));
    EXPECT_EQ (loader->roomEQs.count (99), 1u);
    EXPECT_EQ (loader->getRoominess (99), 1.0f);
    EXPECT_EQ (loader->roominess.count (99), 1u);
}

// Compares the local spaces with the ids the backend lists. Only a downloaded space that is
// missing from a list that is not empty may go, and then its folder and its encoder data go with
// it.
TEST_F (ContentLoader, UnlistedDownloadedSpacesAreRemoved)
{
    const auto kept = makeSpaceFolder (userFolder (eDCSpace), { 71, "Kept" });
    const auto dropped = makeSpaceFolder (userFolder (eDCSpace), { 72, "Dropped" });
    const auto factory = makeSpaceFolder (installedFolder (eDCSpace), { 73, "Factory" });
    for (const auto& f : { kept, dropped, factory })
        ASSERT_TRUE (loader->loadSingleSpaceFromFolder (f, false));
    // The subscript alone creates an empty entry, so its disappearance can be checked below.
    loader->spacesENCdata[72];

    loader->checkLocalContentAgainstReceivedSpacesPreviews ({});
    EXPECT_EQ (loader->spaces.size(), 3u) << "an empty list (a failed request) removes nothing";

    loader->checkLocalContentAgainstReceivedSpacesPreviews ({ 71, 72, 73 });
    EXPECT_EQ (loader->spaces.size(), 3u);

    // Both 72 and 73 are missing from the list now, but 73 lies in the installed folder and is
    // left alone.
    loader->checkLocalContentAgainstReceivedSpacesPreviews ({ 71 });
    EXPECT_EQ (loader->spaces.count (72), 0u);
    EXPECT_FALSE (dropped.exists());
    EXPECT_EQ (loader->spacesENCdata.count (72), 0u);
    EXPECT_EQ (loader->spaces.count (73), 1u) << "installed spaces are always available";
    EXPECT_TRUE (factory.exists());
    EXPECT_TRUE (kept.exists());
}

TEST_F (ContentLoader, LatestNews)
{
    const auto folder = userFolder (eDCNews);
    writePicture (folder.getChildFile ("NewsImage.jpg"));
    folder.getChildFile ("News.json").replaceWithText (R"({"ID": 5, "Title": "Hello", "ImgName": "NewsImage.jpg"})");
    folder.getChildFile ("Other.json").replaceWithText (R"({"ID": 6, "Title": "Other", "ImgName": "NewsImage.jpg"})");

    loader->loadLatestNews();
    ASSERT_EQ (loader->news.size(), 1u);
    // The picture's store name starts with the folder name, News, as with the other content types.
    EXPECT_EQ (loader->news[0].ImgName, "News_NewsImage_jpg");
    EXPECT_FALSE (loader->pictureStore->getBitmap ("News_NewsImage_jpg").isEmpty());

    folder.getChildFile ("Other.json").deleteFile();
    // The second load replaces the list, so the rejected item leaves it empty and the item from
    // before does not stay visible.
    folder.getChildFile ("News.json").replaceWithText (R"({"ID": 5, "ImgName": "../../Settings/x.jpg"})");
    loader->loadLatestNews();
    EXPECT_TRUE (loader->news.empty()) << "a picture name outside the news folder rejects the item";
}

// A space needs its diffuse part, while the direct part may be missing or silent. The table holds
// both answers, the result of the preload and the type that is reported for the data.
TEST_F (ContentLoader, EncoderPreload)
{
    // The first stays at its defaults and stands for a valid block; the other two differ from it
    // in one option each.
    BlockOptions good, silent, inverted;
    silent.silent = true;
    inverted.invertedCheck = true;

    struct Case
    {
        const char* what;
        BlockOptions direct, diffuse;
        bool writeDirect, writeDiffuse;
        bool ok;
        juce::int32 binType;
    };
    // Type 1 is reported when just the diffuse part is usable and 2 when the diffuse part is
    // silent. A missing or damaged diffuse block fails as well but leaves the type at 0, so the
    // type alone does not tell whether a preload worked.
    const Case cases[] = {
        { "both parts", good, good, true, true, true, 0 },
        { "no direct part", good, good, false, true, true, 1 },
        { "silent direct part", silent, good, true, true, true, 1 },
        { "silent diffuse part", good, silent, true, true, false, 2 },
        { "no diffuse part", good, good, true, false, false, 0 },
        { "usual CRC-32 in the diffuse block", good, inverted, true, true, false, 0 },
    };

    // Each case gets a space of its own, from 101 on, because data kept for one space would hide
    // what the next case does.
    juce::int64 id = 100;
    for (const auto& c : cases)
    {
        ++id;
        const auto folder = makeSpaceFolder (userFolder (eDCSpace), { id, "Room" });
        writeEncoderFiles (folder, 1, 48000, c.direct, c.diffuse, c.writeDirect, c.writeDiffuse);
        ASSERT_TRUE (loader->loadSingleSpaceFromFolder (folder, false));

        // The sample folders number their playback systems from the space's id: space 101 has
        // 1011.
        const auto ps = id * 10 + 1;
        EXPECT_EQ (loader->preloadENCdataForSpaceAndPlaybackSystem (id, ps, 48000.0), c.ok) << c.what;
        EXPECT_EQ (loader->getENCdataForSpaceAndPlaybackSystemBinType (id, ps), c.binType) << c.what;
        // The answer must be the same once there is an earlier result to go by, also when that
        // result was a failure.
        EXPECT_EQ (loader->preloadENCdataForSpaceAndPlaybackSystem (id, ps, 48000.0), c.ok) << c.what << ": a second call agrees";
    }

    // A space that was never preloaded reports the same type as one without usable data.
    EXPECT_EQ (loader->getENCdataForSpaceAndPlaybackSystemBinType (999, 1), 2);
    EXPECT_FALSE (loader->preloadENCdataForSpaceAndPlaybackSystem (101, 1011, 96000.0));
    EXPECT_FALSE (loader->preloadENCdataForSpaceAndPlaybackSystem (101, 5, 48000.0)) << "unknown playback system";

    // A 44.1 kHz preload after a 48 kHz one keeps the 48 kHz blocks.
    writeEncoderFiles (loader->spaces.at (101).folder, 1, 44100, good, good);
    ASSERT_TRUE (loader->preloadENCdataForSpaceAndPlaybackSystem (101, 1011, 44100.0));
    // Both rates are kept side by side, so switching the sample rate back needs no new read for
    // this system.
    const auto& data = loader->spacesENCdata.at (101).playbackSystems.at (1011);
    EXPECT_FALSE (data.direct48k.isEmpty());
    EXPECT_FALSE (data.direct44k1.isEmpty());
}

// Checks which blocks a renderer is given for a profile, a space and a playback system; the flag
// chooses the direct part when true and the diffuse part when false.
TEST_F (ContentLoader, EncoderAndDecoderLookup)
{
    const auto folder = makeSpaceFolder (userFolder (eDCSpace), { 81, "Room" });
    writeEncoderFiles (folder, 1, 48000, {}, {});
    ASSERT_TRUE (loader->loadSingleSpaceFromFolder (folder, false));
    ASSERT_TRUE (loader->preloadENCdataForSpaceAndPlaybackSystem (81, 811, 48000.0));

    const juce::MemoryBlock* enc = nullptr;
    const juce::MemoryBlock* dec = nullptr;
    // Profile id 0 stands for the default profile. The call fails because there is none yet, but
    // it still hands out the encoder block it did find, so a caller has to look at the result and
    // not at one pointer.
    EXPECT_FALSE (loader->findEncDecData (0, 81, 811, true, &enc, &dec, 48000.0)) << "no default profile read yet";
    EXPECT_NE (enc, nullptr);
    EXPECT_EQ (dec, nullptr);

    loader->loadSingleBinauralProfileFromFolder (makeBinauralProfileFolder (userFolder (eDCBinauralProfile), { 82, "Default", true }));
    loader->loadSingleBinauralProfileFromFolder (makeBinauralProfileFolder (userFolder (eDCBinauralProfile), { 83, "Other" }));

    EXPECT_TRUE (loader->findEncDecData (0, 81, 811, true, &enc, &dec, 48000.0));
    // Addresses are compared, not contents: the caller gets pointers into the loader's own maps
    // and no copy, so they are good only as long as those entries stay.
    EXPECT_EQ (dec, &loader->defaultBinauralProfile.dec48k);
    EXPECT_EQ (enc, &loader->spacesENCdata.at (81).playbackSystems.at (811).direct48k);

    EXPECT_TRUE (loader->findEncDecData (83, 81, 811, false, &enc, &dec, 48000.0));
    EXPECT_EQ (dec, &loader->binauralProfiles.at (83).dec48k);
    EXPECT_EQ (enc, &loader->spacesENCdata.at (81).playbackSystems.at (811).diffuse48k);

    EXPECT_FALSE (loader->findEncDecData (83, 81, 811, true, &enc, &dec, 44100.0)) << "nothing preloaded at 44.1 kHz";
    // For a rate without any data both pointers are cleared, so a caller cannot go on using what
    // an earlier call left in them.
    EXPECT_FALSE (loader->findEncDecData (83, 81, 811, true, &enc, &dec, 96000.0));
    EXPECT_EQ (enc, nullptr);
    EXPECT_EQ (dec, nullptr);
}

// The lookup gives two answers: the entry, if there is one, and whether it is complete for the
// order and rate asked for. An entry can be returned and still not be valid.
TEST_F (ContentLoader, PrerenderCacheLookup)
{
    // Starts as true, so that the false expected below must have been written by the call.
    bool valid = true;
    EXPECT_EQ (loader->getPrerenderedSpaceData (1, 2, 3, valid, 48000.0), nullptr);
    EXPECT_FALSE (valid);

    // The subscripts create the entry, and the next line fills one of its responses, the diffuse
    // one of order 3 at 48 kHz.
    auto& entry = loader->prerenderCache[1][2];
    entry.response (3, false, 48000.0, false).setSize (2, 10);
    EXPECT_EQ (loader->getPrerenderedSpaceData (1, 2, 4, valid, 48000.0), &entry);
    EXPECT_FALSE (valid) << "order 4 reads the order-3 slots, whose direct part is missing";

    // With this type there is no direct part to wait for, so the same single response now makes
    // the entry complete.
    entry.binType = SpaceContentENCdata::diffuseOnly;
    loader->getPrerenderedSpaceData (1, 2, 4, valid, 48000.0);
    EXPECT_TRUE (valid);
    // Order 5 does not share the slots of order 3 as order 4 does, and its own are empty.
    loader->getPrerenderedSpaceData (1, 2, 5, valid, 48000.0);
    EXPECT_FALSE (valid);
    loader->getPrerenderedSpaceData (1, 2, 3, valid, 96000.0);
    EXPECT_FALSE (valid) << "no data exists for other rates";
}

// The copy functions tell three outcomes apart: copied, missing when there is nothing for the id,
// and busy when the lock is taken. Busy has to come back at once, because an audio thread must not
// be held up.
TEST_F (ContentLoader, AudioThreadReadsNeverWait)
{
    loader->compensations[5].ir48k.setSize (1, 32);
    loader->compensations[5].ir48k.clear();

    // Larger than the 32 samples it will receive, so the check also shows that the buffer takes on
    // the length of the response.
    juce::AudioBuffer<float> dest (1, 64);
    EXPECT_EQ (loader->tryCopyCompensationResponse (5, 48000.0, dest), RoomcraftDCLoader::TryRead::copied);
    EXPECT_EQ (dest.getNumSamples(), 32);
    EXPECT_EQ (loader->tryCopyCompensationResponse (6, 48000.0, dest), RoomcraftDCLoader::TryRead::missing);
    EXPECT_EQ (loader->tryCopyHeadphonesResponse (6, 48000.0, dest), RoomcraftDCLoader::TryRead::missing);

    // The lock is held by a second thread because a JUCE critical section lets the thread that
    // owns it enter again; taken on this thread, the try would succeed.
    juce::WaitableEvent locked, release;
    std::thread writer ([&] {
        const juce::ScopedLock sl (loader->compensationsLock);
        locked.signal();
        release.wait();
    });
    // Without this wait the read could come before the other thread has the lock and find it free.
    locked.wait();
    EXPECT_EQ (loader->tryCopyCompensationResponse (5, 48000.0, dest), RoomcraftDCLoader::TryRead::busy);
    // Must come before the join: the writer keeps the lock until it gets this signal, and joining
    // first would wait for ever.
    release.signal();
    writer.join();
}

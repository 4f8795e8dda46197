/*
 * Builds whole audio processors against a fresh home folder and checks what they load, store, send
 * and leave behind, from construction to destruction. A test lays out content folders, a login
 * file and local servers first, because the constructor already reads the settings, the tokens and
 * the spaces. The network side starts with the first timerCallback(), which a test calls by hand
 * where it wants traffic. Checks on files and connections mostly run after the processor's scope
 * has closed, so that work done during destruction counts too. The last tests swap the browser
 * launcher's program for a script that records its arguments.
 */
#include "backend/BackendTestSupport.h"
#include "content/ContentLicensesStatusHandler.h"
#include "core/MVJSONHelper.h"
#include "core/MVPluginStateXML.h"
#include "core/RoomcraftConstants.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/UserFolders.h"
#include "dsp/SpatialAudioFixtures.h"
#include "platform/WebLauncher.h"
#include "support/ContentFixtures.h"
#include "support/Eventually.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInAnalytics.h"
#include "support/StandInBackend.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Items = NonParameterDataManager;
namespace fx = SpatialAudioFixtures;

// Gives an empty block for a missing file and for a folder alike, since the load result is
// dropped. Callers that must tell these apart check the file's kind as well.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

/** A space that renders: its encoder blocks for both rates beside its description. */
juce::File makeRenderableSpace (const juce::File& typeFolder, const ContentFixtures::SpaceOptions& options)
{
    const auto folder = ContentFixtures::makeSpaceFolder (typeFolder, options);
    // One encoder block serves four files, two rates times the DIR and DIF kinds, for example
    // ENC1_DIR_44100.bin. Only ENC1 is written, so options asking for a second playback system
    // would need more files.
    const auto encoder = fx::encoderBlock (fx::randomRoom (64, 2, 2, 4, 1));
    for (auto rate : { "44100", "48000" })
        for (auto kind : { "ENC1_DIR_", "ENC1_DIF_" })
            folder.getChildFile (juce::String (kind) + rate + ".bin").replaceWithData (encoder.data(), encoder.size());
    return folder;
}

// Writes profile 7 with the same decoder block for both rates, as DEC_44100.bin and DEC_48000.bin.
// Its 64 and 36 match numbers given to the encoder side or the decoder fixture, so change the two
// fixtures together.
void makeDefaultProfile()
{
    const auto decoder = fx::decoderBlock (fx::randomDecoder (64, 36, 100, 2));
    const auto folder = ContentFixtures::makeBinauralProfileFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile),
                                                                    { 7, "Profile7", true });
    for (auto rate : { "44100", "48000" })
        folder.getChildFile (juce::String ("DEC_") + rate + ".bin").replaceWithData (decoder.data(), decoder.size());
}

juce::File downloadedSpaces()
{
    return RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace);
}

// GoogleTest builds a new fixture for each test, so the settings member spans exactly one test.
// Tests assign fields of BuildSettings::get() directly and do not put them back themselves.
class ProcessorLifecycle : public FreshHomeTest
{
protected:
    ScopedBuildSettings buildSettings;
};
} // namespace

//==============================================================================
TEST_F (ProcessorLifecycle, AFirstRunWritesTheSettingsAndSelectsNothing)
{
    // Without this precondition an existing file could supply the values checked below, and the
    // test would no longer show that the constructor writes them.
    ASSERT_FALSE (PersistanceSettingsHandler::defaultFile().exists());
    RoomcraftAudioProcessor processor;

    juce::var json;
    // Reads the file back from disk while the processor is still alive and without waiting, so the
    // constructor itself must have finished writing it.
    ASSERT_TRUE (MVJSONHelper::loadFile (PersistanceSettingsHandler::defaultFile(), json).wasOk());
    EXPECT_TRUE ((bool) json[PersistanceSettingsHandler::id_SendUsageData]);
    EXPECT_TRUE ((bool) json[PersistanceSettingsHandler::id_ZeroLatetncy]);
    EXPECT_FALSE ((bool) json[PersistanceSettingsHandler::id_OnboardShown]);

    // The fresh home holds no space folders, so 0 here means that nothing is selected.
    EXPECT_EQ ((juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment), 0);
    EXPECT_EQ (processor.spatialWrapper.getTargetSpaceId(), 0);
    EXPECT_FALSE (processor.coordinator->getFacade()->getTokens().loginSuccessful);
    EXPECT_TRUE (processor.constructed.load());
}

TEST_F (ProcessorLifecycle, AStoredLoginIsUsedAndAnUnreadableOneCountsAsLoggedOutAndIsKept)
{
    const auto file = ContentLicensesStatusHandler::getTokensFile();
    // Produces a file that is enciphered properly but with a different key text. Its content
    // claims a successful login, so a reader that accepted it would show up as logged in.
    const auto writeOtherKey = [&] {
        juce::var json (new juce::DynamicObject());
        json.getDynamicObject()->setProperty ("loginSuccessful", true);
        ASSERT_TRUE (MVJSONHelper::writeToFileEncodedCombined (file, json, "another key text of the same length....").wasOk());
    };

    const struct
    {
        const char* name;
        // The callables return void because the ASSERT macros contain a plain return. A failed
        // assertion leaves the callable, not the test around it.
        std::function<void()> make;
        bool loggedIn;
    } cases[] = {
        { "missing", [] {}, false },
        { "a folder", [&] { ASSERT_TRUE (file.createDirectory().wasOk()); }, false },
        { "not enciphered", [&] { ASSERT_TRUE (file.replaceWithText ("{\"loginSuccessful\": true}")); }, false },
        { "another key text", writeOtherKey, false },
        { "stored", [] { ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin()).wasOk()); }, true },
    };

    for (const auto& c : cases)
    {
        // Clearing also removes what the previous case's processor wrote, so each case begins as a
        // first run. The parent folder then has to be made again before a case can put its file
        // there.
        TestHome::clear();
        file.getParentDirectory().createDirectory();
        c.make();
        // Kept apart from the bytes because contentOf() is empty for both a folder and a missing
        // file: a folder that got deleted would pass the content comparison.
        const bool wasFolder = file.isDirectory();
        const auto before = contentOf (file);
        {
            // The inner scope destroys the processor before the file is compared, so a write from
            // the destructor would be noticed as well.
            RoomcraftAudioProcessor processor;
            const auto tokens = processor.coordinator->getFacade()->getTokens();
            EXPECT_EQ (tokens.loginSuccessful, c.loggedIn) << c.name;
            EXPECT_EQ (tokens.userId, c.loggedIn ? "42" : "") << c.name;
        }
        EXPECT_EQ (file.isDirectory(), wasFolder) << c.name;
        EXPECT_EQ (contentOf (file), before) << c.name << ": the file is left as it was";
    }
}

TEST_F (ProcessorLifecycle, InstalledAndDownloadedContentIsLoadedAndTheDownloadedCopyWins)
{
    auto& settings = BuildSettings::get();
    // Set before the installed paths are asked for and before the processor looks for content.
    settings.installedContentFolder = TestHome::get().getChildFile ("installed");
    const auto installed = RoomcraftDCLoader::getInstalledContentFolderFullPath (eDCSpace);
    ASSERT_TRUE (installed.createDirectory().wasOk());

    // Four folders carry three ids: 7 is in both places, 8 is only installed and 9 is only
    // downloaded. The merged map must therefore hold exactly three entries.
    ContentFixtures::makeSpaceFolder (installed, { 7, "Installed seven", 0, 1, true, true, "Tile.jpg", 2 });
    ContentFixtures::makeSpaceFolder (installed, { 8, "Installed eight", 0, 1, true, true, "Tile.jpg", 2 });
    ContentFixtures::makeSpaceFolder (downloadedSpaces(), { 7, "Downloaded seven", 0, 1, true, true, "Tile.jpg", 2 });
    ContentFixtures::makeSpaceFolder (downloadedSpaces(), { 9, "Downloaded nine", 0, 1, true, true, "Tile.jpg", 2 });
    ContentFixtures::makeHeadphonesFolder (RoomcraftDCLoader::getInstalledContentFolderFullPath (eDCHeadphones), { 3, "Installed phones" });
    ContentFixtures::makeHeadphonesFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones), { 3, "Downloaded phones" });

    RoomcraftAudioProcessor processor;
    const auto& spaces = processor.contentLoader->spaces;
    ASSERT_EQ (spaces.size(), 3u);
    EXPECT_EQ (spaces.at (7).Name, "Downloaded seven");
    // The folder has to come from the same copy as the name. A downloaded description paired with
    // the installed path would pass the name check alone.
    EXPECT_TRUE (spaces.at (7).folder.isAChildOf (downloadedSpaces()));
    EXPECT_EQ (spaces.at (8).Name, "Installed eight");
    EXPECT_EQ (spaces.at (9).Name, "Downloaded nine");
    ASSERT_EQ (processor.contentLoader->headphones.count (3), 1u);
    EXPECT_EQ (processor.contentLoader->headphones.at (3).description.Name, "Downloaded phones");
}

// Traced through the four spaces: 3 drops out for its Sort, 2 has Sort 1 and the lowest id but
// lacks its content, and of the remaining 4 and 5 the lower id wins.
TEST_F (ProcessorLifecycle, TheDefaultSpaceIsTheLowestIdWithSortOneWhoseContentIsOnDisk)
{
    // Space 2 is a preview only; 5 and 4 both have Sort 1; 3 has Sort 2.
    ContentFixtures::makeSpaceFolder (downloadedSpaces(), { 2, "Preview", 1, 1, true, true, "Tile.jpg", 1 });
    ContentFixtures::makeSpaceFolder (downloadedSpaces(), { 3, "Second", 0, 1, true, true, "Tile.jpg", 2 });
    ContentFixtures::makeSpaceFolder (downloadedSpaces(), { 5, "Five", 0, 1, true, true, "Tile.jpg", 1 });
    // Made after space 5, so that 4 cannot be picked merely for having been created first.
    ContentFixtures::makeSpaceFolder (downloadedSpaces(), { 4, "Four", 0, 1, true, true, "Tile.jpg", 1 });

    RoomcraftAudioProcessor processor;
    EXPECT_EQ ((juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment), 4);
}

TEST_F (ProcessorLifecycle, TheDefaultSelectionSendsNoUsageEventButLaterSelectionsDo)
{
    // Every attempt to send reaches the stand-in's port, even one whose
    // certificate check fails, so counting connections counts events sent.
    StandInAnalytics analytics;
    BuildSettings::get().analyticsHost = analytics.host();
    ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin()).wasOk()); // a user id to send with
    // Sort 1 makes this space the default selection, which leaves space 2 as a real change for the
    // second half of the test.
    makeRenderableSpace (downloadedSpaces(), { 1, "Room1", 0, 1, true, true, "Tile.jpg", 1 });
    makeRenderableSpace (downloadedSpaces(), { 2, "Room2", 0, 1, true, true, "Tile.jpg", 2 });

    {
        RoomcraftAudioProcessor processor;
        // Both assertions guard the zero below: with usage data off, or with nothing selected by
        // default, no connection would be expected anyway.
        ASSERT_TRUE (processor.settings.sendUsageData.load());
        ASSERT_EQ ((juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment), 1);
    } // the tracker's destruction waits for every event under way
    EXPECT_EQ (analytics.connectionCount(), 0u);

    {
        RoomcraftAudioProcessor processor;
        processor.timerCallback(); // the message loop's first tick starts the network side
        // The start-up routine reports its (failed) login check as a login event: wait for everything it sent.
        ASSERT_TRUE (processor.coordinator->getStartUpRoutine().waitForThreadToExit (60000));
        // The routine has to end first, since it is what sends the login event, and then the
        // sending threads. Otherwise a late login event could raise the count after it was read
        // and pass for the selection's event.
        processor.usageTracker->getImpl()->stopAllThreads();
        const auto before = analytics.connectionCount();
        processor.spaceWasSelected (2);
        // Events go out on other threads, so the count is read only after these have stopped.
        processor.usageTracker->getImpl()->stopAllThreads();
        EXPECT_GT (analytics.connectionCount(), before) << "a selection after construction is reported";
    }
}

// The LV2 manifest helper that the build runs, and a host's scan, build the
// processor only to read its description; no message loop runs then, and nothing
// may reach the network, also in a home with a stored login, a stored selection
// and usage data on. The first tick of a running loop starts the network side.
TEST_F (ProcessorLifecycle, AProcessorBuiltOnlyToBeDescribedContactsNothing)
{
    // One listener stands for the backend and every endpoint of the online test.
    StandInBackend backend;
    StandInAnalytics analytics;
    auto& settings = BuildSettings::get();
    settings.backendHost = backend.hostUrl();
    // Takes the text after the last colon, so a URL ending in ":8080" gives "8080". Searching from
    // the end matters because the scheme is followed by a colon too.
    const auto port = backend.hostUrl().substr (backend.hostUrl().rfind (':') + 1);
    settings.onlineTestBackendPort = port;
    settings.onlineTestResolvers = { juce::String ("127.0.0.1:") + juce::String (port) };
    settings.analyticsHost = analytics.host();

    // The login, the profile and the two rooms give the processor something to check, load and
    // report. Zero connections would say little about an empty home.
    ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin()).wasOk());
    makeDefaultProfile();
    makeRenderableSpace (downloadedSpaces(), { 1, "Room1", 0, 1, true, true, "Tile.jpg", 1 });
    makeRenderableSpace (downloadedSpaces(), { 2, "Room2", 0, 1, true, true, "Tile.jpg", 2 });
    {
        RoomcraftAudioProcessor processor;
        // Space 2 is not the default, so finding it again in the next processor proves a restore.
        // This processor gets no tick either, so the zero counts below cover its selection as
        // well.
        processor.spaceWasSelected (2);
        juce::MemoryBlock state;
        processor.getStateInformation (state); // the state every later processor restores
    }

    {
        // As the helper does: through the plug-in's factory, read, destroy.
        std::unique_ptr<juce::AudioProcessor> described (createPluginFilter());
        EXPECT_EQ (described->getName(), "Auralith 2");
        EXPECT_EQ (described->getParameters().size(), 4);
        EXPECT_EQ (described->getTotalNumInputChannels(), 2);
        // A borrowed view of the object that the unique_ptr owns. It must not be deleted or used
        // beyond this scope.
        auto* processor = dynamic_cast<RoomcraftAudioProcessor*> (described.get());
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (processor->spatialWrapper.getTargetSpaceId(), 2) << "the stored selection was restored";
    }
    // Counted since the listeners started and after both processors are gone, so traffic from a
    // destructor would show.
    EXPECT_EQ (backend.connectionCount(), 0u);
    EXPECT_EQ (analytics.connectionCount(), 0u);

    {
        // The counter-check: the same home and listeners with one tick added. Without it the zeros
        // above would also hold for listeners that nothing can reach.
        RoomcraftAudioProcessor processor;
        processor.timerCallback(); // the first tick of a running message loop
        ASSERT_TRUE (processor.coordinator->getStartUpRoutine().waitForThreadToExit (60000));
        processor.usageTracker->getImpl()->stopAllThreads();
    }
    EXPECT_GT (backend.connectionCount(), 0u) << "the listener sees what the routine sends";
    EXPECT_GT (analytics.connectionCount(), 0u) << "and the usage events";
}

// Three activities are open when the processor is destroyed: the login check waits on a held
// answer, a download waits on a server that never answers, and a room load has just been
// requested. The settings, tokens and state files must keep their bytes through all of it.
TEST_F (ProcessorLifecycle, ShutdownDuringTheStartUpADownloadAndARenderLoadWritesNothing)
{
    StandInBackend backend;
    auto& settings = BuildSettings::get();
    settings.backendHost = backend.hostUrl();
    settings.onlineTestBackendPort = backend.hostUrl().substr (backend.hostUrl().rfind (':') + 1);
    settings.onlineTestResolvers.clear();

    ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin()).wasOk());
    backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
    // The routine waits in the login check, which would confirm the login and so rewrite the tokens file.
    auto confirmation = ScriptedResponse::json (R"({"status": 1})");
    confirmation.heldUntilReleased = true;
    backend.answer ("GET", "/user/loginstatus", confirmation);
    // A second server for the package alone, so that a request arriving there can only be the
    // download.
    StandInBackend packages (StandInBackend::Security::https);
    ScriptedResponse stalled;
    // The transfer cannot complete by itself and is therefore still open when shutdown begins.
    stalled.neverAnswer = true;
    packages.answer ("GET", "/files/9.zip", stalled);

    makeDefaultProfile();
    makeRenderableSpace (downloadedSpaces(), { 1, "Room1", 0, 1, true, true, "Tile.jpg", 1 });
    makeRenderableSpace (downloadedSpaces(), { 2, "Room2", 0, 1, true, true, "Tile.jpg", 2 });

    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    processor->timerCallback(); // the message loop's first tick starts the routine
    // Waits for the request itself. A started thread would not be enough, as the routine could
    // still be short of the login check when the processor goes away.
    ASSERT_TRUE (eventually ([&] {
        for (const auto& r : backend.requests())
            if (r.target.find ("/user/loginstatus") != std::string::npos)
                return true;
        return false;
    }));

    HttpsDownloadTransport::Options options;
    options.trustedAuthorities = juce::File (TestCertificates::get().authorityFile);
    // Replaces the processor's downloader before the transfer starts, so the transfer belongs to
    // an object the processor holds and has to shut down. The transport trusts the test authority,
    // which the local https server needs.
    processor->parserDownloader = std::make_shared<RoomcraftDCParserDownloader> (std::make_shared<HttpsDownloadTransport> (options));
    HeadphonesContentDescription record;
    record.ID = 9;
    juce::StringArray errors;
    ASSERT_EQ (processor->parserDownloader->startAsyncDownloadForDC (9, eDCHeadphones, juce::URL (juce::String (packages.baseUrl() + "/files/9.zip")),
                                                                     errors, record),
               0);
    ASSERT_TRUE (eventually ([&] { return ! packages.requests().empty(); })) << "the transfer is under way";
    processor->prepareToPlay (48000.0, 512);
    processor->spaceWasSelected (2); // the room stage's loader reads the new room from now on

    juce::MemoryBlock state;
    // The returned block is not used. The call stores the current state ahead of the snapshot, so
    // the state file can be compared like the other two.
    processor->getStateInformation (state);
    const juce::File files[] = { PersistanceSettingsHandler::defaultFile(), ContentLicensesStatusHandler::getTokensFile(),
                                 PersistentState::getPersistentStateFile() };
    // Holds the snapshots in the order of the files array, because the final loop pairs them by
    // index. Each file must exist first, as a missing one would give an empty block and hide a
    // later check's meaning.
    std::vector<juce::MemoryBlock> before;
    for (const auto& f : files)
    {
        ASSERT_TRUE (f.existsAsFile()) << f.getFullPathName();
        before.push_back (contentOf (f));
    }

    // Holding the coordinator keeps its routine observable after the processor
    // is gone; the held answer goes out once shutdown has asked the routine to end.
    auto coordinator = processor->coordinator;
    // A weak pointer observes the loader without keeping it alive, so it can show when the last
    // owner lets go.
    std::weak_ptr<RoomcraftDCLoader> loader = processor->contentLoader;
    // Needs its own thread because destroying the processor may block this one while the routine
    // still waits for the answer. The confirmation arrives after the request to exit, so the
    // routine has to drop it and not rewrite the tokens. If the wait runs out, the answer is
    // released all the same and nothing stays stuck.
    std::thread releaser ([&] {
        eventually ([&] { return coordinator->getStartUpRoutine().threadShouldExit(); });
        backend.releaseHeld();
    });

    processor.reset();
    // Joined before the coordinator is reset, since the thread reads that same variable by
    // reference.
    releaser.join();
    ASSERT_TRUE (coordinator->getStartUpRoutine().waitForThreadToExit (60000));
    EXPECT_FALSE (loader.expired()) << "the routine's loader lives as long as the coordinator";
    coordinator.reset();
    EXPECT_TRUE (loader.expired());

    // Compared last, when the routine has ended and the loader is gone, so late writes are caught
    // too.
    for (size_t i = 0; i < std::size (files); ++i)
        EXPECT_EQ (contentOf (files[i]), before[i]) << files[i].getFullPathName() << " was written during shutdown";
}

TEST_F (ProcessorLifecycle, LoginCredentialsReachTheBackend)
{
    StandInBackend backend;
    BuildSettings::get().backendHost = backend.hostUrl();
    // A refusal is enough here: the test looks at the request that was sent and not at the outcome
    // of the login.
    backend.answer ("POST", "/user/login", ScriptedResponse::json (R"({"message": "wrong"})", 401, "Unauthorized"));

    RoomcraftAudioProcessor processor;
    processor.loginUser ("listener@example.org", "pass word", true);
    // The emptiness check must come first, because back() on an empty list is undefined.
    ASSERT_TRUE (eventually ([&] { return ! backend.requests().empty() && backend.requests().back().method == "POST"; }));
    const auto body = backend.requests().back().body;
    // Both texts are searched for in plain form. Percent encoding would turn the @ into %40 and
    // the space into %20, and neither search would match.
    EXPECT_NE (body.find ("listener@example.org"), std::string::npos);
    EXPECT_NE (body.find ("pass word"), std::string::npos);
}

//==============================================================================
namespace
{
/** Points the launcher at a script that writes its arguments, one per line, to a file. */
class OpenedPages : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        script = TestHome::get().getChildFile ("opener.sh");
        // The script writes to a .part file and renames it, so opened() cannot read a half-written
        // record. The first line is the argument count: one address gives 1, while an address
        // split at a space would give 2. Plain newline endings are requested because a carriage
        // return after the interpreter's path would keep the script from starting.
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record.getFullPathName() + ".part\"\nmv \"" + record.getFullPathName()
                                    + ".part\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        WebLauncher::setOpener (script.getFullPathName());
    }

    // The opener is set through a static call and would otherwise still point at this test's
    // script in later tests.
    void TearDown() override { WebLauncher::setOpener ("xdg-open"); }

    /** The arguments the opener got: the count, then each argument. */
    juce::StringArray opened()
    {
        // The empty list on a timeout differs from any expected count and address, so the caller's
        // comparison fails.
        if (! eventually ([&] { return record.existsAsFile(); }))
            return {};
        return juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
    }

    // Initialised when the fixture is constructed, which is before SetUp() writes this path into
    // the script.
    juce::File record = TestHome::get().getChildFile ("opened.txt");
    juce::File script;
};
} // namespace

TEST_F (OpenedPages, OnlyAbsoluteHttpsAddressesAreAccepted)
{
    // The accepted rows have the https scheme, a host and no white space. A user name does not
    // replace a host, a bracketed IPv6 host with a port is fine, and a leading space or an inner
    // newline is refused, not trimmed.
    const std::pair<const char*, bool> cases[] = {
        { "https://example.org/profile?a=1&b=2", true },
        { "https://example.org/$(touch${IFS}pwned);`id`", true }, // harmless: no shell ever sees it
        { "http://example.org/", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "--help", false },
        { "https://", false },
        { "https:///path", false },
        { "https://user@/path", false },
        { "https://[::1]:8443/x", true },
        { "https://example.org/a b", false },
        { "https://example.org/\nsecond", false },
        { " https://example.org/", false },
        { "", false },
    };
    for (const auto& [address, accepted] : cases)
        EXPECT_EQ (WebLauncher::isAcceptable (address), accepted) << address;

    // Shows that open() applies the check itself, so callers need not call isAcceptable() first.
    EXPECT_FALSE (WebLauncher::open ("http://example.org/"));
}

TEST_F (OpenedPages, TheAddressReachesTheOpenerAsOneArgument)
{
    // A shell would expand the parentheses and backticks, split at the semicolon and strip the
    // quotes. ${IFS} takes the place of a space, since an address with a real space would be
    // refused before any launch.
    const juce::String address ("https://example.org/$(touch${IFS}pwned);`touch${IFS}pwned`&x=\"y\"");
    ASSERT_TRUE (WebLauncher::open (address));
    EXPECT_EQ (opened(), juce::StringArray ("1", address));
    EXPECT_FALSE (TestHome::get().getChildFile ("pwned").exists());

    // A program that cannot be started must make open() return false, even though the address is
    // acceptable.
    WebLauncher::setOpener (TestHome::get().getChildFile ("no such program").getFullPathName());
    EXPECT_FALSE (WebLauncher::open ("https://example.org/"));
}

TEST_F (OpenedPages, TheNewProfilePageIsTheAccountsHttpsLinkOrTheBuiltInOne)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://account.example.org/train?u=42", true },
        { "", false },
        { "http://account.example.org/train", false },
        { "file:///tmp/x.html", false },
    };
    // One processor serves all cases, so the page has to follow the tokens set last and not those
    // present at construction.
    RoomcraftAudioProcessor processor;
    for (const auto& [link, used] : cases)
    {
        // opened() returns as soon as the record exists, so a leftover from the previous case
        // would be read in place of the new page.
        record.deleteFile();
        auto tokens = storedLogin();
        tokens.hrttfTrainingLink = link;
        processor.coordinator->getFacade()->setAuthorizationTokens (tokens);
        processor.newProfileButtonKicked();
        EXPECT_EQ (opened(), juce::StringArray ("1", used ? juce::String (link) : RoomcraftURLs::newBinauralProfile())) << link;
    }
}

/*
 * Drives ContentLicensesStatusHandler against a scripted HTTPS backend and checks what it reports,
 * requests and leaves on disk. The SynchronisationTest fixture wires a parser-downloader, a loader
 * and the coordinator together and installs a RecordingListener. A test scripts the backend's
 * answers and any stored files first, then starts one of the coordinator's threads and waits for
 * its end or for a report. After that it compares the order of the reports, the requests the
 * backend received and the files in the test home. Listener data is written on the coordinator's
 * threads, so it is read after such a wait.
 */
#include "content/ContentLicensesStatusHandler.h"

#include "backend/BackendTestSupport.h"
#include "backend/EventTracker.h"
#include "content/ContentFiles.h"
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/MVJSONHelper.h"
#include "core/UserFolders.h"
#include "support/PackageFixtures.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <sys/stat.h>
#include <thread>

namespace
{
/** Records every report in order; tests await a report with a safety limit. */
class RecordingListener : public ContentLicenseListener
{
public:
    void loginCallback (TokensDescription t) override
    {
        // The outcome is part of the event name, so one joined string such as
        // "started,login:none,finished" checks both the order and the result.
        add ("login:" + juce::String (t.loginSuccessful ? "ok" : "none"), [&] { lastTokens = t; });
    }
    void previewsSpacesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids) override
    {
        add ("spaces", [&] {
            spaceFolders = folders;
            spaceIds = ids;
        });
    }
    void previewsHeadphonesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids) override
    {
        add ("headphones", [&] {
            headphoneFolders = folders;
            headphoneIds = ids;
        });
    }
    void binauralProfilesCallback (const juce::Array<juce::int64>& ids) override
    {
        add ("profiles", [&] { profileIds = ids; });
    }
    void newsUpdatedCallback() override { add ("news"); }
    void startUpRoutineStarted() override { add ("started"); }
    void startUpRoutineFinished() override { add ("finished"); }
    void softwareUpdateCallback (SoftwareUpdateDescription u) override
    {
        add ("update", [&] { lastUpdate = u; });
    }

    /** Waits until `name` has been reported; false after the safety limit. */
    bool await (const juce::String& name)
    {
        std::unique_lock<std::mutex> hold (lock);
        // The condition is tested before the first wait, so a report that came in earlier is found
        // at once. Names are never removed, which means a second report of the same name cannot be
        // awaited separately.
        return changed.wait_for (hold, std::chrono::seconds (60), [&] { return events.contains (name); });
    }

    // Returns a copy made under the lock, so the caller can go through it while further reports
    // arrive.
    juce::StringArray getEvents()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return events;
    }

    // Filled under the lock but read directly by the tests, so read them after await has returned
    // or the reporting thread has ended.
    TokensDescription lastTokens;
    SoftwareUpdateDescription lastUpdate;
    juce::Array<juce::File> spaceFolders, headphoneFolders;
    juce::Array<juce::int64> spaceIds, headphoneIds, profileIds;

private:
    // Stores the report's data before its name, both under the lock, so a test that has seen the
    // name also finds the data. The mutex is not recursive: keep must not call add, await or
    // getEvents.
    void add (const juce::String& name, const std::function<void()>& keep = {})
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (keep)
            keep();
        events.add (name);
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    juce::StringArray events;
};

// Serves the picture and package transfers of the parser-downloader. The facade makes its own
// requests and is given the same authority file separately in SetUp.
std::shared_ptr<ContentDownloadTransport> transportTrustingTheTestAuthority()
{
    HttpsDownloadTransport::Options options;
    options.trustedAuthorities = juce::File (TestCertificates::get().authorityFile);
    return std::make_shared<HttpsDownloadTransport> (options);
}

std::string portOf (const std::string& url)
{
    return url.substr (url.rfind (':') + 1);
}

ScriptedResponse pictureAnswer()
{
    const auto data = PackageFixtures::Entry::picture ("p.jpg").data;
    ScriptedResponse response;
    response.headers = { { "Content-Type", "image/jpeg" } };
    // The length is passed explicitly because picture data may contain zero bytes, at which a
    // plain C string would end.
    response.body.assign (static_cast<const char*> (data.getData()), data.getSize());
    return response;
}

ScriptedResponse failure()
{
    return ScriptedResponse::json (R"({"message": "broken"})", 500, "Internal Server Error");
}

// The product is cast to 64 bits because the longer ages used here do not fit into 32: 671 hours
// are 2,415,600,000 milliseconds.
juce::String isoHoursAgo (double hours)
{
    return juce::Time (juce::Time::currentTimeMillis() - static_cast<juce::int64> (hours * 3600.0 * 1000.0)).toISO8601 (true);
}

class SynchronisationTest : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        // The backend's address and the port for the online test are set before the coordinator is
        // constructed.
        BuildSettings::get().backendHost = backend.hostUrl();
        setOnline (true);
        parser = std::make_shared<RoomcraftDCParserDownloader> (transportTrustingTheTestAuthority());
        loader = std::make_shared<RoomcraftDCLoader> (parser);
        coordinator = std::make_unique<ContentLicensesStatusHandler> (parser, loader, "VST3");
        // facade() goes through the coordinator, so this has to follow its construction.
        facade().getConfiguration()->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
        coordinator->setListener (&listener);
    }

    // Ends the coordinator while the listener and the backend it works with still exist. Resetting
    // an empty pointer does nothing, so tests may destroy the coordinator themselves.
    void TearDown() override { coordinator.reset(); }

    /** The online test probes the backend's port, or a port nobody listens on. */
    void setOnline (bool online)
    {
        auto& settings = BuildSettings::get();
        settings.onlineTestBackendPort = portOf (online ? backend.hostUrl() : StandInBackend::refusingHostUrl());
        // Emptied in both cases, so the port is the one setting that differs between online and
        // offline.
        settings.onlineTestResolvers.clear();
    }

    // Reaches through the coordinator and must not be called once a test has reset it.
    VADEZOrivazo& facade() { return *coordinator->getFacade(); }

    /** Runs the start-up routine to its end. */
    void runStartUp()
    {
        // A failed ASSERT leaves this helper but not the test that called it. The last check reads
        // the fixture's own listener, so tests that install another one start and await the thread
        // themselves.
        ASSERT_TRUE (coordinator->getStartUpRoutine().startThread());
        ASSERT_TRUE (coordinator->getStartUpRoutine().waitForThreadToExit (60000));
        ASSERT_EQ (listener.getEvents()[listener.getEvents().size() - 1], "finished");
    }

    bool requested (const std::string& method, const std::string& target)
    {
        // The target has to match as a whole, so asking for "/rooms" is not satisfied by
        // "/rooms/id/10/download". Requests pile up over a test, including those of an earlier
        // start-up run.
        for (const auto& r : backend.requests())
            if (r.method == method && r.target == "/api/v5/auralith" + target)
                return true;
        return false;
    }

    /** A confirmed login and an answer for every catalogue path (404 unless scripted). */
    void confirmedLogin()
    {
        facade().setAuthorizationTokens (storedLogin());
        backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
        // A status of 1 confirms the login; AnUnconfirmedLoginIsEndedWhileOnline sends 0 for the
        // opposite.
        backend.answer ("GET", "/user/loginstatus", ScriptedResponse::json (R"({"status": 1})"));
    }

    // Scripts the picture and returns its full address, ready to be placed in a catalogue answer.
    // The path given to answer is relative to the base address.
    std::string picture (const std::string& name)
    {
        backend.answer ("GET", "/pictures/" + name, pictureAnswer());
        return backend.baseUrl() + "/pictures/" + name;
    }

    ScopedBuildSettings settings;
    StandInBackend backend { StandInBackend::Security::https };
    RecordingListener listener;
    std::shared_ptr<RoomcraftDCParserDownloader> parser;
    std::shared_ptr<RoomcraftDCLoader> loader;
    // Declared last and therefore destroyed first, since it keeps a pointer to the listener above.
    std::unique_ptr<ContentLicensesStatusHandler> coordinator;
};

//==============================================================================
TEST_F (SynchronisationTest, TheTokensFileIsEncipheredOwnerOnlyKeySortedAndStampedNow)
{
    // The login is stored with a stamp from 2001. A stamp read back that is not earlier than this
    // moment shows that storing replaced the old one.
    const auto before = juce::Time::currentTimeMillis();
    ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin ("2001-01-01T00:00:00.000Z")).wasOk());

    const auto file = ContentLicensesStatusHandler::getTokensFile();
    EXPECT_EQ (file, UserFolders::userContentRoot().getChildFile ("ContentLicenses/Tokens.json"));
    // The token must not be found as readable text in the file.
    EXPECT_FALSE (file.loadFileAsString().contains ("secret-token-123"));

    // The struct keyword is needed because the function stat hides the type of the same name.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
    // write, and 0700 on the folder lets the owner alone enter it.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    ASSERT_EQ (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    juce::var json;
    ASSERT_TRUE (MVJSONHelper::loadFileEncodedCombined (file, json, BuildSettings::get().cipherKeyText).wasOk());
    // The properties come in the order in which the file holds them, so the joined names check the
    // sorting too. The order goes by character code: user_id precedes username because the
    // underscore (0x5F) comes before n (0x6E).
    juce::StringArray keys;
    for (const auto& p : json.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "account_link,hrttfTrainingLink,loginSuccessful,logout_token,online_guide_link,"
                                          "online_support_form,privacy_link,timeStamp,token,user_id,username");

    const auto read = ContentLicensesStatusHandler::loadTokensFile();
    EXPECT_TRUE (read.loginSuccessful);
    EXPECT_EQ (read.token, "secret-token-123");
    EXPECT_EQ (read.logoutToken, "logout-456");
    EXPECT_EQ (read.userId, "42");
    EXPECT_EQ (read.username, "listener@example.org");
    EXPECT_GE (juce::Time::fromISO8601 (read.timeStamp).toMilliseconds(), before);
    // A tenth of an hour is six minutes, which leaves room for a slow machine.
    EXPECT_LT (ContentLicensesStatusHandler::loginAgeInHours (read.timeStamp), 0.1);

    // A folder removed while the program runs is made again by the next store.
    file.getParentDirectory().deleteRecursively();
    ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin()).wasOk());
    EXPECT_EQ (ContentLicensesStatusHandler::loadTokensFile().token, "secret-token-123");
}

TEST_F (SynchronisationTest, UnreadableTokensFilesReadAsLoggedOut)
{
    const auto file = ContentLicensesStatusHandler::getTokensFile();
    EXPECT_FALSE (ContentLicensesStatusHandler::loadTokensFile().loginSuccessful);

    // Content that cannot be deciphered is treated like a missing file: the caller gets a default
    // description without a token instead of an error.
    file.replaceWithText ("not enciphered");
    EXPECT_TRUE (ContentLicensesStatusHandler::loadTokensFile().token.isEmpty());

    // Missing keys read as their defaults.
    auto* partial = new juce::DynamicObject();
    // The juce::var made from this pointer below takes part in its reference count and releases
    // it, so it is not deleted here.
    partial->setProperty ("token", "t");
    ASSERT_TRUE (MVJSONHelper::writeToFileEncodedCombined (file, juce::var (partial), BuildSettings::get().cipherKeyText).wasOk());
    const auto read = ContentLicensesStatusHandler::loadTokensFile();
    EXPECT_EQ (read.token, "t");
    EXPECT_FALSE (read.loginSuccessful);
    EXPECT_TRUE (read.timeStamp.isEmpty());

    file.deleteFile();
    // A directory in the file's place is another way for reading to fail, and it has to end in the
    // same logged-out result.
    file.createDirectory();
    EXPECT_TRUE (ContentLicensesStatusHandler::loadTokensFile().token.isEmpty());
}

//==============================================================================
TEST_F (SynchronisationTest, LoginOutcomes)
{
    // The third case is answered with success but carries no token, and it has to count as a
    // failed login just like the 401.
    struct Case
    {
        const char* name;
        ScriptedResponse answer;
        bool succeeds;
    };
    const Case cases[] = {
        { "accepted", ScriptedResponse::json (R"({"token": "fresh", "logout_token": "lo", "current_user": {"uid": 9}})"), true },
        { "refused", ScriptedResponse::json (R"({"message": "wrong"})", 401, "Unauthorized"), false },
        { "no token", ScriptedResponse::json (R"({"logout_token": "lo", "current_user": {"uid": 9}})"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An earlier login is on disk; only a successful login replaces it.
        ContentLicensesStatusHandler::storeTokensFile (storedLogin());
        facade().setAuthorizationTokens (storedLogin());
        backend.answer ("POST", "/user/login", c.answer);
        listener.lastTokens = {};

        // Events add up over the cases, so the count is taken first; each attempt must add exactly
        // one report, whether it succeeds or not.
        const auto loginsBefore = listener.getEvents().size();
        ASSERT_TRUE (coordinator->getLoginThread().login ("typed name", "typed password"));
        ASSERT_TRUE (coordinator->getLoginThread().waitForThreadToExit (60000));
        ASSERT_EQ (listener.getEvents().size(), loginsBefore + 1);

        const auto body = backend.requests().back().body;
        // With both quotes in the search text this cannot match the end of "typed password"; it
        // looks for password as a complete JSON string.
        EXPECT_NE (body.find ("\"password\""), std::string::npos);
        EXPECT_NE (body.find ("typed name"), std::string::npos);

        const auto stored = ContentLicensesStatusHandler::loadTokensFile();
        EXPECT_EQ (listener.lastTokens.loginSuccessful, c.succeeds);
        EXPECT_EQ (facade().getTokens().loginSuccessful, c.succeeds);
        if (c.succeeds)
        {
            // The scripted answer holds no user name, so this one comes from what was typed.
            EXPECT_EQ (listener.lastTokens.username, "typed name");
            EXPECT_EQ (listener.lastTokens.token, "fresh");
            EXPECT_EQ (stored.token, "fresh");
            EXPECT_LT (ContentLicensesStatusHandler::loginAgeInHours (stored.timeStamp), 0.1);
        }
        else
        {
            // A failed login clears the tokens in memory but leaves the file alone, so the two
            // differ from here on: the facade has no token while the file still holds the earlier
            // one.
            EXPECT_TRUE (facade().getTokens().token.isEmpty());
            EXPECT_EQ (stored.token, "secret-token-123");
        }
    }
}

TEST_F (SynchronisationTest, TeardownDuringABlockedLoginMakesNoCallback)
{
    // The login request never gets an answer, and a one-second limit keeps the teardown from
    // waiting for the client's much longer default.
    web::http::client::http_client_config shortTimeout;
    shortTimeout.set_timeout (std::chrono::seconds (1));
    facade().getConfiguration()->setHttpConfig (shortTimeout);

    ScriptedResponse held;
    held.neverAnswer = true;
    backend.answer ("POST", "/user/login", held);

    ASSERT_TRUE (coordinator->getLoginThread().login ("name", "password"));
    // A second request while the first runs is refused.
    EXPECT_FALSE (coordinator->getLoginThread().login ("other", "password"));

    // The login thread is still in its request here. Neither a report nor a tokens file may come
    // from it afterwards.
    coordinator.reset();
    EXPECT_TRUE (listener.getEvents().isEmpty());
    EXPECT_FALSE (ContentLicensesStatusHandler::getTokensFile().existsAsFile());
}

TEST_F (SynchronisationTest, TeardownWithoutAnyThreadStartedReleasesEveryHold)
{
    EXPECT_EQ (coordinator->getStartUpRoutine().getThreadName(), "ContentLicensesStatusHandlerStartUpRoutine");
    EXPECT_EQ (coordinator->getLoginThread().getThreadName(), "ContentLicensesStatusHandlerLoginThread");
    EXPECT_EQ (coordinator->getCheckForUpdatesThread().getThreadName(), "ContentLicensesStatusCheckForUpdatesThread");

    // Weak pointers let the test watch both objects without keeping them alive; they expire only
    // if the coordinator and its threads gave up their last hold.
    std::weak_ptr<VADEZOrivazo> facadeHold = coordinator->getFacade();
    std::weak_ptr<EventTracker> trackerHold = coordinator->getEventTracker();
    coordinator.reset();

    EXPECT_TRUE (listener.getEvents().isEmpty());
    EXPECT_TRUE (facadeHold.expired());
    EXPECT_TRUE (trackerHold.expired());
    // The loader and the parser-downloader outlive the coordinator while others hold them.
    EXPECT_EQ (loader.use_count(), 1);
    // One hold is the fixture's and the other is the loader's, which was constructed with the
    // parser.
    EXPECT_EQ (parser.use_count(), 2);
}

TEST_F (SynchronisationTest, TeardownDuringAStartUpRequestEndsTheRoutineAtItsNextStep)
{
    web::http::client::http_client_config shortTimeout;
    shortTimeout.set_timeout (std::chrono::seconds (1));
    facade().getConfiguration()->setHttpConfig (shortTimeout);
    confirmedLogin();
    ScriptedResponse held;
    held.neverAnswer = true;
    // Takes the place of the confirming answer scripted by confirmedLogin, so the routine gets
    // past the status request and hangs in this one.
    backend.answer ("GET", "/user/loginstatus", held);

    coordinator->getStartUpRoutine().startThread();
    const auto limit = juce::Time::getMillisecondCounter() + 60000;
    // Waits until the backend has seen the request, so that the teardown falls into the middle of
    // it and not before the routine got that far.
    while (! requested ("GET", "/user/loginstatus") && juce::Time::getMillisecondCounter() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (requested ("GET", "/user/loginstatus"));

    coordinator.reset();
    // The routine had reported its start, but neither a login result nor its end may be reported
    // once the coordinator is being destroyed.
    EXPECT_EQ (listener.getEvents().joinIntoString (","), "started");
    EXPECT_FALSE (requested ("GET", "/binauralprofiles"));
    EXPECT_FALSE (ContentLicensesStatusHandler::getTokensFile().existsAsFile());
}

/** Holds its first report until released. */
class BlockingListener : public RecordingListener
{
public:
    // Does not call the base class, so this report appears in order and not among the events. The
    // entry is added as the last step, right before the report returns.
    void startUpRoutineStarted() override
    {
        entered.signal();
        release.wait (60000);
        const std::lock_guard<std::mutex> hold (orderLock);
        order.add ("report left");
    }

    juce::WaitableEvent entered, release;
    std::mutex orderLock;
    juce::StringArray order;
};

TEST_F (SynchronisationTest, ClearingTheListenerWaitsForAReportUnderWay)
{
    BlockingListener blocking;
    coordinator->setListener (&blocking);
    // An error on the first request keeps the routine short, since it ends without trying the
    // login.
    backend.answer ("GET", "/status", failure());
    coordinator->getStartUpRoutine().startThread();
    ASSERT_TRUE (blocking.entered.wait (60000));

    // Clearing is expected to block until the report has returned, so it runs on its own thread;
    // done here, it would keep this thread from giving the release signal.
    std::thread clearing ([&] {
        coordinator->setListener (nullptr);
        const std::lock_guard<std::mutex> hold (blocking.orderLock);
        blocking.order.add ("cleared");
    });
    blocking.release.signal();
    clearing.join();
    // The blocking listener is local and goes away before the coordinator does, so the routine has
    // to be over by then.
    ASSERT_TRUE (coordinator->getStartUpRoutine().waitForThreadToExit (60000));

    EXPECT_EQ (blocking.order.joinIntoString (","), "report left,cleared");
}

TEST_F (SynchronisationTest, TheUpdateCheckReachesTheListenerOnlyOnSuccess)
{
    backend.answer ("GET", "/update/software", failure());
    coordinator->getCheckForUpdatesThread().startThread();
    ASSERT_TRUE (coordinator->getCheckForUpdatesThread().waitForThreadToExit (60000));
    // A failed check is silent: there is no separate report for it.
    EXPECT_TRUE (listener.getEvents().isEmpty());

    backend.answer ("GET", "/update/software",
                    ScriptedResponse::json (R"({"version": "2.1.0", "link": "https://www.example/u", "description": "New"})"));
    coordinator->getCheckForUpdatesThread().startThread();
    ASSERT_TRUE (listener.await ("update"));
    EXPECT_EQ (listener.lastUpdate.version.minor, 1);
    EXPECT_EQ (listener.lastUpdate.link, "https://www.example/u");
    EXPECT_EQ (listener.lastUpdate.description, "New");
}

//==============================================================================
TEST_F (SynchronisationTest, StartUpWithoutAStoredLoginFetchesNothing)
{
    // The backend is healthy, so it is the missing login alone that stops the routine before any
    // catalogue request.
    backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
    runStartUp();
    EXPECT_EQ (listener.getEvents().joinIntoString (","), "started,login:none,finished");
    EXPECT_TRUE (facade().isBackendOk());
    EXPECT_FALSE (requested ("GET", "/user/loginstatus"));
    EXPECT_FALSE (requested ("GET", "/rooms"));
}

TEST_F (SynchronisationTest, AStatusErrorEndsTheStartUpBeforeTheLogin)
{
    facade().setAuthorizationTokens (storedLogin());
    backend.answer ("GET", "/status", failure());
    runStartUp();
    EXPECT_EQ (listener.getEvents().joinIntoString (","), "started,finished");
    EXPECT_FALSE (facade().isBackendOk());
    EXPECT_TRUE (facade().getStatusMessage().isNotEmpty());
    EXPECT_FALSE (requested ("GET", "/user/loginstatus"));
    // A backend error says nothing about the login, so the tokens in memory stay as they were.
    EXPECT_EQ (facade().getTokens().token, "secret-token-123");
}

TEST_F (SynchronisationTest, AConfirmedLoginIsStoredAndFailedListsReportNothing)
{
    confirmedLogin();
    // Every catalogue request fails (the stand-in answers 404).
    runStartUp();
    // The news report comes even though its request failed, while the failed spaces, headphones
    // and profiles lists are not reported.
    EXPECT_EQ (listener.getEvents().joinIntoString (","), "started,news,finished");
    EXPECT_EQ (ContentLicensesStatusHandler::loadTokensFile().token, "secret-token-123");
    // Each list is still asked for after the one before it has failed.
    for (auto path : { "/binauralprofiles", "/rooms", "/headphoneEmulations", "/news", "/compensationsbundle", "/update/software" })
        EXPECT_TRUE (requested ("GET", path)) << path;
}

TEST_F (SynchronisationTest, AnUnconfirmedLoginIsEndedWhileOnline)
{
    // One hour is far inside the period that applies offline, so it is the backend's status 0 and
    // not the age that ends this login.
    facade().setAuthorizationTokens (storedLogin (isoHoursAgo (1)));
    backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
    backend.answer ("GET", "/user/loginstatus", ScriptedResponse::json (R"({"status": 0})"));
    runStartUp();
    EXPECT_EQ (listener.getEvents().joinIntoString (","), "started,login:none,finished");
    EXPECT_TRUE (facade().getTokens().token.isEmpty());
    EXPECT_FALSE (ContentLicensesStatusHandler::getTokensFile().existsAsFile());
}

TEST_F (SynchronisationTest, OfflineTheLoginIsKeptForFourWeeks)
{
    struct Case
    {
        const char* name;
        juce::String timeStamp;
        bool kept;
    };
    // Four weeks are 4 * 7 * 24 = 672 hours, and the first two cases lie one hour on either side.
    // A login without a stamp has no age to measure and is dropped.
    const Case cases[] = { { "671 hours", isoHoursAgo (671.0), true },
                           { "673 hours", isoHoursAgo (673.0), false },
                           { "no timeStamp", {}, false } };

    setOnline (false);
    // A confirming answer is ready, so a login dropped below cannot have been refused by the
    // backend.
    backend.answer ("GET", "/user/loginstatus", ScriptedResponse::json (R"({"status": 1})"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new listener for each case starts with an empty event list.
        RecordingListener fresh;
        coordinator->setListener (&fresh);
        facade().setAuthorizationTokens (storedLogin (c.timeStamp));

        coordinator->getStartUpRoutine().startThread();
        ASSERT_TRUE (fresh.await ("finished"));
        // "finished" is reported from within the thread, which may still be running at that
        // moment. It must have ended before the next case starts it again and before this listener
        // goes out of scope.
        ASSERT_TRUE (coordinator->getStartUpRoutine().waitForThreadToExit (60000));
        coordinator->setListener (nullptr);

        EXPECT_EQ (fresh.getEvents().joinIntoString (","), c.kept ? "started,finished" : "started,login:none,finished");
        EXPECT_EQ (facade().getTokens().token.isNotEmpty(), c.kept);
        EXPECT_FALSE (facade().isOnline());
    }
    EXPECT_FALSE (requested ("GET", "/status"));
    EXPECT_FALSE (requested ("GET", "/rooms"));
}

//==============================================================================
SpaceContentDescription space (juce::int64 id, juce::int32 version, juce::int64 sort)
{
    SpaceContentDescription s;
    s.ID = id;
    s.Name = "Room " + juce::String (id);
    s.Version = version;
    s.Sort = sort;
    return s;
}

// Puts a space on disk as an earlier run would have left it. The two local picture names act as
// markers: a test that reads them back knows that the record was kept and not replaced. The record
// is taken by value, so the caller's copy stays unchanged. Descriptions of spaces are enciphered,
// unlike those of headphones.
juce::File writeStoredSpace (SpaceContentDescription s, SpaceContentDescription::descType type)
{
    s.DescriptionType = type;
    s.TileImage = "Tile_local";
    s.PreviewDialogImage = "Preview_local";
    const auto folder = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace).getChildFile (s.getSpaceFolderName());
    folder.createDirectory();
    MVJSONHelper::writeToFileEncodedCombined (folder.getChildFile ("Description.json"), s.toJson(), BuildSettings::get().cipherKeyText);
    return folder;
}

SpaceContentDescription readStoredSpace (const juce::File& folder)
{
    juce::var json;
    MVJSONHelper::loadFileEncodedCombined (folder.getChildFile ("Description.json"), json, BuildSettings::get().cipherKeyText);
    return SpaceContentDescription::fromJson (json);
}

TEST_F (SynchronisationTest, SpacePreviewsAreReconciledWithTheFolders)
{
    confirmedLogin();
    // Three stored items for three outcomes: ID 1 has the listed Version 2, ID 2 has Version 1
    // while the list offers 3, and ID 4 is not in the list.
    const auto installed = writeStoredSpace (space (1, 2, 5), SpaceContentDescription::fullContent);
    const auto outdated = writeStoredSpace (space (2, 1, 6), SpaceContentDescription::previewOnly);
    const auto unlisted = writeStoredSpace (space (4, 1, 7), SpaceContentDescription::fullContent);

    const auto tile = picture ("tile.jpg"), preview = picture ("preview.jpg");
    // Nothing is scripted under this path, so the request for it is answered with 404.
    const auto broken = backend.baseUrl() + "/pictures/missing.jpg";
    backend.answer ("GET", "/rooms",
                    ScriptedResponse::json (R"([
        {"id": 1, "version": 2, "sort": 9, "name": "Room 1", "TileImage": ")"
                                            + tile + R"(", "previewImageLarge": ")" + preview + R"("},
        {"id": 2, "version": 3, "sort": 6, "name": "Room 2", "TileImage": ")"
                                            + tile + R"(", "previewImageLarge": ")" + preview + R"("},
        {"id": 3, "version": 1, "sort": 8, "name": "Room 3", "TileImage": ")"
                                            + tile + R"(", "previewImageLarge": ")" + preview + R"("},
        {"id": 5, "version": 1, "sort": 1, "name": "Room 5", "TileImage": ")"
                                            + broken + R"(", "previewImageLarge": ")" + preview + R"("}
    ])"));
    runStartUp();

    EXPECT_EQ (listener.getEvents().joinIntoString (","), "started,spaces,news,finished");
    // The IDs follow the order of the list and not Sort, which runs 9, 6, 8 here. ID 5 is missing
    // because its tile could not be fetched.
    EXPECT_EQ (listener.spaceIds, (juce::Array<juce::int64> { 1, 2, 3 }));
    ASSERT_EQ (listener.spaceFolders.size(), 3);

    // Same Version: kept as installed, only Sort rewritten, nothing downloaded.
    EXPECT_EQ (listener.spaceFolders[0], installed);
    const auto kept = readStoredSpace (installed);
    // The list would have supplied a mere preview; the full description has to survive, since its
    // content is already installed.
    EXPECT_EQ (kept.DescriptionType, SpaceContentDescription::fullContent);
    EXPECT_EQ (kept.Sort, 9);
    EXPECT_EQ (kept.TileImage, "Tile_local");

    // New Version: replaced by a fresh preview with its pictures.
    EXPECT_EQ (listener.spaceFolders[1], outdated.getSiblingFile ("2_Room_2"));
    const auto replaced = readStoredSpace (listener.spaceFolders[1]);
    EXPECT_EQ (replaced.Version, 3);
    EXPECT_EQ (replaced.DescriptionType, SpaceContentDescription::previewOnly);
    EXPECT_NE (replaced.TileImage, "Tile_local");
    EXPECT_TRUE (listener.spaceFolders[1].getChildFile ("TileImage@2x.jpg").existsAsFile());

    // New item: stored as a preview.
    EXPECT_EQ (readStoredSpace (listener.spaceFolders[2]).ID, 3);

    // A picture that cannot be fetched skips the item and leaves no folder.
    EXPECT_FALSE (installed.getSiblingFile ("5_Room_5").exists());
    // An item the list no longer names is left to the listener.
    EXPECT_TRUE (unlisted.isDirectory());
}

TEST_F (SynchronisationTest, HeadphonePreviewsAreStoredAsPlainJsonAndInstalledModelsKeepTheirFiles)
{
    confirmedLogin();
    HeadphonesContentDescription installed;
    installed.ID = 21;
    installed.Name = "Closed";
    installed.Version = 4;
    installed.BinFileBaseName = "HP21";
    installed.BigImage = "Big_local";
    const auto installedFolder =
        RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones).getChildFile (installed.getHeadphonesFolderName());
    installedFolder.createDirectory();
    // Written without the cipher, which is the form the routine has to read for headphones.
    MVJSONHelper::writeToFile (installedFolder.getChildFile ("Description.json"), installed.toJson());

    const auto tile = picture ("tile.jpg");
    backend.answer ("GET", "/headphoneEmulations",
                    ScriptedResponse::json (R"([
        {"id": 21, "version": 4, "name": "Closed", "TileImage": ")"
                                            + tile + R"(", "previewImageLarge": ")" + tile + R"("},
        {"id": 22, "version": 1, "name": "Open", "TileImage": ")"
                                            + tile + R"(", "previewImageLarge": ")" + tile + R"("}
    ])"));
    runStartUp();

    EXPECT_EQ (listener.headphoneIds, (juce::Array<juce::int64> { 21, 22 }));
    ASSERT_EQ (listener.headphoneFolders.size(), 2);
    juce::var json;
    // Loading without a key succeeds only because the preview was stored as plain JSON.
    ASSERT_TRUE (MVJSONHelper::loadFile (listener.headphoneFolders[1].getChildFile ("Description.json"), json).wasOk());
    const auto preview = HeadphonesContentDescription::fromJson (json);
    EXPECT_EQ (preview.ID, 22);
    EXPECT_EQ (preview.DescriptionType, HeadphonesContentDescription::previewOnly);
    // The listing has no such field, so this value is filled in on the client's side.
    EXPECT_EQ (preview.BinFileBaseName, "ENC_VST");
    ASSERT_TRUE (MVJSONHelper::loadFile (installedFolder.getChildFile ("Description.json"), json).wasOk());
    // The Version is unchanged, so the base name of the installed model must not be overwritten by
    // the one a preview gets.
    EXPECT_EQ (HeadphonesContentDescription::fromJson (json).BinFileBaseName, "HP21");
}

TEST_F (SynchronisationTest, EveryListedBinauralProfileIsDownloadedAndReported)
{
    confirmedLogin();
    backend.answer ("GET", "/binauralprofiles",
                    ScriptedResponse::json (R"([
        {"id": 1, "isDefaultProfile": true, "zipFileLink": ")"
                                            + backend.baseUrl() + R"(/packages/p1.zip"},
        {"id": 2, "zipFileLink": ")" + backend.baseUrl()
                                            + R"(/packages/p2.zip"},
        {"id": 3, "isUserProfile": true, "zipFileLink": ")"
                                            + backend.baseUrl() + R"(/packages/p3.zip"}
    ])"));
    runStartUp();
    // Profile 2 is marked neither as default nor as a user profile; it is left out of the report
    // and its package is not requested.
    EXPECT_EQ (listener.profileIds, (juce::Array<juce::int64> { 1, 3 }));

    // The transfers run on their own threads; await their requests.
    const auto limit = juce::Time::getMillisecondCounter() + 60000;
    while (! (requested ("GET", "/packages/p1.zip") && requested ("GET", "/packages/p3.zip"))
           && juce::Time::getMillisecondCounter() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (requested ("GET", "/packages/p1.zip"));
    EXPECT_TRUE (requested ("GET", "/packages/p3.zip"));
    EXPECT_FALSE (requested ("GET", "/packages/p2.zip"));
}

TEST_F (SynchronisationTest, AFailedCatalogueChangesNoFolder)
{
    confirmedLogin();
    const auto stored = writeStoredSpace (space (1, 2, 5), SpaceContentDescription::fullContent);
    backend.answer ("GET", "/rooms", failure());
    runStartUp();
    EXPECT_FALSE (listener.getEvents().contains ("spaces"));
    // The stored value is still 5: when the list fails, no item may be treated as changed or gone.
    EXPECT_EQ (readStoredSpace (stored).Sort, 5);
}

TEST_F (SynchronisationTest, AutomaticDownloadsStartInSortOrderOnePerSort)
{
    confirmedLogin();
    const auto tile = picture ("tile.jpg");
    juce::String list = "[";
    // IDs 11 and 12 share Sort 3 and ID 10 has Sort 7. The lower Sort goes first and its first
    // listed item wins, so 11 is asked for, 12 is passed over and 10 follows.
    const std::pair<int, int> idAndSort[] = { { 10, 7 }, { 11, 3 }, { 12, 3 } };
    // The length is 1 while the text holds just the opening bracket, so the comma is written from
    // the second item on.
    for (const auto& [id, sort] : idAndSort)
        list << (list.length() > 1 ? "," : "") << R"({"id": )" << id << R"(, "version": 1, "autoDownload": true, "sort": )" << sort
             << R"(, "name": "R", "TileImage": ")" << tile << R"(", "previewImageLarge": ")" << tile << R"("})";
    list << "]";
    backend.answer ("GET", "/rooms", ScriptedResponse::json (list.toStdString()));
    for (int id : { 10, 11, 12 })
        backend.answer (
            "GET", "/rooms/id/" + std::to_string (id) + "/download",
            ScriptedResponse::json (R"({"zipFileLink": ")" + backend.baseUrl() + "/packages/" + std::to_string (id) + R"(.zip"})"));
    runStartUp();

    // The backend keeps its requests in the order of arrival, which makes this the order of the
    // downloads. The package addresses do not contain "/download" and are not picked up.
    std::vector<std::string> asked;
    for (const auto& r : backend.requests())
        if (r.target.find ("/download") != std::string::npos)
            asked.push_back (r.target);
    EXPECT_EQ (asked, (std::vector<std::string> { "/api/v5/auralith/rooms/id/11/download", "/api/v5/auralith/rooms/id/10/download" }));
}

/** Asks the routine to stop when the headphone previews arrive. */
class StoppingListener : public RecordingListener
{
public:
    void previewsHeadphonesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids) override
    {
        RecordingListener::previewsHeadphonesUpdatedCallback (folders, ids);
        // The report is delivered on the routine's own thread, so the current thread is the
        // routine itself. This sets a flag that the routine has to notice at its next step; it
        // does not interrupt anything.
        juce::Thread::getCurrentThread()->signalThreadShouldExit();
    }
};

TEST_F (SynchronisationTest, AnExitRequestEndsTheRoutineBeforeTheNextAutomaticDownload)
{
    StoppingListener stopping;
    coordinator->setListener (&stopping);
    confirmedLogin();
    const auto tile = picture ("tile.jpg");
    backend.answer ("GET", "/rooms",
                    ScriptedResponse::json (R"([{"id": 10, "version": 1, "autoDownload": true, "name": "R", "TileImage": ")" + tile
                                            + R"(", "previewImageLarge": ")" + tile + R"("}])"));
    // An empty list is still a successful answer and leads to a headphones report, which this test
    // needs to trigger the stop.
    backend.answer ("GET", "/headphoneEmulations", ScriptedResponse::json ("[]"));

    coordinator->getStartUpRoutine().startThread();
    ASSERT_TRUE (coordinator->getStartUpRoutine().waitForThreadToExit (60000));

    // The coordinator still exists here, so the end is reported, in contrast to a teardown. The
    // space preview was stored before the stop, but its automatic download and the news are no
    // longer requested.
    EXPECT_EQ (stopping.getEvents().joinIntoString (","), "started,spaces,headphones,finished");
    EXPECT_EQ (stopping.spaceIds, (juce::Array<juce::int64> { 10 }));
    EXPECT_FALSE (requested ("GET", "/rooms/id/10/download"));
    EXPECT_FALSE (requested ("GET", "/news"));
}

TEST_F (SynchronisationTest, NewsKeepsItsReadMarkOnlyForTheSameItem)
{
    confirmedLogin();
    const auto newsPicture = picture ("news.jpg");
    const auto newsFolder = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCNews);

    struct Case
    {
        int storedId;
        int receivedId;
        bool read;
    };
    // With 6 stored and 6 received the read mark stays; with 6 stored and 7 received it is a
    // different item and counts as unread.
    for (const auto& c : { Case { 6, 6, true }, Case { 6, 7, false } })
    {
        NewsDescription stored;
        stored.ID = c.storedId;
        stored.WasRead = true;
        newsFolder.createDirectory();
        // Written anew for each case, because the run before has replaced the stored news.
        MVJSONHelper::writeToFile (newsFolder.getChildFile ("News.json"), stored.toJson());
        backend.answer (
            "GET", "/news",
            ScriptedResponse::json (R"({"id": )" + std::to_string (c.receivedId) + R"(, "photoUrls": ")" + newsPicture + R"("})"));
        runStartUp();

        juce::var json;
        ASSERT_TRUE (MVJSONHelper::loadFile (newsFolder.getChildFile ("News.json"), json).wasOk());
        const auto news = NewsDescription::fromJson (json);
        EXPECT_EQ (news.ID, c.receivedId);
        EXPECT_EQ (news.WasRead, c.read);
    }
}

TEST_F (SynchronisationTest, TheCompensationBundleIsFetchedOnlyWhenNewer)
{
    confirmedLogin();
    backend.answer (
        "GET", "/compensationsbundle",
        ScriptedResponse::json (R"([{"id": 4, "version": 3, "zipFileLink": ")" + backend.baseUrl() + R"(/packages/bundle.zip"}])"));
    const auto stored = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCCompensation).getChildFile ("CompensationsBundle.json");

    // ID and Version equal those in the scripted list, so there is nothing newer to fetch.
    HeadphoneCompensationBundleDescription same;
    same.ID = 4;
    same.Version = 3;
    MVJSONHelper::writeToFile (stored, same.toJson());
    runStartUp();
    EXPECT_FALSE (requested ("GET", "/packages/bundle.zip"));

    // Without a stored description there is no Version to compare with, and the same list now has
    // to lead to a download.
    stored.deleteFile();
    runStartUp();
    // The transfer runs on its own thread; await its request.
    const auto limit = juce::Time::getMillisecondCounter() + 60000;
    while (! requested ("GET", "/packages/bundle.zip") && juce::Time::getMillisecondCounter() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (requested ("GET", "/packages/bundle.zip"));
}
} // namespace

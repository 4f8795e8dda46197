#include "backend/BackendTestSupport.h"
#include "backend/HostDescription.h"
#include "core/ProductInfo.h"
#include "platform/SystemFacts.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** A valid answer followed by half a gigabyte of spaces, streamed in chunks:
    beyond every operation's limit. */
ScriptedResponse oversized (const char* json)
{
    auto answer = ScriptedResponse::json (json);
    // With chunks no total length is announced, so the excess can be noticed only while reading.
    answer.framing = ScriptedResponse::Framing::chunked;
    // 512 times 2^20 is 536870912 bytes. Spaces after a JSON value are legal, so nothing but the
    // size can be the reason for a refusal.
    answer.paddingBytes = 512u << 20;
    return answer;
}

class FacadeTest : public testing::Test
{
protected:
    // The order of these three members matters: the facade needs the backend's address, and the
    // reference needs the facade.
    StandInBackend backend { StandInBackend::Security::https };
    StandInFacade standIn { backend.hostUrl() };
    VADEZOrivazo& facade = *standIn.facade;

    /** The Authorization header of a fresh request. */
    std::string authorizationSent()
    {
        // Sends a status request just to see its header. That request is the newest one, hence
        // back(). Tests that look at an earlier request must do so before they call this.
        backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
        facade.checkBackendStatus();
        const auto requests = backend.requests();
        // An ASSERT would not compile here, since it returns without a value from a function that
        // has to return a string.
        EXPECT_FALSE (requests.empty());
        EXPECT_EQ (requests.back().count ("Authorization"), 1u);
        return requests.back().header ("Authorization");
    }
};

TEST_F (FacadeTest, EveryRequestCarriesTheUserAgentOfThisMachine)
{
    // Built from the same sources the facade should use, so the test holds on any machine.
    const auto expected =
        VADEZOrivazo::makeUserAgent (BuildSettings::get().bundleIdentifier, ProductInfo::versionText, "VST3", HostDescription::hostName(),
                                     SystemFacts::operatingSystem(), SystemFacts::processorModel(), SystemFacts::userLanguageCode());
    EXPECT_EQ (facade.getUserAgent(), expected);

    backend.answer ("GET", "/status", ScriptedResponse::json ("{}"));
    backend.answer ("GET", "/headphoneEmulations/id/5/download",
                    ScriptedResponse::json (R"({"zipFileLink": "https://cdn.example/h.zip"})"));
    backend.answer ("GET", "/user/loginstatus", ScriptedResponse::json (R"({"status": 1})"));
    facade.checkBackendStatus();
    facade.getFullFileDownloadLink (5, eDCHeadphones);
    facade.checkLoginStatus();

    const auto requests = backend.requests();
    // Three different operations, so a header set for only one kind of request would show up.
    ASSERT_EQ (requests.size(), 3u);
    for (const auto& request : requests)
    {
        EXPECT_EQ (request.count ("User-Agent"), 1u) << request.target;
        EXPECT_EQ (request.header ("User-Agent"), expected.toStdString()) << request.target;
    }
}

TEST (FacadeUserAgent, TheStandaloneApplicationIsItsOwnHost)
{
    // No request is made, so the address does not matter. "Standalone" is expected twice, in the
    // place of the host's name and in that of the plug-in format.
    StandInFacade standIn ("https://127.0.0.1:1", "Standalone");
    EXPECT_TRUE (standIn.facade->getUserAgent().contains ("/2.0.3 (Standalone; Standalone; Linux ")) << standIn.facade->getUserAgent();
}

TEST_F (FacadeTest, TheAuthorizationHeaderFollowsTheLogin)
{
    TokensDescription stored;
    stored.loginSuccessful = true;
    stored.token = "stored-token";
    stored.userId = "7";

    // No stored login: the processor hands over an empty record.
    facade.setAuthorizationTokens ({});
    // Without a login the header is still sent, with nothing after the space.
    EXPECT_EQ (authorizationSent(), "Bearer ");

    facade.setAuthorizationTokens (stored);
    EXPECT_EQ (authorizationSent(), "Bearer stored-token");
    EXPECT_EQ (facade.getTokens().userId, "7");

    // A failed login empties the login, as the login thread hands the result on.
    backend.answer ("POST", "/user/login", ScriptedResponse::json (R"({"message": "no"})", 401, "Unauthorized"));
    // The failed login returns an empty record, and storing that record is what replaces the
    // earlier token.
    facade.setAuthorizationTokens (facade.userLogin ("me", "wrong"));
    EXPECT_EQ (authorizationSent(), "Bearer ");
    EXPECT_FALSE (facade.getTokens().loginSuccessful);

    backend.answer ("POST", "/user/login", ScriptedResponse::json (R"({"token": "fresh", "current_user": {"uid": 9}})"));
    facade.setAuthorizationTokens (facade.userLogin ("me", "right"));
    EXPECT_EQ (authorizationSent(), "Bearer fresh");
    // The backend sends the id as a number and the record holds it as text.
    EXPECT_EQ (facade.getTokens().userId, "9");

    facade.resetTokens();
    EXPECT_EQ (authorizationSent(), "Bearer ");
    EXPECT_FALSE (facade.getTokens().loginSuccessful);
    EXPECT_TRUE (facade.getTokens().token.isEmpty());

    // Logging out: the login is forgotten before the answer, the logout
    // request still carries the token, later ones do not.
    facade.setAuthorizationTokens (stored);
    backend.answer ("POST", "/user/logout", ScriptedResponse::json ("{}"));
    // Starts the request and returns a function that waits for the answer. The checks before
    // calling it show that the tokens are gone without any waiting.
    const auto answered = facade.beginUserLogout();
    EXPECT_FALSE (facade.getTokens().loginSuccessful);
    EXPECT_TRUE (facade.getTokens().token.isEmpty());
    EXPECT_TRUE (answered());
    // Read before authorizationSent() below, which would add a newer request.
    EXPECT_EQ (backend.requests().back().header ("Authorization"), "Bearer stored-token");
    EXPECT_EQ (authorizationSent(), "Bearer ");
}

TEST_F (FacadeTest, ALogoutNobodyWaitsForFailsQuietly)
{
    // A closing drops the queue that would have waited for the answer: a
    // failed logout must not be left for the REST library to find unobserved
    // (it traps the process when such a task goes).
    backend.answer ("POST", "/user/logout", ScriptedResponse::json ("{}", 500, "Internal Server Error"));
    constexpr size_t dropped = 20;
    // The returned function is dropped at once, so nobody is left to look at the failure of the
    // request.
    for (size_t i = 0; i < dropped; ++i)
        facade.beginUserLogout();
    // The requests go out in the background, so their arrival is polled for instead of being
    // expected at once.
    EXPECT_TRUE (eventually ([&] { return backend.requests().size() >= dropped; }));
    // The same failure, this time waited for: it is reported as false, and the process is still
    // there to report it.
    EXPECT_FALSE (facade.userLogout());
}

TEST_F (FacadeTest, LoginSendsTheCredentialsAsJson)
{
    backend.answer ("POST", "/user/login", ScriptedResponse::json (R"({"token": "t", "current_user": {"uid": 3}})"));
    // The quote in the password shows that the body is built with proper escaping.
    const auto record = facade.userLogin ("me@example.com", "pa\"ss");
    EXPECT_TRUE (record.loginSuccessful);
    EXPECT_EQ (record.username, "me@example.com");

    const auto request = backend.requests().back();
    EXPECT_EQ (request.method, "POST");
    // Parsing and printing again evens out the spacing, so only the members, their values and
    // their order count.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (request.body), true), R"({"password": "pa\"ss", "username": "me@example.com"})");
    // A prefix test, since a character set may follow the type.
    EXPECT_EQ (request.header ("Content-Type").rfind ("application/json", 0), 0u);
}

// One answer to the status request, whether the backend then counts as working, and how the kept
// message begins. An empty beginning matches any message.
struct StatusCase
{
    const char* name;
    ScriptedResponse answer;
    bool backendOk;
    const char* messageStart;
};

void PrintTo (const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the backend and facade from FacadeTest and adds only the parameter, which is why the
// interface is inherited instead of TestWithParam.
class FacadeStatusTest : public FacadeTest,
                         public testing::WithParamInterface<StatusCase>
{
};

TEST_P (FacadeStatusTest, KeepsTheMessageOrTheFailure)
{
    const auto& c = GetParam();
    backend.answer ("GET", "/status", c.answer);
    facade.checkBackendStatus();
    EXPECT_EQ (facade.isBackendOk(), c.backendOk);
    EXPECT_TRUE (facade.getStatusMessage().startsWith (c.messageStart)) << facade.getStatusMessage();
    // Ties the two together: the backend is in service exactly when no message is kept.
    EXPECT_EQ (facade.getStatusMessage().isEmpty(), c.backendOk);
}

// Despite its name the answer is declared as HTML. The delivery tests give it a valid JSON body,
// so there the content type alone has to make it fail.
ScriptedResponse plainText (const char* body)
{
    ScriptedResponse answer;
    answer.headers = { { "Content-Type", "text/html" } };
    answer.body = body;
    return answer;
}

// A missing message counts like an empty one. For "brokenJson" the wording is left open by the
// empty beginning, but the fixture's last check still demands some message. The last case is valid
// JSON and fails by its size alone.
INSTANTIATE_TEST_SUITE_P (Table,
                          FacadeStatusTest,
                          testing::Values (StatusCase { "emptyMessage", ScriptedResponse::json (R"({"code": 0, "message": ""})"), true,
                                                        "" },
                                           StatusCase { "noMessage", ScriptedResponse::json (R"({"code": 0})"), true, "" },
                                           StatusCase { "message", ScriptedResponse::json (R"({"message": "Down for maintenance"})"), false,
                                                        "Down for maintenance" },
                                           StatusCase { "unavailable", ScriptedResponse::json ("{}", 503, "Service Unavailable"), false,
                                                        "error calling statusMessage: " },
                                           StatusCase { "notJson", plainText ("<html>busy</html>"), false, "error calling statusMessage" },
                                           StatusCase { "brokenJson", ScriptedResponse::json ("{\"message\": "), false, "" },
                                           StatusCase { "oversized", oversized (R"({"message": ""})"), false,
                                                        "error calling statusMessage: the answer holds more than 65536 bytes" }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (FacadeStatus, AnUnreachableBackendIsNotInService)
{
    // Nothing listens at this address, so the failure comes from the connection and not from an
    // answer.
    StandInFacade standIn (StandInBackend::refusingHostUrl());
    standIn.facade->checkBackendStatus();
    EXPECT_FALSE (standIn.facade->isBackendOk());
    EXPECT_FALSE (standIn.facade->getStatusMessage().isEmpty());
}

TEST_F (FacadeTest, LoginStatusNeedsANonZeroStatus)
{
    // A missing status counts as 0. The 401 carries a status of 1 and still means logged out, so
    // the HTTP status outweighs the body, and so does the size limit.
    const std::pair<ScriptedResponse, bool> cases[] = {
        { ScriptedResponse::json (R"({"status": 1})"), true },
        { ScriptedResponse::json (R"({"status": 0})"), false },
        { ScriptedResponse::json ("{}"), false },
        { ScriptedResponse::json (R"({"status": 1})", 401, "Unauthorized"), false },
        { oversized (R"({"status": 1})"), false },
    };
    for (const auto& [answer, loggedIn] : cases)
    {
        backend.answer ("GET", "/user/loginstatus", answer);
        EXPECT_EQ (facade.checkLoginStatus(), loggedIn) << answer.body << " " << answer.status;
    }
}

TEST_F (FacadeTest, LogoutReportsWhetherTheBackendAnswered)
{
    backend.answer ("POST", "/user/logout", ScriptedResponse::json ("{}"));
    EXPECT_TRUE (facade.userLogout());
    backend.answer ("POST", "/user/logout", ScriptedResponse::json ("{}", 500, "Internal Server Error"));
    EXPECT_FALSE (facade.userLogout());
    // Even an answer whose content is not needed has to stay within the limit.
    backend.answer ("POST", "/user/logout", oversized ("{}"));
    EXPECT_FALSE (facade.userLogout());
}

TEST_F (FacadeTest, AnOversizedLoginOrLinkIsAFailedRequest)
{
    // The start of the answer holds a usable token and, below, a usable link. Neither may be
    // picked out of an answer that is too long.
    backend.answer ("POST", "/user/login", oversized (R"({"token": "t", "current_user": {"uid": 9}})"));
    EXPECT_FALSE (facade.userLogin ("me", "right").loginSuccessful);
    backend.answer ("GET", "/rooms/id/1/download", oversized (R"({"zipFileLink": "https://cdn.example/r.zip"})"));
    EXPECT_TRUE (facade.getFullFileDownloadLink (1, eDCSpace).isEmpty());
}

//==============================================================================
/** How an operation delivered: how often its callback ran, whether every run
    was on the calling thread, and what it returned. */
struct Delivery
{
    int calls = 0;
    // Stays true when no callback runs at all, so it means something only together with the number
    // of calls.
    bool onCallingThread = true;
    size_t items = 0;
    // Operations that return nothing leave this at false.
    bool returned = false;
};

// The order matters: deliveryCaseName() uses these values as indices into its list of names.
enum class Outcome
{
    ok,
    serverError,
    notJson,
    refused,
    oversized
};

// One operation with the request it makes and a valid answer to it, so that a single test body can
// cover all of them.
struct OperationCase
{
    const char* name;
    const char* method;
    const char* path;
    const char* answer;
    bool callsBackAfterTheWait; // else inside the continuation, only on success
    // Hides the differing callback types: it makes the call on the facade given and reports the
    // outcome as a Delivery.
    std::function<Delivery (VADEZOrivazo&)> call;
};

void PrintTo (const OperationCase& c, std::ostream* os)
{
    *os << c.name;
}
void PrintTo (Outcome outcome, std::ostream* os)
{
    *os << (int) outcome;
}

// Makes a callback that notes each run in the given Delivery. The Delivery is held by reference
// and must outlive the operation, while the counting function is copied in. What count returns is
// chosen by each operation: a list's size, or a number that identifies the single item.
template <typename Argument>
std::function<void (Argument)> recorder (Delivery& delivery, std::function<size_t (Argument)> count)
{
    // Taken when the callback is made, so recorder() has to be called on the thread that starts
    // the operation.
    const auto caller = std::this_thread::get_id();
    return [&delivery, caller, count] (Argument value) {
        ++delivery.calls;
        // Once false it stays false, so a single run on another thread is enough to show.
        delivery.onCallingThread = delivery.onCallingThread && std::this_thread::get_id() == caller;
        delivery.items = count (value);
    };
}

// The answers are chosen so that the counted number tells something. The text "odd" among the
// headphones still counts, which gives 2. Of the three binaural profiles only the default one and
// the user's remain. Of two bundles the ID of the first is reported, 4. For version 2.1.0 the
// minor number is counted, 1.
const OperationCase operationCases[] = {
    { "rooms", "GET", "/rooms", R"([{"id": 7}, {"id": 3}, {"id": 5}])", true,
      [] (VADEZOrivazo& f) {
          Delivery d;
          // The argument type is spelled out because it cannot be deduced from a lambda passed as
          // a std::function.
          d.returned =
              f.getRoomPreviews (recorder<const std::vector<SpaceContentDescription>&> (d, [] (const auto& v) { return v.size(); }));
          return d;
      } },
    { "headphones", "GET", "/headphoneEmulations", R"([{"id": 1}, "odd"])", true,
      [] (VADEZOrivazo& f) {
          Delivery d;
          d.returned = f.getHeadphonesPreviews (
              recorder<const std::vector<HeadphonesContentDescription>&> (d, [] (const auto& v) { return v.size(); }));
          return d;
      } },
    { "binauralProfiles", "GET", "/binauralprofiles",
      R"([{"id": 1, "isDefaultProfile": true}, {"id": 2}, {"id": 3, "isUserProfile": true}])", false,
      [] (VADEZOrivazo& f) {
          Delivery d;
          f.getBinauralProfiles (recorder<const std::vector<BinauralProfileDescription>&> (d, [] (const auto& v) { return v.size(); }));
          return d;
      } },
    { "compensationsBundle", "GET", "/compensationsbundle", R"([{"id": 4}, {"id": 5}])", false,
      [] (VADEZOrivazo& f) {
          Delivery d;
          f.getHeadphoneCompensationsBundle (
              recorder<const HeadphoneCompensationBundleDescription&> (d, [] (const auto& b) { return (size_t) b.ID; }));
          return d;
      } },
    { "news", "GET", "/news", R"({"id": 6, "title": "T"})", false,
      [] (VADEZOrivazo& f) {
          Delivery d;
          f.getLatestNews (recorder<NewsDescription> (d, [] (const auto& n) { return (size_t) n.ID; }));
          return d;
      } },
    { "update", "GET", "/update/software", R"({"version": "2.1.0", "link": "https://www.example/u"})", false,
      [] (VADEZOrivazo& f) {
          Delivery d;
          f.checkSoftwareUpdate (recorder<SoftwareUpdateDescription> (d, [] (const auto& u) { return (size_t) u.version.minor; }));
          return d;
      } },
};

/** What a successful answer delivers, as counted by each recorder. */
size_t itemsOnSuccess (const std::string& name)
{
    // A new operation needs an entry here as well: at() throws for a name it does not find.
    static const std::map<std::string, size_t> items {
        { "rooms", 3 }, { "headphones", 2 }, { "binauralProfiles", 2 }, { "compensationsBundle", 4 }, { "news", 6 }, { "update", 1 }
    };
    return items.at (name);
}

class FacadeDeliveryTest : public testing::TestWithParam<std::tuple<OperationCase, Outcome>>
{
};

TEST_P (FacadeDeliveryTest, CallsBackAsOftenAndWhereItShould)
{
    const auto& [operation, outcome] = GetParam();

    StandInBackend backend (StandInBackend::Security::https);
    // The failing answers reuse the valid body, so only the status, the content type or the size
    // can cause the failure. For a refused connection nothing is scripted.
    if (outcome == Outcome::ok)
        backend.answer (operation.method, operation.path, ScriptedResponse::json (operation.answer));
    else if (outcome == Outcome::serverError)
        backend.answer (operation.method, operation.path, ScriptedResponse::json (operation.answer, 500, "Internal Server Error"));
    else if (outcome == Outcome::notJson)
        backend.answer (operation.method, operation.path, plainText (operation.answer));
    else if (outcome == Outcome::oversized)
        backend.answer (operation.method, operation.path, oversized (operation.answer));

    // When refused, the facade is pointed at an address where nothing listens, and the backend
    // above stays unused.
    StandInFacade standIn (outcome == Outcome::refused ? StandInBackend::refusingHostUrl() : backend.hostUrl());
    const auto delivery = operation.call (*standIn.facade);

    if (outcome == Outcome::ok)
    {
        EXPECT_EQ (delivery.calls, 1);
        EXPECT_EQ (delivery.items, itemsOnSuccess (operation.name));
        // Works in both directions: a callback from inside the continuation must run on another
        // thread, not merely be allowed to. The next line is false for those operations because
        // they return nothing.
        EXPECT_EQ (delivery.onCallingThread, operation.callsBackAfterTheWait);
        EXPECT_EQ (delivery.returned, operation.callsBackAfterTheWait);
        ASSERT_EQ (backend.requests().size(), 1u);
        EXPECT_EQ (backend.requests().front().header ("Accept"), "application/json");
    }
    else if (operation.callsBackAfterTheWait)
    {
        // These operations call back even after a failure, once and with an empty list, so a
        // caller that waits for the callback is not left hanging.
        EXPECT_EQ (delivery.calls, 1);
        EXPECT_EQ (delivery.items, 0u);
        EXPECT_TRUE (delivery.onCallingThread);
        EXPECT_FALSE (delivery.returned);
    }
    else
    {
        // The others stay silent after a failure, so their callers cannot learn of it through the
        // callback.
        EXPECT_EQ (delivery.calls, 0);
    }
}

// Joins both parts into one name, such as "rooms_ok" or "news_refused". GoogleTest needs the names
// to be unique.
std::string deliveryCaseName (const testing::TestParamInfo<std::tuple<OperationCase, Outcome>>& info)
{
    static const char* outcomes[] = { "ok", "serverError", "notJson", "refused", "oversized" };
    return std::string (std::get<0> (info.param).name) + "_" + outcomes[(int) std::get<1> (info.param)];
}

// Six operations with five outcomes each make thirty cases.
INSTANTIATE_TEST_SUITE_P (Table,
                          FacadeDeliveryTest,
                          testing::Combine (testing::ValuesIn (operationCases),
                                            testing::Values (Outcome::ok, Outcome::serverError, Outcome::notJson, Outcome::refused,
                                                            Outcome::oversized)),
                          deliveryCaseName);

TEST_F (FacadeTest, ACallbackThatThrowsInsideTheContinuationIsSwallowed)
{
    // An empty object is enough to reach the callback, since no member is required for that.
    backend.answer ("GET", "/news", ScriptedResponse::json ("{}"));
    backend.answer ("GET", "/update/software", ScriptedResponse::json ("{}"));
    EXPECT_NO_THROW (facade.getLatestNews ([] (NewsDescription) { throw std::runtime_error ("callback"); }));
    // Calling an empty std::function throws std::bad_function_call, and that must not reach the
    // caller either.
    EXPECT_NO_THROW (facade.getLatestNews (nullptr));
    EXPECT_NO_THROW (facade.checkSoftwareUpdate (nullptr));
}

TEST_F (FacadeTest, BinauralProfilesThatAreNeitherDefaultNorTheUsersAreDropped)
{
    // One profile lacks both flags and the other has the flag set to false: both count as not
    // default.
    backend.answer ("GET", "/binauralprofiles", ScriptedResponse::json (R"([{"id": 1}, {"id": 2, "isDefaultProfile": false}])"));
    int calls = 0;
    facade.getBinauralProfiles ([&] (const std::vector<BinauralProfileDescription>& profiles) {
        ++calls;
        EXPECT_TRUE (profiles.empty());
    });
    // Needed because the expectation inside the callback would pass unnoticed if it never ran. An
    // empty result is still delivered.
    EXPECT_EQ (calls, 1);
}

TEST_F (FacadeTest, AnEmptyBundleListCallsNothing)
{
    backend.answer ("GET", "/compensationsbundle", ScriptedResponse::json ("[]"));
    int calls = 0;
    // Unlike the profiles above, there is no first bundle to hand over, so the callback is left
    // out.
    facade.getHeadphoneCompensationsBundle ([&] (const auto&) { ++calls; });
    EXPECT_EQ (calls, 0);
}

TEST_F (FacadeTest, RoomPreviewsKeepTheBackendsOrder)
{
    // The ids are neither ascending nor descending, so sorting in either direction would be
    // noticed.
    backend.answer ("GET", "/rooms", ScriptedResponse::json (R"([{"id": 7}, {"id": 3}, {"id": 5}])"));
    std::vector<juce::int64> ids;
    facade.getRoomPreviews ([&] (const std::vector<SpaceContentDescription>& spaces) {
        for (const auto& space : spaces)
        {
            ids.push_back (space.ID);
            EXPECT_EQ (space.DescriptionType, SpaceContentDescription::previewOnly);
        }
    });
    EXPECT_EQ (ids, (std::vector<juce::int64> { 7, 3, 5 }));
}

//==============================================================================
TEST_F (FacadeTest, DownloadLinksExistOnlyForSpacesAndHeadphones)
{
    for (const auto type : { eDCNone, eDCPlaybackSystem, eDCCompensation, eDCCompensationBundle, eDCBinauralProfile, eDCNews, eDCSettings })
        EXPECT_TRUE (facade.getFullFileDownloadLink (12, type).isEmpty()) << (int) type;
    // The other types are turned down before any request is made, rather than after an answer.
    EXPECT_TRUE (backend.requests().empty());

    backend.answer ("GET", "/rooms/id/12/download",
                    ScriptedResponse::json (R"({"zipFileLink": "https://cdn.example/r.zip?sig=abc&exp=9"})"));
    // The ID goes into the path as it is, even when negative: -3 asks for ".../id/-3/download".
    backend.answer ("GET", "/headphoneEmulations/id/-3/download",
                    ScriptedResponse::json (R"({"zipFileLink": "https://cdn.example/h.zip"})"));

    const auto room = facade.getFullFileDownloadLink (12, eDCSpace);
    // The address without its parameters. The two checks below find them as separate names and
    // values, in the order in which they were sent.
    EXPECT_EQ (room.toString (false), "https://cdn.example/r.zip");
    EXPECT_EQ (room.getParameterNames(), juce::StringArray ({ "sig", "exp" }));
    EXPECT_EQ (room.getParameterValues(), juce::StringArray ({ "abc", "9" }));
    EXPECT_EQ (facade.getFullFileDownloadLink (-3, eDCHeadphones).toString (true), "https://cdn.example/h.zip");
}

TEST_F (FacadeTest, ADownloadLinkMustBeAnHttpsAddress)
{
    // A missing link, an empty one and three other schemes. All come with a successful answer, so
    // it is the link itself that is refused, and the caller gets an empty URL.
    for (const char* answer : { "{}", R"({"zipFileLink": ""})", R"({"zipFileLink": "http://cdn.example/r.zip"})",
                                R"({"zipFileLink": "file:///home/user/.ssh/id_rsa"})", R"({"zipFileLink": "ftp://cdn.example/r.zip"})" })
    {
        backend.answer ("GET", "/rooms/id/1/download", ScriptedResponse::json (answer));
        EXPECT_TRUE (facade.getFullFileDownloadLink (1, eDCSpace).isEmpty()) << answer;
    }
}
} // namespace

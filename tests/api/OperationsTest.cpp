#include "api/ApiTestSupport.h"

#include "api/api/BinauralprofilesApi.h"
#include "api/api/CompensationsApi.h"
#include "api/api/CompensationsbundleApi.h"
#include "api/api/HeadphonesApi.h"
#include "api/api/NewsApi.h"
#include "api/api/RoomsApi.h"
#include "api/api/StatusApi.h"
#include "api/api/TrackApi.h"
#include "api/api/UpdateApi.h"
#include "api/api/UserApi.h"
#include "api/api/BackendAddress.h"
#include "core/BuildSettings.h"

#include <functional>

using namespace org::openapitools::client;
using api::ApiClient;

namespace
{
// Must differ from StandInClient::userAgent, or the header check could not tell which of the two
// was sent.
const std::string userAgentArgument = "Auralith 2/2.0.3 (caller)";
// Set as a default header of the configuration, so each operation must pass it on without being
// given it.
const std::string token = "Bearer eyJ.test.token";

/** One operation of the system: what it must send, what the stand-in answers,
    and a call that checks the decoded answer. */
struct OperationCase
{
    // Also used as the test name, so it must be unique and made of letters and digits.
    const char* operation;
    const char* method;
    const char* path; // below the base path, as requested
    // False for operations that take no such argument; the user agent of the configuration is
    // expected then.
    bool sendsItsUserAgentArgument;
    // An empty string means that no body is sent, and then no Content-Type either.
    const char* requestBody;
    const char* answer;
    std::function<void (const std::shared_ptr<ApiClient>&)> callAndCheck;
};

// Sets username first, while the expected body has password first, because the model writes its
// keys in ascending order.
std::shared_ptr<model::UserLoginInfo> loginBody()
{
    auto info = std::make_shared<model::UserLoginInfo>();
    info->username.set ("me@example.com");
    info->password.set ("pa ss");
    return info;
}

// The answers include odd input on purpose, since a misfit inside a model must not fail the whole
// call. List elements that are null or a bare number become empty models, fractions in 64-bit
// fields are cut off, and the text answered to the logout is no JSON, which that operation must
// accept. The path of each row is written out with its argument filled in, so -7 has to arrive as
// "-7".
const OperationCase operationCases[] = {
    { "findAllBinauralProfiles", "GET", "/binauralprofiles", true, "",
      R"([{"id": 1, "binauralId": 2, "name": "Default", "isDefaultProfile": true}, {}])",
      [] (const auto& client) {
          const auto profiles = api::BinauralprofilesApi (client).findAllBinauralProfiles (userAgentArgument).get();
          ASSERT_EQ (profiles.size(), 2u);
          EXPECT_EQ (profiles[0]->binauralId.get(), 2);
          EXPECT_TRUE (profiles[0]->isDefaultProfile.get());
          EXPECT_EQ (profiles[1]->toJson().serialize(), "{}");
      } },
    { "findAllRooms", "GET", "/rooms", true, "",
      R"([{"id": 9007199254740993, "TileImage": "t.jpg", "category": [{"cid": 1}, {"cid": 2}]}, null, 5])",
      [] (const auto& client) {
          const auto rooms = api::RoomsApi (client).findAllRooms (userAgentArgument).get();
          ASSERT_EQ (rooms.size(), 3u);
          // This is 2^53 + 1, which would come back as another id if it went through a double.
          EXPECT_EQ (rooms[0]->id.get(), 9007199254740993);
          EXPECT_EQ (rooms[0]->TileImage.get(), "t.jpg");
          EXPECT_EQ (rooms[0]->category.get().size(), 2u);
          // The null and the 5 keep their places as empty models, so callers can use each element
          // without a null check.
          EXPECT_EQ (rooms[1]->toJson().serialize(), "{}");
          EXPECT_EQ (rooms[2]->toJson().serialize(), "{}");
      } },
    { "downloadRoomData", "GET", "/rooms/id/-7/download", true, "",
      R"({"id": 5, "version": 2, "zipFileLink": "https://cdn.example/room.zip", "zipFileMD5": "abc"})",
      [] (const auto& client) {
          const auto link = api::RoomsApi (client).downloadRoomData (-7, userAgentArgument).get();
          EXPECT_EQ (link->zipFileLink.get(), "https://cdn.example/room.zip");
          EXPECT_EQ (link->version.get(), 2);
      } },
    { "findAllHeadphoneEmulations", "GET", "/headphoneEmulations", true, "",
      R"([{"id": 3, "BigImage": "b.jpg", "sort": 4}])",
      [] (const auto& client) {
          const auto previews = api::HeadphonesApi (client).findAllHeadphoneEmulations (userAgentArgument).get();
          ASSERT_EQ (previews.size(), 1u);
          EXPECT_EQ (previews[0]->BigImage.get(), "b.jpg");
          EXPECT_EQ (previews[0]->sort.get(), 4);
      } },
    { "downloadHeadphoneEmulationData", "GET", "/headphoneEmulations/id/42/download", false, "",
      R"({"zipFileLink": null, "id": 42})",
      [] (const auto& client) {
          const auto link = api::HeadphonesApi (client).downloadHeadphoneEmulationData (42).get();
          EXPECT_EQ (link->id.get(), 42);
          // The answer has this key with the value null, which counts as not sent.
          EXPECT_FALSE (link->zipFileLink.isSet());
      } },
    { "userLogin", "POST", "/user/login", true, R"({"password":"pa ss","username":"me@example.com"})",
      R"({"token": "T", "logout_token": "L", "current_user": {"uid": 42}, "account_link": "https://my.example"})",
      [] (const auto& client) {
          const auto user = api::UserApi (client).userLogin (userAgentArgument, loginBody()).get();
          EXPECT_EQ (user->token.get(), "T");
          EXPECT_EQ (user->logout_token.get(), "L");
          ASSERT_NE (user->current_user.get(), nullptr);
          EXPECT_EQ (user->current_user.get()->uid.get(), 42);
          EXPECT_EQ (user->account_link.get(), "https://my.example");
      } },
    { "userLoginstatus", "GET", "/user/loginstatus", true, "", R"({"status": 1})",
      [] (const auto& client) {
          EXPECT_EQ (api::UserApi (client).userLoginstatus (userAgentArgument).get()->status.get(), 1);
      } },
    { "userLogout", "POST", "/user/logout", true, "", "not json at all",
      [] (const auto& client) { api::UserApi (client).userLogout (userAgentArgument).get(); } },
    { "findCompensationsBundle", "GET", "/compensationsbundle", true, "",
      R"([{"id": 7, "version": 3.9, "zipFileLink": "z"}, {"id": 8}])",
      [] (const auto& client) {
          const auto bundles = api::CompensationsbundleApi (client).findCompensationsBundle (userAgentArgument).get();
          ASSERT_EQ (bundles.size(), 2u);
          // The answer says 3.9, and 64-bit fields are cut toward zero.
          EXPECT_EQ (bundles[0]->version.get(), 3);
          EXPECT_EQ (bundles[1]->id.get(), 8);
      } },
    { "getNews", "GET", "/news", true, "", R"({"id": 12.7, "link_text": "More", "photoUrls": "n.jpg"})",
      [] (const auto& client) {
          const auto news = api::NewsApi (client).getNews (userAgentArgument).get();
          EXPECT_EQ (news->id.get(), 12);
          EXPECT_EQ (news->link_text.get(), "More");
          EXPECT_EQ (news->photoUrls.get(), "n.jpg");
      } },
    { "statusMessage", "GET", "/status", false, "", R"({"code": 2, "type": "maintenance", "message": "Back soon"})",
      [] (const auto& client) {
          const auto status = api::StatusApi (client).statusMessage().get();
          EXPECT_EQ (status->code.get(), 2);
          EXPECT_EQ (status->message.get(), "Back soon");
      } },
    { "getUpdate", "GET", "/update/software", true, "", R"({"version": "2.1.0", "link": "https://x", "description": "d"})",
      [] (const auto& client) {
          const auto update = api::UpdateApi (client).getUpdate (userAgentArgument).get();
          EXPECT_EQ (update->version.get(), "2.1.0");
          EXPECT_FALSE (update->id.isSet());
      } },
};

class EveryOperation : public testing::TestWithParam<OperationCase>
{
};
} // namespace

TEST_P (EveryOperation, SendsItsRequestAndDecodesTheAnswer)
{
    const auto& c = GetParam();
    StandInClient stand;
    stand.configuration->setDefaultHeaderValue ("Authorization", token);
    // A default header of exactly that name is replaced by the operation's own.
    stand.configuration->setDefaultHeaderValue ("Accept", "text/html");
    stand.backend.answer (c.method, c.path, ScriptedResponse::json (c.answer));

    // A failed ASSERT inside the callback leaves just the callback, so the request checks below
    // still run.
    c.callAndCheck (stand.client);

    const auto requests = stand.backend.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ (request.method, c.method);
    EXPECT_EQ (request.target, std::string ("/api/v5/auralith") + c.path);
    EXPECT_EQ (request.count ("Accept"), 1u);
    EXPECT_EQ (request.header ("Accept"), "application/json");
    // The count matters as much as the value: an argument added beside the configured header would
    // send two.
    EXPECT_EQ (request.count ("User-Agent"), 1u);
    EXPECT_EQ (request.header ("User-Agent"), c.sendsItsUserAgentArgument ? userAgentArgument : StandInClient::userAgent);
    EXPECT_EQ (request.count ("Authorization"), 1u);
    EXPECT_EQ (request.header ("Authorization"), token);
    EXPECT_EQ (request.body, c.requestBody);
    // Tests the first character, which is zero just for the empty string.
    if (*c.requestBody != 0)
    {
        EXPECT_EQ (request.header ("Content-Type"), "application/json");
    }
    else
    {
        EXPECT_EQ (request.count ("Content-Type"), 0u);
    }
}

// ValuesIn copies the rows, and the function names each test after its operation.
INSTANTIATE_TEST_SUITE_P (Operations, EveryOperation, testing::ValuesIn (operationCases), [] (const auto& info) {
    return std::string (info.param.operation);
});

//==============================================================================
TEST (Operations, EmptyUserAgentArgumentIsSentEmpty)
{
    StandInClient stand;
    stand.backend.answer ("GET", "/rooms", ScriptedResponse::json ("[]"));
    // An empty argument still counts as given. It must replace the configured user agent with an
    // empty header, not fall back to it or drop the header.
    EXPECT_TRUE (api::RoomsApi (stand.client).findAllRooms ("").get().empty());

    const auto request = stand.backend.requests().back();
    EXPECT_EQ (request.count ("User-Agent"), 1u);
    EXPECT_EQ (request.header ("User-Agent"), "");
}

TEST (Operations, LoginWithoutABodyModelSendsJsonNull)
{
    StandInClient stand;
    stand.backend.answer ("POST", "/user/login", ScriptedResponse::json ("{}"));
    // A null pointer is accepted and becomes the JSON text null, so the server still receives a
    // body.
    api::UserApi (stand.client).userLogin ("ua", nullptr).get();
    EXPECT_EQ (stand.backend.requests().back().body, "null");
}

TEST (Operations, ServicesWithoutOperationsOnlyHoldTheClient)
{
    auto client = std::make_shared<ApiClient>();
    {
        const api::CompensationsApi compensations (client);
        const api::TrackApi track (client);
        // One owner here plus one for each of the two services makes 3. The inner scope destroys
        // both, and the count of 1 afterwards shows that neither leaves a reference behind.
        EXPECT_EQ (client.use_count(), 3);
    }
    EXPECT_EQ (client.use_count(), 1);
}

TEST (Operations, BaseUrlComesFromTheBackendHostSetting)
{
    StandInClient stand;
    stand.backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));

    // The settings object is shared by the whole process, so the host is put back as soon as the
    // URL has been built, before any check runs.
    const auto saved = BuildSettings::get().backendHost;
    BuildSettings::get().backendHost = stand.backend.hostUrl() + "/";
    stand.configuration->setBaseUrl (api::backendBaseUrl());
    BuildSettings::get().backendHost = saved;

    EXPECT_EQ (stand.configuration->getBaseUrl(), stand.backend.baseUrl());
    EXPECT_TRUE (api::StatusApi (stand.client).statusMessage().get()->message.isSet());
}

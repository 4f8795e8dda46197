/*
 * Runs API calls against a scripted local backend and checks how each answer reaches the caller:
 * as plain success, as an ApiException with code, message and body, as the JSON library's error or
 * as the HTTP library's error. A table row pairs one call with the response to script and the
 * outcome to expect. The test body first scripts the backend and adjusts the client's
 * configuration, then starts the call and waits on its task, so that both are in place before a
 * request can leave. Failures are looked for in the task, not in the making of the call.
 */
#include "api/ApiTestSupport.h"

#include "api/api/BinauralprofilesApi.h"
#include "api/api/CompensationsbundleApi.h"
#include "api/api/HeadphonesApi.h"
#include "api/api/NewsApi.h"
#include "api/api/RoomsApi.h"
#include "api/api/StatusApi.h"
#include "api/api/UpdateApi.h"
#include "api/api/UserApi.h"

#include <functional>

using namespace org::openapitools::client;
using api::ApiClient;
using api::ApiException;

namespace
{
// Selects the branch of the switch in the test. Only apiException rows have their code, message
// and attachedBody compared, so the other rows leave these at 0 and empty.
enum class Outcome
{
    succeeds,
    apiException,  // with code, message and (when given) body
    jsonError,     // the JSON library's own error
    transportError // the HTTP library's own error, not ours
};

// The two failing kinds are set up differently: refuses changes the address the client calls,
// while neverAnswers keeps the address, sets a flag in the scripted response and shortens the
// client's timeout.
enum class Server
{
    answers,
    refuses,
    neverAnswers
};

// Rows fill this by position, so a member added or moved here needs the same change in each row.
// Method and path only script the backend; the call gets nothing but the client, so both must
// match the request it really makes.
struct ResponseCase
{
    const char* name;
    const char* method;
    const char* path;
    std::function<pplx::task<void> (const std::shared_ptr<ApiClient>&)> call;
    Server server;
    // What the server sends, as opposed to code, which the exception reports. The two can differ:
    // HTML sent with 200 where JSON is expected is reported as 500.
    int status;
    const char* reason;
    const char* contentType; // nullptr: no Content-Type header
    const char* body;
    Outcome outcome;
    int code;
    const char* message;
    const char* attachedBody;
};

// Brings tasks with different results to task<void>, so that all calls fit the one std::function
// type in the table. T cannot be void here, because the continuation takes a T as its parameter.
template <typename T>
pplx::task<void> discard (pplx::task<T> task)
{
    // A value-based continuation, so a failure reaches whoever waits for it.
    return task.then ([] (T) {});
}

// The API object is a temporary that is gone once the lambda returns, usually before the task has
// finished, so a pending call has to get by without it. The same holds for the lambdas below.
const auto findAllRooms = [] (const auto& client) { return discard (api::RoomsApi (client).findAllRooms ("ua")); };
const auto downloadRoomData = [] (const auto& client) { return discard (api::RoomsApi (client).downloadRoomData (42, "ua")); };
const auto downloadHeadphone = [] (const auto& client) { return discard (api::HeadphonesApi (client).downloadHeadphoneEmulationData (42)); };
const auto findHeadphones = [] (const auto& client) { return discard (api::HeadphonesApi (client).findAllHeadphoneEmulations ("ua")); };
const auto findProfiles = [] (const auto& client) { return discard (api::BinauralprofilesApi (client).findAllBinauralProfiles ("ua")); };
const auto findBundle = [] (const auto& client) { return discard (api::CompensationsbundleApi (client).findCompensationsBundle ("ua")); };
const auto getNews = [] (const auto& client) { return discard (api::NewsApi (client).getNews ("ua")); };
const auto statusMessage = [] (const auto& client) { return discard (api::StatusApi (client).statusMessage()); };
const auto getUpdate = [] (const auto& client) { return discard (api::UpdateApi (client).getUpdate ("ua")); };
const auto userLogin = [] (const auto& client) {
    return discard (api::UserApi (client).userLogin ("ua", std::make_shared<model::UserLoginInfo>()));
};
// Needs no discard, as this call already returns a task without a value.
const auto userLogout = [] (const auto& client) { return api::UserApi (client).userLogout ("ua"); };

const char* const json = "application/json";

// Error statuses are reported with their own code and reason phrase, a wrong media type with code
// 500 and the full header value. The type is compared with case, so "Application/JSON" fails, but
// a parameter such as "; charset=utf-8" is accepted. A 204 without a type passes that check:
// getUpdate then fails on the empty body with a JSON error, while userLogout succeeds, just as it
// does with a body that is not JSON. A list call rejects "{}", yet getNews accepts "[1]".
const ResponseCase responseCases[] = {
    { "NotFound", "GET", "/rooms/id/42/download", downloadRoomData, Server::answers, 404, "Not Found", json, R"({"error":"no such room"})",
      Outcome::apiException, 404, "error calling downloadRoomData: Not Found", R"({"error":"no such room"})" },
    { "NotFoundOnHeadphone", "GET", "/headphoneEmulations/id/42/download", downloadHeadphone, Server::answers, 404, "Not Found", "text/plain", "gone",
      Outcome::apiException, 404, "error calling downloadHeadphoneEmulationData: Not Found", "gone" },
    { "ServiceUnavailable", "GET", "/status", statusMessage, Server::answers, 503, "Service Unavailable", "text/html", "<p>maintenance</p>",
      Outcome::apiException, 503, "error calling statusMessage: Service Unavailable", "<p>maintenance</p>" },
    { "Unauthorized", "POST", "/user/login", userLogin, Server::answers, 401, "Unauthorized", json, R"({"message":"wrong password"})",
      Outcome::apiException, 401, "error calling userLogin: Unauthorized", R"({"message":"wrong password"})" },
    { "ServerError", "GET", "/news", getNews, Server::answers, 500, "Internal Server Error", nullptr, "",
      Outcome::apiException, 500, "error calling getNews: Internal Server Error", "" },
    { "HtmlWhereJsonIsExpected", "GET", "/rooms", findAllRooms, Server::answers, 200, "OK", "text/html; charset=utf-8", "<html></html>",
      Outcome::apiException, 500, "error calling findAllRooms: unexpected response type: text/html; charset=utf-8", "<html></html>" },
    { "HtmlOnLogout", "POST", "/user/logout", userLogout, Server::answers, 200, "OK", "text/html", "<html></html>",
      Outcome::apiException, 500, "error calling userLogout: unexpected response type: text/html", "<html></html>" },
    { "MediaTypeInOtherLetterCase", "GET", "/update/software", getUpdate, Server::answers, 200, "OK", "Application/JSON", "{}",
      Outcome::apiException, 500, "error calling getUpdate: unexpected response type: Application/JSON", "{}" },
    { "WrongMediaType", "GET", "/compensationsbundle", findBundle, Server::answers, 200, "OK", "application/xml", "<a/>",
      Outcome::apiException, 500, "error calling findCompensationsBundle: unexpected response type: application/xml", "<a/>" },
    { "CharsetParameter", "GET", "/news", getNews, Server::answers, 200, "OK", "application/json; charset=utf-8", R"({"title":"caf\u00e9"})",
      Outcome::succeeds, 0, "", "" },
    { "RedirectStatusReachingTheCheck", "GET", "/news", getNews, Server::answers, 304, "Not Modified", json, "",
      Outcome::jsonError, 0, "", "" },
    { "NoContentWhereJsonIsExpected", "GET", "/update/software", getUpdate, Server::answers, 204, "No Content", nullptr, "",
      Outcome::jsonError, 0, "", "" },
    { "NoContentOnLogout", "POST", "/user/logout", userLogout, Server::answers, 204, "No Content", nullptr, "",
      Outcome::succeeds, 0, "", "" },
    { "NotJsonOnLogout", "POST", "/user/logout", userLogout, Server::answers, 200, "OK", json, "<not json>",
      Outcome::succeeds, 0, "", "" },
    { "InvalidJson", "GET", "/binauralprofiles", findProfiles, Server::answers, 200, "OK", json, "[{\"id\": ",
      Outcome::jsonError, 0, "", "" },
    { "ObjectWhereAListIsExpected", "GET", "/headphoneEmulations", findHeadphones, Server::answers, 200, "OK", json, "{}",
      Outcome::jsonError, 0, "", "" },
    { "ArrayWhereAnObjectIsExpected", "GET", "/news", getNews, Server::answers, 200, "OK", json, "[1]",
      Outcome::succeeds, 0, "", "" },
    { "ConnectionRefused", "GET", "/rooms", findAllRooms, Server::refuses, 0, "", nullptr, "",
      Outcome::transportError, 0, "", "" },
    { "TimeOut", "GET", "/status", statusMessage, Server::neverAnswers, 0, "", nullptr, "",
      Outcome::transportError, 0, "", "" },
};

// Holds no state: each row builds its own client and backend in the test body, so no script or
// configuration carries over to the next row.
class ResponseCheck : public testing::TestWithParam<ResponseCase>
{
};
} // namespace

TEST_P (ResponseCheck, ReportsTheAnswer)
{
    const auto& c = GetParam();
    StandInClient stand;

    ScriptedResponse response;
    response.status = c.status;
    response.reason = c.reason;
    // Drops whatever headers a new ScriptedResponse starts with. Otherwise a row with a null
    // contentType could still send one.
    response.headers.clear();
    if (c.contentType != nullptr)
        response.headers.emplace_back ("Content-Type", c.contentType);
    response.body = c.body;
    response.neverAnswer = c.server == Server::neverAnswers;
    stand.backend.answer (c.method, c.path, response);

    // The base path is appended again so that only the host differs from a normal call. The
    // response scripted above is then never fetched.
    if (c.server == Server::refuses)
        stand.configuration->setBaseUrl (StandInBackend::refusingHostUrl() + api::ApiConfiguration::basePath);

    if (c.server == Server::neverAnswers)
    {
        // One second keeps this row short; the library's default timeout is much longer.
        web::http::client::http_client_config shortTimeout;
        shortTimeout.set_timeout (std::chrono::seconds (1));
        stand.configuration->setHttpConfig (shortTimeout);
    }

    // An exception thrown at this point, instead of being stored in the task, would bypass the
    // checks below and fail the row.
    auto task = c.call (stand.client);
    switch (c.outcome)
    {
        case Outcome::succeeds:
            EXPECT_NO_THROW (task.get());
            break;

        case Outcome::apiException:
            // Written out instead of EXPECT_THROW because the caught exception's code, message and
            // content are needed. Should get() return normally, the ADD_FAILURE after it keeps the
            // row from passing.
            try
            {
                task.get();
                ADD_FAILURE() << "no exception";
            }
            catch (const ApiException& e)
            {
                EXPECT_EQ (e.error_code().value(), c.code);
                EXPECT_STREQ (e.what(), c.message);
                // Has to be an ASSERT: it leaves the test before contentOf would read from a null
                // content. An empty body must still give a content object, as in the ServerError
                // row.
                ASSERT_NE (e.getContent(), nullptr);
                EXPECT_EQ (contentOf (e), c.attachedBody);
            }
            break;

        // A parse failure has to arrive unwrapped; an ApiException in its place would fail the
        // row.
        case Outcome::jsonError:
            EXPECT_THROW (task.get(), web::json::json_exception);
            break;

        case Outcome::transportError:
            // The ApiException handler stands first, so such an exception counts as a failure even
            // where it would also match http_exception. A plain EXPECT_THROW for http_exception
            // could not make that distinction.
            try
            {
                task.get();
                ADD_FAILURE() << "no exception";
            }
            catch (const ApiException& e)
            {
                ADD_FAILURE() << "transport failure reported as " << e.what();
            }
            catch (const web::http::http_exception&)
            {
            }
            break;
    }
}

// GoogleTest builds the test names from these, so each row's name must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P (Answers, ResponseCheck, testing::ValuesIn (responseCases), [] (const auto& info) {
    return std::string (info.param.name);
});

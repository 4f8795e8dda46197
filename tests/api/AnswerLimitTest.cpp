// Every operation refuses an answer beyond the most its kind of answer may
// hold, while the answer is still arriving: the stand-in streams answers of
// any size without holding them, and counts what it got to send.

#include "api/ApiTestSupport.h"

#include "api/api/ApiOperation.h"
#include "api/api/BinauralprofilesApi.h"
#include "api/api/CompensationsbundleApi.h"
#include "api/api/HeadphonesApi.h"
#include "api/api/NewsApi.h"
#include "api/api/RoomsApi.h"
#include "api/api/StatusApi.h"
#include "api/api/UpdateApi.h"
#include "api/api/UserApi.h"
#include "support/ResidentMemory.h"

#include <functional>

using namespace org::openapitools::client;
using api::ApiClient;
using api::ApiException;
namespace AnswerLimits = api::AnswerLimits;
using Framing = ScriptedResponse::Framing;

namespace
{
constexpr std::uint64_t MiB = 1024 * 1024;

/** Far more than any limit: read whole, it would take half a gigabyte or more. */
constexpr std::uint64_t hugeAnswer = 512 * MiB;

template <typename T>
pplx::task<void> discard (pplx::task<T> task)
{
    return task.then ([] (T) {});
}

struct Endpoint
{
    const char* operation;
    const char* method;
    const char* path;
    const char* answer; // a valid answer, padded with spaces to the size a case needs
    std::uint64_t limit;
    std::function<pplx::task<void> (const std::shared_ptr<ApiClient>&)> call;
};

void PrintTo (const Endpoint& endpoint, std::ostream* out)
{
    *out << endpoint.operation;
}

const Endpoint endpoints[] = {
    { "findAllRooms", "GET", "/rooms", R"([{"id": 1}])", AnswerLimits::catalogue,
      [] (const auto& c) { return discard (api::RoomsApi (c).findAllRooms ("ua")); } },
    { "findAllHeadphoneEmulations", "GET", "/headphoneEmulations", R"([{"id": 1}])", AnswerLimits::catalogue,
      [] (const auto& c) { return discard (api::HeadphonesApi (c).findAllHeadphoneEmulations ("ua")); } },
    { "findAllBinauralProfiles", "GET", "/binauralprofiles", R"([{"id": 1}])", AnswerLimits::shortList,
      [] (const auto& c) { return discard (api::BinauralprofilesApi (c).findAllBinauralProfiles ("ua")); } },
    { "findCompensationsBundle", "GET", "/compensationsbundle", R"([{"id": 1}])", AnswerLimits::shortList,
      [] (const auto& c) { return discard (api::CompensationsbundleApi (c).findCompensationsBundle ("ua")); } },
    { "getNews", "GET", "/news", R"({"id": 1, "title": "T"})", AnswerLimits::shortList,
      [] (const auto& c) { return discard (api::NewsApi (c).getNews ("ua")); } },
    { "statusMessage", "GET", "/status", R"({"message": ""})", AnswerLimits::record,
      [] (const auto& c) { return discard (api::StatusApi (c).statusMessage()); } },
    { "getUpdate", "GET", "/update/software", R"({"version": "2.1.0"})", AnswerLimits::record,
      [] (const auto& c) { return discard (api::UpdateApi (c).getUpdate ("ua")); } },
    { "downloadRoomData", "GET", "/rooms/id/42/download", R"({"zipFileLink": "https://example.org/p.zip"})", AnswerLimits::record,
      [] (const auto& c) { return discard (api::RoomsApi (c).downloadRoomData (42, "ua")); } },
    { "downloadHeadphoneEmulationData", "GET", "/headphoneEmulations/id/42/download", R"({"zipFileLink": "https://example.org/p.zip"})",
      AnswerLimits::record, [] (const auto& c) { return discard (api::HeadphonesApi (c).downloadHeadphoneEmulationData (42)); } },
    { "userLogin", "POST", "/user/login", R"({"token": "t", "current_user": {"uid": 3}})", AnswerLimits::record,
      [] (const auto& c) { return discard (api::UserApi (c).userLogin ("ua", std::make_shared<model::UserLoginInfo>())); } },
    { "userLoginstatus", "GET", "/user/loginstatus", R"({"status": 1})", AnswerLimits::record,
      [] (const auto& c) { return discard (api::UserApi (c).userLoginstatus ("ua")); } },
    { "userLogout", "POST", "/user/logout", "{}", AnswerLimits::record, [] (const auto& c) { return api::UserApi (c).userLogout ("ua"); } },
};

/** The answer padded to `size` bytes in all, streamed as `framing` says. */
ScriptedResponse answerOfSize (const Endpoint& endpoint, std::uint64_t size, Framing framing = Framing::contentLength, int status = 200)
{
    auto response = ScriptedResponse::json (endpoint.answer, status, status == 200 ? "OK" : "Internal Server Error");
    response.framing = framing;
    response.paddingBytes = size - response.body.size();
    return response;
}

std::string refusal (const char* operation, std::uint64_t limit)
{
    return std::string ("error calling ") + operation + ": the answer holds more than " + std::to_string (limit) + " bytes";
}

/** Runs the call; empty when it succeeded, else the ApiException's code and message. */
std::string failureOf (const pplx::task<void>& call)
{
    try
    {
        call.get();
        return {};
    }
    catch (const ApiException& e)
    {
        return std::to_string (e.error_code().value()) + " " + e.what();
    }
    catch (const std::exception& e)
    {
        return std::string ("not ApiException: ") + e.what();
    }
}

class AnswerLimit : public testing::TestWithParam<Endpoint>
{
protected:
    StandInClient stand;
};
} // namespace

TEST_P (AnswerLimit, AnAnswerOfTheLimitIsTakenAndOneByteMoreIsNot)
{
    const auto& endpoint = GetParam();
    stand.backend.answer (endpoint.method, endpoint.path, answerOfSize (endpoint, endpoint.limit));
    EXPECT_EQ (failureOf (endpoint.call (stand.client)), "");

    stand.backend.answer (endpoint.method, endpoint.path, answerOfSize (endpoint, endpoint.limit + 1));
    EXPECT_EQ (failureOf (endpoint.call (stand.client)), "500 " + refusal (endpoint.operation, endpoint.limit));
}

TEST_P (AnswerLimit, AHugeAnswerIsRefusedWhileItArrivesWithBoundedMemory)
{
    const auto& endpoint = GetParam();
    // In chunks, so that no declared length gives it away: only what arrives counts.
    stand.backend.answer (endpoint.method, endpoint.path, answerOfSize (endpoint, hugeAnswer, Framing::chunked));

    ASSERT_TRUE (ResidentMemory::resetPeak());
    const auto before = ResidentMemory::current();
    EXPECT_EQ (failureOf (endpoint.call (stand.client)), "500 " + refusal (endpoint.operation, endpoint.limit));
    const auto grew = ResidentMemory::peak() - before;
    // For the record (--gtest_output=xml): what the refusal cost.
    RecordProperty ("peakGrowthBytes", std::to_string (grew));
    RecordProperty ("paddingBytesSent", std::to_string (stand.backend.paddingBytesSent()));

    // Held at most: the text up to the limit while it grows, and what the
    // connection had buffered; the sockets between hold a few megabytes more.
    EXPECT_LT (grew, 2 * endpoint.limit + 32 * MiB) << grew / MiB << " MiB";
    EXPECT_LT (stand.backend.paddingBytesSent(), endpoint.limit + 32 * MiB) << "the stand-in kept sending";
    EXPECT_EQ (stand.backend.answersSentWhole(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Operations, AnswerLimit, testing::ValuesIn (endpoints), [] (const auto& info) { return std::string (info.param.operation); });

//==============================================================================
namespace
{
/** One way of delivering an answer beyond the limit of the room catalogue. */
struct Delivery
{
    const char* name;
    Framing framing;
    int status;
    bool redirected;
};

void PrintTo (const Delivery& delivery, std::ostream* out)
{
    *out << delivery.name;
}

const Delivery deliveries[] = {
    { "DeclaredLength", Framing::contentLength, 200, false },
    { "Chunks", Framing::chunked, 200, false },
    { "UntilTheConnectionCloses", Framing::untilClosed, 200, false },
    { "ChunksAfterARedirect", Framing::chunked, 200, true },
    { "UntilClosedAfterARedirect", Framing::untilClosed, 200, true },
    { "ChunksOfAnHttpError", Framing::chunked, 500, false },
};

class AnswerDelivery : public testing::TestWithParam<Delivery>
{
protected:
    StandInClient stand;
};
} // namespace

TEST_P (AnswerDelivery, IsRefusedBeforeItHasArrivedWhole)
{
    const auto& delivery = GetParam();
    const auto& rooms = endpoints[0];
    const auto answer = answerOfSize (rooms, hugeAnswer, delivery.framing, delivery.status);
    if (delivery.redirected)
    {
        // The library follows the redirect itself, with a request of its own.
        ScriptedResponse moved;
        moved.status = 302;
        moved.reason = "Found";
        moved.headers = { { "Location", stand.backend.baseUrl() + "/rooms-moved" } };
        stand.backend.answer ("GET", "/rooms", moved);
        stand.backend.answer ("GET", "/rooms-moved", answer);
    }
    else
    {
        stand.backend.answer ("GET", "/rooms", answer);
    }

    EXPECT_EQ (failureOf (rooms.call (stand.client)), "500 " + refusal (rooms.operation, rooms.limit));
    EXPECT_LT (stand.backend.paddingBytesSent(), rooms.limit + 32 * MiB);
    EXPECT_EQ (stand.backend.answersSentWhole(), delivery.redirected ? 1u : 0u) << "only the redirect itself went out whole";
    if (delivery.framing == Framing::contentLength)
        EXPECT_LT (stand.backend.paddingBytesSent(), rooms.limit) << "a declared length is refused before the body is read";
}

INSTANTIATE_TEST_SUITE_P (Framings, AnswerDelivery, testing::ValuesIn (deliveries), [] (const auto& info) { return std::string (info.param.name); });

// The client follows the backend's redirects as far as the HTTP settings
// allow, and not where following would repeat a body, go round in a circle or
// leave https for plain http.

#include "api/ApiTestSupport.h"
#include "api/model/JsonBody.h"
#include "support/TestCertificates.h"

#include <string>

using org::openapitools::client::model::JsonBody;

namespace
{
struct Chain
{
    const char* name;
    const char* method;
    int status;      // of every redirect in the chain
    int redirects;   // "/r0" leads to "/r1" … up to "/r<redirects>", which answers 200
    bool circle;     // the last redirect leads back to "/r0" instead
    size_t requests; // how many reach the stand-in
    int finalStatus; // of the answer the call returns
    const char* lastMethod;
};

void PrintTo (const Chain& chain, std::ostream* out)
{
    *out << chain.name;
}

const Chain chains[] = {
    { "OneFound", "GET", 302, 1, false, 2, 200, "GET" },
    { "TenAsTheSettingsAllow", "GET", 302, 10, false, 11, 200, "GET" },
    { "ElevenStopAtTheTenth", "GET", 302, 11, false, 11, 302, "GET" },
    { "PermanentKeepsTheMethod", "GET", 308, 1, false, 2, 200, "GET" },
    { "SeeOtherTurnsAPostIntoAGet", "POST", 303, 1, false, 2, 200, "GET" },
    { "TemporaryDoesNotRepeatAPost", "POST", 307, 1, false, 1, 307, "POST" },
    { "ACircleIsNotFollowedRound", "GET", 302, 2, true, 2, 302, "GET" },
};

class Redirects : public testing::TestWithParam<Chain>
{
protected:
    StandInClient stand;
};
} // namespace

TEST_P (Redirects, AreFollowedAsTheSettingsAllow)
{
    const auto& chain = GetParam();
    for (int i = 0; i < chain.redirects; ++i)
    {
        ScriptedResponse moved;
        moved.status = chain.status;
        moved.reason = "Moved";
        const auto next = chain.circle && i == chain.redirects - 1 ? 0 : i + 1;
        moved.headers = { { "Location", stand.backend.baseUrl() + "/r" + std::to_string (next) } };
        for (const auto* method : { "GET", "POST" })
            stand.backend.answer (method, "/r" + std::to_string (i), moved);
    }
    stand.backend.answer ("GET", "/r" + std::to_string (chain.redirects), ScriptedResponse::json ("{}"));

    const auto body = std::string (chain.method) == "POST" ? std::make_shared<JsonBody> (web::json::value::parse ("{\"a\": 1}")) : nullptr;
    const auto response = stand.client->callApi ("/r0", chain.method, {}, body, {}, {}, {}, "application/json").get();
    EXPECT_EQ (response.status_code(), chain.finalStatus);

    const auto requests = stand.backend.requests();
    ASSERT_EQ (requests.size(), chain.requests);
    EXPECT_EQ (requests.back().method, chain.lastMethod);
    EXPECT_EQ (requests.back().header ("User-Agent"), StandInClient::userAgent) << "the headers go along";
    if (requests.size() > 1)
    {
        EXPECT_EQ (requests.back().body, "") << "a body is never sent again";
        EXPECT_EQ (requests.back().count ("Content-Type"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P (Chains, Redirects, testing::ValuesIn (chains), [] (const auto& info) { return std::string (info.param.name); });

TEST (Redirect, FromHttpsToPlainHttpIsNotFollowed)
{
    StandInClient secure (StandInBackend::Security::https);
    secure.configuration->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
    StandInBackend plain;
    plain.answer ("GET", "/rooms", ScriptedResponse::json ("[]"));

    ScriptedResponse moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.headers = { { "Location", plain.baseUrl() + "/rooms" } };
    secure.backend.answer ("GET", "/rooms", moved);

    const auto response = secure.client->callApi ("/rooms", "GET", {}, nullptr, {}, {}, {}, "application/json").get();
    EXPECT_EQ (response.status_code(), 302);
    EXPECT_EQ (plain.connectionCount(), 0u);
}

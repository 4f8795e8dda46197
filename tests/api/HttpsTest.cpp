#include "api/ApiTestSupport.h"

#include "api/api/StatusApi.h"
#include "support/TestCertificates.h"

using namespace org::openapitools::client;

namespace
{
void answerStatus (StandInClient& stand)
{
    stand.backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": "ok"})"));
}

void expectTlsRefusal (StandInClient& stand)
{
    // Creating the task does not report the failure; get() rethrows it, so the expectation wraps
    // get().
    auto task = api::StatusApi (stand.client).statusMessage();
    EXPECT_THROW (task.get(), web::http::http_exception);
    // The handshake fails before any request reaches the server.
    EXPECT_TRUE (stand.backend.requests().empty());
}
} // namespace

TEST (Https, WorksWithTheTestAuthorityTrusted)
{
    StandInClient stand (StandInBackend::Security::https);
    answerStatus (stand);
    stand.configuration->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);

    EXPECT_EQ (api::StatusApi (stand.client).statusMessage().get()->message.get(), "ok");
    ASSERT_EQ (stand.backend.requests().size(), 1u);
    EXPECT_EQ (stand.backend.requests()[0].target, "/api/v5/auralith/status");
}

TEST (Https, FailsWhenTheServerCertificateIsNotTrusted)
{
    StandInClient stand (StandInBackend::Security::httpsUntrusted);
    answerStatus (stand);
    stand.configuration->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
    expectTlsRefusal (stand);
}

TEST (Https, SystemAuthoritiesAloneDoNotTrustTheTestAuthority)
{
    // The same server mode succeeds in the first test, so the missing authority file is the only
    // difference.
    StandInClient stand (StandInBackend::Security::https);
    answerStatus (stand);
    expectTlsRefusal (stand);
}

TEST (Https, UnreadableAuthorityFileAddsNoTrust)
{
    StandInClient stand (StandInBackend::Security::https);
    answerStatus (stand);
    stand.configuration->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile + ".missing");
    expectTlsRefusal (stand);
}

TEST (Https, CertificateMustNameTheHost)
{
    // The certificate names 127.0.0.1 and localhost; another name for the same
    // address must not be accepted.
    StandInClient stand (StandInBackend::Security::https);
    answerStatus (stand);
    stand.configuration->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
    auto base = stand.backend.baseUrl();
    base.replace (base.find ("127.0.0.1"), 9, "127.0.0.2");
    stand.configuration->setBaseUrl (base);

    EXPECT_THROW (api::StatusApi (stand.client).statusMessage().get(), web::http::http_exception);
}

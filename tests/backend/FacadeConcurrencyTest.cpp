/*
 * Uses one facade, and then one tracker, from several threads at once and checks that no state
 * gets mixed up. In the first test login, logout and plain requests compete for the same stored
 * tokens, and the recorded requests are examined after all threads have been joined. In the
 * second, events are tracked from two threads while the timer's cleanup runs in between.
 */
#include "backend/BackendTestSupport.h"
#include "backend/EventTracker.h"
#include "support/CapturedStreams.h"
#include "support/StandInAnalytics.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Also run under ThreadSanitizer by scripts/tsan.sh.

TEST (FacadeConcurrency, LoginLogoutAndRequestsRaceWithoutMixingTokens)
{
    // All answers are set before a thread starts, so the threads share only the facade and the
    // running backend.
    StandInBackend backend (StandInBackend::Security::https);
    backend.answer ("POST", "/user/login", ScriptedResponse::json (R"({"token": "fresh", "current_user": {"uid": 9}})"));
    backend.answer ("POST", "/user/logout", ScriptedResponse::json ("{}"));
    backend.answer ("GET", "/rooms", ScriptedResponse::json (R"([{"id": 1}])"));
    backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
    StandInFacade standIn (backend.hostUrl());
    auto& facade = *standIn.facade;
    // As the processor does before any thread starts.
    facade.setAuthorizationTokens ({});

    constexpr int rounds = 8;
    // The login thread, the message thread's logout, the start-up thread.
    std::thread login ([&] {
        for (int i = 0; i < rounds; ++i)
            facade.setAuthorizationTokens (facade.userLogin ("me", "secret"));
    });
    std::thread logout ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            // As the message thread: the login is forgotten at once, the answer awaited elsewhere.
            const auto answered = facade.beginUserLogout();
            answered();
        }
    });
    std::thread startUp ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            facade.checkBackendStatus();
            facade.getRoomPreviews ([] (const auto&) {});
            // Fetched once, so both fields come from the same record. Two calls could straddle a
            // logout and disagree without any fault.
            const auto tokens = facade.getTokens();
            EXPECT_EQ (tokens.loginSuccessful, tokens.token == "fresh");
        }
    });
    // The main thread reads along meanwhile. The scripted status message is empty, so it has to
    // stay empty at every moment.
    for (int i = 0; i < rounds; ++i)
    {
        EXPECT_TRUE (facade.getStatusMessage().isEmpty());
        facade.isOnline();
        facade.isBackendOk();
        facade.getTokens();
    }
    login.join();
    logout.join();
    startUp.join();

    for (const auto& request : backend.requests())
    {
        const auto authorization = request.header ("Authorization");
        // Either logged out or logged in with the one scripted token: a torn or partly replaced
        // token would match neither.
        EXPECT_TRUE (authorization == "Bearer " || authorization == "Bearer fresh") << authorization;
        EXPECT_EQ (request.count ("Authorization"), 1u);
    }
}

TEST (TrackerConcurrency, TrackingFromSeveralThreadsWhileTheTimerCleansUp)
{
    // Both outlive the inner block, whose end destroys the tracker before the output is read.
    StandInAnalytics service;
    CapturedStreams streams;
    {
        auto transport = std::make_unique<Mixpanel::MixpanelTracker> ("0123456789abcdef0123456789abcdef", service.host());
        transport->getClient()->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
        EventTracker tracker;
        tracker.setImpl (std::make_unique<EventTrackerMixpanelImpl> (std::move (transport)));
        auto& impl = *tracker.getImpl();

        std::thread worker ([&] {
            for (int i = 0; i < 4; ++i)
            {
                impl.setUserId ("42");
                impl.trackLogIn();
            }
        });
        for (int i = 0; i < 4; ++i)
        {
            // May run before the worker has set a user id. The complaint about an invalid id is
            // therefore tolerated, and the check at the end looks only for messages of the client
            // itself.
            impl.trackLogOut();
            tracker.timerCallback();
        }
        worker.join();
    }
    EXPECT_EQ (streams.standardError().find ("[Mixpanel]"), std::string::npos) << streams.standardError();
}
} // namespace

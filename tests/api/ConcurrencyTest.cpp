#include "api/ApiTestSupport.h"

#include "api/api/NewsApi.h"
#include "api/api/StatusApi.h"
#include "support/Eventually.h"

#include <array>
#include <atomic>
#include <set>
#include <thread>

using namespace org::openapitools::client;

// Built again under ThreadSanitizer by tests/api/tsan: the facade replaces the
// login token while operations on other threads copy the default headers.
TEST (ApiConcurrency, HeaderUpdatesAndRequestsDoNotRace)
{
    StandInClient stand;
    stand.backend.answer ("GET", "/news", ScriptedResponse::json (R"({"title": "t"})"));
    stand.backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));

    // cpprestsdk creates its task scheduler lazily on the first task, with a
    // check that is not thread-safe; make it exist before the threads start.
    api::StatusApi (stand.client).statusMessage().get();

    constexpr int writes = 200;
    constexpr int callers = 4;
    constexpr int callsPerCaller = 10;

    std::set<std::string> written;
    for (int i = 0; i < writes; ++i)
        written.insert ("Bearer token-" + std::to_string (i));

    std::atomic<bool> callersDone { false };
    std::thread writer ([&] {
        // Keeps writing until every caller has finished, so the two overlap.
        for (int i = 0; ! callersDone.load(); i = (i + 1) % writes)
        {
            stand.configuration->setDefaultHeaderValue ("Authorization", "Bearer token-" + std::to_string (i));
            stand.configuration->setUserAgent ("Auralith 2/" + std::to_string (i));
        }
    });

    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < callsPerCaller; ++i)
            {
                try
                {
                    if ((t + i) % 2 == 0)
                        api::NewsApi (stand.client).getNews ("ua").get();
                    else
                        api::StatusApi (stand.client).statusMessage().get();
                }
                catch (...)
                {
                    ++failures;
                }
            }
        });

    for (auto& thread : threads)
        thread.join();
    callersDone = true;
    writer.join();

    EXPECT_EQ (failures.load(), 0);
    const auto requests = stand.backend.requests();
    EXPECT_EQ (requests.size(), static_cast<size_t> (callers * callsPerCaller + 1));
    for (const auto& request : requests)
    {
        EXPECT_LE (request.count ("Authorization"), 1u);
        if (request.count ("Authorization") == 1)
        {
            EXPECT_EQ (written.count (request.header ("Authorization")), 1u) << request.header ("Authorization");
        }
    }
}

// Closing ends the requests that callers on several threads wait in, while
// other requests start and end around it.
TEST (ApiConcurrency, ShuttingDownEndsTheRequestsOfEveryThread)
{
    StandInClient stand;
    stand.backend.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
    ScriptedResponse held;
    held.neverAnswer = true;
    stand.backend.answer ("GET", "/news", held);
    api::StatusApi (stand.client).statusMessage().get();

    constexpr int callers = 4;
    // Per caller: an answered request, a held one that the shutdown ends, and
    // one made after the shutdown. True where the call succeeded.
    std::vector<std::array<bool, 3>> succeeded (callers, { false, false, false });
    const auto succeeds = [] (const auto& call) {
        try
        {
            call();
            return true;
        }
        catch (...)
        {
            return false;
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t)
        threads.emplace_back ([&, t] {
            succeeded[t][0] = succeeds ([&] { api::StatusApi (stand.client).statusMessage().get(); });
            succeeded[t][1] = succeeds ([&] { api::NewsApi (stand.client).getNews ("ua").get(); });
            succeeded[t][2] = succeeds ([&] { api::StatusApi (stand.client).statusMessage().get(); });
        });

    const auto heldRequests = [&] {
        int n = 0;
        for (const auto& request : stand.backend.requests())
            n += request.target.find ("/news") != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_TRUE (eventually ([&] { return heldRequests() == callers; }));
    stand.client->shutDown();
    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < callers; ++t)
        EXPECT_EQ (succeeded[t], (std::array<bool, 3> { true, false, false })) << "caller " << t;
    EXPECT_EQ (stand.backend.requests().size(), static_cast<size_t> (2 * callers + 1)) << "nothing is sent after the shutdown";
}

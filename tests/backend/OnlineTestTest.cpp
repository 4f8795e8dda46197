#include "backend/BackendTestSupport.h"
#include "support/Eventually.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

namespace
{
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/** Loopback endpoints of the three kinds the online test meets. */
class Loopback
{
public:
    /** Accepts connections (the kernel completes them; nobody reads). */
    std::string listening()
    {
        auto& acceptor = acceptors.emplace_back (io, tcp::endpoint (asio::ip::make_address ("127.0.0.1"), 0));
        return "127.0.0.1:" + std::to_string (acceptor.local_endpoint().port());
    }

    /** Refuses at once: nothing listens there. */
    static std::string closed()
    {
        const auto url = StandInBackend::refusingHostUrl();
        return url.substr (url.find ("://") + 3);
    }

    /** Never completes a connection: the listener's queue is full, so the
        kernel drops further connection requests. */
    std::string neverAccepting()
    {
        auto& acceptor = acceptors.emplace_back (io);
        acceptor.open (tcp::v4());
        acceptor.bind (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), 0));
        acceptor.listen (0);
        const auto endpoint = acceptor.local_endpoint();
        // Started but never run: the connection attempts are made at once and
        // nobody waits for them.
        for (int i = 0; i < 2; ++i)
            fillers.emplace_back (io).async_connect (endpoint, [] (const boost::system::error_code&) {});
        return "127.0.0.1:" + std::to_string (endpoint.port());
    }

    /** Whether anyone connected to a listening endpoint so far. */
    bool wasContacted (const std::string& endpoint)
    {
        for (auto& acceptor : acceptors)
        {
            if ("127.0.0.1:" + std::to_string (acceptor.local_endpoint().port()) != endpoint)
                continue;
            acceptor.non_blocking (true);
            tcp::socket peer (io);
            boost::system::error_code error;
            acceptor.accept (peer, error);
            return ! error;
        }
        return false;
    }

private:
    asio::io_context io;
    std::list<tcp::acceptor> acceptors;
    std::list<tcp::socket> fillers;
};

/** Connections of this machine still waiting for the peer's answer to their
    first packet (SYN_SENT) towards a loopback endpoint "127.0.0.1:port". */
int connectionsWaitingFor (const std::string& endpoint)
{
    char port[8];
    std::snprintf (port, sizeof (port), "%04X", std::stoi (endpoint.substr (endpoint.rfind (':') + 1)));
    const std::string remote = std::string ("0100007F:") + port;

    std::ifstream table ("/proc/net/tcp");
    std::string line;
    int waiting = 0;
    std::getline (table, line); // the heading
    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        waiting += peer == remote && state == "02" ? 1 : 0;
    }
    return waiting;
}

class OnlineTest : public testing::Test
{
protected:
    static constexpr int deadlineMs = 300;

    ScopedBuildSettings settings;
    Loopback loopback;

    /** The backend endpoint, then the resolvers, as the settings hold them. */
    static void configure (const std::string& backend, const std::vector<std::string>& resolvers, int attemptMs = deadlineMs)
    {
        auto& s = BuildSettings::get();
        s.backendHost = "https://127.0.0.1:1";
        s.onlineTestBackendPort = juce::String (backend).fromLastOccurrenceOf (":", false, false);
        s.onlineTestResolvers.clear();
        for (const auto& resolver : resolvers)
            s.onlineTestResolvers.add (resolver);
        s.onlineTestTimeoutMs = attemptMs;
    }

    bool testIfOnline (const std::string& backend, std::vector<std::string> resolvers)
    {
        configure (backend, resolvers);
        VADEZOrivazo facade ("VST3");
        const bool online = facade.testIfOnline();
        EXPECT_EQ (facade.isOnline(), online);
        return online;
    }
};

TEST_F (OnlineTest, AListeningBackendIsEnoughAndNoResolverIsAsked)
{
    const auto resolver = loopback.listening();
    EXPECT_TRUE (testIfOnline (loopback.listening(), { resolver }));
    EXPECT_FALSE (loopback.wasContacted (resolver));
}

TEST_F (OnlineTest, AClosedEndpointMovesOnToTheNext)
{
    const auto last = loopback.listening();
    EXPECT_TRUE (
        testIfOnline (Loopback::closed(), { Loopback::closed(), Loopback::closed(), Loopback::closed(), Loopback::closed(), last }));
    EXPECT_TRUE (loopback.wasContacted (last));
}

TEST_F (OnlineTest, NothingReachableIsOffline)
{
    EXPECT_FALSE (testIfOnline (Loopback::closed(), { Loopback::closed(), Loopback::closed() }));
}

TEST_F (OnlineTest, AListenerThatNeverAcceptsHitsItsDeadline)
{
    const auto next = loopback.listening();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (testIfOnline (loopback.neverAccepting(), { next }));
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (deadlineMs));
    EXPECT_TRUE (loopback.wasContacted (next));

    EXPECT_FALSE (testIfOnline (loopback.neverAccepting(), {}));
}

TEST_F (OnlineTest, ShuttingDownEndsTheAttemptUnderWayAndTriesNoOther)
{
    // An attempt that would wait a minute, and an endpoint that would answer.
    const auto stuck = loopback.neverAccepting();
    const auto next = loopback.listening();
    configure (stuck, { next }, 60000);
    const auto waitingBefore = connectionsWaitingFor (stuck);

    VADEZOrivazo facade ("VST3");
    auto online = std::async (std::launch::async, [&facade] { return facade.testIfOnline(); });
    ASSERT_TRUE (eventually ([&] { return connectionsWaitingFor (stuck) > waitingBefore; })) << "the attempt is under way";

    facade.shutDown();
    ASSERT_EQ (online.wait_for (std::chrono::seconds (2)), std::future_status::ready) << "the attempt kept waiting";
    EXPECT_FALSE (online.get());
    EXPECT_FALSE (loopback.wasContacted (next));

    EXPECT_FALSE (facade.testIfOnline()) << "and later tests try nothing";
    EXPECT_FALSE (loopback.wasContacted (next));
}
} // namespace

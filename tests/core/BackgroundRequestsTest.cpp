#include "core/BackgroundRequests.h"
#include "support/Eventually.h"
#include "support/HeldRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** Counts how many requests run at once, and the most there ever were. */
struct Overlap
{
    std::atomic<int> now { 0 }, most { 0 };

    void enter()
    {
        const auto running = ++now;
        for (auto seen = most.load(); running > seen && ! most.compare_exchange_weak (seen, running);)
        {
        }
    }
    void leave() { --now; }
};
} // namespace

TEST (BackgroundRequests, RunsOneAtATimeInTheOrderQueuedAndIsBusyUntilTheLastEnds)
{
    BackgroundRequests requests;
    EXPECT_FALSE (requests.isBusy()) << "idle at construction";

    HeldRequest held (requests);
    EXPECT_TRUE (requests.isBusy()) << "a request runs";

    Overlap overlap;
    std::vector<int> order; // written by the worker only, read once it is idle
    for (int i = 0; i < 20; ++i)
        requests.run ([&, i] {
            overlap.enter();
            order.push_back (i);
            overlap.leave();
        });
    EXPECT_TRUE (order.empty()) << "nothing overtakes the running request";

    held.release();
    ASSERT_TRUE (eventually ([&] { return ! requests.isBusy(); }));
    EXPECT_TRUE (held.finished);
    ASSERT_EQ (order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (order[(size_t) i], i);
    EXPECT_EQ (overlap.most.load(), 1);

    // The worker takes requests again after it fell idle.
    std::promise<void> again;
    requests.run ([&] { again.set_value(); });
    EXPECT_EQ (again.get_future().wait_for (std::chrono::seconds (30)), std::future_status::ready);
}

TEST (BackgroundRequests, RequestsQueuedFromSeveralThreadsAllRunInEachThreadsOrder)
{
    constexpr int threads = 4, perThread = 50;
    BackgroundRequests requests;
    Overlap overlap;
    std::vector<std::pair<int, int>> ran; // (thread, number), written by the worker only

    {
        std::promise<void> start;
        const auto go = start.get_future().share();
        std::vector<std::thread> queuers;
        for (int t = 0; t < threads; ++t)
            queuers.emplace_back ([&, t] {
                go.wait();
                for (int n = 0; n < perThread; ++n)
                    requests.run ([&, t, n] {
                        overlap.enter();
                        ran.emplace_back (t, n);
                        overlap.leave();
                    });
            });
        start.set_value();
        for (auto& queuer : queuers)
            queuer.join();
    }

    ASSERT_TRUE (eventually ([&] { return ! requests.isBusy(); }));
    ASSERT_EQ (ran.size(), (size_t) (threads * perThread));
    std::vector<int> next ((size_t) threads, 0);
    for (const auto& [t, n] : ran)
        EXPECT_EQ (n, next[(size_t) t]++) << "thread " << t;
    EXPECT_EQ (overlap.most.load(), 1);
}

TEST (BackgroundRequests, DestructionLetsTheRunningRequestFinishAndDropsTheQueuedOnes)
{
    auto requests = std::make_unique<BackgroundRequests>();
    HeldRequest held (*requests);

    // The queued requests share one capture: once the last copy is gone, none of them can run.
    std::atomic<int> queuedRan { 0 };
    auto capture = std::make_shared<int> (0);
    const std::weak_ptr<int> queuedAlive = capture;
    for (int i = 0; i < 3; ++i)
        requests->run ([&queuedRan, capture] { ++queuedRan; });
    capture.reset();

    std::thread destroyer ([&] { requests.reset(); });
    // The destructor drops what was queued while the request still runs.
    ASSERT_TRUE (eventually ([&] { return queuedAlive.expired(); }));
    EXPECT_FALSE (held.finished);

    held.release();
    destroyer.join(); // returns: the destructor did not wait on itself
    EXPECT_TRUE (held.finished) << "the running request ended on its own";
    EXPECT_EQ (queuedRan.load(), 0);
}

TEST (BackgroundRequests, ARequestQueuedByTheRunningOneDuringDestructionIsDropped)
{
    auto requests = std::make_unique<BackgroundRequests>();
    std::promise<void> entered, releaser;
    const auto letGo = releaser.get_future().share();
    std::atomic<bool> followUpRan { false };
    auto* queue = requests.get();
    requests->run ([&, queue] {
        entered.set_value();
        letGo.wait();
        // The worker is being stopped now: this is dropped, and nothing blocks.
        queue->run ([&] { followUpRan = true; });
    });
    entered.get_future().wait();

    // A request queued after the running one; its capture tells when the destructor dropped it.
    auto capture = std::make_shared<int> (0);
    const std::weak_ptr<int> queuedAlive = capture;
    requests->run ([capture] {});
    capture.reset();

    std::thread destroyer ([&] { requests.reset(); });
    ASSERT_TRUE (eventually ([&] { return queuedAlive.expired(); }));
    releaser.set_value();
    destroyer.join();
    EXPECT_FALSE (followUpRan);
}

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/** One worker thread that runs requests handed to it in order, so that the
    message thread never waits for the network. The destructor lets the
    request under way finish and drops those not started yet; the processor
    ends its backend requests before it goes, so that wait is short. */
class BackgroundRequests
{
public:
    BackgroundRequests();
    ~BackgroundRequests();

    /** Queues a request; it runs on the worker thread. Any thread. */
    void run (std::function<void()> request);

    /** True while a request is queued or running. */
    bool isBusy() const;

private:
    void work();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool running = false;
    bool stopping = false;
    std::thread worker;
};

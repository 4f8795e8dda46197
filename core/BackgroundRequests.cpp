/*
 * Runs queued closures one at a time on a single thread, with one mutex guarding the queue and
 * both flags.
 */
#include "core/BackgroundRequests.h"

// The thread starts here, so `worker` must stay the last member, after everything work() touches.
BackgroundRequests::BackgroundRequests() : worker ([this] { work(); })
{
}

BackgroundRequests::~BackgroundRequests()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    worker.join();
}

void BackgroundRequests::run (std::function<void()> request)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return;
        queue.push_back (std::move (request));
    }
    wake.notify_one();
}

bool BackgroundRequests::isBusy() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return running || ! queue.empty();
}

void BackgroundRequests::work()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! queue.empty(); });
        if (stopping)
            return;

        auto request = std::move (queue.front());
        queue.pop_front();
        running = true;
        // Unlocked while the request runs, so run() and isBusy() don't wait for it and a request
        // may itself queue another.
        guard.unlock();
        request();
        // The request's captures go here, off the lock and off the message thread.
        request = nullptr;
        guard.lock();
        running = false;
    }
}

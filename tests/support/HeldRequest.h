#pragma once

#include "core/BackgroundRequests.h"

#include <atomic>
#include <future>

/** A request that holds a BackgroundRequests worker until the test lets it
    go, so that the test decides what is running and what is still queued.
    The constructor returns once the request has started. */
class HeldRequest
{
public:
    explicit HeldRequest (BackgroundRequests& requests)
    {
        requests.run ([this] {
            entered.set_value();
            letGo.wait();
            finished = true;
        });
        entered.get_future().wait();
    }

    /** Lets the held request end. Call it once, before the worker is destroyed. */
    void release() { releaser.set_value(); }

    std::atomic<bool> finished { false };

private:
    std::promise<void> entered, releaser;
    std::shared_future<void> letGo { releaser.get_future().share() };
};

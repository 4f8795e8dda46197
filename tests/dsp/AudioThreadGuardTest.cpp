#include "support/AudioThreadGuard.h"

#include "dsp/AudioThreadExemption.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// The guard must see what it claims to see, or every test that relies on it proves nothing.
TEST (AudioThreadGuard, CountsAllocationsAndBlockingLocksButNotTryLocksOrExemptions)
{
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "sanitizer build";

    std::mutex m;
    AudioThreadGuard::Report r;
    {
        AudioThreadGuard::Scope scope;
        auto p = std::make_unique<int> (3);
        {
            const std::lock_guard<std::mutex> lock (m);
        }
        if (m.try_lock())
            m.unlock();
        {
            const ScopedAudioThreadExemption allowed;
            auto q = std::make_unique<int> (4);
            const std::lock_guard<std::mutex> lock (m);
        }
        r = scope.report();
    }
    EXPECT_EQ (r.allocations, 1);
    EXPECT_EQ (r.blockingLocks, 1);

    // Code outside a scope is not watched, and a new scope starts from zero.
    auto outside = std::make_unique<int> (5);
    AudioThreadGuard::Scope scope;
    EXPECT_TRUE (scope.report().clean());
}

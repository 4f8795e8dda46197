#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

/** Watches the calling thread while it plays the audio thread: every heap
    allocation (operator new and the C allocator's malloc, calloc, realloc,
    memalign, aligned_alloc, posix_memalign, valloc and pvalloc, in our code and
    in every library), every blocking mutex lock (pthread_mutex_lock; try-locks
    are fine) and every write() system call (posting a message to the message
    thread writes to its queue's pipe) is counted, except inside a
    ScopedAudioThreadExemption, which marks the places the design allows.
    Memory given back (free, operator delete) is counted apart, for the tests
    that hand their releases to another thread; it does not make a report unclean.

    Built into the test program only. Under ThreadSanitizer, whose own lock
    interceptors must stay in place, nothing is counted. */
namespace AudioThreadGuard
{
struct Report
{
    int allocations = 0;
    int blockingLocks = 0;
    int writes = 0;
    int releases = 0;
    bool clean() const { return allocations == 0 && blockingLocks == 0 && writes == 0; }
};

/** Marks the calling thread as the audio thread for its lifetime. */
class Scope
{
public:
    Scope();
    ~Scope();
    Report report() const;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

/** False when this build cannot count (sanitizers). */
bool isCounting();

/** Runs `f` as the audio thread and fails the current test on any forbidden call. */
template <typename Function>
void expectRealtimeSafe (Function&& f, const std::string& what = {})
{
    Report r;
    {
        Scope scope;
        std::forward<Function> (f)();
        r = scope.report();
    }
    EXPECT_TRUE (r.clean()) << "audio thread " << what << ": " << r.allocations << " allocation(s), " << r.blockingLocks
                            << " blocking lock(s), " << r.writes << " write(s)";
}
} // namespace AudioThreadGuard

#include "support/AudioThreadGuard.h"

#include "dsp/AudioThreadExemption.h"
#include "dsp/RealFFT.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fftw3.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

// The guard must see what it claims to see, or every test that relies on it proves nothing.
TEST (AudioThreadGuard, CountsAllocationsReleasesBlockingLocksAndWritesButNotTryLocksOrExemptions)
{
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "sanitizer build";

    std::mutex m;
    int pipeEnds[2];
    ASSERT_EQ (pipe (pipeEnds), 0);
    AudioThreadGuard::Report r;
    {
        AudioThreadGuard::Scope scope;
        auto p = std::make_unique<int> (3);
        {
            const std::lock_guard<std::mutex> lock (m);
        }
        if (m.try_lock())
            m.unlock();
        const char byte = 1;
        EXPECT_EQ (write (pipeEnds[1], &byte, 1), 1);
        {
            const ScopedAudioThreadExemption allowed;
            auto q = std::make_unique<int> (4);
            const std::lock_guard<std::mutex> lock (m);
            EXPECT_EQ (write (pipeEnds[1], &byte, 1), 1);
        }
        p.reset();
        r = scope.report();
    }
    EXPECT_EQ (r.allocations, 1);
    EXPECT_EQ (r.blockingLocks, 1);
    EXPECT_EQ (r.writes, 1);
    EXPECT_EQ (r.releases, 1) << "the exempt one not counted";
    char received[2] = {};
    EXPECT_EQ (read (pipeEnds[0], received, 2), 2) << "the counted writes still write";
    close (pipeEnds[0]);
    close (pipeEnds[1]);

    // Code outside a scope is not watched, and a new scope starts from zero.
    auto outside = std::make_unique<int> (5);
    AudioThreadGuard::Scope scope;
    EXPECT_TRUE (scope.report().clean());
}

// Libraries allocate through the C allocator, not operator new: FFTW's in-place
// real transforms take work space with memalign on every call.
TEST (AudioThreadGuard, CountsEveryEntryOfTheCAllocator)
{
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "sanitizer build";

    // Through pointers the compiler cannot see through, so no call is optimised away.
    static void* (*volatile allocateWith) (std::size_t) = std::malloc;
    static void* (*volatile allocateZeroed) (std::size_t, std::size_t) = std::calloc;
    static void* (*volatile reallocate) (void*, std::size_t) = std::realloc;
    static void* (*volatile allocateAligned) (std::size_t, std::size_t) = std::aligned_alloc;
    static int (*volatile allocatePosixAligned) (void**, std::size_t, std::size_t) = posix_memalign;
    static void* (*volatile allocateMemaligned) (std::size_t, std::size_t) = memalign;

    const std::pair<const char*, std::function<void()>> calls[] = {
        { "malloc", [] { std::free (allocateWith (16)); } },
        { "calloc", [] { std::free (allocateZeroed (4, 4)); } },
        { "realloc",
          [] {
              void* p = reallocate (nullptr, 16);
              std::free (p);
          } },
        { "aligned_alloc", [] { std::free (allocateAligned (64, 64)); } },
        { "posix_memalign",
          [] {
              void* p = nullptr;
              if (allocatePosixAligned (&p, 64, 64) == 0)
                  std::free (p);
          } },
        { "memalign", [] { std::free (allocateMemaligned (64, 64)); } },
    };
    for (const auto& [name, call] : calls)
    {
        AudioThreadGuard::Scope scope;
        call();
        EXPECT_EQ (scope.report().allocations, 1) << name;
    }

    // FFTW allocates in every in-place real transform planned for any alignment (as
    // the framework plans them), and in none out of place.
    const int n = 1024;
    std::vector<float> time ((size_t) n), spectrum ((size_t) n + 2);
    auto* inPlace =
        fftwf_plan_dft_r2c_1d (n, spectrum.data(), reinterpret_cast<fftwf_complex*> (spectrum.data()), FFTW_ESTIMATE | FFTW_UNALIGNED);
    {
        AudioThreadGuard::Scope scope;
        fftwf_execute (inPlace);
        EXPECT_GT (scope.report().allocations, 0) << "FFTW in place";
    }
    fftwf_destroy_plan (inPlace);

    const RealFFT fft (10);
    AudioThreadGuard::Scope scope;
    fft.forward (time.data(), spectrum.data());
    fft.inverse (spectrum.data(), time.data());
    EXPECT_EQ (scope.report().allocations, 0) << "our transforms, out of place";
}

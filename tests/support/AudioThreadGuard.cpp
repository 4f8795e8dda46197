#include "support/AudioThreadGuard.h"

#include "dsp/AudioThreadExemption.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define AURALITH_GUARD_COUNTS 0
#else
#define AURALITH_GUARD_COUNTS 1
#endif

namespace
{
thread_local bool watching = false;
thread_local int allocations = 0;
thread_local int blockingLocks = 0;
thread_local int writes = 0;
thread_local int releases = 0;

inline bool counts() noexcept
{
    return watching && ! ScopedAudioThreadExemption::active();
}
} // namespace

namespace AudioThreadGuard
{
Scope::Scope()
{
    allocations = 0;
    blockingLocks = 0;
    writes = 0;
    releases = 0;
    watching = true;
}

Scope::~Scope()
{
    watching = false;
}

Report Scope::report() const
{
    return { allocations, blockingLocks, writes, releases };
}

bool isCounting()
{
    return AURALITH_GUARD_COUNTS != 0;
}
} // namespace AudioThreadGuard

#if AURALITH_GUARD_COUNTS
//==============================================================================
// Every heap allocation of the program, libraries included (FFTW takes its work
// space with memalign, the C++ runtime with malloc), passes through the C
// allocator's entry points; these count the watched thread's calls and hand
// them to the C library's allocator.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        if (counts())
            ++allocations;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        if (counts())
            ++allocations;
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        if (counts())
            ++allocations;
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        if (counts())
            ++allocations;
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        if (counts())
            ++allocations;
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        if (counts())
            ++allocations;
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof (void*) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (std::size_t size)
    {
        if (counts())
            ++allocations;
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size)
    {
        if (counts())
            ++allocations;
        return __libc_pvalloc (size);
    }

    void free (void* p)
    {
        if (p != nullptr && counts())
            ++releases;
        __libc_free (p);
    }
}

// operator new reaches malloc or posix_memalign above, which count it.
namespace
{
void* allocate (std::size_t size)
{
    if (size == 0)
        size = 1;
    if (void* p = std::malloc (size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto a = (std::size_t) alignment > sizeof (void*) ? (std::size_t) alignment : sizeof (void*);
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

//==============================================================================
// Blocking locks: the program's own calls bind to this definition; the C
// library's real one is looked up once.
namespace
{
using LockFunction = int (*) (pthread_mutex_t*);

// No function-local static here: its initialisation guard could itself take a mutex.
std::atomic<LockFunction> realLockFunction { nullptr };

LockFunction realLock()
{
    auto f = realLockFunction.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        f = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        realLockFunction.store (f, std::memory_order_release);
    }
    return f;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counts())
        ++blockingLocks;
    return realLock() (mutex);
}

// write(): the program's own calls (and the framework's, such as the message
// queue's pipe) bind here; the system call itself is made directly, so no
// lookup can allocate on the watched thread.
extern "C" ssize_t write (int descriptor, const void* data, std::size_t size)
{
    if (counts())
        ++writes;
    return (ssize_t) syscall (SYS_write, descriptor, data, size);
}
#endif

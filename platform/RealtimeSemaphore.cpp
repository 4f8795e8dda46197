/*
 * Wraps a process-private POSIX semaphore that starts at zero, and resumes waits that a signal
 * interrupts.
 */
#include "platform/RealtimeSemaphore.h"

#include <cerrno>
#include <ctime>

RealtimeSemaphore::RealtimeSemaphore()
{
    sem_init (&semaphore, 0, 0);
}

RealtimeSemaphore::~RealtimeSemaphore()
{
    sem_destroy (&semaphore);
}

void RealtimeSemaphore::post() noexcept
{
    sem_post (&semaphore);
}

void RealtimeSemaphore::wait() noexcept
{
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}

bool RealtimeSemaphore::waitFor (int milliseconds) noexcept
{
    // The monotonic clock: a change of the wall clock neither ends the wait early nor stretches it.
    timespec until {};
    clock_gettime (CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    // 1700 ms asked at 5.6 s gives 6 s and 1300000000 ns, carried below to 7.3 s, since tv_nsec
    // must stay under a second.
    until.tv_nsec += (long) (milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L)
    {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so retrying does not lengthen the wait.
    for (;;)
    {
        if (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &until) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

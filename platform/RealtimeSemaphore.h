#pragma once

#include <semaphore.h>

/** A counting semaphore whose post() may run on the audio thread: it takes no lock and
    allocates nothing (an atomic increment, and one futex wake-up when a thread waits),
    and a post made before the wait is never lost. Lets the audio thread hand work to a
    thread that sleeps until there is some. */
class RealtimeSemaphore
{
public:
    RealtimeSemaphore();
    ~RealtimeSemaphore();

    void post() noexcept;
    /** Until a post. */
    void wait() noexcept;
    /** Until a post, or false after `milliseconds`. */
    bool waitFor (int milliseconds) noexcept;

    RealtimeSemaphore (const RealtimeSemaphore&) = delete;
    RealtimeSemaphore& operator= (const RealtimeSemaphore&) = delete;

private:
    sem_t semaphore;
};

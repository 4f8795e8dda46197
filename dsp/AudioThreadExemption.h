#pragma once

/** Marks, on the calling thread, the few stretches where the audio thread may
    allocate or take a blocking lock by design (the room-EQ lookup after a room swap).
    Costs one thread-local counter; checking tools read it to tell these places from
    faults. */
class ScopedAudioThreadExemption
{
public:
    ScopedAudioThreadExemption() noexcept { ++depth(); }
    ~ScopedAudioThreadExemption() { --depth(); }

    static bool active() noexcept { return depth() > 0; }

    ScopedAudioThreadExemption (const ScopedAudioThreadExemption&) = delete;
    ScopedAudioThreadExemption& operator= (const ScopedAudioThreadExemption&) = delete;

private:
    static int& depth() noexcept
    {
        static thread_local int d = 0;
        return d;
    }
};

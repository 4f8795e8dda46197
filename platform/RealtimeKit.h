#pragma once

/** Real-time scheduling for the calling thread, where the system grants it:
    directly when this process may (root, or a real-time limit above zero),
    otherwise through the desktop's RealtimeKit service on the system bus (as
    the sound servers themselves get it). Blocks for at most a second; call it
    once, from the thread itself, before it has real-time work. */
namespace RealtimeKit
{
/** True when the thread now runs with SCHED_FIFO at priority (or the most
    the system allows, if lower). */
bool makeCurrentThreadRealtime (int priority);
} // namespace RealtimeKit

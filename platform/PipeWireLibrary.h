#pragma once

#include <pipewire/pipewire.h>

/** The parts of libpipewire the PipeWire layer calls, loaded when the layer is
    first wanted rather than linked: the application must start, and fall back
    to the PulseAudio layer, on a machine whose sound server has no native
    PipeWire library; and nothing but the standalone application ever loads it.

    The headers' inline helpers (the registry, metadata and node interfaces,
    loop utilities, SPA's POD builders) need no symbol of the library: only the
    exported functions are listed here. */
struct PipeWireLibrary
{
#define AURALITH_PIPEWIRE_FUNCTIONS(X)                                                                                 \
    X (pw_init)                                                                                                        \
    X (pw_thread_loop_new)                                                                                             \
    X (pw_thread_loop_destroy)                                                                                         \
    X (pw_thread_loop_start)                                                                                           \
    X (pw_thread_loop_stop)                                                                                            \
    X (pw_thread_loop_lock)                                                                                            \
    X (pw_thread_loop_unlock)                                                                                          \
    X (pw_thread_loop_get_time)                                                                                        \
    X (pw_thread_loop_timed_wait_full)                                                                                 \
    X (pw_thread_loop_signal)                                                                                          \
    X (pw_thread_loop_get_loop)                                                                                        \
    X (pw_thread_loop_in_thread)                                                                                       \
    X (pw_context_new)                                                                                                 \
    X (pw_context_destroy)                                                                                             \
    X (pw_context_connect)                                                                                             \
    X (pw_context_get_data_loop)                                                                                       \
    X (pw_data_loop_invoke)                                                                                            \
    X (pw_core_disconnect)                                                                                             \
    X (pw_proxy_destroy)                                                                                               \
    X (pw_proxy_add_listener)                                                                                          \
    X (pw_properties_new)                                                                                              \
    X (pw_properties_set)                                                                                              \
    X (pw_properties_free)                                                                                             \
    X (pw_stream_new)                                                                                                  \
    X (pw_stream_destroy)                                                                                              \
    X (pw_stream_add_listener)                                                                                         \
    X (pw_stream_connect)                                                                                              \
    X (pw_stream_get_state)                                                                                            \
    X (pw_stream_get_node_id)                                                                                          \
    X (pw_stream_dequeue_buffer)                                                                                       \
    X (pw_stream_queue_buffer)                                                                                         \
    X (pw_stream_trigger_process)                                                                                      \
    X (pw_stream_get_time_n)                                                                                           \
    X (pw_stream_update_properties)

#define AURALITH_PIPEWIRE_MEMBER(name) decltype (&::name) name = nullptr;
    AURALITH_PIPEWIRE_FUNCTIONS (AURALITH_PIPEWIRE_MEMBER)
#undef AURALITH_PIPEWIRE_MEMBER

    /** The library of this machine, loaded and initialised on first use;
        null when it is missing or lacks a function the layer needs. */
    static const PipeWireLibrary* get();
};

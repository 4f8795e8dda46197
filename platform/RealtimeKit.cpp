/*
 * Gives the calling thread SCHED_FIFO scheduling, first by asking the kernel and, when that is
 * refused, by asking the RealtimeKit service over the system bus. The priority can be lowered on
 * the way, to the kernel's maximum and then to the service's own limit. The thread names itself by
 * its kernel id, so the whole path has to run on the thread that wants the priority. The second
 * path can also leave a lasting limit on the real-time CPU time of the whole process.
 */
#include "platform/RealtimeKit.h"

#include <algorithm>
#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace RealtimeKit
{
namespace
{
constexpr const char* service = "org.freedesktop.RealtimeKit1";
constexpr const char* object = "/org/freedesktop/RealtimeKit1";

bool askDirectly (int priority)
{
    sched_param parameters {};
    parameters.sched_priority = priority;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0;
}

/** RealtimeKit's own limit on the priority it hands out; 0 when it says nothing. */
int maximumPriority (DBusConnection* bus)
{
    auto* message = dbus_message_new_method_call (service, object, "org.freedesktop.DBus.Properties", "Get");
    if (message == nullptr)
        return 0;
    // dbus_message_append_args wants the address of each string pointer, hence these two locals.
    const char* interface = service;
    const char* property = "MaxRealtimePriority";
    dbus_message_append_args (message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init (&error);
    auto* reply = dbus_connection_send_with_reply_and_block (bus, message, 1000, &error);
    dbus_message_unref (message);
    int maximum = 0;
    if (reply != nullptr)
    {
        DBusMessageIter iter, variant;
        // A property read wraps its value in a variant; with any other shape or type the maximum
        // stays 0, "no limit known".
        if (dbus_message_iter_init (reply, &iter) && dbus_message_iter_get_arg_type (&iter) == DBUS_TYPE_VARIANT)
        {
            dbus_message_iter_recurse (&iter, &variant);
            if (dbus_message_iter_get_arg_type (&variant) == DBUS_TYPE_INT32)
            {
                dbus_int32_t value = 0;
                dbus_message_iter_get_basic (&variant, &value);
                maximum = (int) value;
            }
        }
        dbus_message_unref (reply);
    }
    dbus_error_free (&error);
    return maximum;
}

bool askRealtimeKit (int priority)
{
    DBusError error;
    dbus_error_init (&error);
    // A private connection can be closed at the end without cutting off other users of a shared
    // one.
    auto* bus = dbus_bus_get_private (DBUS_BUS_SYSTEM, &error);
    if (bus == nullptr)
    {
        dbus_error_free (&error);
        return false;
    }
    // By default libdbus ends the process when a bus connection drops.
    dbus_connection_set_exit_on_disconnect (bus, false);

    // RealtimeKit only serves a process that bounds the CPU time its
    // real-time threads may take without blocking, so that a runaway thread
    // cannot freeze the machine.
    rlimit limit {};
    // The unit is microseconds, so 200 ms. A hard limit of 100000 is already tight enough and
    // stays; a lowered one cannot be raised again without privileges.
    if (getrlimit (RLIMIT_RTTIME, &limit) == 0 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > 200000))
    {
        limit.rlim_cur = limit.rlim_max = 200000;
        setrlimit (RLIMIT_RTTIME, &limit);
    }

    if (const int maximum = maximumPriority (bus); maximum > 0)
        priority = std::min (priority, maximum);
    bool granted = false;
    if (auto* message = dbus_message_new_method_call (service, object, service, "MakeThreadRealtime"))
    {
        // The service is another process, where a pthread_t means nothing.
        dbus_uint64_t thread = (dbus_uint64_t) syscall (SYS_gettid);
        dbus_uint32_t wanted = (dbus_uint32_t) priority;
        dbus_message_append_args (message, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &wanted, DBUS_TYPE_INVALID);
        if (auto* reply = dbus_connection_send_with_reply_and_block (bus, message, 1000, &error))
        {
            granted = ! dbus_set_error_from_message (&error, reply);
            dbus_message_unref (reply);
        }
        dbus_message_unref (message);
    }
    dbus_error_free (&error);
    dbus_connection_close (bus);
    dbus_connection_unref (bus);
    return granted;
}
} // namespace

bool makeCurrentThreadRealtime (int priority)
{
    priority = std::min (priority, sched_get_priority_max (SCHED_FIFO));
    return askDirectly (priority) || askRealtimeKit (priority);
}
} // namespace RealtimeKit

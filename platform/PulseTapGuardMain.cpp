// The guard process of the sound-server layer (see PulseTapGuard.h): reads
// the application's records from its standard input; when that closes
// without "done", it gives back everything the application's capture sinks
// hold on the server and ends. It links nothing but libpulse and the plan
// the layer itself follows (TapRelease).

#include "platform/TapRelease.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <pulse/pulseaudio.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Record
{
    std::string previousDefault;
    std::uint32_t module = PA_INVALID_INDEX;
    std::map<std::uint32_t, std::string> moved;
};

/** What the server has, fetched once the application is gone. */
struct Server
{
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool timedOut = false;
    std::string defaultSink;
    std::vector<TapRelease::SinkFacts> sinks;
    std::map<std::string, std::uint32_t> sinkModules;
    std::vector<TapRelease::StreamFacts> streams;
    int pending = 0;
};

/** Runs the loop until done() holds, the connection fails or the deadline passes. */
template <typename Done>
bool runUntil (Server& s, Done&& done)
{
    while (! done())
    {
        if (s.timedOut || ! PA_CONTEXT_IS_GOOD (pa_context_get_state (s.context)))
            return false;
        if (pa_mainloop_iterate (s.loop, 1, nullptr) < 0)
            return false;
    }
    return true;
}

void awaitAnswer (Server& s, pa_operation* op)
{
    if (op == nullptr)
        return;
    ++s.pending;
    pa_operation_unref (op);
}

void onDone (pa_context*, int, void* userdata)
{
    --static_cast<Server*> (userdata)->pending;
}

void restore (const char* address, const std::map<std::string, Record>& taps)
{
    Server s;
    s.loop = pa_mainloop_new();
    auto* api = pa_mainloop_get_api (s.loop);
    s.context = pa_context_new (api, "Auralith audio guard");
    if (s.context == nullptr)
        return;
    // Whatever the server does, the guard ends within a few seconds.
    timeval deadline {};
    pa_timeval_add (pa_gettimeofday (&deadline), 5 * PA_USEC_PER_SEC);
    api->time_new (
        api, &deadline,
        [] (pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) { static_cast<Server*> (userdata)->timedOut = true; }, &s);

    if (pa_context_connect (s.context, address, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
        && runUntil (s, [&] { return pa_context_get_state (s.context) == PA_CONTEXT_READY; }))
    {
        awaitAnswer (s, pa_context_get_server_info (
                            s.context,
                            [] (pa_context*, const pa_server_info* info, void* userdata) {
                                auto& server = *static_cast<Server*> (userdata);
                                if (info != nullptr && info->default_sink_name != nullptr)
                                    server.defaultSink = info->default_sink_name;
                                --server.pending;
                            },
                            &s));
        awaitAnswer (s, pa_context_get_sink_info_list (
                            s.context,
                            [] (pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                                auto& server = *static_cast<Server*> (userdata);
                                if (eol != 0)
                                {
                                    --server.pending;
                                    return;
                                }
                                const std::string name = info->name != nullptr ? info->name : "";
                                server.sinks.push_back ({ info->index, name, name.rfind (TapRelease::tapSinkPrefix, 0) == 0 });
                                server.sinkModules[name] = info->owner_module;
                            },
                            &s));
        awaitAnswer (s, pa_context_get_sink_input_info_list (
                            s.context,
                            [] (pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
                                auto& server = *static_cast<Server*> (userdata);
                                if (eol != 0)
                                    --server.pending;
                                else
                                    server.streams.push_back ({ info->index, info->sink });
                            },
                            &s));
        if (runUntil (s, [&] { return s.pending == 0; }))
        {
            // Requests on one connection are carried out in order: the
            // streams have moved before the default changes (which would
            // take the streams that follow it along) and the sink goes.
            for (const auto& [sink, record] : taps)
            {
                const auto module = s.sinkModules.find (sink);
                if (module == s.sinkModules.end())
                    continue;
                const auto plan = TapRelease::plan (s.sinks, s.streams, sink, record.previousDefault, record.moved);
                for (const auto& [stream, destination] : plan.moves)
                    awaitAnswer (s, pa_context_move_sink_input_by_index (s.context, stream, destination, onDone, &s));
                if (s.defaultSink == sink && ! plan.restoredDefault.empty())
                {
                    awaitAnswer (s, pa_context_set_default_sink (s.context, plan.restoredDefault.c_str(), onDone, &s));
                    s.defaultSink = plan.restoredDefault;
                }
                const auto index = module->second != PA_INVALID_INDEX ? module->second : record.module;
                if (index != PA_INVALID_INDEX)
                    awaitAnswer (s, pa_context_unload_module (s.context, index, onDone, &s));
            }
            runUntil (s, [&] { return s.pending == 0; });
        }
    }
    pa_context_disconnect (s.context);
    pa_context_unref (s.context);
    pa_mainloop_free (s.loop);
}
} // namespace

/** SIGTERM (a session that ends, a service manager) counts as the
    application's end: the records stop coming, and what they hold is given
    back. Closing our end makes the read under way, or the next, fail. */
extern "C" void onTerminate (int)
{
    close (0);
}

int main (int argc, char** argv)
{
    // The application's terminal is not ours: only the socket's end counts.
    std::signal (SIGINT, SIG_IGN);
    std::signal (SIGHUP, SIG_IGN);
    std::signal (SIGPIPE, SIG_IGN);
    struct sigaction terminate = {};
    terminate.sa_handler = onTerminate;
    sigemptyset (&terminate.sa_mask);
    terminate.sa_flags = 0; // no restart: a read under way ends
    sigaction (SIGTERM, &terminate, nullptr);
    const char* address = argc > 1 && argv[1][0] != 0 ? argv[1] : nullptr;

    std::map<std::string, Record> taps;
    std::string line;
    while (std::getline (std::cin, line))
    {
        std::istringstream fields (line);
        std::string kind, sinkHex;
        fields >> kind >> sinkHex;
        const auto sink = TapRelease::fromHex (sinkHex.c_str());
        if (kind == "done")
            return 0;
        if (sink.empty())
            continue;
        if (kind == "tap")
        {
            std::string previousHex;
            std::uint32_t module = PA_INVALID_INDEX;
            fields >> previousHex >> module;
            taps[sink] = { TapRelease::fromHex (previousHex.c_str()), module, {} };
        }
        else if (kind == "moved")
        {
            std::uint32_t stream = PA_INVALID_INDEX;
            std::string originalHex;
            fields >> stream >> originalHex;
            if (auto tap = taps.find (sink); tap != taps.end() && fields)
                tap->second.moved[stream] = TapRelease::fromHex (originalHex.c_str());
        }
        else if (kind == "default")
        {
            std::string previousHex;
            fields >> previousHex;
            if (auto tap = taps.find (sink); tap != taps.end() && fields)
                tap->second.previousDefault = TapRelease::fromHex (previousHex.c_str());
        }
        else if (kind == "released")
        {
            taps.erase (sink);
        }
    }
    if (! taps.empty())
        restore (address, taps);
    return 0;
}

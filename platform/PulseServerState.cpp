/*
 * Keeps a local picture of a PulseAudio or PipeWire server and presents it as Core Audio style
 * object ids. Callers on other threads take the lock, get a connection through ensureConnected()
 * and block in run() or waitUntil(), while the callbacks on the threaded mainloop fill the maps of
 * sinks, clients and streams and signal the waiter. After the first fetch, subscription events
 * keep these maps current by asking again for whatever changed. A second, short-lived connection
 * can ask for the default sink when the main connection's view may be behind. The maps, the taps
 * and the aggregates are shared between the threads, so they are touched only under the mainloop
 * lock or from its callbacks.
 */
#include "platform/PulseSystemAudioImpl.h"
#include "platform/RealtimeKit.h"

using namespace PulseLayer;

namespace
{
bool startsWith (const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can only match at the very start, so a long text is not
    // scanned for a prefix further in.
    return text.rfind (prefix, 0) == 0;
}

// A missing list, a missing key and an empty value all give the fallback. Text that is there but
// not a number gives 0 from getIntValue(), not the fallback: "4321" gives 4321, "abc" gives 0.
int propertyInt (const pa_proplist* properties, const char* key, int fallback)
{
    const char* value = properties != nullptr ? pa_proplist_gets (properties, key) : nullptr;
    if (value == nullptr || *value == 0)
        return fallback;
    return juce::String (value).getIntValue();
}
} // namespace

PulseSystemAudio::Impl::Impl (juce::String serverToUse, juce::String guardProgramToUse)
    : server (std::move (serverToUse)), guardProgram (guardProgramToUse.toStdString())
{
    mainloop = pa_threaded_mainloop_new();
    if (mainloop != nullptr)
    {
        pa_threaded_mainloop_set_name (mainloop, "Auralith audio");
        // If the thread can't start, mainloop goes back to null. That is the mark of an unusable
        // object: ensureConnected() then returns false and the destructor has nothing to undo.
        if (pa_threaded_mainloop_start (mainloop) < 0)
        {
            pa_threaded_mainloop_free (mainloop);
            mainloop = nullptr;
        }
        else
        {
            // The loop thread is already running, so its API may only be used under the lock. The
            // once-callback runs on that thread, which is how makeRealtime() raises the loop's
            // priority and not that of the constructing thread.
            const Locked lock (*this);
            pa_mainloop_api_once (
                pa_threaded_mainloop_get_api (mainloop), [] (pa_mainloop_api*, void*) { makeRealtime(); }, nullptr);
        }
    }
}

PulseSystemAudio::Impl::~Impl()
{
    if (mainloop == nullptr)
        return;
    {
        // The server-side objects are given back while the loop still runs and the connection
        // still stands. The lock's scope must end before pa_threaded_mainloop_stop(), which joins
        // the loop thread and would deadlock if the lock were held.
        Locked lock (*this);
        if (ready)
        {
            for (auto& [id, aggregate] : aggregates)
                stopStreams (*aggregate);
            aggregates.clear();
            // The ids are copied first, so that removeTap() is not called while a loop is walking
            // the taps map.
            std::vector<AudioObjectID> tapIds;
            for (const auto& entry : taps)
                tapIds.push_back (entry.first);
            for (auto id : tapIds)
                removeTap (id, true);
        }
        dropConnection();
        // The guard ends now by our word; nothing of the loop's may touch it meanwhile.
        guardWatched = false;
        watchGuard (-1);
    }
    // Everything is given back: the guard hears "done" and ends.
    guard.reset();
    pa_threaded_mainloop_stop (mainloop);
    pa_threaded_mainloop_free (mainloop);
}

void PulseSystemAudio::Impl::makeRealtime()
{
    RealtimeKit::makeCurrentThreadRealtime (realtimePriority);
}

void PulseSystemAudio::Impl::onWaitTimer (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* timer = static_cast<WaitTimer*> (userdata);
    // Set before the signal, so the woken waiter finds the timer expired when it tests its
    // condition again.
    timer->expired = true;
    pa_threaded_mainloop_signal (timer->mainloop, 0);
}

// Waits for a batch of requests and takes over the caller's reference to each one. A null
// operation is a request that could not be made: the result is then false, but the others are
// still waited for and released. True means that each one finished and the context is still good.
bool PulseSystemAudio::Impl::run (std::vector<pa_operation*> operations)
{
    bool all = true;
    for (auto* op : operations)
        all = all && op != nullptr;
    waitUntil (
        [&] {
            // A broken context ends the wait at once; without this test the caller could sit out
            // the whole timeout.
            if (! contextGood())
                return true;
            for (auto* op : operations)
                if (op != nullptr && pa_operation_get_state (op) == PA_OPERATION_RUNNING)
                    return false;
            return true;
        },
        operationTimeout);
    for (auto* op : operations)
    {
        if (op == nullptr)
            continue;
        if (pa_operation_get_state (op) != PA_OPERATION_DONE)
            all = false;
        // Reached after a timeout. Cancelling makes sure the callback won't run later and write
        // into a result object that lived on the caller's stack.
        if (pa_operation_get_state (op) == PA_OPERATION_RUNNING)
            pa_operation_cancel (op);
        pa_operation_unref (op);
    }
    return all && contextGood();
}

void PulseSystemAudio::Impl::onSuccess (pa_context*, int success, void* userdata)
{
    auto* result = static_cast<SuccessResult*> (userdata);
    result->success = success != 0;
    result->impl->signal();
}

// The error is read here, inside the callback, because the context's errno may be replaced by a
// later failure before the waiting thread wakes.
void PulseSystemAudio::Impl::onIndex (pa_context* c, std::uint32_t index, void* userdata)
{
    auto* result = static_cast<IndexResult*> (userdata);
    result->index = index;
    if (index == PA_INVALID_INDEX)
        result->error = pa_context_errno (c);
    result->impl->signal();
}

// Gives up only our reference. The request goes on and its callback still comes, which suits
// callers on the loop thread that must not wait.
void PulseSystemAudio::Impl::forget (pa_operation* op)
{
    if (op != nullptr)
        pa_operation_unref (op);
}

// Connecting blocks in waitUntil(), so a caller whose lock can't wait gets false when there is no
// live connection, and no attempt is made.
bool PulseSystemAudio::Impl::ensureConnected (const Locked& lock)
{
    if (ready && contextGood())
        return true;
    if (mainloop == nullptr || ! lock.canWait())
        return false;
    return connect();
}

bool PulseSystemAudio::Impl::connect()
{
    dropConnection();

    auto* properties = pa_proplist_new();
    pa_proplist_sets (properties, PA_PROP_APPLICATION_NAME, ProductInfo::productName);
    pa_proplist_sets (properties, PA_PROP_APPLICATION_ID, BuildSettings::get().bundleIdentifier.toRawUTF8());
    pa_proplist_sets (properties, PA_PROP_APPLICATION_VERSION, ProductInfo::versionText);
    context = pa_context_new_with_proplist (pa_threaded_mainloop_get_api (mainloop), ProductInfo::productName, properties);
    pa_proplist_free (properties);
    if (context == nullptr)
        return false;

    pa_context_set_state_callback (context, onContextState, this);
    // Never start a server of our own: with none running there are no devices.
    if (pa_context_connect (context, server.isEmpty() ? nullptr : server.toRawUTF8(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        dropConnection();
        return false;
    }
    // The wait ends on success and on failure alike; onContextState() signals on each state change
    // so that the condition is tested again.
    waitUntil (
        [this] {
            const auto state = pa_context_get_state (context);
            return state == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (state);
        },
        connectTimeout);
    if (! contextGood())
    {
        dropConnection();
        return false;
    }

    // Set before the first fetch, so a break during it is treated by onContextState() as the loss
    // of a live connection.
    ready = true;
    ownClient = pa_context_get_index (context);
    pa_context_set_subscribe_callback (context, onSubscription, this);
    SuccessResult subscribed { this };
    const auto mask = (pa_subscription_mask_t) (PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_CLIENT
                                                | PA_SUBSCRIPTION_MASK_SERVER);
    // The subscription comes before the lists, so a change made while they are being fetched is
    // still reported. The && chain matters too: the next requests are not even sent until the
    // run() before them has succeeded.
    const bool fetched =
        run (pa_context_subscribe (context, mask, onSuccess, &subscribed))
        && run ({ pa_context_get_server_info (context, onServerInfo, this), pa_context_get_client_info_list (context, onClientInfo, this),
                  pa_context_get_sink_info_list (context, onSinkInfo, this) })
        // Clients and sinks first: a stream is judged by both.
        && run (pa_context_get_sink_input_info_list (context, onSinkInputInfo, this));
    if (! fetched)
    {
        dropConnection();
        return false;
    }
    removeLeftoverTaps();
    return true;
}

// Marks all that ran on the connection as lost but leaves the aggregates in their map, so their
// ids can still be looked up. Taps move to lostTaps under their sink name. Listeners hear of a
// restart only if an aggregate was still alive, so a second call, as when connect() later drops
// the broken connection, finds none alive and stays silent.
void PulseSystemAudio::Impl::abandonConnection()
{
    bool anyAlive = false;
    for (auto& [id, aggregate] : aggregates)
    {
        anyAlive = anyAlive || aggregate->alive;
        aggregate->alive = false;
        stopStreams (*aggregate);
    }
    for (auto& [id, tap] : taps)
        lostTaps[tap.sinkName] = tap;
    taps.clear();
    if (anyAlive)
        fireListeners (kAudioObjectSystemObject, kAudioHardwarePropertyServiceRestarted);
}

// Leaves the object as if never connected, and can be called at any stage of a failed connect().
// processObjects is kept on purpose of its use: a pid seen again after a reconnect gets the same
// object id as before.
void PulseSystemAudio::Impl::dropConnection()
{
    abandonConnection();
    aggregates.clear();
    sinks.clear();
    clientPids.clear();
    sinkInputs.clear();
    defaultSink.clear();
    viewBehind = false;
    ownDefaultPending.clear();
    ready = false;
    ownClient = PA_INVALID_INDEX;
    probeInFlight = false;
    // Their connection goes: nothing of theirs stays on the server.
    for (auto* stream : leaving)
    {
        pa_stream_set_state_callback (stream, nullptr, nullptr);
        pa_stream_unref (stream);
    }
    leaving.clear();
    if (moveCheck != nullptr)
        pa_threaded_mainloop_get_api (mainloop)->time_free (moveCheck);
    moveCheck = nullptr;
    endFreshConnection();
    leftUnasked.clear();
    if (context != nullptr)
    {
        // The callbacks go first because pa_context_disconnect() changes the state and would
        // otherwise call onContextState() in the middle of this teardown.
        pa_context_set_state_callback (context, nullptr, nullptr);
        pa_context_set_subscribe_callback (context, nullptr, nullptr);
        forgetMoveRequests (context);
        pa_context_disconnect (context);
        pa_context_unref (context);
        context = nullptr;
    }
}

void PulseSystemAudio::Impl::onContextState (pa_context* c, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    if (! PA_CONTEXT_IS_GOOD (pa_context_get_state (c)))
    {
        // A connection that was up broke: the server stopped or restarted.
        // Nothing of ours survives there; whoever routes through it must know.
        if (impl.ready)
            impl.abandonConnection();
        impl.ready = false;
    }
    impl.signal();
}

void PulseSystemAudio::Impl::onSubscription (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    // One number carries both the kind of object and what happened to it. A removed stream arrives
    // as 0x22: the facility mask leaves 0x02, a sink input, and the type mask leaves 0x20, a
    // removal.
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility)
    {
        case PA_SUBSCRIPTION_EVENT_SINK:
            if (removed)
            {
                // Unplugged (its module unloaded), or a tap of ours taken away
                // by someone else: whatever runs on it has lost its device.
                if (auto gone = impl.sinks.find (index); gone != impl.sinks.end())
                    for (const auto& [id, aggregate] : impl.aggregates)
                    {
                        auto tap = impl.taps.find (aggregate->tap);
                        if (aggregate->alive
                            && (aggregate->deviceSink == gone->second.name
                                || (tap != impl.taps.end() && tap->second.sinkName == gone->second.name)))
                            impl.later (id, [] (Impl& i, AudioObjectID lost) { i.loseDevice (lost); });
                    }
                impl.sinks.erase (index);
            }
            else
                forget (pa_context_get_sink_info_by_index (c, index, onSinkInfo, &impl));
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            if (removed)
            {
                impl.sinkInputs.erase (index);
                for (auto& [id, tap] : impl.taps)
                {
                    tap.moved.erase (index);
                    tap.movedOut.erase (index);
                    tap.asked.erase (index);
                }
            }
            else
            {
                forget (pa_context_get_sink_input_info (c, index, onSinkInputInfo, &impl));
            }
            break;
        case PA_SUBSCRIPTION_EVENT_CLIENT:
            if (removed)
                impl.clientPids.erase (index);
            else
                forget (pa_context_get_client_info (c, index, onClientInfo, &impl));
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER: forget (pa_context_get_server_info (c, onServerInfo, &impl)); break;
        default: break;
    }
}

void PulseSystemAudio::Impl::onServerInfo (pa_context*, const pa_server_info* info, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    if (info != nullptr)
    {
        const std::string chosen = info->default_sink_name != nullptr ? info->default_sink_name : "";
        // The server has confirmed the default we asked for. This is noted even while
        // defaultViewFrozen holds back the rest of the answer.
        if (chosen == impl.ownDefaultPending)
            impl.ownDefaultPending.clear();
        if (! impl.defaultViewFrozen)
        {
            if (chosen != impl.defaultSink)
                impl.defaultChanged (chosen);
            // It has caught up: the stand-in connection is no longer needed.
            impl.viewBehind = false;
            // A fresh connection with a question under way is kept, so that its answer can still
            // arrive.
            if (impl.freshConnection != nullptr && ! impl.freshQuestion)
                impl.endFreshConnection();
        }
        // PipeWire's service calls itself "PulseAudio (on PipeWire 0.3.65)".
        const auto name = juce::String::fromUTF8 (info->server_name != nullptr ? info->server_name : "");
        impl.serverName = name.containsIgnoreCase ("PipeWire") ? "PipeWire" : "PulseAudio";
    }
    impl.signal();
}

// Asks for the default sink over a new connection without blocking: onFreshState() sends the
// question once connected and onFreshServerInfo() takes the answer. At most one such connection
// exists at a time. A call during an open question only sets freshAgain, so several calls lead to
// one more question.
void PulseSystemAudio::Impl::askDefaultAfresh()
{
    if (freshConnection != nullptr)
    {
        if (pa_context_get_state (freshConnection) != PA_CONTEXT_READY)
            return; // it asks once it is
        if (freshQuestion)
        {
            freshAgain = true; // the answer on its way may be older than what is asked about
            return;
        }
        // One that has answered may have fallen behind since, as any other.
        endFreshConnection();
    }
    if (mainloop == nullptr || ! contextGood())
        return;
    freshConnection = pa_context_new (pa_threaded_mainloop_get_api (mainloop), ProductInfo::productName);
    if (freshConnection == nullptr)
        return;
    freshQuestion = freshAgain = false;
    pa_context_set_state_callback (freshConnection, onFreshState, this);
    if (pa_context_connect (freshConnection, server.isEmpty() ? nullptr : server.toRawUTF8(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        endFreshConnection();
}

void PulseSystemAudio::Impl::onFreshState (pa_context* c, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    const auto state = pa_context_get_state (c);
    if (state == PA_CONTEXT_READY)
    {
        impl.freshQuestion = true;
        forget (pa_context_get_server_info (c, onFreshServerInfo, &impl));
    }
    else if (! PA_CONTEXT_IS_GOOD (state))
    {
        impl.endFreshConnection();
        impl.leftUnasked.clear(); // left as the user's, as they were judged
    }
    impl.signal();
}

void PulseSystemAudio::Impl::onFreshServerInfo (pa_context*, const pa_server_info* info, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    impl.freshQuestion = false;
    ++impl.freshAnswers;
    if (info != nullptr && info->default_sink_name != nullptr)
    {
        const std::string chosen = info->default_sink_name;
        // Cleared before the test below, so an answer that confirms our own request is not held
        // back as still pending. Any other answer is ignored while a request is pending.
        if (chosen == impl.ownDefaultPending)
            impl.ownDefaultPending.clear();
        // Until the session manager has made the tap the default, as we asked,
        // a new connection is told the one before: not a choice of the user's.
        if (chosen != impl.defaultSink && impl.sinkNamed (chosen) != nullptr && impl.ownDefaultPending.empty())
        {
            impl.defaultChanged (chosen);
            impl.viewBehind = true; // never reported on our own connection: its view is behind
        }
    }
    // The question is repeated on a new connection, not on this one. leftUnasked is not judged in
    // this branch; it waits for the newer answer.
    if (std::exchange (impl.freshAgain, false))
    {
        impl.endFreshConnection();
        impl.askDefaultAfresh();
    }
    else
    {
        // While this connection's view is behind, the moves go through the
        // fresh one (see askCaptureMove), which then stays; those not yet
        // carried out are asked again through it at once.
        impl.judgeLeftUnasked();
        if (impl.viewBehind)
            impl.askPendingMovesAgain();
        else
            impl.endFreshConnection();
    }
    impl.signal();
}

void PulseSystemAudio::Impl::endFreshConnection()
{
    if (freshConnection == nullptr)
        return;
    // Without this, disconnecting would call onFreshState(), which would enter this method again.
    // Move requests are forgotten while the context still exists.
    pa_context_set_state_callback (freshConnection, nullptr, nullptr);
    forgetMoveRequests (freshConnection);
    pa_context_disconnect (freshConnection);
    pa_context_unref (freshConnection);
    freshConnection = nullptr;
    freshQuestion = freshAgain = false;
}

void PulseSystemAudio::Impl::onClientInfo (pa_context*, const pa_client_info* info, int, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    // A list calls back once for each entry and a last time with null info. That last call stores
    // nothing but still signals, so run() can see that the operation is done.
    if (info != nullptr)
    {
        const int pid = propertyInt (info->proplist, PA_PROP_APPLICATION_PROCESS_ID, 0);
        impl.clientPids[info->index] = pid;
        if (pid > 0)
            impl.processObjectFor (pid);
    }
    impl.signal();
}

void PulseSystemAudio::Impl::onSinkInfo (pa_context*, const pa_sink_info* info, int, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    // Device ids are deviceBase plus the sink index, so an index of rangeSize or more would fall
    // outside the range that deviceSink() accepts.
    if (info != nullptr && info->index < rangeSize)
        impl.updateSink (*info);
    impl.signal();
}

void PulseSystemAudio::Impl::updateSink (const pa_sink_info& info)
{
    Sink sink;
    sink.index = info.index;
    sink.name = info.name != nullptr ? info.name : "";
    sink.monitorName = info.monitor_source_name != nullptr ? info.monitor_source_name : "";
    sink.description = juce::String::fromUTF8 (info.description != nullptr ? info.description : "");
    sink.channelMap = info.channel_map;
    sink.channels = info.sample_spec.channels;
    sink.rate = info.sample_spec.rate;
    sink.ownerModule = info.owner_module;
    sink.isTap = startsWith (sink.name, tapSinkPrefix);
    if (sink.isTap)
    {
        sink.tapOwner = propertyInt (info.proplist, ownerProperty, -1);
        sink.previousDefault = TapRelease::fromHex (pa_proplist_gets (info.proplist, previousDefaultProperty));
    }

    // Both comparisons must be made before the assignment below, which overwrites the entry that
    // previous refers to.
    const auto previous = sinks.find (info.index);
    const bool rateChanged = previous != sinks.end() && previous->second.rate != sink.rate;
    const bool isNew = previous == sinks.end();
    sinks[info.index] = sink;
    // Streams may have been reported on it before it was.
    if (isNew)
        judgeUnjudged();

    // Fired after the map holds the new rate, so a listener that asks back sees it. A sink going
    // from 44100 to 48000 notifies the aggregates that play on it; one seen for the first time
    // notifies nobody.
    if (rateChanged)
        for (const auto& [id, aggregate] : aggregates)
            if (aggregate->deviceSink == sink.name)
                fireListeners (id, kAudioDevicePropertyNominalSampleRate);
}

void PulseSystemAudio::Impl::onSinkInputInfo (pa_context*, const pa_sink_input_info* info, int, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    if (info != nullptr)
        impl.updateSinkInput (*info);
    impl.signal();
}

void PulseSystemAudio::Impl::updateSinkInput (const pa_sink_input_info& info)
{
    SinkInput input;
    input.index = info.index;
    input.client = info.client;
    input.sink = info.sink;
    input.pid = propertyInt (info.proplist, PA_PROP_APPLICATION_PROCESS_ID, 0);
    // The stream's own property wins; if it names no process, the pid of its client is used. It
    // stays 0 when the client isn't known either, which is why connect() fetches clients before
    // streams.
    if (input.pid == 0)
        if (auto client = clientPids.find (info.client); client != clientPids.end())
            input.pid = client->second;

    // The entry is replaced whole, so the earlier judgement has to be carried over. Otherwise each
    // update, even a mere volume change, would make the stream look like one never judged.
    if (auto known = sinkInputs.find (info.index); known != sinkInputs.end())
    {
        input.judgedSink = known->second.judgedSink;
        input.judgedAtDefault = known->second.judgedAtDefault;
        input.reclaims = known->second.reclaims;
    }
    sinkInputs[info.index] = input;

    // A program that starts playing while a tap lives is captured too, once
    // its sink is known (a server may say which only later); every move
    // after that is judged again.
    judgeUnjudged();
}

// Ids count up from processBase + 1 in the order pids are first seen, and a known pid keeps its
// id. This relies on the map only growing: after an erase, size() would hand out an id already in
// use.
AudioObjectID PulseSystemAudio::Impl::processObjectFor (int pid)
{
    auto found = processObjects.find (pid);
    if (found != processObjects.end())
        return found->second;
    const auto id = processBase + (AudioObjectID) processObjects.size() + 1;
    processObjects[pid] = id;
    return id;
}

// The pointer leads into sinks, so it must not be kept past the removal of that sink or a
// dropConnection(). Null if no sink has the name.
const PulseSystemAudio::Impl::Sink* PulseSystemAudio::Impl::sinkNamed (const std::string& name) const
{
    for (const auto& [index, sink] : sinks)
        if (sink.name == name)
            return &sink;
    return nullptr;
}

const PulseSystemAudio::Impl::Sink* PulseSystemAudio::Impl::deviceSink (AudioObjectID object) const
{
    // The range is checked before the subtraction, as ids are unsigned. deviceBase + 7 leads to
    // sink index 7; a tap's sink gives null, so it never appears as a device.
    if (object < deviceBase || object >= deviceBase + rangeSize)
        return nullptr;
    auto found = sinks.find (object - deviceBase);
    return found != sinks.end() && ! found->second.isTap ? &found->second : nullptr;
}

std::vector<AudioObjectID> PulseSystemAudio::Impl::deviceIds() const
{
    std::vector<AudioObjectID> ids;
    for (const auto& [index, sink] : sinks)
        if (! sink.isTap)
            ids.push_back (deviceBase + index);
    return ids;
}

// While a tap is the server's default, the device reported is the one the tap stands in for, taken
// from its previousDefault. Only one step is followed: if that sink is gone or is itself a tap,
// the result is kAudioObjectUnknown.
AudioObjectID PulseSystemAudio::Impl::defaultDevice() const
{
    auto name = defaultSink;
    if (const auto* sink = sinkNamed (name); sink != nullptr && sink->isTap)
        name = sink->previousDefault;
    const auto* sink = sinkNamed (name);
    return sink != nullptr && ! sink->isTap ? deviceBase + sink->index : kAudioObjectUnknown;
}

std::vector<AudioObjectID> PulseSystemAudio::Impl::processIds() const
{
    // A program may hold several client connections, and the set lists its pid once. Clients with
    // no known pid were stored as 0 and are left out.
    std::set<int> pids;
    for (const auto& [client, pid] : clientPids)
        if (pid > 0)
            pids.insert (pid);
    std::vector<AudioObjectID> ids;
    for (int pid : pids)
        if (auto found = processObjects.find (pid); found != processObjects.end())
            ids.push_back (found->second);
    return ids;
}

int PulseSystemAudio::Impl::pidOfProcessObject (AudioObjectID object) const
{
    for (const auto& [pid, id] : processObjects)
        if (id == object)
            return pid;
    // 0 stands for no such process; processObjectFor() is only called here with pids above 0.
    return 0;
}

void PulseSystemAudio::Impl::fireListenersLater (AudioObjectID object, AudioObjectPropertySelector selector)
{
    // The listeners run from the loop thread on a later turn, not inside the caller. The callback
    // takes ownership of the LaterFire and frees it. It holds a plain pointer to this object,
    // which stays valid because the destructor stops the loop before the members go.
    pa_mainloop_api_once (
        pa_threaded_mainloop_get_api (mainloop),
        [] (pa_mainloop_api*, void* userdata) {
            std::unique_ptr<LaterFire> fire (static_cast<LaterFire*> (userdata));
            fire->impl->fireListeners (fire->object, fire->selector);
        },
        new LaterFire { this, object, selector });
}

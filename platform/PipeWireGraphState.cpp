/*
 * Keeps a local picture of the PipeWire graph and answers questions about devices, processes and
 * defaults from it. The constructor starts a thread loop with an event and a timer;
 * ensureConnected opens the connection when it is first needed, and the registry callbacks then
 * fill the maps. Binding an object brings a second callback that completes its entry. The
 * callbacks run on the loop thread, and other threads reach the same maps while holding Locked.
 * Work that must not run inside a callback goes through later, and a lost or failed connection
 * ends in dropConnection, which empties the picture.
 */
#include "platform/PipeWireSystemAudioImpl.h"

#include "core/BuildSettings.h"
#include "core/ProductInfo.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace PipeWireLayer;

namespace
{
// Treats a missing dictionary like a missing key, since spa_dict_lookup reads through the pointer
// it is given.
const char* lookup (const spa_dict* props, const char* key)
{
    return props != nullptr ? spa_dict_lookup (props, key) : nullptr;
}

// A missing key and an empty value both give an empty string, so callers need only one test. The
// result is a copy and outlives the dictionary, which belongs to the event.
std::string text (const spa_dict* props, const char* key)
{
    const char* value = lookup (props, key);
    return value != nullptr ? value : "";
}

// Falls back to otherwise when the key is missing, empty, without leading digits or out of range.
// Text after the digits is ignored: "48000 Hz" gives 48000, while "abc" gives otherwise.
long long number (const spa_dict* props, const char* key, long long otherwise)
{
    const char* value = lookup (props, key);
    if (value == nullptr || *value == 0)
        return otherwise;
    char* end = nullptr;
    // strtoll sets errno on failure but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const auto parsed = std::strtoll (value, &end, 10);
    return errno == 0 && end != value ? parsed : otherwise;
}

// Listeners keep a pointer to their event table instead of a copy, so these tables have static
// storage and outlive the connections. Zero-initialising leaves the callbacks we do not handle
// null, and the library skips those.
const pw_core_events coreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = PipeWireSystemAudio::Impl::onCoreDone;
    events.error = PipeWireSystemAudio::Impl::onCoreError;
    return events;
}();

const pw_registry_events registryEvents = [] {
    pw_registry_events events {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = PipeWireSystemAudio::Impl::onGlobal;
    events.global_remove = PipeWireSystemAudio::Impl::onGlobalRemove;
    return events;
}();

const pw_node_events nodeEvents = [] {
    pw_node_events events {};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = PipeWireSystemAudio::Impl::onNodeInfo;
    return events;
}();

const pw_client_events clientEvents = [] {
    pw_client_events events {};
    events.version = PW_VERSION_CLIENT_EVENTS;
    events.info = PipeWireSystemAudio::Impl::onClientInfo;
    return events;
}();

const pw_metadata_events metadataEvents = [] {
    pw_metadata_events events {};
    events.version = PW_VERSION_METADATA_EVENTS;
    events.property = PipeWireSystemAudio::Impl::onMetadataProperty;
    return events;
}();
} // namespace

//==============================================================================
PipeWireSystemAudio::Impl::Locked::Locked (Impl& i) : impl (i), owns (! i.pw->pw_thread_loop_in_thread (i.loop))
{
    // The loop thread already holds the lock while it runs callbacks, so nothing is taken there.
    // The destructor reads the same flag, which keeps lock and unlock paired.
    if (owns)
        impl.pw->pw_thread_loop_lock (impl.loop);
}

PipeWireSystemAudio::Impl::Locked::~Locked()
{
    if (owns)
        impl.pw->pw_thread_loop_unlock (impl.loop);
}

PipeWireSystemAudio::Impl::Impl (juce::String remoteToUse) : pw (PipeWireLibrary::get()), remote (std::move (remoteToUse))
{
    if (pw == nullptr)
        return;
    loop = pw->pw_thread_loop_new ("auralith-pipewire", nullptr);
    if (loop == nullptr)
        return;
    auto* mainLoop = pw->pw_thread_loop_get_loop (loop);
    // The configuration PipeWire's own real-time clients use: the data thread,
    // which runs our cycle, gets real-time scheduling where the system allows
    // it, as the server's own threads have, so a busy machine does not make
    // it late.
    context = pw->pw_context_new (mainLoop, pw->pw_properties_new (PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (context == nullptr)
    {
        // A null loop is what ensureConnected and the destructor test for, so a half-built object
        // must not leave the pointer set.
        pw->pw_thread_loop_destroy (loop);
        loop = nullptr;
        return;
    }
    // Both sources are added before the thread starts, so no lock is needed yet.
    laterEvent = pw_loop_add_event (mainLoop, onLaterEvent, this);
    checkTimer = pw_loop_add_timer (mainLoop, onCheckTimer, this);
    // The whole interval sits in the nanosecond field, which must stay below one second, so
    // checkIntervalMs has to be under 1000; 250 would give 250000000. The same value serves as
    // first delay and as period, and the final false below makes it relative to now.
    timespec interval { 0, (long) checkIntervalMs * 1000000L };
    pw_loop_update_timer (mainLoop, checkTimer, &interval, &interval, false);
    pw->pw_thread_loop_start (loop);
}

PipeWireSystemAudio::Impl::~Impl()
{
    if (loop == nullptr)
        return;
    {
        // Everything that talks to the server happens under the lock while the loop still runs, so
        // that the graph can be put back in order before the connection goes.
        Locked lock (*this);
        if (ready && connectionGood())
        {
            for (auto& [id, aggregate] : aggregates)
                stopOutput (*aggregate);
            aggregates.clear();
            // The ids are collected first so that no iterator into taps is in use while removeTap
            // works.
            std::vector<AudioObjectID> tapIds;
            for (const auto& entry : taps)
                tapIds.push_back (entry.first);
            for (auto id : tapIds)
                removeTap (id, true);
        }
        dropConnection();
    }
    // The lock must be released by now: stopping joins the loop thread, which needs the lock to
    // finish its turn, so holding it here would deadlock. Once the thread is gone, the sources and
    // the context go before the loop they belong to.
    pw->pw_thread_loop_stop (loop);
    auto* mainLoop = pw->pw_thread_loop_get_loop (loop);
    pw_loop_destroy_source (mainLoop, laterEvent);
    pw_loop_destroy_source (mainLoop, checkTimer);
    pw->pw_context_destroy (context);
    pw->pw_thread_loop_destroy (loop);
}

//==============================================================================
void PipeWireSystemAudio::Impl::signal()
{
    // False means the signalling side does not wait for the woken thread to acknowledge. Waiters
    // in waitUntil test their condition again, so a signal for something unrelated does no harm.
    pw->pw_thread_loop_signal (loop, false);
}

// Call with the loop lock held and from another thread than the loop's. The wait gives up the lock
// so that callbacks can change what done looks at; on the loop thread itself no callback could run
// meanwhile.
bool PipeWireSystemAudio::Impl::waitUntil (const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    timespec deadline {};
    // The deadline is an absolute time taken once, so frequent signals cannot stretch the timeout.
    // The cast comes before the multiplication because a 32-bit product would overflow above 2147
    // ms.
    pw->pw_thread_loop_get_time (loop, &deadline, (std::int64_t) timeoutMs * 1000000);
    while (! done())
        if (pw->pw_thread_loop_timed_wait_full (loop, &deadline) != 0)
            break;
    // Asked once more, because the condition may have come true just as the time ran out.
    return done();
}

// The server handles requests in order, so the answer carrying this sequence number shows that
// everything sent before it has been processed. A lost connection also ends the wait, and the last
// check turns that case into a failure, as a timeout is.
bool PipeWireSystemAudio::Impl::roundTrip()
{
    if (! connectionGood())
        return false;
    const int seq = pw_core_sync (core, PW_ID_CORE, 0);
    return waitUntil ([this, seq] { return ! connectionGood() || lastDone == seq; }) && connectionGood();
}

// The queue has no lock of its own: call this on the loop thread or with the loop lock held.
void PipeWireSystemAudio::Impl::later (std::function<void()> work)
{
    pending.push_back (std::move (work));
    pw_loop_signal_event (pw->pw_thread_loop_get_loop (loop), laterEvent);
}

void PipeWireSystemAudio::Impl::onLaterEvent (void* data, std::uint64_t)
{
    auto& impl = *static_cast<Impl*> (data);
    // Work may add work: what it adds runs at the next wake-up.
    auto work = std::move (impl.pending);
    // A moved-from vector is valid but its content is unspecified; clearing it makes sure the
    // queue starts empty.
    impl.pending.clear();
    for (auto& w : work)
        w();
}

void PipeWireSystemAudio::Impl::onCheckTimer (void* data, std::uint64_t)
{
    auto& impl = *static_cast<Impl*> (data);
    impl.decideLosses();
    if (impl.ready && ! impl.taps.empty())
        impl.reviewTaps();
}

//==============================================================================
bool PipeWireSystemAudio::Impl::ensureConnected (const Locked& lock)
{
    // An existing connection will do even where the caller cannot wait. Opening one needs round
    // trips, hence the canWait condition below.
    if (ready && connectionGood())
        return true;
    if (loop == nullptr || ! lock.canWait())
        return false;
    return connect();
}

// Needs the lock, and a thread that may wait. Any failure after the core exists drops everything
// again, so the next attempt starts from nothing.
bool PipeWireSystemAudio::Impl::connect()
{
    dropConnection();

    auto* properties = pw->pw_properties_new (PW_KEY_APP_NAME, ProductInfo::productName, PW_KEY_APP_ID,
                                              BuildSettings::get().bundleIdentifier.toRawUTF8(), PW_KEY_APP_VERSION,
                                              ProductInfo::versionText, nullptr);
    if (remote.isNotEmpty())
        pw->pw_properties_set (properties, PW_KEY_REMOTE_NAME, remote.toRawUTF8());
    // Takes the properties; fails at once when no server listens there.
    core = pw->pw_context_connect (context, properties, 0);
    if (core == nullptr)
        return false;
    broken = false;
    // Reset before the first sync, so that a number left by the previous connection cannot be
    // taken for an answer on this one.
    lastDone = -1;
    pw_core_add_listener (core, &coreListener, &coreEvents, this);
    registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
    if (registry == nullptr)
    {
        dropConnection();
        return false;
    }
    pw_registry_add_listener (registry, &registryListener, &registryEvents, this);
    // The first answer brings every global; the second what we bound of them.
    if (! roundTrip() || ! roundTrip())
    {
        dropConnection();
        return false;
    }
    // Set only after both round trips, so whoever sees ready finds the nodes and metadata already
    // filled in.
    ready = true;
    removeLeftovers();
    return true;
}

// Ends what ran on the connection but keeps the aggregates, marked as not alive; dropConnection
// clears them afterwards. Running it a second time is expected: no aggregate is alive and taps is
// empty by then, so listeners are not told twice.
void PipeWireSystemAudio::Impl::abandonConnection()
{
    bool anyAlive = false;
    for (auto& [id, aggregate] : aggregates)
    {
        anyAlive = anyAlive || aggregate->alive;
        aggregate->alive = false;
        stopOutput (*aggregate);
    }
    // What the taps changed on the server went with it, or stays for the
    // leftovers of the next connection to restore.
    for (auto& [id, tap] : taps)
        lostDefaults[tap->nodeName] = tap->previousDefault;
    for (auto& [id, tap] : taps)
        if (tap->stream != nullptr)
        {
            // The hook is unlinked before the stream is destroyed, so that the destruction does
            // not call back into a tap that is being taken apart.
            spa_hook_remove (&tap->listener);
            pw->pw_stream_destroy (tap->stream);
            tap->stream = nullptr;
        }
    taps.clear();
    // One notification covers all aggregates, and it comes last, when taps is already empty and
    // the flags are settled.
    if (anyAlive)
        fireListeners (kAudioObjectSystemObject, kAudioHardwarePropertyServiceRestarted);
}

// Works on a connection at any stage, since each step skips what was not created. The order
// matters: streams, then bound proxies, then the registry, then the core, because disconnecting
// the core destroys the proxies that remain on it and their pointers could not be used afterwards.
void PipeWireSystemAudio::Impl::dropConnection()
{
    abandonConnection();
    aggregates.clear();
    const auto unbind = [this] (pw_proxy*& proxy, spa_hook& hook) {
        if (proxy == nullptr)
            return;
        spa_hook_remove (&hook);
        pw->pw_proxy_destroy (proxy);
        proxy = nullptr;
    };
    for (auto& [id, node] : nodes)
        unbind (node->proxy, node->listener);
    for (auto& [id, client] : clients)
        unbind (client->proxy, client->listener);
    for (auto* metadata : { defaults.get(), settings.get() })
        if (metadata != nullptr)
            unbind (metadata->proxy, metadata->listener);
    nodes.clear();
    clients.clear();
    links.clear();
    defaults.reset();
    settings.reset();
    ready = false;
    if (registry != nullptr)
    {
        spa_hook_remove (&registryListener);
        pw->pw_proxy_destroy (reinterpret_cast<pw_proxy*> (registry));
        registry = nullptr;
    }
    if (core != nullptr)
    {
        spa_hook_remove (&coreListener);
        pw->pw_core_disconnect (core);
        core = nullptr;
    }
    broken = false;
}

void PipeWireSystemAudio::Impl::onCoreDone (void* data, std::uint32_t id, int seq)
{
    auto& impl = *static_cast<Impl*> (data);
    // Only answers for the core belong to the syncs of roundTrip. The number is stored before the
    // signal so that the woken waiter sees it.
    if (id == PW_ID_CORE)
        impl.lastDone = seq;
    impl.signal();
}

void PipeWireSystemAudio::Impl::onCoreError (void* data, std::uint32_t id, int, int res, const char*)
{
    auto& impl = *static_cast<Impl*> (data);
    // Errors about our own objects reach their streams; this one means the
    // server went away (stopped, restarted, or it dropped us).
    if (id == PW_ID_CORE && res == -EPIPE && ! impl.broken)
    {
        impl.broken = true;
        const bool wasReady = impl.ready;
        impl.ready = false;
        // Not inside the core's own callback: the core goes after it.
        impl.later ([&impl, wasReady] {
            if (wasReady)
                impl.abandonConnection();
            impl.dropConnection();
        });
    }
    impl.signal();
}

//==============================================================================
void PipeWireSystemAudio::Impl::onGlobal (void* data,
                                          std::uint32_t id,
                                          std::uint32_t,
                                          const char* type,
                                          std::uint32_t,
                                          const spa_dict* props)
{
    auto& impl = *static_cast<Impl*> (data);
    if (std::strcmp (type, PW_TYPE_INTERFACE_Node) == 0)
    {
        const auto mediaClass = text (props, PW_KEY_MEDIA_CLASS);
        // Other nodes, such as capture sources, do not enter the map, so lookups by name or id do
        // not find them.
        if (mediaClass != sinkClass && mediaClass != playbackStreamClass)
            return;
        auto node = std::make_unique<Node>();
        node->impl = &impl;
        node->id = id;
        node->mediaClass = mediaClass;
        node->name = text (props, PW_KEY_NODE_NAME);
        node->description = text (props, PW_KEY_NODE_DESCRIPTION);
        node->serial = (std::uint64_t) number (props, PW_KEY_OBJECT_SERIAL, 0);
        node->proxy = static_cast<pw_proxy*> (pw_registry_bind (impl.registry, id, type, PW_VERSION_NODE, 0));
        // The listener is handed the address of the Node, and the hook inside it is linked into
        // the proxy's list, so the Node must not move. Moving the unique_ptr into the map below
        // leaves the Node itself where it is.
        if (node->proxy != nullptr)
            pw_node_add_listener (reinterpret_cast<pw_node*> (node->proxy), &node->listener, &nodeEvents, node.get());
        impl.nodes[id] = std::move (node);
    }
    else if (std::strcmp (type, PW_TYPE_INTERFACE_Link) == 0)
    {
        // Both ends come with the announcement, so a link needs no binding. An end that is not
        // given becomes SPA_ID_INVALID, which matches no node.
        impl.links[id] = { (std::uint32_t) number (props, PW_KEY_LINK_OUTPUT_NODE, SPA_ID_INVALID),
                           (std::uint32_t) number (props, PW_KEY_LINK_INPUT_NODE, SPA_ID_INVALID) };
    }
    else if (std::strcmp (type, PW_TYPE_INTERFACE_Client) == 0)
    {
        auto client = std::make_unique<Client>();
        client->impl = &impl;
        client->id = id;
        client->proxy = static_cast<pw_proxy*> (pw_registry_bind (impl.registry, id, type, PW_VERSION_CLIENT, 0));
        if (client->proxy != nullptr)
            pw_client_add_listener (reinterpret_cast<pw_client*> (client->proxy), &client->listener, &clientEvents, client.get());
        impl.clients[id] = std::move (client);
    }
    else if (std::strcmp (type, PW_TYPE_INTERFACE_Metadata) == 0)
    {
        const auto name = text (props, PW_KEY_METADATA_NAME);
        // For a name that is neither of the two, the slot is only a placeholder: the next test
        // returns before it is used. The first object of each name is kept, and a second one is
        // ignored while the first is there.
        auto& slot = name == "default" ? impl.defaults : name == "settings" ? impl.settings : impl.defaults;
        if ((name != "default" && name != "settings") || slot != nullptr)
            return;
        slot = std::make_unique<Metadata>();
        slot->impl = &impl;
        slot->id = id;
        slot->proxy = static_cast<pw_proxy*> (pw_registry_bind (impl.registry, id, type, PW_VERSION_METADATA, 0));
        if (slot->proxy != nullptr)
            pw_metadata_add_listener (reinterpret_cast<pw_metadata*> (slot->proxy), &slot->listener, &metadataEvents, slot.get());
    }
}

void PipeWireSystemAudio::Impl::onGlobalRemove (void* data, std::uint32_t id)
{
    auto& impl = *static_cast<Impl*> (data);
    if (auto gone = impl.nodes.find (id); gone != impl.nodes.end())
    {
        // This refers into the map entry, and its name is compared below, so the aggregates must
        // be checked before the entry is erased.
        const auto& node = *gone->second;
        // Unplugged, or gone with the process that made it; or a node of ours
        // taken away by someone else: whatever runs on it has lost its device.
        for (const auto& [aggregateId, aggregate] : impl.aggregates)
        {
            auto* tap = impl.tapFor (aggregate->tap);
            if (! aggregate->alive)
                continue;
            // Either end counts: the node of the tap the aggregate reads, or the device it names.
            if ((tap != nullptr && tap->nodeId == id) || aggregate->deviceName == node.name)
                impl.suspectLoss (aggregateId);
        }
        // The hook lives inside the entry, so it must be unlinked before erasing frees that
        // memory.
        if (gone->second->proxy != nullptr)
        {
            spa_hook_remove (&gone->second->listener);
            impl.pw->pw_proxy_destroy (gone->second->proxy);
        }
        impl.nodes.erase (gone);
        // The server may give a freed id to a new node, and a pin left behind would then apply to
        // the wrong one.
        for (auto& [tapId, tap] : impl.taps)
            tap->pins.erase (id);
        return;
    }
    if (impl.links.erase (id) > 0)
        return;
    if (auto gone = impl.clients.find (id); gone != impl.clients.end())
    {
        if (gone->second->proxy != nullptr)
        {
            spa_hook_remove (&gone->second->listener);
            impl.pw->pw_proxy_destroy (gone->second->proxy);
        }
        impl.clients.erase (gone);
        return;
    }
    for (auto* slot : { &impl.defaults, &impl.settings })
        if (*slot != nullptr && (*slot)->id == id)
        {
            if ((*slot)->proxy != nullptr)
            {
                spa_hook_remove (&(*slot)->listener);
                impl.pw->pw_proxy_destroy ((*slot)->proxy);
            }
            // Emptying the slot lets onGlobal accept a later object of the same name.
            slot->reset();
        }
}

void PipeWireSystemAudio::Impl::onNodeInfo (void* data, const pw_node_info* info)
{
    auto& node = *static_cast<Node*> (data);
    auto& impl = *node.impl;
    // Info events also report changes of state, ports or parameters; without the properties bit
    // there is nothing to update here.
    if (info == nullptr || (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) == 0)
        return;
    const auto* props = info->props;
    const auto previousRate = node.rate;
    // The known name survives a report without one, because devices and taps are matched by name.
    // The description is replaced each time and falls back to the nick.
    if (const auto name = text (props, PW_KEY_NODE_NAME); ! name.empty())
        node.name = name;
    node.description = text (props, PW_KEY_NODE_DESCRIPTION);
    if (node.description.empty())
        node.description = text (props, PW_KEY_NODE_NICK);
    node.linkGroup = text (props, PW_KEY_NODE_LINK_GROUP);
    node.applicationName = text (props, PW_KEY_APP_NAME);
    node.pid = (int) number (props, PW_KEY_APP_PROCESS_ID, 0);
    node.client = (std::uint32_t) number (props, PW_KEY_CLIENT_ID, SPA_ID_INVALID);
    node.channels = (int) number (props, PW_KEY_AUDIO_CHANNELS, 0);
    node.rate = (std::uint32_t) number (props, PW_KEY_AUDIO_RATE, 0);
    node.position = text (props, SPA_KEY_AUDIO_POSITION);
    if (const auto serial = number (props, PW_KEY_OBJECT_SERIAL, 0); serial != 0)
        node.serial = (std::uint64_t) serial;
    // A sink that does not state its channels is counted by its input ports: two ports give 2. If
    // that is still 0, channelsOf supplies the fallback.
    if (node.channels == 0 && node.isSink())
        node.channels = (int) info->n_input_ports;
    node.described = true;

    // The first report finds a previous rate of 0 and stays silent. A later change, say from 48000
    // to 44100, is announced for the aggregates on this device.
    if (previousRate != 0 && previousRate != node.rate)
        for (const auto& [id, aggregate] : impl.aggregates)
            if (aggregate->deviceName == node.name)
                impl.fireListeners (id, kAudioDevicePropertyNominalSampleRate);
    // Queued instead of called, so the review runs from onLaterEvent after this callback has
    // returned.
    if (node.isPlaybackStream() && ! impl.taps.empty())
        impl.later ([&impl] { impl.reviewTaps(); });
    impl.signal();
}

void PipeWireSystemAudio::Impl::onClientInfo (void* data, const pw_client_info* info)
{
    auto& client = *static_cast<Client*> (data);
    if (info == nullptr || (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) == 0)
        return;
    client.pid = (int) number (info->props, PW_KEY_APP_PROCESS_ID, 0);
    client.applicationName = text (info->props, PW_KEY_APP_NAME);
    // Gives the process its object id as soon as the pid is known; later queries for the same pid
    // get the same id.
    if (client.pid > 0)
        client.impl->processObjectFor (client.pid);
    client.impl->signal();
}

int PipeWireSystemAudio::Impl::onMetadataProperty (void* data, std::uint32_t subject, const char* key, const char* type, const char* value)
{
    auto& metadata = *static_cast<Metadata*> (data);
    auto& impl = *metadata.impl;
    // A null key clears everything stored for the subject, and a null value removes one key.
    // Erasing returns the next iterator, so the loop must not advance again after it.
    if (key == nullptr)
    {
        for (auto it = metadata.entries.begin(); it != metadata.entries.end();)
            it = it->first.first == subject ? metadata.entries.erase (it) : std::next (it);
    }
    else if (value == nullptr)
        metadata.entries.erase ({ subject, key });
    else
        metadata.entries[{ subject, key }] = { type != nullptr ? type : "", value };

    // Only the object that holds the defaults can change what the taps need; a change in the
    // settings object does not start a review.
    if (&metadata == impl.defaults.get() && ! impl.taps.empty())
        impl.later ([&impl] { impl.reviewTaps(); });
    impl.signal();
    return 0;
}

//==============================================================================
const PipeWireSystemAudio::Impl::Node* PipeWireSystemAudio::Impl::nodeNamed (const std::string& name) const
{
    // If two nodes share a name, the first in map order is returned. The pointer holds only until
    // the node is removed, so use it under the same lock.
    for (const auto& [id, node] : nodes)
        if (node->name == name)
            return node.get();
    return nullptr;
}

const PipeWireSystemAudio::Impl::Node* PipeWireSystemAudio::Impl::nodeWithId (std::uint32_t id) const
{
    auto found = nodes.find (id);
    return found != nodes.end() ? found->second.get() : nullptr;
}

// The object id is computed from the node, not stored, so the way back is to compute it for each
// sink and compare. Sinks made by taps are left out and cannot be reached as devices.
const PipeWireSystemAudio::Impl::Node* PipeWireSystemAudio::Impl::deviceNode (AudioObjectID object) const
{
    if (object < deviceBase || object >= deviceBase + rangeSize)
        return nullptr;
    for (const auto& [id, node] : nodes)
        if (node->isSink() && ! node->isTap() && deviceId (*node) == object)
            return node.get();
    return nullptr;
}

std::vector<AudioObjectID> PipeWireSystemAudio::Impl::deviceIds() const
{
    // The map is ordered by server id, which may be reused, so the serial numbers decide the order
    // instead.
    std::vector<const Node*> sinks;
    for (const auto& [id, node] : nodes)
        if (node->isSink() && ! node->isTap())
            sinks.push_back (node.get());
    // In the order they appeared, as a server lists its sinks.
    std::sort (sinks.begin(), sinks.end(), [] (const Node* a, const Node* b) { return a->serial < b->serial; });
    std::vector<AudioObjectID> ids;
    for (const auto* sink : sinks)
        ids.push_back (deviceId (*sink));
    return ids;
}

// The value is JSON such as {"name":"speakers"}, which gives speakers. A missing entry, text that
// does not parse or an object without a name gives an empty string.
std::string PipeWireSystemAudio::Impl::nameInDefault (const MetadataValue* value)
{
    if (value == nullptr)
        return {};
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (value->value.c_str()));
    return parsed["name"].toString().toStdString();
}

// Builds the form nameInDefault reads. The var takes a counted reference to the new object and
// frees it, so there is no delete.
PipeWireSystemAudio::Impl::MetadataValue PipeWireSystemAudio::Impl::defaultNaming (const std::string& nodeName)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", juce::String::fromUTF8 (nodeName.c_str()));
    return { "Spa:String:JSON", juce::JSON::toString (juce::var (object), true).toStdString() };
}

AudioObjectID PipeWireSystemAudio::Impl::defaultDevice() const
{
    if (defaults == nullptr)
        return kAudioObjectUnknown;
    auto name = nameInDefault (defaults->find (0, defaultSinkKey));
    // While a tap's node is the default, the device reported is the one that was default before.
    // If the server names the tap and its previousDefault names speakers, the result is the id of
    // speakers. A tap without a previous default leads to kAudioObjectUnknown unless a device
    // matches the empty name.
    for (const auto& [id, tap] : taps)
        if (tap->nodeName == name)
            name = nameInDefault (tap->previousDefault ? &*tap->previousDefault : nullptr);
    const auto* node = nodeNamed (name);
    return node != nullptr && node->isSink() && ! node->isTap() ? deviceId (*node) : kAudioObjectUnknown;
}

std::uint32_t PipeWireSystemAudio::Impl::rateOf (const Node& sink) const
{
    if (sink.rate != 0)
        return sink.rate;
    // A device that does not name its rate runs at the graph's.
    if (settings != nullptr)
        if (const auto* rate = settings->find (0, "clock.rate"))
            if (const auto value = juce::String (rate->value).getIntValue(); value > 0)
                return (std::uint32_t) value;
    return defaultRate;
}

int PipeWireSystemAudio::Impl::channelsOf (const Node& sink) const
{
    // Stereo is assumed until the node has told its channel count, so callers get at least 1.
    return sink.channels > 0 ? sink.channels : 2;
}

AudioObjectID PipeWireSystemAudio::Impl::processObjectFor (int pid)
{
    auto found = processObjects.find (pid);
    if (found != processObjects.end())
        return found->second;
    // Numbered by the size of the map: the first pid gets processBase + 1, the second processBase
    // + 2. This stays unique only as long as entries are not erased, since a smaller map would
    // hand out a number already in use.
    const auto id = processBase + (AudioObjectID) processObjects.size() + 1;
    processObjects[pid] = id;
    return id;
}

std::vector<AudioObjectID> PipeWireSystemAudio::Impl::processIds()
{
    // The set merges a pid seen on both a client and its nodes. Our own process is in it from the
    // start, so the list is not empty even without a connection.
    std::set<int> pids { (int) getpid() };
    for (const auto& [id, client] : clients)
        if (client->pid > 0)
            pids.insert (client->pid);
    for (const auto& [id, node] : nodes)
        if (node->pid > 0)
            pids.insert (node->pid);
    std::vector<AudioObjectID> ids;
    for (int pid : pids)
        ids.push_back (processObjectFor (pid));
    return ids;
}

int PipeWireSystemAudio::Impl::pidOf (const Node& node) const
{
    if (node.pid > 0)
        return node.pid;
    // Streams often leave the pid to the client that owns them. A node without a client holds
    // SPA_ID_INVALID, finds nothing here and gives 0, meaning unknown.
    auto client = clients.find (node.client);
    return client != clients.end() ? client->second->pid : 0;
}

// Goes from the most to the least specific: the node's own application name, its client's, then
// the description, and the node name last.
std::string PipeWireSystemAudio::Impl::programOf (const Node& node) const
{
    if (! node.applicationName.empty())
        return node.applicationName;
    if (auto client = clients.find (node.client); client != clients.end() && ! client->second->applicationName.empty())
        return client->second->applicationName;
    return node.description.empty() ? node.name : node.description;
}

int PipeWireSystemAudio::Impl::pidOfProcessObject (AudioObjectID object) const
{
    for (const auto& [pid, id] : processObjects)
        if (id == object)
            return pid;
    // Pids are stored only when positive, so 0 can stand for an id that belongs to no process.
    return 0;
}

// Changes only the object that holds the defaults; without a bound one the request is dropped
// silently. An absent value removes the key, which the protocol expresses as a null value.
void PipeWireSystemAudio::Impl::setMetadata (std::uint32_t subject, const char* key, const std::optional<MetadataValue>& value)
{
    if (defaults == nullptr || defaults->proxy == nullptr)
        return;
    auto* metadata = reinterpret_cast<pw_metadata*> (defaults->proxy);
    if (value)
        pw_metadata_set_property (metadata, subject, key, value->type.empty() ? nullptr : value->type.c_str(), value->value.c_str());
    else
        pw_metadata_set_property (metadata, subject, key, nullptr, nullptr);
    // The server's own report follows; until then the cache holds what we asked for.
    if (value)
        defaults->entries[{ subject, key }] = *value;
    else
        defaults->entries.erase ({ subject, key });
}

void PipeWireSystemAudio::Impl::fireListenersLater (AudioObjectID object, AudioObjectPropertySelector selector)
{
    // Captures plain values instead of a pointer to the object, so the call still works if the
    // object has gone by the time it runs.
    later ([this, object, selector] { fireListeners (object, selector); });
}

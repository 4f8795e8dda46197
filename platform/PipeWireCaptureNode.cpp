#include "platform/PipeWireSystemAudioImpl.h"

#include <spa/param/audio/format-utils.h>

#include <cerrno>
#include <unistd.h>

using namespace PipeWireLayer;

namespace
{
using SystemAudioLayerSupport::plainText;
using SystemAudioLayerSupport::tapUUID;

const pw_stream_events tapEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = PipeWireSystemAudio::Impl::onTapProcess;
    events.state_changed = PipeWireSystemAudio::Impl::onTapStateChanged;
    return events;
}();

/** A stream plays into a node when one of its links leads there. */
bool playsInto (const std::map<std::uint32_t, PipeWireSystemAudio::Impl::Link>& links, std::uint32_t stream, std::uint32_t node)
{
    for (const auto& [id, link] : links)
        if (link.outputNode == stream && link.inputNode == node)
            return true;
    return false;
}

bool playsElsewhere (const std::map<std::uint32_t, PipeWireSystemAudio::Impl::Link>& links, std::uint32_t stream, std::uint32_t node)
{
    for (const auto& [id, link] : links)
        if (link.outputNode == stream && link.inputNode != node)
            return true;
    return false;
}
} // namespace

OSStatus PipeWireSystemAudio::Impl::createTap (TapDescription& description, AudioObjectID& tapOut)
{
    removeLeftovers();
    if (description.stream != 0)
        return kAudioHardwareBadStreamError;
    // Capture works by taking streams away from their device, so it always mutes.
    if (description.muteBehavior == CATapUnmuted || ! description.exclusive)
        return kAudioHardwareUnsupportedOperationError;
    const auto* device = nodeNamed (description.deviceUID.toStdString());
    if (device == nullptr || ! device->isSink() || device->isTap())
        return kAudioHardwareBadDeviceError;
    // Without a session manager nothing would link programs to the tap, nor
    // honour the default it sets.
    if (defaults == nullptr)
        return kAudioHardwareUnspecifiedError;

    description.uuid = tapUUID (description.uuid);
    auto tap = std::make_unique<Tap>();
    tap->impl = this;
    tap->id = tapBase + ++tapCount;
    tap->uuid = description.uuid;
    tap->name = description.name;
    tap->nodeName = std::string (tapNodePrefix) + description.uuid.toStdString();
    tap->group = "auralith-" + description.uuid.toStdString();
    tap->rate = rateOf (*device);
    for (auto process : description.processes)
        if (const int pid = pidOfProcessObject (process); pid > 0)
            tap->excludedPids.insert (pid);

    auto label = plainText (description.name);
    if (label.empty())
        label = "Auralith";
    const auto latency = std::to_string (defaultBufferFrames) + "/" + std::to_string (tap->rate);
    // Capture and output share a group, so that the graph runs both in one
    // cycle of one driver; and a link group, so that the session manager never
    // links our output back into our sink.
    auto* properties = pw->pw_properties_new (PW_KEY_MEDIA_CLASS, sinkClass, PW_KEY_NODE_NAME, tap->nodeName.c_str(),
                                              PW_KEY_NODE_DESCRIPTION, label.c_str(), PW_KEY_MEDIA_NAME, label.c_str(), PW_KEY_NODE_GROUP,
                                              tap->group.c_str(), PW_KEY_NODE_LINK_GROUP, tap->group.c_str(), PW_KEY_NODE_VIRTUAL, "true",
                                              PW_KEY_AUDIO_CHANNELS, "2", SPA_KEY_AUDIO_POSITION, "FL,FR", PW_KEY_NODE_LATENCY,
                                              latency.c_str(), nullptr);
    pw->pw_properties_set (properties, PW_KEY_APP_PROCESS_ID, std::to_string (getpid()).c_str());
    tap->stream = pw->pw_stream_new (core, "Auralith capture", properties);
    if (tap->stream == nullptr)
        return kAudioHardwareUnspecifiedError;
    auto* raw = tap.get();
    pw->pw_stream_add_listener (raw->stream, &raw->listener, &tapEvents, raw);

    std::uint8_t buffer[1024];
    auto builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
    const spa_pod* params[] = { audioFormat (builder, tap->rate, tapChannels, "FL,FR") };
    const auto flags = (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int connected = pw->pw_stream_connect (raw->stream, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);

    const auto failed = [this, raw] { return pw->pw_stream_get_state (raw->stream, nullptr) == PW_STREAM_STATE_ERROR || ! connectionGood(); };
    const auto known = [this, raw] {
        raw->nodeId = pw->pw_stream_get_node_id (raw->stream);
        const auto* node = nodeWithId (raw->nodeId);
        return node != nullptr && node->serial != 0 && node->name == raw->nodeName;
    };
    if (connected < 0 || ! waitUntil ([&] { return failed() || known(); }) || ! known())
    {
        const char* error = nullptr;
        pw->pw_stream_get_state (raw->stream, &error);
        const bool refused = connected == -EPERM || connected == -EACCES
                             || (error != nullptr && (juce::String (error).containsIgnoreCase ("permission") || juce::String (error).containsIgnoreCase ("not allowed")));
        spa_hook_remove (&raw->listener);
        pw->pw_stream_destroy (raw->stream);
        return refused ? kAudioHardwareIllegalOperationError : kAudioHardwareUnspecifiedError;
    }
    tap->serial = nodeWithId (tap->nodeId)->serial;

    // The default before us, and a record of it and of our serial that
    // outlives this process.
    tap->previousDefault = configuredDefault();
    auto* record = new juce::DynamicObject();
    record->setProperty ("serial", juce::String (std::to_string (tap->serial)));
    record->setProperty ("default", tap->previousDefault ? juce::String::fromUTF8 (tap->previousDefault->value.c_str()) : juce::String());
    record->setProperty ("type", tap->previousDefault ? juce::String::fromUTF8 (tap->previousDefault->type.c_str()) : juce::String());
    setMetadata (0, (std::string (tapRecordKeyPrefix) + tap->nodeName).c_str(),
                 MetadataValue { "Spa:String:JSON", juce::JSON::toString (juce::var (record), true).toStdString() });
    // Programs that start from now on play into the tap.
    setMetadata (0, configuredDefaultSinkKey, defaultNaming (tap->nodeName));

    const auto id = tap->id;
    taps[id] = std::move (tap);
    reviewTap (*taps[id]);
    roundTrip();
    tapOut = id;
    return kAudioHardwareNoError;
}

void PipeWireSystemAudio::Impl::onTapStateChanged (void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto& tap = *static_cast<Tap*> (data);
    auto& impl = *tap.impl;
    impl.signal();
    // The server ended our sink: whatever runs on it has lost its tap.
    if ((state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) && tap.nodeId != SPA_ID_INVALID)
        for (const auto& [id, aggregate] : impl.aggregates)
            if (aggregate->tap == tap.id && aggregate->alive)
                impl.suspectLoss (id);
}

void PipeWireSystemAudio::Impl::onTapProcess (void* data)
{
    // The data thread, once per cycle of the graph.
    auto& tap = *static_cast<Tap*> (data);
    const auto& pw = *tap.impl->pw;
    auto* input = pw.pw_stream_dequeue_buffer (tap.stream);
    if (tap.output != nullptr)
        runCycle (*tap.output, tap.stream, input);
    if (input != nullptr)
        pw.pw_stream_queue_buffer (tap.stream, input);
}

//==============================================================================
bool PipeWireSystemAudio::Impl::isSpared (const Tap& tap, const Node& stream) const
{
    // Ours; a process the tap leaves out; or a stream that carries a sink of
    // the server's own onward (a loopback's or a filter's output): the
    // programs that play into that sink are captured themselves.
    const int pid = pidOf (stream);
    return pid == (int) getpid() || tap.excludedPids.count (pid) > 0 || ! stream.linkGroup.empty();
}

void PipeWireSystemAudio::Impl::reviewTaps()
{
    std::vector<Tap*> all;
    for (auto& [id, tap] : taps)
        all.push_back (tap.get());
    for (auto* tap : all)
        reviewTap (*tap);
}

void PipeWireSystemAudio::Impl::reviewTap (Tap& tap)
{
    if (! ready || ! connectionGood() || defaults == nullptr || tap.serial == 0)
        return;
    const auto now = nowMs();
    const auto ourSerial = std::to_string (tap.serial);
    const auto namesTap = [&] (const MetadataValue* value) {
        return value != nullptr && (value->value == ourSerial || value->value == tap.nodeName);
    };

    // The default: someone chose another while we route. That is where the
    // user wants to hear things once we stop; until then it is us again.
    const auto* configured = defaults->find (0, configuredDefaultSinkKey);
    const auto configuredName = nameInDefault (configured);
    if (configuredName == tap.nodeName)
    {
        if (tap.defaultOursSince < 0)
            tap.defaultOursSince = now;
        else if (now - tap.defaultOursSince >= defaultHeldMs)
            tap.defaultFights = 0;
    }
    else
    {
        tap.defaultOursSince = -1;
        // Not a tap (another copy's, or one of ours that went with a server
        // that restarted and whose session manager still names it).
        if (configured != nullptr && configuredName.rfind (tapNodePrefix, 0) != 0)
            tap.previousDefault = *configured;
        if (tap.defaultFights++ < defaultFightBudget)
            setMetadata (0, configuredDefaultSinkKey, defaultNaming (tap.nodeName));
    }

    for (const auto& [id, node] : nodes)
    {
        // A stream is judged once its properties say whose it is (ours, a
        // process left out, a loopback's); its info follows its appearance.
        if (! node->isPlaybackStream() || ! node->described)
            continue;
        const auto* targetObject = defaults->find (id, targetObjectKey);
        const auto* targetNode = defaults->find (id, targetNodeKey);
        auto existing = tap.pins.find (id);

        if (isSpared (tap, *node))
        {
            // Only one that followed the default into the tap is moved: to the
            // device the tap stands in for.
            if (existing == tap.pins.end() && playsInto (links, id, tap.nodeId))
            {
                const auto* device = nodeNamed (nameInDefault (tap.previousDefault ? &*tap.previousDefault : nullptr));
                if (device != nullptr && ! device->isTap())
                {
                    Pin pin;
                    pin.spared = true;
                    pin.targetObject = ownTarget (targetObject);
                    if (targetNode != nullptr)
                        pin.targetNode = *targetNode;
                    tap.pins[id] = pin;
                    setMetadata (id, targetObjectKey, MetadataValue { "Spa:Id", std::to_string (device->serial) });
                }
            }
            continue;
        }

        if (existing == tap.pins.end())
        {
            Pin pin;
            if (! namesTap (targetObject))
                pin.targetObject = ownTarget (targetObject);
            if (targetNode != nullptr)
                pin.targetNode = *targetNode;
            existing = tap.pins.emplace (id, pin).first;
        }
        auto& pin = existing->second;
        if (! namesTap (targetObject))
        {
            // Moved elsewhere since we pinned it (a user, or the session
            // manager restoring where it played last): that is where it goes
            // back to; until then it is ours again.
            if (pin.pins > 0 && targetObject != nullptr)
                pin.targetObject = ownTarget (targetObject);
            ++pin.pins;
            pin.pinnedAt = now;
            setMetadata (id, targetObjectKey, MetadataValue { "Spa:Id", ourSerial });
        }
        else if (playsInto (links, id, tap.nodeId) && now - pin.pinnedAt > 5 * captureGraceMs)
        {
            pin.pins = std::min (pin.pins, 1);
        }

        const bool bypasses = playsElsewhere (links, id, tap.nodeId) && now - pin.pinnedAt > captureGraceMs;
        if ((bypasses || pin.pins > repinsBeforeGivingUp) && tap.uncaptured.empty())
        {
            tap.uncaptured = programOf (*node);
            for (const auto& [aggregateId, aggregate] : aggregates)
                if (aggregate->tap == tap.id && aggregate->alive)
                    later ([this, lost = aggregateId] { loseDevice (lost); });
        }
    }
}

//==============================================================================
void PipeWireSystemAudio::Impl::removeTap (AudioObjectID id, bool canWait)
{
    auto found = taps.find (id);
    if (found == taps.end())
        return;
    const auto tap = std::move (found->second);
    taps.erase (found);

    if (connectionGood() && defaults != nullptr)
    {
        // The default first: the pinned streams stay where they are until
        // each is let go, and then go straight to their own targets.
        if (nameInDefault (defaults->find (0, configuredDefaultSinkKey)) == tap->nodeName)
            setMetadata (0, configuredDefaultSinkKey, tap->previousDefault);
        for (const auto& [streamId, pin] : tap->pins)
        {
            if (nodeWithId (streamId) == nullptr)
                continue;
            setMetadata (streamId, targetObjectKey, pin.targetObject);
            // Said again, so that a session manager that remembers where each
            // program played remembers the stream's own target, not ours.
            if (pin.targetNode)
                setMetadata (streamId, targetNodeKey, pin.targetNode);
        }
        setMetadata (0, (std::string (tapRecordKeyPrefix) + tap->nodeName).c_str(), std::nullopt);
    }
    if (tap->stream != nullptr)
    {
        spa_hook_remove (&tap->listener);
        pw->pw_stream_destroy (tap->stream);
        tap->stream = nullptr;
    }
    if (canWait)
        roundTrip();
}

std::optional<PipeWireSystemAudio::Impl::MetadataValue> PipeWireSystemAudio::Impl::ownTarget (const MetadataValue* value) const
{
    if (value == nullptr)
        return std::nullopt;
    // Serials are never given twice: one that no node has names nothing any
    // more (such as the node of a process that died), and the stream plays
    // where it would without one. A name may come back (a device plugged in again).
    const auto text = juce::String::fromUTF8 (value->value.c_str());
    if (text.isNotEmpty() && text.containsOnly ("0123456789"))
    {
        const auto serial = (std::uint64_t) text.getLargeIntValue();
        for (const auto& [id, node] : nodes)
            if (node->serial == serial)
                return *value;
        return std::nullopt;
    }
    return *value;
}

void PipeWireSystemAudio::Impl::removeLeftovers()
{
    if (defaults == nullptr)
        return;
    const std::string prefix (tapRecordKeyPrefix);
    std::vector<std::pair<std::string, MetadataValue>> records;
    for (const auto& [key, value] : defaults->entries)
        if (key.first == 0 && key.second.rfind (prefix, 0) == 0)
            records.emplace_back (key.second, value);
    for (const auto& [key, value] : records)
    {
        const auto nodeName = key.substr (prefix.size());
        // A tap that lives, ours or another running copy's, keeps its record.
        if (nodeNamed (nodeName) != nullptr)
            continue;
        const auto record = juce::JSON::parse (juce::String::fromUTF8 (value.value.c_str()));
        if (nameInDefault (defaults->find (0, configuredDefaultSinkKey)) == nodeName)
        {
            const auto previous = record["default"].toString().toStdString();
            setMetadata (0, configuredDefaultSinkKey,
                         previous.empty() ? std::nullopt
                                          : std::optional<MetadataValue> (MetadataValue { record["type"].toString().toStdString(), previous }));
        }
        // Its pins name a node that is gone: the streams already play as if
        // they had none.
        const auto serial = record["serial"].toString().toStdString();
        std::vector<std::uint32_t> pinned;
        for (const auto& [entry, target] : defaults->entries)
            if (entry.first != 0 && entry.second == targetObjectKey && ! serial.empty() && target.value == serial)
                pinned.push_back (entry.first);
        for (auto subject : pinned)
            setMetadata (subject, targetObjectKey, std::nullopt);
        setMetadata (0, key.c_str(), std::nullopt);
    }

    // A server that restarted: no record, but its session manager may have
    // kept our node as the configured default.
    const auto configured = nameInDefault (defaults->find (0, configuredDefaultSinkKey));
    if (configured.rfind (tapNodePrefix, 0) == 0 && nodeNamed (configured) == nullptr)
        setMetadata (0, configuredDefaultSinkKey, configuredDefault());
}

std::optional<PipeWireSystemAudio::Impl::MetadataValue> PipeWireSystemAudio::Impl::configuredDefault() const
{
    const auto* configured = defaults != nullptr ? defaults->find (0, configuredDefaultSinkKey) : nullptr;
    if (configured == nullptr)
        return std::nullopt;
    const auto name = nameInDefault (configured);
    if (name.rfind (tapNodePrefix, 0) != 0 || nodeNamed (name) != nullptr)
        return *configured;
    // A tap of ours that is gone: what it stood in for, where we know it.
    auto lost = lostDefaults.find (name);
    return lost != lostDefaults.end() ? lost->second : std::nullopt;
}

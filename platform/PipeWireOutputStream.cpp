#include "platform/PipeWireSystemAudioImpl.h"

#include <spa/debug/types.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/type-info.h>

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

using namespace PipeWireLayer;

namespace
{
/** The largest cycle the I/O procedure is handed; a longer one is cut. */
constexpr int maximumCycleFrames = 8192;

const pw_stream_events outputEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = PipeWireSystemAudio::Impl::onOutputStateChanged;
    return events;
}();

/** The device's channel positions ("FL,FR,..."), or none when it names
    none or one we do not know: the channels then go out in order. */
bool parsePositions (const std::string& text, int channels, spa_audio_info_raw& format)
{
    juce::StringArray names;
    names.addTokens (juce::String (text), ",", "");
    names.trim();
    names.removeEmptyStrings();
    if (names.size() != channels || channels > SPA_AUDIO_MAX_CHANNELS)
        return false;
    for (int i = 0; i < channels; ++i)
    {
        const auto type = spa_debug_type_find_type_short (spa_type_audio_channel, names[i].toRawUTF8());
        if (type == SPA_ID_INVALID || type == SPA_AUDIO_CHANNEL_UNKNOWN)
            return false;
        format.position[i] = type;
    }
    return true;
}

int invokeFunction (spa_loop*, bool, std::uint32_t, const void*, size_t, void* userData)
{
    (*static_cast<std::function<void()>*> (userData))();
    return 0;
}

std::uint64_t monotonicNanoseconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (std::uint64_t) t.tv_sec * 1000000000ull + (std::uint64_t) t.tv_nsec;
}
} // namespace

const spa_pod* PipeWireSystemAudio::Impl::audioFormat (spa_pod_builder& builder, std::uint32_t rate, int channels, const std::string& positions)
{
    spa_audio_info_raw format {};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = rate;
    format.channels = (std::uint32_t) channels;
    if (! parsePositions (positions.empty() && channels == 2 ? "FL,FR" : positions, channels, format))
        format.flags |= SPA_AUDIO_FLAG_UNPOSITIONED;
    return spa_format_audio_raw_build (&builder, SPA_PARAM_EnumFormat, &format);
}

PipeWireSystemAudio::Impl::Aggregate* PipeWireSystemAudio::Impl::aggregateFor (AudioObjectID id)
{
    auto found = aggregates.find (id);
    return found != aggregates.end() ? found->second.get() : nullptr;
}

PipeWireSystemAudio::Impl::Tap* PipeWireSystemAudio::Impl::tapFor (AudioObjectID id)
{
    auto found = taps.find (id);
    return found != taps.end() ? found->second.get() : nullptr;
}

OSStatus PipeWireSystemAudio::Impl::createAggregate (const juce::var& description, AudioObjectID& deviceOut)
{
    const auto parts = SystemAudioLayerSupport::aggregateParts (description);
    if (! parts)
        return kAudioHardwareUnsupportedOperationError;
    const auto& deviceName = parts->deviceUID;
    const auto* device = nodeNamed (deviceName);
    if (device == nullptr || ! device->isSink() || device->isTap())
        return kAudioHardwareBadDeviceError;
    AudioObjectID tapId = 0;
    for (const auto& [id, tap] : taps)
        if (tap->uuid == parts->tapUID)
            tapId = id;
    if (tapId == 0)
        return kAudioHardwareBadObjectError;

    auto aggregate = std::make_unique<Aggregate>();
    aggregate->id = aggregateBase + ++aggregateCount;
    aggregate->uid = description[kAudioAggregateDeviceUIDKey].toString();
    aggregate->name = description[kAudioAggregateDeviceNameKey].toString();
    aggregate->deviceName = deviceName;
    aggregate->tap = tapId;
    deviceOut = aggregate->id;
    aggregates[aggregate->id] = std::move (aggregate);
    return kAudioHardwareNoError;
}

void PipeWireSystemAudio::Impl::onDataThread (std::function<void()> fn)
{
    // Between two cycles; once this returns, no cycle runs with what came before.
    pw->pw_data_loop_invoke (pw->pw_context_get_data_loop (context), invokeFunction, 0, nullptr, 0, true, &fn);
}

OSStatus PipeWireSystemAudio::Impl::startOutput (Aggregate& aggregate)
{
    if (! aggregate.alive)
        return kAudioHardwareBadDeviceError;
    auto* tap = tapFor (aggregate.tap);
    const auto* device = nodeNamed (aggregate.deviceName);
    if (tap == nullptr || tap->stream == nullptr || device == nullptr)
        return kAudioHardwareBadDeviceError;

    auto output = std::make_unique<Output>();
    output->impl = this;
    output->pw = pw;
    output->aggregate = &aggregate;
    output->aggregateId = aggregate.id;
    output->rate = rateOf (*device);
    output->outChannels = std::clamp (channelsOf (*device), 1, (int) SPA_AUDIO_MAX_CHANNELS);
    output->silence.assign ((size_t) maximumCycleFrames * tapChannels, 0.0f);

    // Both nodes ask the graph for the aggregate's buffer size.
    const auto latency = std::to_string (aggregate.bufferFrames) + "/" + std::to_string (output->rate);
    const spa_dict_item tapItems[] = { { PW_KEY_NODE_LATENCY, latency.c_str() } };
    const spa_dict tapProperties = SPA_DICT_INIT_ARRAY (tapItems);
    pw->pw_stream_update_properties (tap->stream, &tapProperties);

    const auto nodeName = "auralith_output." + tap->uuid.toStdString();
    const auto description = aggregate.name.isNotEmpty() ? aggregate.name.toStdString() : std::string ("Auralith");
    // Never moved by the session manager: a device that goes is the end of
    // this output (it is destroyed, and we hear of it), not a move to another.
    auto* properties = pw->pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_NODE_NAME, nodeName.c_str(),
                                              PW_KEY_NODE_DESCRIPTION, description.c_str(), PW_KEY_MEDIA_NAME, description.c_str(),
                                              PW_KEY_TARGET_OBJECT, aggregate.deviceName.c_str(), PW_KEY_NODE_GROUP, tap->group.c_str(),
                                              PW_KEY_NODE_LINK_GROUP, tap->group.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true",
                                              PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    // Desktops show whose it is, and every layer knows to leave it alone.
    pw->pw_properties_set (properties, PW_KEY_APP_PROCESS_ID, std::to_string (getpid()).c_str());
    output->stream = pw->pw_stream_new (core, "Auralith output", properties);
    if (output->stream == nullptr)
        return kAudioHardwareUnspecifiedError;
    auto* raw = output.get();
    pw->pw_stream_add_listener (raw->stream, &raw->listener, &outputEvents, raw);

    std::uint8_t buffer[1024];
    auto builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
    const spa_pod* params[] = { audioFormat (builder, raw->rate, raw->outChannels, device->position) };
    // Not scheduled by the graph on its own: the tap's cycle hands it each
    // block and sets it going, so the block reaches the device in that cycle.
    const auto flags = (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS
                                          | PW_STREAM_FLAG_TRIGGER);
    aggregate.output = std::move (output);
    if (pw->pw_stream_connect (raw->stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0)
    {
        stopOutput (aggregate);
        return kAudioHardwareUnspecifiedError;
    }

    const auto state = [this, raw] { return pw->pw_stream_get_state (raw->stream, nullptr); };
    waitUntil ([&] { return state() == PW_STREAM_STATE_STREAMING || state() == PW_STREAM_STATE_ERROR || ! connectionGood(); });
    // Made by the server but not linked yet: a busy session manager links it
    // in a moment; one that cannot link it ends it, and we hear of that.
    if (state() != PW_STREAM_STATE_STREAMING && state() != PW_STREAM_STATE_PAUSED)
    {
        const char* error = nullptr;
        pw->pw_stream_get_state (raw->stream, &error);
        const bool refused = error != nullptr && juce::String (error).containsIgnoreCase ("permission");
        const bool failed = state() == PW_STREAM_STATE_ERROR;
        stopOutput (aggregate);
        // Never run by the graph in time: a server (or session manager) that
        // is not up yet, as after a restart; a later try may find it running.
        return refused ? kAudioHardwareIllegalOperationError : failed ? kAudioHardwareUnspecifiedError : kAudioHardwareNotRunningError;
    }
    raw->watching = true;
    publishProcs (aggregate);
    return kAudioHardwareNoError;
}

void PipeWireSystemAudio::Impl::publishProcs (Aggregate& aggregate)
{
    auto* output = aggregate.output.get();
    if (output == nullptr)
        return;
    Output::Procs procs;
    for (const auto& [key, registration] : aggregate.procs.all())
        if (registration.started && registration.proc != nullptr && procs.count < maximumProcs)
            procs.entries[procs.count++] = { registration.proc, registration.clientData };
    auto* tap = tapFor (aggregate.tap);
    onDataThread ([&] {
        output->procs = procs;
        if (tap != nullptr)
            tap->output = output;
    });
}

void PipeWireSystemAudio::Impl::stopOutput (Aggregate& aggregate)
{
    auto* output = aggregate.output.get();
    if (output == nullptr)
        return;
    output->watching = false;
    // The tap's cycle lets go of it before it goes.
    onDataThread ([&] {
        for (auto& [id, tap] : taps)
            if (tap->output == output)
                tap->output = nullptr;
    });
    if (output->stream != nullptr)
    {
        spa_hook_remove (&output->listener);
        pw->pw_stream_destroy (output->stream);
    }
    aggregate.output.reset();
}

void PipeWireSystemAudio::Impl::stopOutputUnlessStarted (Aggregate& aggregate)
{
    if (aggregate.procs.anyStarted())
        publishProcs (aggregate);
    else
        stopOutput (aggregate);
}

void PipeWireSystemAudio::Impl::loseDevice (AudioObjectID id)
{
    auto* aggregate = aggregateFor (id);
    if (aggregate == nullptr || ! aggregate->alive)
        return;
    aggregate->alive = false;
    if (const auto* tap = tapFor (aggregate->tap))
        aggregate->uncaptured = tap->uncaptured;
    stopOutput (*aggregate);
    // The programs must not wait for the application to notice: the tap
    // gives them back now.
    if (connectionGood())
        removeTap (aggregate->tap, ! pw->pw_thread_loop_in_thread (loop));
    fireListeners (id, kAudioDevicePropertyDeviceIsAlive);
}

void PipeWireSystemAudio::Impl::suspectLoss (AudioObjectID id)
{
    pendingLosses.emplace (id, nowMs());
}

void PipeWireSystemAudio::Impl::decideLosses()
{
    // A connection that broke meanwhile was a service loss: every aggregate
    // died with it, and its listeners heard so.
    if (! connectionGood())
    {
        pendingLosses.clear();
        return;
    }
    const auto now = nowMs();
    std::vector<AudioObjectID> decided;
    for (auto it = pendingLosses.begin(); it != pendingLosses.end();)
        if (now - it->second >= lossSettleMs)
        {
            decided.push_back (it->first);
            it = pendingLosses.erase (it);
        }
        else
            ++it;
    for (auto id : decided)
        loseDevice (id);
}

void PipeWireSystemAudio::Impl::onOutputStateChanged (void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto& output = *static_cast<Output*> (data);
    auto& impl = *output.impl;
    impl.signal();
    // The server ended the output: its device went, or it gave up on it.
    if (output.watching && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED))
    {
        output.watching = false;
        impl.suspectLoss (output.aggregateId);
    }
}

//==============================================================================
void PipeWireSystemAudio::Impl::runCycle (Output& output, pw_stream* capture, pw_buffer* input)
{
    // The data thread: nothing here allocates, locks or waits.
    const auto& pw = *output.pw;
    auto& impl = *output.impl;
    if (! impl.dataThreadKnown.load (std::memory_order_relaxed))
    {
        clockid_t clock {};
        if (pthread_getcpuclockid (pthread_self(), &clock) == 0)
        {
            impl.dataThreadClock = clock;
            impl.dataThreadKnown.store (true, std::memory_order_release);
        }
    }

    // What stands between our sink's input and the device: what each stream
    // still holds from earlier cycles, and the device's own delay as the graph
    // has it. Read before this cycle's block is queued.
    pw_time played {}, captured {};
    if (pw.pw_stream_get_time_n (output.stream, &played, sizeof (played)) == 0
        && pw.pw_stream_get_time_n (capture, &captured, sizeof (captured)) == 0 && output.rate > 0)
    {
        const auto heldFrames = (double) played.queued + (double) played.buffered + (double) captured.buffered;
        double seconds = heldFrames / (double) output.rate;
        if (played.rate.denom > 0 && played.delay > 0)
            seconds += (double) played.delay * (double) played.rate.num / (double) played.rate.denom;
        const auto nanoseconds = (std::uint64_t) (seconds * 1.0e9);
        output.latencyNanosecondsSum.fetch_add (nanoseconds, std::memory_order_relaxed);
        output.latencyMeasurements.fetch_add (1, std::memory_order_relaxed);
        if (nanoseconds > output.latencyNanosecondsMax.load (std::memory_order_relaxed))
            output.latencyNanosecondsMax.store (nanoseconds, std::memory_order_relaxed);
    }

    auto* buffer = pw.pw_stream_dequeue_buffer (output.stream);
    if (buffer == nullptr || buffer->buffer->n_datas < 1 || buffer->buffer->datas[0].data == nullptr)
    {
        output.missingBuffers.fetch_add (1, std::memory_order_relaxed);
        if (buffer != nullptr)
            pw.pw_stream_queue_buffer (output.stream, buffer);
        pw.pw_stream_trigger_process (output.stream);
        return;
    }

    constexpr int inputFrameBytes = tapChannels * (int) sizeof (float);
    const float* in = nullptr;
    int frames = 0;
    if (input != nullptr && input->buffer->n_datas > 0 && input->buffer->datas[0].data != nullptr)
    {
        const auto& data = input->buffer->datas[0];
        const auto offset = std::min (data.chunk->offset, data.maxsize);
        const auto size = std::min (data.chunk->size, data.maxsize - offset);
        in = reinterpret_cast<const float*> (static_cast<const std::uint8_t*> (data.data) + offset);
        frames = (int) (size / (std::uint32_t) inputFrameBytes);
    }
    else
    {
        // No capture this cycle: silence in its place, as long as the output asks.
        output.missingBuffers.fetch_add (1, std::memory_order_relaxed);
        frames = (int) buffer->requested;
    }

    // A cycle in which the capture brought nothing (a program late with its
    // data) is a cycle of silence through the processing, not a hole in the
    // output: the room's tail goes on, and the device gets its block.
    if (frames == 0)
    {
        in = nullptr;
        frames = buffer->requested > 0 ? (int) buffer->requested : (int) output.quantum.load (std::memory_order_relaxed);
    }

    auto& data = buffer->buffer->datas[0];
    const int frameBytes = output.outChannels * (int) sizeof (float);
    frames = std::min ({ frames, (int) (data.maxsize / (std::uint32_t) frameBytes), maximumCycleFrames });
    if (in == nullptr)
        in = output.silence.data();

    output.inputBuffer = { (std::uint32_t) tapChannels, (std::uint32_t) (frames * inputFrameBytes), const_cast<float*> (in) };
    output.outputBuffer = { (std::uint32_t) output.outChannels, (std::uint32_t) (frames * frameBytes), data.data };
    std::memset (data.data, 0, (size_t) frames * (size_t) frameBytes);
    if (frames > 0)
    {
        AudioTimeStamp stamp;
        stamp.mSampleTime = output.sampleTime;
        stamp.mHostTime = monotonicNanoseconds();
        for (int i = 0; i < output.procs.count; ++i)
        {
            const auto& [proc, clientData] = output.procs.entries[i];
            proc (output.aggregateId, &stamp, &output.inputList, &stamp, &output.outputList, &stamp, clientData);
        }
    }
    data.chunk->offset = 0;
    data.chunk->size = (std::uint32_t) (frames * frameBytes);
    data.chunk->stride = frameBytes;
    buffer->size = (std::uint64_t) frames;
    pw.pw_stream_queue_buffer (output.stream, buffer);
    pw.pw_stream_trigger_process (output.stream);

    output.sampleTime += frames;
    output.cycles.fetch_add (1, std::memory_order_relaxed);
    output.frames.fetch_add ((std::uint64_t) frames, std::memory_order_relaxed);
    output.quantum.store ((std::uint32_t) frames, std::memory_order_relaxed);
}

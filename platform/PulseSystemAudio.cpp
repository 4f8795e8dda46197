#include "platform/PulseSystemAudio.h"

#include "core/BuildSettings.h"
#include "core/ProductInfo.h"
#include "platform/CaptureRingBuffer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <string>
#include <time.h>
#include <vector>

namespace
{
// Object numbers: one range per kind, so an id tells what it names.
constexpr AudioObjectID deviceBase = 0x01000000;
constexpr AudioObjectID processBase = 0x02000000;
constexpr AudioObjectID tapBase = 0x03000000;
constexpr AudioObjectID aggregateBase = 0x04000000;
constexpr AudioObjectID rangeSize = 0x01000000;

constexpr pa_usec_t connectTimeout = 3 * PA_USEC_PER_SEC;
constexpr pa_usec_t operationTimeout = 3 * PA_USEC_PER_SEC;

constexpr std::uint32_t defaultBufferFrames = 512;
constexpr std::uint32_t minimumBufferFrames = 16;
constexpr std::uint32_t maximumBufferFrames = 8192;
/** A tap delivers the stereo mix of what it captures. */
constexpr int tapChannels = 2;
constexpr int bytesPerSample = (int) sizeof (float);

/** As the sound server's own threads run by default. */
constexpr int realtimePriority = 5;

constexpr const char* ownerProperty = "auralith.tap.owner";
constexpr const char* previousDefaultProperty = "auralith.tap.previous_default";

bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

/** Text that is about to become part of a module's argument line is passed
    hex-encoded, so nothing in it can end a quote or add an argument. */
std::string toHex (const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string fromHex (const char* hex)
{
    std::string text;
    if (hex == nullptr)
        return text;
    const auto value = [] (char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
    {
        const int hi = value (hex[i]), lo = value (hex[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        text += (char) (hi * 16 + lo);
    }
    return text;
}

/** Letters, digits, spaces, dots, dashes and underscores only. */
std::string plainText (const juce::String& text)
{
    std::string plain;
    for (auto c : text)
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            plain += (char) c;
        else if (c == ' ' || c == '.' || c == '-' || c == '_')
            plain += (char) c;
    return plain;
}

juce::String tapUUID (const juce::String& wanted)
{
    if (wanted.isNotEmpty() && wanted.containsOnly ("0123456789abcdefABCDEF-"))
        return wanted;
    return juce::Uuid().toDashedString().toUpperCase();
}

int propertyInt (const pa_proplist* properties, const char* key, int fallback)
{
    const char* value = properties != nullptr ? pa_proplist_gets (properties, key) : nullptr;
    if (value == nullptr || *value == 0)
        return fallback;
    return juce::String (value).getIntValue();
}

template <typename T>
OSStatus writeValue (std::uint32_t& dataSize, void* data, const T& value)
{
    if (data == nullptr || dataSize < sizeof (T))
        return kAudioHardwareBadPropertySizeError;
    std::memcpy (data, &value, sizeof (T));
    dataSize = sizeof (T);
    return kAudioHardwareNoError;
}

OSStatus writeIds (std::uint32_t& dataSize, void* data, const std::vector<AudioObjectID>& ids)
{
    const auto count = std::min<size_t> (ids.size(), dataSize / sizeof (AudioObjectID));
    if (data == nullptr && count > 0)
        return kAudioHardwareBadPropertySizeError;
    if (count > 0)
        std::memcpy (data, ids.data(), count * sizeof (AudioObjectID));
    dataSize = (std::uint32_t) (count * sizeof (AudioObjectID));
    return kAudioHardwareNoError;
}

OSStatus writeStreams (std::uint32_t& dataSize, void* data, const std::vector<int>& channelsPerStream)
{
    const auto needed = channelsPerStream.size() * sizeof (AudioBuffer);
    if (dataSize < needed || (data == nullptr && needed > 0))
        return kAudioHardwareBadPropertySizeError;
    auto* buffers = static_cast<AudioBuffer*> (data);
    for (size_t i = 0; i < channelsPerStream.size(); ++i)
        buffers[i] = AudioBuffer { (std::uint32_t) channelsPerStream[i], 0, nullptr };
    dataSize = (std::uint32_t) needed;
    return kAudioHardwareNoError;
}

std::uint64_t monotonicNanoseconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (std::uint64_t) t.tv_sec * 1000000000ull + (std::uint64_t) t.tv_nsec;
}
} // namespace

//==============================================================================
struct PulseSystemAudio::Impl
{
    struct Sink
    {
        std::uint32_t index = PA_INVALID_INDEX;
        std::string name, monitorName;
        juce::String description;
        pa_channel_map channelMap {};
        int channels = 0;
        std::uint32_t rate = 0;
        std::uint32_t ownerModule = PA_INVALID_INDEX;
        bool isTap = false;
        /** For a tap sink: the client that made it (-1 unknown) and the
            default sink before it. */
        std::int64_t tapOwner = -1;
        std::string previousDefault;
    };

    struct SinkInput
    {
        std::uint32_t index = PA_INVALID_INDEX;
        std::uint32_t client = PA_INVALID_INDEX;
        std::uint32_t sink = PA_INVALID_INDEX;
        int pid = 0;
    };

    struct Tap
    {
        std::string sinkName;
        juce::String uuid, name;
        std::set<int> excludedPids;
        std::string previousDefault;
        /** Streams we moved in (or that were born in it), and the sink each goes back to. */
        std::map<std::uint32_t, std::string> moved;
    };

    struct Aggregate;

    /** The running streams of an aggregate device. */
    struct Io
    {
        Impl* impl = nullptr;
        Aggregate* aggregate = nullptr;
        pa_stream* record = nullptr;
        pa_stream* playback = nullptr;
        std::uint32_t rate = 48000;
        int outChannels = 2;
        int block = (int) defaultBufferFrames;
        /** Small blocks go to the server several at a time. */
        int blocksPerWrite = 1;
        CaptureRingBuffer ring;
        std::vector<float> input, output;
        AudioBuffer inputBuffer, outputBuffer;
        AudioBufferList inputList { 1, &inputBuffer }, outputList { 1, &outputBuffer };
        double sampleTime = 0.0;

        std::atomic<std::uint64_t> cycles { 0 }, latencyCount { 0 }, playbackUnderflows { 0 };
        std::atomic<std::uint64_t> captureMicroseconds { 0 }, ringMicroseconds { 0 }, playbackMicroseconds { 0 };
        std::atomic<std::uint64_t> captureDeliveries { 0 }, capturedFrames { 0 };
    };

    struct IOProcRegistration
    {
        AudioDeviceIOProc proc = nullptr;
        void* clientData = nullptr;
        bool started = false;
    };

    struct Aggregate
    {
        AudioObjectID id = 0;
        juce::String uid, name;
        std::string deviceSink;
        AudioObjectID tap = 0;
        std::uint32_t bufferFrames = defaultBufferFrames;
        std::map<std::uintptr_t, IOProcRegistration> procs;
        std::unique_ptr<Io> io;
    };

    struct Listener
    {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        AudioObjectPropertyListenerProc proc;
        void* clientData;
    };

    /** Holds the main loop's lock, unless the caller is the main loop's own
        thread, which already holds it while it runs our callbacks. */
    class Locked
    {
    public:
        explicit Locked (Impl& i) : impl (i), owns (! pa_threaded_mainloop_in_thread (i.mainloop))
        {
            if (owns)
                pa_threaded_mainloop_lock (impl.mainloop);
        }
        ~Locked()
        {
            if (owns)
                pa_threaded_mainloop_unlock (impl.mainloop);
        }
        /** Only a caller that holds the lock itself may wait for the server. */
        bool canWait() const noexcept { return owns; }

    private:
        Impl& impl;
        const bool owns;
        JUCE_DECLARE_NON_COPYABLE (Locked)
    };

    explicit Impl (juce::String serverToUse) : server (std::move (serverToUse))
    {
        mainloop = pa_threaded_mainloop_new();
        if (mainloop != nullptr)
        {
            pa_threaded_mainloop_set_name (mainloop, "Auralith audio");
            if (pa_threaded_mainloop_start (mainloop) < 0)
            {
                pa_threaded_mainloop_free (mainloop);
                mainloop = nullptr;
            }
            else
            {
                const Locked lock (*this);
                pa_mainloop_api_once (pa_threaded_mainloop_get_api (mainloop), [] (pa_mainloop_api*, void*) { makeRealtime(); }, nullptr);
            }
        }
    }

    ~Impl()
    {
        if (mainloop == nullptr)
            return;
        {
            Locked lock (*this);
            if (ready)
            {
                for (auto& [id, aggregate] : aggregates)
                    stopStreams (*aggregate);
                aggregates.clear();
                std::vector<AudioObjectID> tapIds;
                for (const auto& entry : taps)
                    tapIds.push_back (entry.first);
                for (auto id : tapIds)
                    removeTap (id);
            }
            dropConnection();
        }
        pa_threaded_mainloop_stop (mainloop);
        pa_threaded_mainloop_free (mainloop);
    }

    /** The stream thread runs the I/O: where the system allows it, it gets
        real-time scheduling, as the sound server's own threads do, so that
        a busy machine does not make it late. Otherwise it stays as it is. */
    static void makeRealtime()
    {
        sched_param parameters {};
        parameters.sched_priority = std::min (sched_get_priority_max (SCHED_FIFO), realtimePriority);
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters);
    }

    //==============================================================================
    // Waiting for the server (lock held, not on the main loop's thread)
    struct WaitTimer
    {
        pa_threaded_mainloop* mainloop;
        bool expired = false;
    };

    static void onWaitTimer (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        auto* timer = static_cast<WaitTimer*> (userdata);
        timer->expired = true;
        pa_threaded_mainloop_signal (timer->mainloop, 0);
    }

    template <typename Done>
    bool waitUntil (Done&& done, pa_usec_t timeout)
    {
        if (done())
            return true;
        WaitTimer timer { mainloop };
        auto* event = pa_context_rttime_new (context, pa_rtclock_now() + timeout, onWaitTimer, &timer);
        while (! done() && ! timer.expired && event != nullptr)
            pa_threaded_mainloop_wait (mainloop);
        if (event != nullptr)
            pa_threaded_mainloop_get_api (mainloop)->time_free (event);
        return done();
    }

    bool contextGood() const { return context != nullptr && pa_context_get_state (context) == PA_CONTEXT_READY; }

    /** Waits for every operation; false when one did not finish or the connection broke. */
    bool run (std::vector<pa_operation*> operations)
    {
        bool all = true;
        for (auto* op : operations)
            all = all && op != nullptr;
        waitUntil (
            [&] {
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
            if (pa_operation_get_state (op) == PA_OPERATION_RUNNING)
                pa_operation_cancel (op);
            pa_operation_unref (op);
        }
        return all && contextGood();
    }

    bool run (pa_operation* op) { return run (std::vector<pa_operation*> { op }); }

    void signal() { pa_threaded_mainloop_signal (mainloop, 0); }

    struct SuccessResult
    {
        Impl* impl = nullptr;
        bool success = false;
    };

    static void onSuccess (pa_context*, int success, void* userdata)
    {
        auto* result = static_cast<SuccessResult*> (userdata);
        result->success = success != 0;
        result->impl->signal();
    }

    struct IndexResult
    {
        Impl* impl = nullptr;
        std::uint32_t index = PA_INVALID_INDEX;
        int error = 0;
    };

    static void onIndex (pa_context* c, std::uint32_t index, void* userdata)
    {
        auto* result = static_cast<IndexResult*> (userdata);
        result->index = index;
        if (index == PA_INVALID_INDEX)
            result->error = pa_context_errno (c);
        result->impl->signal();
    }

    static void forget (pa_operation* op)
    {
        if (op != nullptr)
            pa_operation_unref (op);
    }

    //==============================================================================
    // Connection
    bool ensureConnected (const Locked& lock)
    {
        if (ready && contextGood())
            return true;
        if (mainloop == nullptr || ! lock.canWait())
            return false;
        return connect();
    }

    bool connect()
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

        ready = true;
        ownClient = pa_context_get_index (context);
        pa_context_set_subscribe_callback (context, onSubscription, this);
        SuccessResult subscribed { this };
        const auto mask = (pa_subscription_mask_t) (PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_CLIENT
                                                    | PA_SUBSCRIPTION_MASK_SERVER);
        const bool fetched = run (pa_context_subscribe (context, mask, onSuccess, &subscribed))
                             && run ({ pa_context_get_server_info (context, onServerInfo, this),
                                       pa_context_get_client_info_list (context, onClientInfo, this),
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

    /** Forgets everything on the server; what ran there is gone with the connection. */
    void dropConnection()
    {
        for (auto& [id, aggregate] : aggregates)
            stopStreams (*aggregate);
        aggregates.clear();
        taps.clear();
        sinks.clear();
        clientPids.clear();
        sinkInputs.clear();
        defaultSink.clear();
        ready = false;
        ownClient = PA_INVALID_INDEX;
        if (context != nullptr)
        {
            pa_context_set_state_callback (context, nullptr, nullptr);
            pa_context_set_subscribe_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
    }

    static void onContextState (pa_context* c, void* userdata)
    {
        auto& impl = *static_cast<Impl*> (userdata);
        if (! PA_CONTEXT_IS_GOOD (pa_context_get_state (c)))
            impl.ready = false;
        impl.signal();
    }

    //==============================================================================
    // What the server has, kept current by its events (main loop's thread)
    static void onSubscription (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userdata)
    {
        auto& impl = *static_cast<Impl*> (userdata);
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const bool removed = (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        switch (facility)
        {
            case PA_SUBSCRIPTION_EVENT_SINK:
                if (removed)
                    impl.sinks.erase (index);
                else
                    forget (pa_context_get_sink_info_by_index (c, index, onSinkInfo, &impl));
                break;
            case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
                if (removed)
                {
                    impl.sinkInputs.erase (index);
                    for (auto& [id, tap] : impl.taps)
                        tap.moved.erase (index);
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
            case PA_SUBSCRIPTION_EVENT_SERVER:
                forget (pa_context_get_server_info (c, onServerInfo, &impl));
                break;
            default:
                break;
        }
    }

    static void onServerInfo (pa_context*, const pa_server_info* info, void* userdata)
    {
        auto& impl = *static_cast<Impl*> (userdata);
        if (info != nullptr)
            impl.defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        impl.signal();
    }

    static void onClientInfo (pa_context*, const pa_client_info* info, int, void* userdata)
    {
        auto& impl = *static_cast<Impl*> (userdata);
        if (info != nullptr)
        {
            const int pid = propertyInt (info->proplist, PA_PROP_APPLICATION_PROCESS_ID, 0);
            impl.clientPids[info->index] = pid;
            if (pid > 0)
                impl.processObjectFor (pid);
        }
        impl.signal();
    }

    static void onSinkInfo (pa_context*, const pa_sink_info* info, int, void* userdata)
    {
        auto& impl = *static_cast<Impl*> (userdata);
        if (info != nullptr && info->index < rangeSize)
            impl.updateSink (*info);
        impl.signal();
    }

    void updateSink (const pa_sink_info& info)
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
            sink.previousDefault = fromHex (pa_proplist_gets (info.proplist, previousDefaultProperty));
        }

        const auto previous = sinks.find (info.index);
        const bool rateChanged = previous != sinks.end() && previous->second.rate != sink.rate;
        sinks[info.index] = sink;

        if (rateChanged)
            for (const auto& [id, aggregate] : aggregates)
                if (aggregate->deviceSink == sink.name)
                    fireListeners (id, kAudioDevicePropertyNominalSampleRate);
    }

    static void onSinkInputInfo (pa_context*, const pa_sink_input_info* info, int, void* userdata)
    {
        auto& impl = *static_cast<Impl*> (userdata);
        if (info != nullptr)
            impl.updateSinkInput (*info);
        impl.signal();
    }

    void updateSinkInput (const pa_sink_input_info& info)
    {
        SinkInput input;
        input.index = info.index;
        input.client = info.client;
        input.sink = info.sink;
        input.pid = propertyInt (info.proplist, PA_PROP_APPLICATION_PROCESS_ID, 0);
        if (input.pid == 0)
            if (auto client = clientPids.find (info.client); client != clientPids.end())
                input.pid = client->second;

        const bool isNew = sinkInputs.count (info.index) == 0;
        sinkInputs[info.index] = input;

        // A program that starts playing while a tap lives is captured too; a
        // stream that moves is left where it went, unless it is one the tap spares.
        for (auto& [id, tap] : taps)
            if (auto* target = sinkNamed (tap.sinkName))
            {
                if (isNew)
                    forget (capture (tap, input, target->index, nullptr));
                else if (isSpared (tap, input) && input.sink == target->index)
                    forget (spare (tap, input));
            }
    }

    AudioObjectID processObjectFor (int pid)
    {
        auto found = processObjects.find (pid);
        if (found != processObjects.end())
            return found->second;
        const auto id = processBase + (AudioObjectID) processObjects.size() + 1;
        processObjects[pid] = id;
        return id;
    }

    const Sink* sinkNamed (const std::string& name) const
    {
        for (const auto& [index, sink] : sinks)
            if (sink.name == name)
                return &sink;
        return nullptr;
    }

    const Sink* deviceSink (AudioObjectID object) const
    {
        if (object < deviceBase || object >= deviceBase + rangeSize)
            return nullptr;
        auto found = sinks.find (object - deviceBase);
        return found != sinks.end() && ! found->second.isTap ? &found->second : nullptr;
    }

    std::vector<AudioObjectID> deviceIds() const
    {
        std::vector<AudioObjectID> ids;
        for (const auto& [index, sink] : sinks)
            if (! sink.isTap)
                ids.push_back (deviceBase + index);
        return ids;
    }

    /** The device the user hears by default: behind a tap of ours, the one it
        stands in for. */
    AudioObjectID defaultDevice() const
    {
        auto name = defaultSink;
        if (const auto* sink = sinkNamed (name); sink != nullptr && sink->isTap)
            name = sink->previousDefault;
        const auto* sink = sinkNamed (name);
        return sink != nullptr && ! sink->isTap ? deviceBase + sink->index : kAudioObjectUnknown;
    }

    std::vector<AudioObjectID> processIds() const
    {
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

    int pidOfProcessObject (AudioObjectID object) const
    {
        for (const auto& [pid, id] : processObjects)
            if (id == object)
                return pid;
        return 0;
    }

    //==============================================================================
    // Taps
    struct MoveRequest
    {
        Impl* impl;
        AudioObjectID tap;
        std::uint32_t input;
    };

    static void onCaptureMoved (pa_context*, int success, void* userdata)
    {
        std::unique_ptr<MoveRequest> request (static_cast<MoveRequest*> (userdata));
        // A stream that may not be moved plays on where it was.
        if (! success)
            if (auto tap = request->impl->taps.find (request->tap); tap != request->impl->taps.end())
                tap->second.moved.erase (request->input);
        request->impl->signal();
    }

    /** Moves a stream into the tap unless it is ours, its process is excluded
        or it already plays into a tap; returns the move's operation. */
    pa_operation* capture (Tap& tap, const SinkInput& input, std::uint32_t tapSinkIndex, SuccessResult* result)
    {
        auto current = sinks.find (input.sink);
        if (current == sinks.end())
            return nullptr;
        if (isSpared (tap, input))
            return current->second.name == tap.sinkName ? spare (tap, input) : nullptr;
        if (current->second.isTap)
        {
            // Born in this tap because it is the default sink: it goes to the
            // default sink the tap stands in for.
            if (current->second.name == tap.sinkName)
                tap.moved.emplace (input.index, tap.previousDefault);
            return nullptr;
        }

        tap.moved[input.index] = current->second.name;
        AudioObjectID tapId = 0;
        for (const auto& [id, t] : taps)
            if (&t == &tap)
                tapId = id;
        if (result != nullptr)
            return pa_context_move_sink_input_by_index (context, input.index, tapSinkIndex, onSuccess, result);
        return pa_context_move_sink_input_by_index (context, input.index, tapSinkIndex, onCaptureMoved, new MoveRequest { this, tapId, input.index });
    }

    /** Our own streams and those of the processes the tap leaves out. */
    bool isSpared (const Tap& tap, const SinkInput& input) const
    {
        return input.client == ownClient || tap.excludedPids.count (input.pid) > 0;
    }

    /** A spared stream that ended up in the tap (a server moves the streams
        that follow the default sink when it changes) goes to the default the
        tap stands in for. */
    pa_operation* spare (const Tap& tap, const SinkInput& input)
    {
        const auto* target = sinkNamed (tap.previousDefault);
        if (target == nullptr || target->isTap)
            return nullptr;
        return pa_context_move_sink_input_by_index (
            context, input.index, target->index, [] (pa_context*, int, void* impl) { static_cast<Impl*> (impl)->signal(); }, this);
    }

    std::string firstDevice() const
    {
        for (const auto& [index, sink] : sinks)
            if (! sink.isTap)
                return sink.name;
        return {};
    }

    /** Gives every stream in a tap sink back, restores the default sink and
        unloads the sink. Works from copies: the caches change while we wait.
        The streams go first: a server moves the streams that follow the
        default sink along when it changes, which would take them all to the
        restored default rather than where each came from. */
    void releaseTapSink (const std::string& sinkName, const std::string& previousDefault, const std::map<std::uint32_t, std::string>& moved)
    {
        const auto* sink = sinkNamed (sinkName);
        if (sink == nullptr)
            return;
        const auto sinkIndex = sink->index;
        const auto module = sink->ownerModule;
        auto restored = previousDefault;
        if (const auto* previous = sinkNamed (previousDefault); previous == nullptr || previous->isTap)
            restored = firstDevice();

        std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
        for (const auto& [index, input] : sinkInputs)
        {
            if (input.sink != sinkIndex)
                continue;
            auto destination = restored;
            if (auto back = moved.find (index); back != moved.end())
                if (const auto* s = sinkNamed (back->second); s != nullptr && ! s->isTap)
                    destination = back->second;
            if (const auto* s = sinkNamed (destination))
                moves.emplace_back (index, s->index);
        }
        std::vector<SuccessResult> results (moves.size(), SuccessResult { this });
        std::vector<pa_operation*> operations;
        for (size_t i = 0; i < moves.size(); ++i)
            operations.push_back (pa_context_move_sink_input_by_index (context, moves[i].first, moves[i].second, onSuccess, &results[i]));
        run (operations);

        if (defaultSink == sinkName && ! restored.empty())
        {
            SuccessResult result { this };
            if (run (pa_context_set_default_sink (context, restored.c_str(), onSuccess, &result)) && result.success)
                defaultSink = restored; // the server's own report follows
        }

        if (module != PA_INVALID_INDEX)
        {
            SuccessResult result { this };
            run (pa_context_unload_module (context, module, onSuccess, &result));
        }
    }

    void removeTap (AudioObjectID id)
    {
        auto found = taps.find (id);
        if (found == taps.end())
            return;
        const Tap tap = found->second;
        taps.erase (found);
        releaseTapSink (tap.sinkName, tap.previousDefault, tap.moved);
    }

    /** A tap sink whose maker is no longer connected was left by a process
        that died: other programs would stay silent in it. */
    void removeLeftoverTaps()
    {
        std::vector<Sink> leftovers;
        for (const auto& [index, sink] : sinks)
        {
            if (! sink.isTap)
                continue;
            bool ours = false;
            for (const auto& [id, tap] : taps)
                ours = ours || tap.sinkName == sink.name;
            const bool ownerConnected = sink.tapOwner >= 0 && clientPids.count ((std::uint32_t) sink.tapOwner) > 0;
            if (! ours && ! ownerConnected)
                leftovers.push_back (sink);
        }
        for (const auto& sink : leftovers)
            releaseTapSink (sink.name, sink.previousDefault, {});
    }

    OSStatus createTap (TapDescription& description, AudioObjectID& tapOut)
    {
        removeLeftoverTaps();
        if (description.stream != 0)
            return kAudioHardwareBadStreamError;
        // Capture works by moving streams away from their device, so it always mutes.
        if (description.muteBehavior == CATapUnmuted || ! description.exclusive)
            return kAudioHardwareUnsupportedOperationError;
        const auto* device = sinkNamed (description.deviceUID.toStdString());
        if (device == nullptr || device->isTap)
            return kAudioHardwareBadDeviceError;

        description.uuid = tapUUID (description.uuid);
        Tap tap;
        tap.uuid = description.uuid;
        tap.name = description.name;
        tap.sinkName = std::string (tapSinkPrefix) + description.uuid.toStdString();
        tap.previousDefault = defaultSink;
        if (const auto* current = sinkNamed (defaultSink); current != nullptr && current->isTap)
            tap.previousDefault = current->previousDefault;
        for (auto process : description.processes)
            if (const int pid = pidOfProcessObject (process); pid > 0)
                tap.excludedPids.insert (pid);

        auto label = plainText (description.name);
        if (label.empty())
            label = "Auralith";
        // Every value here is ours or a number; the one name from the server
        // (the previous default) is hex-encoded.
        const auto arguments = "sink_name=" + tap.sinkName + " format=float32le rate=" + std::to_string (device->rate)
                               + " channels=2 channel_map=front-left,front-right" + " sink_properties=\"device.description='" + label + "' "
                               + ownerProperty + "='" + std::to_string (ownClient) + "' " + previousDefaultProperty + "='"
                               + toHex (tap.previousDefault) + "'\"";
        IndexResult loaded { this };
        run (pa_context_load_module (context, "module-null-sink", arguments.c_str(), onIndex, &loaded));
        // Refused: PulseAudio reports a module load it does not allow as a
        // failed initialisation, others as denied access. Our arguments are
        // well-formed, so either means the server will not let us capture.
        if (loaded.index == PA_INVALID_INDEX)
            return loaded.error == PA_ERR_ACCESS || loaded.error == PA_ERR_MODINITFAILED ? kAudioHardwareIllegalOperationError
                                                                                          : kAudioHardwareUnspecifiedError;

        run (pa_context_get_sink_info_by_name (context, tap.sinkName.c_str(), onSinkInfo, this));
        const auto* sink = sinkNamed (tap.sinkName);
        if (sink == nullptr)
        {
            SuccessResult unloaded { this };
            run (pa_context_unload_module (context, loaded.index, onSuccess, &unloaded));
            return kAudioHardwareUnspecifiedError;
        }
        const auto sinkIndex = sink->index;

        const auto id = tapBase + ++tapCount;
        auto& stored = taps[id] = tap;

        std::vector<SinkInput> inputs;
        for (const auto& [index, input] : sinkInputs)
            inputs.push_back (input);
        std::vector<SuccessResult> results (inputs.size(), SuccessResult { this });
        std::vector<pa_operation*> operations;
        std::vector<size_t> issued;
        for (size_t i = 0; i < inputs.size(); ++i)
            if (auto* op = capture (stored, inputs[i], sinkIndex, &results[i]))
            {
                operations.push_back (op);
                issued.push_back (i);
            }
        run (operations);
        // A stream that may not be moved plays on where it was.
        if (auto t = taps.find (id); t != taps.end())
            for (auto i : issued)
                if (! results[i].success)
                    t->second.moved.erase (inputs[i].index);

        // Programs that start from now on play into the tap too.
        SuccessResult madeDefault { this };
        if (run (pa_context_set_default_sink (context, stored.sinkName.c_str(), onSuccess, &madeDefault)) && madeDefault.success)
            defaultSink = stored.sinkName; // the server's own report follows

        tapOut = id;
        return kAudioHardwareNoError;
    }

    //==============================================================================
    // Aggregate devices and their streams
    Aggregate* aggregateFor (AudioObjectID id)
    {
        auto found = aggregates.find (id);
        return found != aggregates.end() ? found->second.get() : nullptr;
    }

    OSStatus createAggregate (const juce::var& description, AudioObjectID& deviceOut)
    {
        const auto subDevices = description[kAudioAggregateDeviceSubDeviceListKey];
        const auto tapList = description[kAudioAggregateDeviceTapListKey];
        if (! subDevices.isArray() || subDevices.size() != 1 || ! tapList.isArray() || tapList.size() != 1)
            return kAudioHardwareUnsupportedOperationError;

        const auto deviceUID = subDevices[0][kAudioSubDeviceUIDKey].toString().toStdString();
        const auto* device = sinkNamed (deviceUID);
        if (device == nullptr || device->isTap)
            return kAudioHardwareBadDeviceError;
        AudioObjectID tapId = 0;
        const auto tapUID = tapList[0][kAudioSubTapUIDKey].toString();
        for (const auto& [id, tap] : taps)
            if (tap.uuid == tapUID)
                tapId = id;
        if (tapId == 0)
            return kAudioHardwareBadObjectError;

        auto aggregate = std::make_unique<Aggregate>();
        aggregate->id = aggregateBase + ++aggregateCount;
        aggregate->uid = description[kAudioAggregateDeviceUIDKey].toString();
        aggregate->name = description[kAudioAggregateDeviceNameKey].toString();
        aggregate->deviceSink = deviceUID;
        aggregate->tap = tapId;
        deviceOut = aggregate->id;
        aggregates[aggregate->id] = std::move (aggregate);
        return kAudioHardwareNoError;
    }

    static void onStreamState (pa_stream*, void* userdata) { static_cast<Impl*> (userdata)->signal(); }

    OSStatus startStreams (Aggregate& aggregate)
    {
        const auto* device = sinkNamed (aggregate.deviceSink);
        auto tap = taps.find (aggregate.tap);
        const auto* tapSink = tap != taps.end() ? sinkNamed (tap->second.sinkName) : nullptr;
        if (device == nullptr || tapSink == nullptr)
            return kAudioHardwareBadDeviceError;

        auto io = std::make_unique<Io>();
        io->impl = this;
        io->aggregate = &aggregate;
        io->rate = device->rate;
        io->outChannels = std::max (1, device->channels);
        io->block = (int) aggregate.bufferFrames;
        // Capture fragments smaller than a block keep the ring buffer's share
        // of the latency near one block; below a few milliseconds a sound
        // server delivers irregularly and the machine spends its time waking
        // up, so small blocks are read in larger fragments.
        const int fragment = std::max (io->block / 4, (int) io->rate / 400);
        io->ring.prepare (tapChannels, io->block, fragment, std::max (8, (int) (io->rate / 2) / io->block));
        io->input.assign ((size_t) io->block * tapChannels, 0.0f);
        // Room for the blocks of one request, written to the server at once.
        io->blocksPerWrite = std::max (1, (int) (io->rate / 200) / io->block);
        io->output.assign ((size_t) (io->block * io->blocksPerWrite) * (size_t) io->outChannels, 0.0f);
        io->inputBuffer = { (std::uint32_t) tapChannels, (std::uint32_t) (io->input.size() * sizeof (float)), io->input.data() };
        io->outputBuffer = { (std::uint32_t) io->outChannels, (std::uint32_t) (io->block * io->outChannels * bytesPerSample), io->output.data() };

        const pa_sample_spec captureSpec { PA_SAMPLE_FLOAT32LE, io->rate, (std::uint8_t) tapChannels };
        pa_channel_map stereo;
        pa_channel_map_init_stereo (&stereo);
        const pa_sample_spec outputSpec { PA_SAMPLE_FLOAT32LE, io->rate, (std::uint8_t) io->outChannels };
        const auto monitor = tapSink->monitorName;
        const auto channelMap = device->channelMap;
        const auto deviceName = device->name;

        io->record = pa_stream_new (context, "Auralith capture", &captureSpec, &stereo);
        io->playback = pa_stream_new (context, "Auralith output", &outputSpec, &channelMap);
        if (io->record == nullptr || io->playback == nullptr)
        {
            aggregate.io = std::move (io);
            stopStreams (aggregate);
            return kAudioHardwareUnspecifiedError;
        }

        const auto flags = (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE
                                                | PA_STREAM_INTERPOLATE_TIMING);
        const auto frameBytes = (std::uint32_t) (io->outChannels * bytesPerSample);
        pa_buffer_attr captureAttributes {};
        captureAttributes.maxlength = (std::uint32_t) -1;
        captureAttributes.tlength = (std::uint32_t) -1;
        captureAttributes.prebuf = (std::uint32_t) -1;
        captureAttributes.minreq = (std::uint32_t) -1;
        captureAttributes.fragsize = (std::uint32_t) (fragment * tapChannels * bytesPerSample);
        pa_buffer_attr outputAttributes {};
        outputAttributes.maxlength = (std::uint32_t) -1;
        // The total from writing to hearing: a block and a fragment; the
        // server splits it between its buffer and the device.
        outputAttributes.tlength = (std::uint32_t) (io->block + fragment) * frameBytes;
        outputAttributes.prebuf = (std::uint32_t) -1;
        outputAttributes.minreq = (std::uint32_t) std::min (io->block, fragment) * frameBytes;
        outputAttributes.fragsize = (std::uint32_t) -1;

        auto* raw = io.get();
        for (auto* stream : { raw->record, raw->playback })
            pa_stream_set_state_callback (stream, onStreamState, this);
        pa_stream_set_read_callback (raw->record, onCaptured, raw);
        pa_stream_set_write_callback (raw->playback, onWritable, raw);
        pa_stream_set_underflow_callback (raw->playback, onUnderflow, raw);
        aggregate.io = std::move (io);

        const bool connected = pa_stream_connect_record (raw->record, monitor.c_str(), &captureAttributes, flags) == 0
                               && pa_stream_connect_playback (raw->playback, deviceName.c_str(), &outputAttributes, flags, nullptr, nullptr) == 0;
        const auto bothReady = [raw] {
            return pa_stream_get_state (raw->record) == PA_STREAM_READY && pa_stream_get_state (raw->playback) == PA_STREAM_READY;
        };
        if (connected)
            waitUntil (
                [&] {
                    return bothReady() || ! PA_STREAM_IS_GOOD (pa_stream_get_state (raw->record))
                           || ! PA_STREAM_IS_GOOD (pa_stream_get_state (raw->playback)) || ! contextGood();
                },
                operationTimeout);
        if (! connected || ! bothReady())
        {
            const int error = context != nullptr ? pa_context_errno (context) : 0;
            stopStreams (aggregate);
            return error == PA_ERR_ACCESS ? kAudioHardwareIllegalOperationError : kAudioHardwareUnspecifiedError;
        }
        return kAudioHardwareNoError;
    }

    void stopStreams (Aggregate& aggregate)
    {
        if (aggregate.io == nullptr)
            return;
        // Under the lock no callback runs; without callbacks and disconnected,
        // none will.
        for (auto* stream : { aggregate.io->record, aggregate.io->playback })
        {
            if (stream == nullptr)
                continue;
            pa_stream_set_state_callback (stream, nullptr, nullptr);
            pa_stream_set_read_callback (stream, nullptr, nullptr);
            pa_stream_set_write_callback (stream, nullptr, nullptr);
            pa_stream_set_underflow_callback (stream, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD (pa_stream_get_state (stream)) && pa_stream_get_state (stream) != PA_STREAM_UNCONNECTED)
                pa_stream_disconnect (stream);
            pa_stream_unref (stream);
        }
        aggregate.io.reset();
    }

    //==============================================================================
    // The stream thread: the main loop's thread, with its lock held
    void noteStreamThread()
    {
        if (! streamThreadKnown.load (std::memory_order_relaxed))
        {
            clockid_t clock {};
            if (pthread_getcpuclockid (pthread_self(), &clock) == 0)
            {
                streamThreadClock = clock;
                streamThreadKnown.store (true, std::memory_order_release);
            }
        }
    }

    static void onCaptured (pa_stream* stream, size_t, void* userdata)
    {
        auto& io = *static_cast<Io*> (userdata);
        const size_t frameBytes = (size_t) tapChannels * bytesPerSample;
        while (pa_stream_readable_size (stream) > 0)
        {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
                break;
            const auto frames = (int) (bytes / frameBytes);
            io.captureDeliveries.fetch_add (1, std::memory_order_relaxed);
            io.capturedFrames.fetch_add ((std::uint64_t) frames, std::memory_order_relaxed);
            if (data != nullptr)
                io.ring.write (static_cast<const float*> (data), frames);
            else
                io.ring.writeSilence (frames); // a hole in the capture
            pa_stream_drop (stream);
        }
    }

    static void onUnderflow (pa_stream*, void* userdata)
    {
        static_cast<Io*> (userdata)->playbackUnderflows.fetch_add (1, std::memory_order_relaxed);
    }

    static void onWritable (pa_stream* stream, size_t, void* userdata)
    {
        auto& io = *static_cast<Io*> (userdata);
        io.impl->noteStreamThread();
        // Whole blocks, as many as cover what the server asks for: it may
        // keep less than a block in its buffer (the rest of the latency
        // being the device's), and a stream that waits for room for a whole
        // block would wait for ever.
        const auto blockBytes = (size_t) io.block * (size_t) io.outChannels * sizeof (float);
        while (pa_stream_writable_size (stream) > 0)
        {
            const auto wanted = (pa_stream_writable_size (stream) + blockBytes - 1) / blockBytes;
            const auto blocks = std::min (wanted, (size_t) io.blocksPerWrite);
            for (size_t b = 0; b < blocks; ++b)
                runCycle (io, io.output.data() + b * (size_t) io.block * (size_t) io.outChannels);
            if (pa_stream_write (stream, io.output.data(), blocks * blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                break;
        }
    }

    static void runCycle (Io& io, float* output)
    {
        pa_usec_t captured = 0, toPlay = 0;
        int negative = 0;
        if (pa_stream_get_latency (io.record, &captured, &negative) == 0 && pa_stream_get_latency (io.playback, &toPlay, &negative) == 0)
        {
            const auto inRing = (pa_usec_t) io.ring.getFill() * PA_USEC_PER_SEC / io.rate;
            io.captureMicroseconds.fetch_add (captured, std::memory_order_relaxed);
            io.ringMicroseconds.fetch_add (inRing, std::memory_order_relaxed);
            io.playbackMicroseconds.fetch_add (toPlay, std::memory_order_relaxed);
            io.latencyCount.fetch_add (1, std::memory_order_relaxed);
        }

        io.ring.readBlock (io.input.data());
        io.outputBuffer.mData = output;
        std::fill (output, output + io.block * io.outChannels, 0.0f);
        AudioTimeStamp stamp;
        stamp.mSampleTime = io.sampleTime;
        stamp.mHostTime = monotonicNanoseconds();
        for (auto& [id, registration] : io.aggregate->procs)
            if (registration.started && registration.proc != nullptr)
                registration.proc (io.aggregate->id, &stamp, &io.inputList, &stamp, &io.outputList, &stamp, registration.clientData);
        io.sampleTime += io.block;
        io.cycles.fetch_add (1, std::memory_order_relaxed);
    }

    //==============================================================================
    // Property listeners
    void fireListeners (AudioObjectID object, AudioObjectPropertySelector selector)
    {
        std::vector<Listener> matching;
        for (const auto& listener : listeners)
            if (listener.object == object && listener.selector == selector)
                matching.push_back (listener);
        const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
        for (const auto& listener : matching)
            listener.proc (object, 1, &address, listener.clientData);
    }

    struct LaterFire
    {
        Impl* impl;
        AudioObjectID object;
        AudioObjectPropertySelector selector;
    };

    /** Listeners hear of a change on the main loop's thread, never on the
        caller's, as they would from the hardware. */
    void fireListenersLater (AudioObjectID object, AudioObjectPropertySelector selector)
    {
        pa_mainloop_api_once (
            pa_threaded_mainloop_get_api (mainloop),
            [] (pa_mainloop_api*, void* userdata) {
                std::unique_ptr<LaterFire> fire (static_cast<LaterFire*> (userdata));
                fire->impl->fireListeners (fire->object, fire->selector);
            },
            new LaterFire { this, object, selector });
    }

    //==============================================================================
    juce::String server;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    bool ready = false;
    std::uint32_t ownClient = PA_INVALID_INDEX;

    std::map<std::uint32_t, Sink> sinks;
    std::map<std::uint32_t, int> clientPids;
    std::map<std::uint32_t, SinkInput> sinkInputs;
    std::string defaultSink;
    std::map<int, AudioObjectID> processObjects;

    std::map<AudioObjectID, Tap> taps;
    std::map<AudioObjectID, std::unique_ptr<Aggregate>> aggregates;
    AudioObjectID tapCount = 0, aggregateCount = 0;
    std::uintptr_t procCount = 0;
    std::vector<Listener> listeners;

    std::atomic<bool> streamThreadKnown { false };
    clockid_t streamThreadClock {};
};

//==============================================================================
PulseSystemAudio::PulseSystemAudio (juce::String server) : impl (std::make_unique<Impl> (std::move (server))) {}

PulseSystemAudio::~PulseSystemAudio() = default;

bool PulseSystemAudio::isConnected()
{
    if (impl->mainloop == nullptr)
        return false;
    Impl::Locked lock (*impl);
    return impl->ensureConnected (lock);
}

OSStatus PulseSystemAudio::getPropertyDataSize (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize)
{
    // The size is that of the data as it stands; reading it fills that much.
    std::vector<std::uint8_t> scratch (4096);
    dataSize = (std::uint32_t) scratch.size();
    const auto status = getPropertyData (object, address, dataSize, scratch.data());
    if (status != kAudioHardwareNoError)
        dataSize = 0;
    return status;
}

OSStatus PulseSystemAudio::getPropertyData (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize, void* data)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    const auto selector = address.mSelector;

    if (object == kAudioObjectSystemObject)
    {
        // Asking the system what it has is where a server that came up late is found.
        if (! impl->ensureConnected (lock))
        {
            if (selector == kAudioHardwarePropertyDevices || selector == kAudioHardwarePropertyProcessObjectList)
                return writeIds (dataSize, data, {});
            if (selector == kAudioHardwarePropertyDefaultOutputDevice)
                return writeValue (dataSize, data, kAudioObjectUnknown);
            return kAudioHardwareUnknownPropertyError;
        }
        if (selector == kAudioHardwarePropertyDevices)
            return writeIds (dataSize, data, impl->deviceIds());
        if (selector == kAudioHardwarePropertyProcessObjectList)
            return writeIds (dataSize, data, impl->processIds());
        if (selector == kAudioHardwarePropertyDefaultOutputDevice)
            return writeValue (dataSize, data, impl->defaultDevice());
        return kAudioHardwareUnknownPropertyError;
    }

    if (object >= processBase && object < processBase + rangeSize)
    {
        const int pid = impl->pidOfProcessObject (object);
        if (pid == 0)
            return kAudioHardwareBadObjectError;
        if (selector == kAudioProcessPropertyPID)
            return writeValue (dataSize, data, (std::int32_t) pid);
        return kAudioHardwareUnknownPropertyError;
    }

    if (const auto* sink = impl->deviceSink (object))
    {
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, (double) sink->rate);
        if (selector == kAudioDevicePropertyStreamConfiguration)
            return writeStreams (dataSize, data, address.mScope == kAudioObjectPropertyScopeOutput ? std::vector<int> { sink->channels } : std::vector<int> {});
        if (selector == kAudioDevicePropertyBufferFrameSizeRange)
            return writeValue (dataSize, data, AudioValueRange { (double) minimumBufferFrames, (double) maximumBufferFrames });
        return kAudioHardwareUnknownPropertyError;
    }

    if (auto* aggregate = impl->aggregateFor (object))
    {
        const auto* sink = impl->sinkNamed (aggregate->deviceSink);
        if (sink == nullptr)
            return kAudioHardwareBadDeviceError;
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, (double) sink->rate);
        if (selector == kAudioDevicePropertyBufferFrameSize)
            return writeValue (dataSize, data, aggregate->bufferFrames);
        if (selector == kAudioDevicePropertyBufferFrameSizeRange)
            return writeValue (dataSize, data, AudioValueRange { (double) minimumBufferFrames, (double) maximumBufferFrames });
        if (selector == kAudioDevicePropertyStreamConfiguration)
            return writeStreams (dataSize, data, { address.mScope == kAudioObjectPropertyScopeOutput ? sink->channels : tapChannels });
        return kAudioHardwareUnknownPropertyError;
    }

    return kAudioHardwareBadObjectError;
}

OSStatus PulseSystemAudio::getPropertyString (AudioObjectID object, const AudioObjectPropertyAddress& address, juce::String& value)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    const auto selector = address.mSelector;
    if (const auto* sink = impl->deviceSink (object))
    {
        if (selector == kAudioDevicePropertyDeviceUID)
            value = juce::String::fromUTF8 (sink->name.c_str());
        else if (selector == kAudioObjectPropertyName)
            value = sink->description;
        else
            return kAudioHardwareUnknownPropertyError;
        return kAudioHardwareNoError;
    }
    if (auto* aggregate = impl->aggregateFor (object))
    {
        if (selector == kAudioDevicePropertyDeviceUID)
            value = aggregate->uid;
        else if (selector == kAudioObjectPropertyName)
            value = aggregate->name;
        else
            return kAudioHardwareUnknownPropertyError;
        return kAudioHardwareNoError;
    }
    if (auto tap = impl->taps.find (object); tap != impl->taps.end())
    {
        if (selector == kAudioDevicePropertyDeviceUID)
            value = tap->second.uuid;
        else if (selector == kAudioObjectPropertyName)
            value = tap->second.name;
        else
            return kAudioHardwareUnknownPropertyError;
        return kAudioHardwareNoError;
    }
    return kAudioHardwareBadObjectError;
}

OSStatus PulseSystemAudio::setPropertyData (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t dataSize, const void* data)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (object);
    if (aggregate == nullptr)
        return impl->deviceSink (object) != nullptr ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
    if (address.mSelector != kAudioDevicePropertyBufferFrameSize)
        return kAudioHardwareUnknownPropertyError;
    if (data == nullptr || dataSize != sizeof (std::uint32_t))
        return kAudioHardwareBadPropertySizeError;

    std::uint32_t frames = 0;
    std::memcpy (&frames, data, sizeof (frames));
    frames = std::clamp (frames, minimumBufferFrames, maximumBufferFrames);
    if (frames != aggregate->bufferFrames)
    {
        // The streams take the new size when the device next starts; whoever
        // listens decides when that is.
        aggregate->bufferFrames = frames;
        impl->fireListenersLater (object, kAudioDevicePropertyBufferFrameSize);
    }
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::addPropertyListener (AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                AudioObjectPropertyListenerProc proc,
                                                void* clientData)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    Impl::Locked lock (*impl);
    impl->listeners.push_back ({ object, address.mSelector, proc, clientData });
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::removePropertyListener (AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address,
                                                   AudioObjectPropertyListenerProc proc,
                                                   void* clientData)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto& listeners = impl->listeners;
    const auto end = std::remove_if (listeners.begin(), listeners.end(), [&] (const Impl::Listener& l) {
        return l.object == object && l.selector == address.mSelector && l.proc == proc && l.clientData == clientData;
    });
    if (end == listeners.end())
        return kAudioHardwareIllegalOperationError;
    listeners.erase (end, listeners.end());
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::createProcessTap (TapDescription& description, AudioObjectID& tap)
{
    tap = kAudioObjectUnknown;
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    if (! impl->ensureConnected (lock))
        return kAudioHardwareNotRunningError;
    return impl->createTap (description, tap);
}

OSStatus PulseSystemAudio::destroyProcessTap (AudioObjectID tap)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    if (impl->taps.count (tap) == 0)
        return kAudioHardwareBadObjectError;
    for (auto& [id, aggregate] : impl->aggregates)
        if (aggregate->tap == tap)
            impl->stopStreams (*aggregate);
    impl->removeTap (tap);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::createAggregateDevice (const juce::var& description, AudioObjectID& device)
{
    device = kAudioObjectUnknown;
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! impl->ready)
        return kAudioHardwareNotRunningError;
    return impl->createAggregate (description, device);
}

OSStatus PulseSystemAudio::destroyAggregateDevice (AudioObjectID device)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    impl->stopStreams (*aggregate);
    impl->aggregates.erase (device);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::createIOProcID (AudioObjectID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID& procID)
{
    procID = nullptr;
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return impl->deviceSink (device) != nullptr ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
    const auto key = ++impl->procCount;
    aggregate->procs[key] = { proc, clientData, false };
    procID = reinterpret_cast<AudioDeviceIOProcID> (key);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::destroyIOProcID (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    if (aggregate->procs.erase (reinterpret_cast<std::uintptr_t> (procID)) == 0)
        return kAudioHardwareIllegalOperationError;
    bool anyStarted = false;
    for (const auto& [key, registration] : aggregate->procs)
        anyStarted = anyStarted || registration.started;
    if (! anyStarted)
        impl->stopStreams (*aggregate);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::startDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    auto registration = aggregate->procs.find (reinterpret_cast<std::uintptr_t> (procID));
    if (registration == aggregate->procs.end())
        return kAudioHardwareIllegalOperationError;
    registration->second.started = true;
    if (aggregate->io != nullptr)
        return kAudioHardwareNoError;
    const auto status = impl->startStreams (*aggregate);
    if (status != kAudioHardwareNoError)
        if (auto again = aggregate->procs.find (reinterpret_cast<std::uintptr_t> (procID)); again != aggregate->procs.end())
            again->second.started = false;
    return status;
}

OSStatus PulseSystemAudio::stopDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    auto registration = aggregate->procs.find (reinterpret_cast<std::uintptr_t> (procID));
    if (registration == aggregate->procs.end())
        return kAudioHardwareIllegalOperationError;
    registration->second.started = false;
    bool anyStarted = false;
    for (const auto& [key, r] : aggregate->procs)
        anyStarted = anyStarted || r.started;
    if (! anyStarted)
        impl->stopStreams (*aggregate);
    return kAudioHardwareNoError;
}

bool PulseSystemAudio::accessRequest (std::function<void (bool)> completion)
{
    if (completion)
        completion (true);
    return true;
}

PulseSystemAudio::StreamStatistics PulseSystemAudio::getStreamStatistics()
{
    StreamStatistics statistics;
    if (impl->mainloop == nullptr)
        return statistics;
    Impl::Locked lock (*impl);
    if (impl->streamThreadKnown.load (std::memory_order_acquire))
    {
        timespec t {};
        if (clock_gettime (impl->streamThreadClock, &t) == 0)
            statistics.streamThreadCpuSeconds = (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
    const Impl::Io* running = nullptr;
    for (const auto& [id, aggregate] : impl->aggregates)
        if (running == nullptr && aggregate->io != nullptr)
            running = aggregate->io.get();
    if (running == nullptr)
        return statistics;
    const auto& io = *running;
    statistics.cycles = io.cycles.load();
    statistics.frames = statistics.cycles * (std::uint64_t) io.block;
    statistics.latencyMeasurements = io.latencyCount.load();
    statistics.captureLatencySecondsSum = (double) io.captureMicroseconds.load() * 1.0e-6;
    statistics.ringLatencySecondsSum = (double) io.ringMicroseconds.load() * 1.0e-6;
    statistics.playbackLatencySecondsSum = (double) io.playbackMicroseconds.load() * 1.0e-6;
    statistics.addedLatencySecondsSum
        = statistics.captureLatencySecondsSum + statistics.ringLatencySecondsSum + statistics.playbackLatencySecondsSum;
    statistics.captureDeliveries = io.captureDeliveries.load();
    statistics.capturedFrames = io.capturedFrames.load();
    const auto& counters = io.ring.getCounters();
    statistics.ringUnderruns = counters.underruns.load();
    statistics.ringOverflowFrames = counters.overflowFrames.load();
    statistics.slipFrames = counters.droppedFrames.load() + counters.repeatedFrames.load();
    statistics.skippedFrames = counters.skippedFrames.load();
    statistics.playbackUnderflows = io.playbackUnderflows.load();
    return statistics;
}

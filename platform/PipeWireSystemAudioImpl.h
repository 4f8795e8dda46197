#pragma once

// The parts of the PipeWire layer, shared by its source files:
// PipeWireSystemAudio.cpp (the layer's calls), PipeWireGraphState.cpp (the
// connection and what the graph has), PipeWireCaptureNode.cpp (the virtual
// sinks and the streams pinned to them) and PipeWireOutputStream.cpp (the
// aggregate devices' output and the cycle on the data thread).

#include "platform/PipeWireLibrary.h"
#include "platform/PipeWireSystemAudio.h"
#include "platform/SystemAudioLayerSupport.h"

#include <pipewire/extensions/metadata.h>
#include <spa/param/audio/raw.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <time.h>
#include <vector>

namespace PipeWireLayer
{
// Object numbers: one range per kind, so an id tells what it names.
inline constexpr AudioObjectID deviceBase = 0x01000000;
inline constexpr AudioObjectID processBase = 0x02000000;
inline constexpr AudioObjectID tapBase = 0x03000000;
inline constexpr AudioObjectID aggregateBase = 0x04000000;
inline constexpr AudioObjectID rangeSize = 0x01000000;

/** How long a call waits for the server to answer. */
inline constexpr int answerTimeoutMs = 3000;

inline constexpr std::uint32_t defaultBufferFrames = 512;
inline constexpr std::uint32_t minimumBufferFrames = 16;
inline constexpr std::uint32_t maximumBufferFrames = 8192;
/** A tap delivers the stereo mix of what it captures. */
inline constexpr int tapChannels = 2;
/** The graph's rate when nothing says otherwise. */
inline constexpr std::uint32_t defaultRate = 48000;

/** A program stream that still plays on another sink this long after it was
    pinned to a tap cannot be captured; pins set again this often in a row
    (someone else keeps moving it) mean the same. */
inline constexpr int captureGraceMs = 2000;
inline constexpr int repinsBeforeGivingUp = 8;
/** Times the default is made ours again before another program that keeps
    choosing it is let be: every review until the server tells of our own
    setting counts, and a loaded machine reviews many times meanwhile (once
    per stream event as well as on the timer). */
inline constexpr int defaultRepinsBeforeGivingUp = 64;
/** A default that has stayed ours this long ends the fight: a choice of
    another made later (the user's, minutes or days on) is a new one, not
    part of a war, and is fought afresh. */
inline constexpr int defaultHeldMsBeforeFightsAreForgotten = 10000;
/** How often the taps look at what every stream plays into. */
inline constexpr int checkIntervalMs = 250;
/** How long after its device or its output went an aggregate's loss is
    decided: a server that stops or restarts takes the devices away first (its
    session manager and PulseAudio service go before it) and ends the
    connection within this time. */
inline constexpr int lossSettleMs = 500;

/** Started I/O procedures of one aggregate, as the data thread sees them. */
inline constexpr int maximumProcs = 8;

inline constexpr const char* configuredDefaultSinkKey = "default.configured.audio.sink";
inline constexpr const char* defaultSinkKey = "default.audio.sink";
inline constexpr const char* targetObjectKey = "target.object";
inline constexpr const char* targetNodeKey = "target.node";
/** On the default metadata, per tap: the default sink configured before the
    tap and the serial the tap's pins name, so that a layer connecting after
    this process died can restore the one and remove the others. */
inline constexpr const char* tapRecordKeyPrefix = "auralith.tap.";

inline constexpr const char* sinkClass = "Audio/Sink";
inline constexpr const char* playbackStreamClass = "Stream/Output/Audio";

/** Monotonic milliseconds. */
inline std::int64_t nowMs()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (std::int64_t) t.tv_sec * 1000 + t.tv_nsec / 1000000;
}
} // namespace PipeWireLayer

//==============================================================================
struct PipeWireSystemAudio::Impl
{
    /** A node of the graph that the layer cares for: a sink or a program's playback stream. */
    struct Node
    {
        Impl* impl = nullptr;
        std::uint32_t id = SPA_ID_INVALID;
        std::uint64_t serial = 0;
        std::string name, description, mediaClass, linkGroup, applicationName;
        /** Its own process id, or none (0): then its client's is. */
        int pid = 0;
        std::uint32_t client = SPA_ID_INVALID;
        int channels = 0;
        std::uint32_t rate = 0;
        std::string position;
        /** Its properties have arrived: until then nobody knows whose it is. */
        bool described = false;
        pw_proxy* proxy = nullptr;
        spa_hook listener {};

        bool isSink() const { return mediaClass == PipeWireLayer::sinkClass; }
        bool isPlaybackStream() const { return mediaClass == PipeWireLayer::playbackStreamClass; }
        bool isTap() const { return name.rfind (tapNodePrefix, 0) == 0; }
    };

    struct Client
    {
        Impl* impl = nullptr;
        std::uint32_t id = SPA_ID_INVALID;
        int pid = 0;
        std::string applicationName;
        pw_proxy* proxy = nullptr;
        spa_hook listener {};
    };

    struct Link
    {
        std::uint32_t outputNode = SPA_ID_INVALID, inputNode = SPA_ID_INVALID;
    };

    struct MetadataValue
    {
        std::string type, value;
        bool operator== (const MetadataValue& other) const { return type == other.type && value == other.value; }
    };

    /** A bound metadata object, kept as a cache of its properties. */
    struct Metadata
    {
        Impl* impl = nullptr;
        std::uint32_t id = SPA_ID_INVALID;
        pw_proxy* proxy = nullptr;
        spa_hook listener {};
        std::map<std::pair<std::uint32_t, std::string>, MetadataValue> entries;

        const MetadataValue* find (std::uint32_t subject, const std::string& key) const
        {
            auto found = entries.find ({ subject, key });
            return found != entries.end() ? &found->second : nullptr;
        }
    };

    /** A stream the tap pinned to itself, and what its own targets were. */
    struct Pin
    {
        std::optional<MetadataValue> targetObject, targetNode;
        /** When the stream was last pinned; how often in a row. */
        std::int64_t pinnedAt = 0;
        int pins = 0;
        /** Where a stream the tap spares goes instead (its own targets come back after). */
        bool spared = false;
    };

    struct Output;

    struct Tap
    {
        Impl* impl = nullptr;
        AudioObjectID id = 0;
        juce::String uuid, name;
        std::string nodeName, group;
        std::set<int> excludedPids;
        std::uint32_t rate = PipeWireLayer::defaultRate;
        pw_stream* stream = nullptr;
        spa_hook listener {};
        std::uint32_t nodeId = SPA_ID_INVALID;
        std::uint64_t serial = 0;
        /** The configured default before the tap; none when there was none. */
        std::optional<MetadataValue> previousDefault;
        int defaultFights = 0;
        /** Since when the configured default has been ours; negative while it is not. */
        std::int64_t defaultOursSince = -1;
        std::map<std::uint32_t, Pin> pins;
        /** The program whose stream could not be captured; empty while all are. */
        std::string uncaptured;

        /** The output its cycle feeds: read and written on the data thread only. */
        Output* output = nullptr;
    };

    struct Aggregate;

    /** The running output of an aggregate device: a playback stream in the
        tap's group, fed inside the tap's cycle. */
    struct Output
    {
        Impl* impl = nullptr;
        const PipeWireLibrary* pw = nullptr;
        Aggregate* aggregate = nullptr;
        AudioObjectID aggregateId = 0;
        pw_stream* stream = nullptr;
        spa_hook listener {};
        std::uint32_t rate = PipeWireLayer::defaultRate;
        int outChannels = 2;
        /** Set once the stream runs: from then on its failure means the device is gone. */
        bool watching = false;

        // The data thread's own.
        struct Procs
        {
            int count = 0;
            std::pair<AudioDeviceIOProc, void*> entries[PipeWireLayer::maximumProcs] {};
        } procs;
        std::vector<float> silence;
        AudioBuffer inputBuffer, outputBuffer;
        AudioBufferList inputList { 1, &inputBuffer }, outputList { 1, &outputBuffer };
        double sampleTime = 0.0;

        std::atomic<std::uint64_t> cycles { 0 }, frames { 0 }, missingBuffers { 0 };
        std::atomic<std::uint64_t> latencyNanosecondsSum { 0 }, latencyMeasurements { 0 }, latencyNanosecondsMax { 0 };
        std::atomic<std::uint32_t> quantum { 0 };
    };

    struct Aggregate
    {
        AudioObjectID id = 0;
        juce::String uid, name;
        std::string deviceName;
        AudioObjectID tap = 0;
        std::uint32_t bufferFrames = PipeWireLayer::defaultBufferFrames;
        SystemAudioLayerSupport::IOProcRegistry procs;
        std::unique_ptr<Output> output;
        /** False once its device, its tap or the server went away; it never runs again. */
        bool alive = true;
        /** Why it died, when a program could not be captured. */
        std::string uncaptured;
    };

    /** Holds the thread loop's lock, unless the caller is the loop's own
        thread, which holds it while it runs our callbacks. */
    class Locked
    {
    public:
        explicit Locked (Impl& i);
        ~Locked();
        /** Only a caller that holds the lock itself may wait for the server. */
        bool canWait() const noexcept { return owns; }

    private:
        Impl& impl;
        const bool owns;
        JUCE_DECLARE_NON_COPYABLE (Locked)
    };

    explicit Impl (juce::String remoteToUse);
    ~Impl();

    const PipeWireLibrary* pw = nullptr;
    juce::String remote;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;

    //==============================================================================
    // Waiting (lock held, not on the loop's thread)

    /** Waits until done() holds or the time is up; whether it holds. */
    bool waitUntil (const std::function<bool()>& done, int timeoutMs = PipeWireLayer::answerTimeoutMs);
    /** Everything asked of the server so far has been answered. */
    bool roundTrip();
    void signal();

    //==============================================================================
    // Connection (PipeWireGraphState.cpp)

    bool ensureConnected (const Locked& lock);
    bool connect();
    /** Forgets everything on the server; what ran there is gone with the connection. */
    void dropConnection();
    /** The connection broke: every aggregate is dead and listeners of the
        system object hear of it. */
    void abandonConnection();
    bool connectionGood() const { return core != nullptr && ! broken; }

    static void onCoreDone (void* data, std::uint32_t id, int seq);
    static void onCoreError (void* data, std::uint32_t id, int seq, int res, const char* message);
    static void onGlobal (void* data, std::uint32_t id, std::uint32_t permissions, const char* type, std::uint32_t version, const spa_dict* props);
    static void onGlobalRemove (void* data, std::uint32_t id);
    static void onNodeInfo (void* data, const pw_node_info* info);
    static void onClientInfo (void* data, const pw_client_info* info);
    static int onMetadataProperty (void* data, std::uint32_t subject, const char* key, const char* type, const char* value);

    /** Work for the loop's thread after the current callback (lock held). */
    void later (std::function<void()> work);
    static void onLaterEvent (void* data, std::uint64_t count);
    static void onCheckTimer (void* data, std::uint64_t expirations);

    //==============================================================================
    // What the graph has (loop's thread or lock held)

    const Node* nodeNamed (const std::string& name) const;
    const Node* nodeWithId (std::uint32_t id) const;
    const Node* deviceNode (AudioObjectID object) const;
    AudioObjectID deviceId (const Node& node) const { return PipeWireLayer::deviceBase + (AudioObjectID) (node.serial % PipeWireLayer::rangeSize); }
    std::vector<AudioObjectID> deviceIds() const;
    /** The device the user hears by default: behind a tap of ours, the one it stands in for. */
    AudioObjectID defaultDevice() const;
    std::uint32_t rateOf (const Node& sink) const;
    int channelsOf (const Node& sink) const;
    std::vector<AudioObjectID> processIds();
    /** The process a node belongs to: its own word, else its client's; 0 when unknown. */
    int pidOf (const Node& node) const;
    /** What a user calls the program a stream belongs to. */
    std::string programOf (const Node& node) const;
    AudioObjectID processObjectFor (int pid);
    int pidOfProcessObject (AudioObjectID object) const;
    /** The node name a default-sink metadata value names ({"name": "..."}). */
    static std::string nameInDefault (const MetadataValue* value);
    static MetadataValue defaultNaming (const std::string& nodeName);
    void setMetadata (std::uint32_t subject, const char* key, const std::optional<MetadataValue>& value);

    //==============================================================================
    // Taps (PipeWireCaptureNode.cpp)

    OSStatus createTap (TapDescription& description, AudioObjectID& tapOut);
    static void onTapProcess (void* data);
    static void onTapStateChanged (void* data, pw_stream_state old, pw_stream_state state, const char* error);
    /** Pins every program stream to each tap and checks that none plays past it. */
    void reviewTaps();
    void reviewTap (Tap& tap);
    bool isSpared (const Tap& tap, const Node& stream) const;
    /** Gives every pinned stream its own target back, restores the default
        and takes the virtual sink away. */
    void removeTap (AudioObjectID id, bool canWait);
    /** Restores what a tap of a process that died, or of a connection that
        broke, left in the metadata; a default that names a tap of ours that is
        gone, with nothing known of what it stood in for, is let go (the
        session manager chooses). */
    void removeLeftovers();
    /** A stream's own target: a target that names a node that is gone for
        good (a serial no node has) is none. */
    std::optional<MetadataValue> ownTarget (const MetadataValue* value) const;
    /** The configured default as the user chose it: behind a tap of ours that
        is gone, the one it stood in for (none when we do not know it). */
    std::optional<MetadataValue> configuredDefault() const;

    //==============================================================================
    // Aggregate devices and their output (PipeWireOutputStream.cpp)

    Aggregate* aggregateFor (AudioObjectID id);
    Tap* tapFor (AudioObjectID id);
    OSStatus createAggregate (const juce::var& description, AudioObjectID& deviceOut);
    OSStatus startOutput (Aggregate& aggregate);
    void stopOutput (Aggregate& aggregate);
    /** The started procedures, handed to the data thread; returns once it has them. */
    void publishProcs (Aggregate& aggregate);
    void stopOutputUnlessStarted (Aggregate& aggregate);
    /** Runs fn on the data thread between cycles and returns once it ran. */
    void onDataThread (std::function<void()> fn);
    /** The aggregate's device, its tap or its output went away, or a program
        could not be captured: it is dead, its tap gives everything back, and
        the listeners of its DeviceIsAlive hear of it. */
    void loseDevice (AudioObjectID id);
    /** Something of the aggregate went (its device, its output, its tap):
        decided a moment later, once it is known whether the connection went
        too (a server that stops or restarts takes the devices of its session
        manager and PulseAudio service away first): then it is the service
        that went away and may come back, which the connection's end reports. */
    void suspectLoss (AudioObjectID id);
    void decideLosses();
    static void onOutputStateChanged (void* data, pw_stream_state old, pw_stream_state state, const char* error);
    /** The interleaved 32-bit float format of a stream of ours; positions as
        a node names them ("FL,FR"): without known ones the channels go in order. */
    static const spa_pod* audioFormat (spa_pod_builder& builder, std::uint32_t rate, int channels, const std::string& positions);
    /** One cycle: the tap's input through the I/O procedures into the output. */
    static void runCycle (Output& output, pw_stream* capture, pw_buffer* input);

    //==============================================================================
    // Listeners

    void fireListeners (AudioObjectID object, AudioObjectPropertySelector selector) { listeners.notify (object, selector); }
    /** From a caller's thread: listeners hear of it on the loop's thread, as they would from the hardware. */
    void fireListenersLater (AudioObjectID object, AudioObjectPropertySelector selector);

    //==============================================================================
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook coreListener {}, registryListener {};
    bool ready = false;
    /** The server said the connection is gone; the core is dropped after the callback. */
    bool broken = false;
    int lastDone = -1;
    spa_source* laterEvent = nullptr;
    spa_source* checkTimer = nullptr;
    std::vector<std::function<void()>> pending;

    std::map<std::uint32_t, std::unique_ptr<Node>> nodes;
    std::map<std::uint32_t, std::unique_ptr<Client>> clients;
    std::map<std::uint32_t, Link> links;
    std::unique_ptr<Metadata> defaults, settings;

    std::map<int, AudioObjectID> processObjects;
    std::map<AudioObjectID, std::unique_ptr<Tap>> taps;
    /** The defaults the taps of a connection that broke stood in for, by
        node name: a server that restarted keeps no record of ours, but its
        session manager may remember our node as the default. */
    std::map<std::string, std::optional<MetadataValue>> lostDefaults;
    std::map<AudioObjectID, std::unique_ptr<Aggregate>> aggregates;
    /** Aggregates whose loss is suspected, and since when. */
    std::map<AudioObjectID, std::int64_t> pendingLosses;
    int defaultFightBudget = PipeWireLayer::defaultRepinsBeforeGivingUp;
    int defaultHeldMs = PipeWireLayer::defaultHeldMsBeforeFightsAreForgotten;
    AudioObjectID tapCount = 0, aggregateCount = 0;
    std::uintptr_t procCount = 0;

    SystemAudioLayerSupport::PropertyListeners listeners;

    std::atomic<bool> dataThreadKnown { false };
    clockid_t dataThreadClock {};
};

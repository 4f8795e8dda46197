#pragma once

// The parts of the sound-server layer, shared by its source files:
// PulseSystemAudio.cpp (the layer's calls), PulseServerState.cpp (the
// connection, waiting for the server and what it has), PulseCaptureTaps.cpp
// (the tap sinks and the streams moved into them) and
// PulseAggregateStreams.cpp (the aggregate devices' streams and the stream
// thread).

#include "core/BuildSettings.h"
#include "core/ProductInfo.h"
#include "platform/CaptureRingBuffer.h"
#include "platform/PulseSystemAudio.h"
#include "platform/PulseTapGuard.h"
#include "platform/SystemAudioLayerSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <map>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <set>
#include <string>
#include <time.h>
#include <vector>

namespace PulseLayer
{
// Object numbers: one range per kind, so an id tells what it names.
inline constexpr AudioObjectID deviceBase = 0x01000000;
inline constexpr AudioObjectID processBase = 0x02000000;
inline constexpr AudioObjectID tapBase = 0x03000000;
inline constexpr AudioObjectID aggregateBase = 0x04000000;
inline constexpr AudioObjectID rangeSize = 0x01000000;

inline constexpr pa_usec_t connectTimeout = 3 * PA_USEC_PER_SEC;
inline constexpr pa_usec_t operationTimeout = 3 * PA_USEC_PER_SEC;

inline constexpr std::uint32_t defaultBufferFrames = 512;
inline constexpr std::uint32_t minimumBufferFrames = 16;
inline constexpr std::uint32_t maximumBufferFrames = 8192;
/** A tap delivers the stereo mix of what it captures. */
inline constexpr int tapChannels = 2;
inline constexpr int bytesPerSample = (int) sizeof (float);

/** As the sound server's own threads run by default. */
inline constexpr int realtimePriority = 5;

/** An output that has not asked for data for this long while routing runs
    has stalled: its streams are made anew. */
inline constexpr pa_usec_t stallLimit = PA_USEC_PER_SEC;
inline constexpr pa_usec_t stallCheckInterval = PA_USEC_PER_SEC / 4;
/** Stalls in a row, with no output in between, before the device counts as gone. */
inline constexpr int stallsBeforeGivingUp = 3;

/** Lead taken on after stalls is given back once the output has run clean
    (no underflow, no backlog handed over, no dry ring buffer) this long,
    within a minute of the last stall; or sooner, after the shorter time,
    while what is captured is silent for a moment: then nothing of it is heard. */
inline constexpr double leadHoldSeconds = 45.0;
inline constexpr double quietLeadHoldSeconds = 5.0;
inline constexpr double quietSeconds = 0.25;

/** The least silence written when the server ran dry, in blocks; and it is
    at least twice the time it ran dry, so that what is held beyond that time
    is as long again: a machine that stalls once mostly stalls again soon, for
    as long or a little longer, and lead that only just covers the last stall
    would be heard at each of the next. */
inline constexpr int leadStepBlocks = 3;

inline constexpr const char* ownerProperty = "auralith.tap.owner";
inline constexpr const char* previousDefaultProperty = "auralith.tap.previous_default";
} // namespace PulseLayer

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
        /** The sink it played into when a tap last decided what becomes of
            it (none yet: its sink is still unknown, or no tap has seen it),
            and the default sink's generation then. */
        std::uint32_t judgedSink = PA_INVALID_INDEX;
        std::uint64_t judgedAtDefault = 0;
        /** How often it was taken back after it seemed to leave the tap by a user's hand. */
        int reclaims = 0;
    };

    struct Tap
    {
        std::string sinkName;
        juce::String uuid, name;
        std::set<int> excludedPids;
        std::string previousDefault;
        /** Streams we moved in (or that were born in it), and the sink each goes back to. */
        std::map<std::uint32_t, std::string> moved;
        /** Streams moved out again, and the sink each came from before it was
            first captured: one that comes back goes back there in the end. */
        std::map<std::uint32_t, std::string> movedOut;
        /** Capture moves asked for and not yet seen carried out: the sink
            the stream was on, when the move was last asked, how often. */
        struct AskedMove
        {
            std::uint32_t from = PA_INVALID_INDEX;
            pa_usec_t at = 0;
            int tries = 0;
        };
        std::map<std::uint32_t, AskedMove> asked;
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
        int block = (int) PulseLayer::defaultBufferFrames;
        /** Small blocks go to the server several at a time. */
        int blocksPerWrite = 1;
        /** The size in which the capture usually delivers. */
        int fragment = (int) PulseLayer::defaultBufferFrames / 4;
        CaptureRingBuffer ring;
        std::vector<float> input, output;
        AudioBuffer inputBuffer, outputBuffer;
        AudioBufferList inputList { 1, &inputBuffer }, outputList { 1, &outputBuffer };
        double sampleTime = 0.0;

        std::atomic<std::uint64_t> cycles { 0 }, latencyCount { 0 }, playbackUnderflows { 0 };
        std::atomic<std::uint64_t> captureMicroseconds { 0 }, ringMicroseconds { 0 }, playbackMicroseconds { 0 };
        std::atomic<std::uint64_t> captureDeliveries { 0 }, capturedFrames { 0 };
        std::atomic<std::uint64_t> addedLead { 0 };
        /** The most lead the output may take on beyond its start. */
        int maximumAddedLead = 0;
        /** Silence still to be written for lead taken on. */
        int silenceOwed = 0;
        /** The server said it ran dry since the last write. */
        bool underflowed = false;
        /** Asked for, more than a block, and not written since the cycle
            given (0: not so), at the least (frames). */
        std::uint64_t owedSinceCycle = 0;
        int leastOwed = 0;
        /** Times such a debt was filled with silence. */
        std::atomic<std::uint64_t> filledHoles { 0 };
        /** What the output stream was last asked to hold. */
        pa_buffer_attr outputAttributes {};
        /** What it holds without lead, and the least it is asked for at a time (frames). */
        int outputBase = 0, outputRequest = 0;
        /** The cycle of the last trouble (the server ran dry, the ring
            buffer handed backlog over or ran dry), and the ring buffer's
            underruns then. */
        std::uint64_t lastTroubleCycle = 0, ringUnderrunsSeen = 0;

        /** Set once both streams run: from then on a failed stream means the
            device is gone. */
        bool watching = false;
        /** When the output last asked for data (main loop's thread). */
        pa_usec_t lastRequest = 0;
        pa_time_event* watchdog = nullptr;
        /** When the server was asked whether it answers, the output having
            gone quiet (0: it is not quiet); whether it did not answer for
            long (the server itself stopped). */
        pa_usec_t quietProbedAt = 0;
        bool serverAway = false;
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
        std::uint32_t bufferFrames = PulseLayer::defaultBufferFrames;
        std::map<std::uintptr_t, IOProcRegistration> procs;
        std::unique_ptr<Io> io;
        /** False once its device, its tap or the server went away; it never
            runs again. */
        bool alive = true;
        int stallsInARow = 0;
        std::uint64_t stallRestarts = 0;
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

    Impl (juce::String serverToUse, juce::String guardProgramToUse);

    ~Impl();

    /** The stream thread runs the I/O: where the system allows it, it gets
        real-time scheduling, as the sound server's own threads do, so that
        a busy machine does not make it late. Otherwise it stays as it is. */
    static void makeRealtime();

    //==============================================================================
    // Waiting for the server (lock held, not on the main loop's thread)

    struct WaitTimer
    {
        pa_threaded_mainloop* mainloop;
        bool expired = false;
    };

    static void onWaitTimer (pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);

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
    bool run (std::vector<pa_operation*> operations);

    bool run (pa_operation* op) { return run (std::vector<pa_operation*> { op }); }

    void signal() { pa_threaded_mainloop_signal (mainloop, 0); }

    struct SuccessResult
    {
        Impl* impl = nullptr;
        bool success = false;
    };

    static void onSuccess (pa_context*, int success, void* userdata);

    struct IndexResult
    {
        Impl* impl = nullptr;
        std::uint32_t index = PA_INVALID_INDEX;
        int error = 0;
    };

    static void onIndex (pa_context* c, std::uint32_t index, void* userdata);

    static void forget (pa_operation* op);

    //==============================================================================
    // Connection

    bool ensureConnected (const Locked& lock);

    bool connect();

    /** Forgets everything on the server; what ran there is gone with the connection. */
    void dropConnection();

    /** The connection broke (the server stopped or restarted): every
        aggregate is dead, its taps are remembered so that the next connection
        can give their streams back, and listeners of the system object hear
        of it. */
    void abandonConnection();

    static void onContextState (pa_context* c, void* userdata);

    //==============================================================================
    // What the server has, kept current by its events (main loop's thread)

    static void onSubscription (pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* userdata);

    static void onServerInfo (pa_context*, const pa_server_info* info, void* userdata);

    static void onClientInfo (pa_context*, const pa_client_info* info, int, void* userdata);

    static void onSinkInfo (pa_context*, const pa_sink_info* info, int, void* userdata);

    void updateSink (const pa_sink_info& info);

    static void onSinkInputInfo (pa_context*, const pa_sink_input_info* info, int, void* userdata);

    void updateSinkInput (const pa_sink_input_info& info);

    AudioObjectID processObjectFor (int pid);

    const Sink* sinkNamed (const std::string& name) const;

    const Sink* deviceSink (AudioObjectID object) const;

    std::vector<AudioObjectID> deviceIds() const;

    /** The device the user hears by default: behind a tap of ours, the one it
        stands in for. */
    AudioObjectID defaultDevice() const;

    std::vector<AudioObjectID> processIds() const;

    int pidOfProcessObject (AudioObjectID object) const;

    //==============================================================================
    // Taps

    struct MoveRequest
    {
        Impl* impl;
        AudioObjectID tap;
        std::uint32_t input;
        pa_context* via;
    };
    /** Moves asked and not yet answered. A connection that ends first never
        answers them, so they are let go with it. */
    std::list<MoveRequest> moveRequests;
    void forgetMoveRequests (pa_context* via);

    static void onCaptureMoved (pa_context*, int success, void* userdata);

    /** Asks the server to move a stream into the tap, and keeps watch on it.
        PipeWire's PulseAudio service answers a move at once and leaves it to
        its session manager, which now and then never carries it out: a
        program would play unprocessed while routing runs. A move not seen
        carried out within moveRetryInterval is asked again, a few times. */
    pa_operation* askCaptureMove (Tap& tap, AudioObjectID tapId, std::uint32_t input, std::uint32_t from, std::uint32_t tapSinkIndex,
                                  SuccessResult* result);
    static void onMoveCheck (pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata);
    void checkAskedMoves();
    void askPendingMovesAgain();
    static constexpr pa_usec_t moveRetryInterval = PA_USEC_PER_SEC;
    static constexpr int captureMoveTries = 6;
    pa_time_event* moveCheck = nullptr;
    /** Moves answered as done without reaching the server, as a session
        manager that drops them: for the tests. */
    int capturesToDrop = 0, capturesDropped = 0;
    /** What this connection hears of the default sink is not believed, as
        when PipeWire's service keeps its view behind: for the tests. */
    bool defaultViewFrozen = false;

    /** PipeWire's service keeps each client's own view of the default sink,
        and under load a long-lived connection's view can stay behind for
        seconds, with no word of the change: a stream that left the tap for
        the new default would be taken for one a user moved out, and the old
        default put back at a disconnect. A connection made afresh sees the
        default as it is (one kept open can fall behind as well, so each
        question gets a new one). It is asked when a stream leaves the tap
        unasked while the tap still seems the default, when a capture move was
        not carried out, and before a tap is released.
        And the service takes a move into what a connection thinks is the
        default sink as "follow the default": while this connection's view is
        behind, streams are moved through the fresh one, kept until this
        connection's view has caught up. */
    void askDefaultAfresh();
    static void onFreshState (pa_context*, void* userdata);
    static void onFreshServerInfo (pa_context*, const pa_server_info* info, void* userdata);
    void endFreshConnection();
    pa_context* freshConnection = nullptr;
    /** Its question is on its way (one asked meanwhile is asked once it is answered). */
    bool freshQuestion = false, freshAgain = false;
    std::uint64_t freshAnswers = 0;
    /** A fresh connection saw a default this one never reported. */
    bool viewBehind = false;
    /** The tap we made the default, until a connection reports it so. */
    std::string ownDefaultPending;
    /** Streams that left a tap unasked while it still seemed the default,
        and that tap: judged again once the default is known afresh. */
    std::map<std::uint32_t, AudioObjectID> leftUnasked;
    void judgeLeftUnasked();

    /** Decides what becomes of a stream whose sink is known at last, or has
        changed: one that plays into the tap is processed (whoever put it
        there); one new to the tap's eyes, or one that followed the default
        sink away from the tap, is moved into it; one that something else
        moved out of the tap is let go. Our own streams and those of the
        processes the tap leaves out are never captured. Returns the move's
        operation, if it takes one. */
    pa_operation* judge (Tap& tap, SinkInput& input, std::uint32_t tapSinkIndex, SuccessResult* result);

    /** Judges the streams of every tap whose sink is known and not judged there yet. */
    void judgeUnjudged();

    /** The default sink is another now. Chosen away from a tap while it
        lives (a user, the session manager), the new default is the one the
        tap stands in for: where the streams that follow the default go when
        it is given back, and where the streams it spares play. */
    void defaultChanged (const std::string& chosen);

    /** Our own streams and those of the processes the tap leaves out. */
    bool isSpared (const Tap& tap, const SinkInput& input) const;

    /** A spared stream that ended up in the tap (a server moves the streams
        that follow the default sink when it changes) goes to the default the
        tap stands in for. */
    pa_operation* spare (const Tap& tap, const SinkInput& input);

    std::string firstDevice() const;

    /** Gives every stream in a tap sink back, restores the default sink and
        unloads the sink. Works from copies: the caches change while we wait.
        The streams go first: a server moves the streams that follow the
        default sink along when it changes, which would take them all to the
        restored default rather than where each came from. */
    void releaseTapSink (const std::string& sinkName,
                         const std::string& previousDefault,
                         const std::map<std::uint32_t, std::string>& moved,
                         bool canWait);

    /** canWait: the caller holds the lock itself (not the main loop's
        thread); otherwise the requests go out unanswered, in order. */
    void removeTap (AudioObjectID id, bool canWait);

    /** A tap sink whose maker is no longer connected was left by a process
        that died: other programs would stay silent in it. */
    void removeLeftoverTaps();

    OSStatus createTap (TapDescription& description, AudioObjectID& tapOut);

    //==============================================================================
    // Aggregate devices and their streams

    Aggregate* aggregateFor (AudioObjectID id);

    OSStatus createAggregate (const juce::var& description, AudioObjectID& deviceOut);

    static void onStreamState (pa_stream* stream, void* userdata);

    /** Makes and connects the streams without waiting for them. */
    OSStatus openStreams (Aggregate& aggregate);

    OSStatus startStreams (Aggregate& aggregate);

    /** The aggregate's device, its tap sink or one of its streams went away:
        its streams stop, its tap gives everything back at once, and the
        listeners of its DeviceIsAlive hear of it. Never waits. */
    void loseDevice (AudioObjectID id);

    /** Runs fn with the aggregate on the main loop's thread after the
        current callback, if it still exists. */
    void later (AudioObjectID id, void (*fn) (Impl&, AudioObjectID));

    static void onWatchdog (pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata);

    /** An output that stalled while the server answers: its streams are made
        anew, or, after several stalls in a row, the device counts as gone. A
        server that stops is waited for instead (see onWatchdog). */
    void restartStalledStreams (AudioObjectID id);

    /** Asks the server for something small, unless a question is under way:
        whether it answers tells a stalled server from a stalled output. */
    void probeServer();

    static void onProbe (pa_context* c, const pa_server_info* info, void* userdata);

    void stopStreams (Aggregate& aggregate);

    /** A stream the server has not yet made cannot be disconnected: it is
        kept until it is made (and then disconnected) or fails, so that none
        of ours is left playing on the server. */
    void letGo (pa_stream* stream);

    static void onLeavingState (pa_stream* stream, void* userdata);

    /** The streams run while any I/O procedure of the device is started. */
    void stopStreamsUnlessStarted (Aggregate& aggregate);

    //==============================================================================
    // The stream thread: the main loop's thread, with its lock held

    void noteStreamThread();

    static void onCaptured (pa_stream* stream, size_t, void* userdata);

    static void onUnderflow (pa_stream*, void* userdata);

    static void onWritable (pa_stream* stream, size_t, void* userdata);
    /** Processes and writes whole blocks while the output has room for them
        and the ring buffer has them. */
    static void writeOutput (Io& io);

    static void runCycle (Io& io, float* output);
    /** How long what a stream holds takes to pass, in microseconds: false
        while the server has not said. */
    static bool heldMicroseconds (pa_stream*, bool playback, pa_usec_t& held);
    /** Asks the server to hold this many more frames of the output. */
    static void addLead (Io& io, int frames);
    /** Whether the output has been owed more than a block for a while;
        then that much silence is owed (see writeOutput). */
    static bool outputStarved (Io& io);
    /** After a clean run, all the lead taken on goes: the server holds that
        much less, and the ring buffer drops as many frames once they come. */
    static void giveLeadBack (Io& io);
    /** Asks the server for the output's attributes as they stand now. */
    static void applyOutputAttributes (Io& io);

    //==============================================================================
    // Property listeners

    void fireListeners (AudioObjectID object, AudioObjectPropertySelector selector) { listeners.notify (object, selector); }

    struct LaterFire
    {
        Impl* impl;
        AudioObjectID object;
        AudioObjectPropertySelector selector;
    };

    /** Listeners hear of a change on the main loop's thread, never on the
        caller's, as they would from the hardware. */
    void fireListenersLater (AudioObjectID object, AudioObjectPropertySelector selector);

    //==============================================================================
    juce::String server;

    /** The server's own name for what it is: "PulseAudio" or "PipeWire". */
    juce::String serverName;

    std::string guardProgram;

    std::unique_ptr<PulseTapGuard> guard;

    /** The main loop watches the guard process end, so that it is reaped at once. */
    pa_io_event* guardEnd = nullptr;
    bool guardWatched = true;
    void watchGuard (int descriptor);
    static void onGuardEnded (pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* userdata);
    void makeGuard();

    /** Taps of a connection that broke, by sink name: should their sinks
        still be there, the streams go back where they came from. */
    std::map<std::string, Tap> lostTaps;

    pa_threaded_mainloop* mainloop = nullptr;

    pa_context* context = nullptr;

    bool ready = false;

    std::uint32_t ownClient = PA_INVALID_INDEX;

    std::map<std::uint32_t, Sink> sinks;

    std::map<std::uint32_t, int> clientPids;

    std::map<std::uint32_t, SinkInput> sinkInputs;

    std::string defaultSink;

    /** Counts the default sink's changes; the count when it last left one
        of our taps for another sink (a server then moves the streams that
        follow the default along). */
    std::uint64_t defaultGeneration = 0, defaultLeftTapAt = 0;

    std::map<int, AudioObjectID> processObjects;

    std::map<AudioObjectID, Tap> taps;

    std::map<AudioObjectID, std::unique_ptr<Aggregate>> aggregates;

    AudioObjectID tapCount = 0, aggregateCount = 0;

    std::uintptr_t procCount = 0;

    SystemAudioLayerSupport::PropertyListeners listeners;

    /** How long the output runs clean before its lead is given back (tests shorten it). */
    double leadHold = PulseLayer::leadHoldSeconds;

    /** A question to the server under way, when it was sent, and when the last one came back. */
    bool probeInFlight = false;
    pa_usec_t probeSentAt = 0, probeAnsweredAt = 0;

    /** Streams of ours let go before the server had made them. */
    std::vector<pa_stream*> leaving;

    std::atomic<bool> streamThreadKnown { false };

    clockid_t streamThreadClock {};
};

#pragma once

#include "platform/SystemAudio.h"
#include "platform/TapRelease.h"

#include <memory>
#include <sys/types.h>

/** The machine's audio system over its sound server, through libpulse (which
    also speaks to PipeWire's PulseAudio service). Everything goes through the
    client library's API on one threaded main loop; no command is ever run.

    - Devices are the server's sinks: UID = sink name, name = description, one
      interleaved output stream of the sink's channels.
    - Process objects are the processes that have clients on the server.
    - A process tap is a private null sink of ours, left out of the device
      list. While it lives it is the default sink and every other program's
      playback stream is moved into it, so what it captures no longer reaches
      a device (the muting of a tap). Our own streams are never moved. When the
      tap goes, the default sink and every moved stream go back where they
      were. Should this process die, a guard process that holds the same
      record does that (PulseTapGuard); a tap sink left behind all the same is
      removed the next time a layer connects or creates a tap.
    - An aggregate device whose sink goes away (unplugged), whose streams the
      server kills, or whose output stalls for good is dead: its tap gives
      everything back at once and its DeviceIsAlive listeners hear of it. An
      output that stops asking for data for a second while the server answers
      has its streams made anew first; a server that does not answer either
      (stopped, not gone) is waited for, however long. A connection that
      breaks (the server ended or restarted)
      kills every aggregate and reaches the system object's ServiceRestarted
      listeners; the next read of the system object connects again.
    - The system object's name is the server's: "PulseAudio" or "PipeWire".
    - An aggregate device is a record stream on the tap's monitor and a
      playback stream on the chosen sink, with a ring buffer between them that
      corrects the drift of the two clocks by its fill level. Its I/O procedure
      runs on the main loop's thread, once per block of its buffer frame size,
      when the playback stream asks for data. After a stall of the machine the
      output stream holds more (lead) so that the next one is not heard; once
      it has run clean for a while, the lead is given back in one cut.
    - A stream is judged when its sink is known and on every move: one in
      the tap is captured (whoever put it there), one new to the tap or one
      that followed a new default sink away from it is moved into it, and one
      that something else moved out is let go.
    - Changes of the chosen sink's sample rate and of the aggregate's buffer
      frame size reach the property listeners, on the main loop's thread.
    - The server refusing access (module loading not allowed) reads as
      kAudioHardwareIllegalOperationError.

    With no server answering there are no devices; every read of the system
    object tries to connect again. */
class PulseSystemAudio final : public SystemAudio
{
public:
    /** server: a server address as libpulse takes it ("unix:/path/native");
        empty for the one the user's environment names. guardProgram: the
        guard process's executable (see PulseTapGuard); without one, what a
        crash leaves behind is cleared only at the next start. Connects on
        first use. */
    explicit PulseSystemAudio (juce::String server = {}, juce::String guardProgram = guardBesideApplication());

    /** The guard program's place in an installation: beside the application. */
    static juce::String guardBesideApplication();
    /** The frames in which the capture sink is read for output blocks of
        blockFrames at rate: about a quarter of a block, and about 2.5 ms at
        the least, sized so that the capture sink keeps time (see the definition). */
    static int captureFragmentFrames (int blockFrames, std::uint32_t rate);
    /** The frames the output stream is asked to hold, from writing to
        hearing, for wantedFrames: a few more where that lets the device keep
        time (see the definition). requestFrames: the least the server asks for. */
    static int outputTargetFrames (int wantedFrames, int requestFrames, std::uint32_t rate);
    /** Takes down whatever this layer still has on the server: streams,
        aggregates, taps (restoring the streams and the default sink). */
    ~PulseSystemAudio() override;

    OSStatus getPropertyDataSize (AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t&) override;
    OSStatus getPropertyData (AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t&, void*) override;
    OSStatus getPropertyString (AudioObjectID, const AudioObjectPropertyAddress&, juce::String&) override;
    OSStatus setPropertyData (AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t, const void*) override;
    OSStatus addPropertyListener (AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListenerProc, void*) override;
    OSStatus removePropertyListener (AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListenerProc, void*) override;

    OSStatus createProcessTap (TapDescription&, AudioObjectID&) override;
    OSStatus destroyProcessTap (AudioObjectID) override;
    OSStatus createAggregateDevice (const juce::var&, AudioObjectID&) override;
    OSStatus destroyAggregateDevice (AudioObjectID) override;

    OSStatus createIOProcID (AudioObjectID, AudioDeviceIOProc, void*, AudioDeviceIOProcID&) override;
    OSStatus destroyIOProcID (AudioObjectID, AudioDeviceIOProcID) override;
    OSStatus startDevice (AudioObjectID, AudioDeviceIOProcID) override;
    OSStatus stopDevice (AudioObjectID, AudioDeviceIOProcID) override;

    /** The sound server has no capture permission of its own: granted. */
    int accessPreflight() override { return 0; }
    bool accessRequest (std::function<void (bool)> completion) override;
    bool preflightScreenCaptureAccess() override { return true; }
    bool requestScreenCaptureAccess() override { return true; }

    /** True when a server answers (connecting first if needed). */
    bool isConnected();

    /** What a running aggregate device's streams did, for measurements. */
    struct StreamStatistics
    {
        /** I/O cycles run and frames played. */
        std::uint64_t cycles = 0;
        std::uint64_t frames = 0;
        /** The time from capture in the tap to playback on the device, beyond
            the processing itself (the record stream, the ring buffer and the
            playback stream), measured once per cycle: the sum and the count. */
        double addedLatencySecondsSum = 0.0;
        std::uint64_t latencyMeasurements = 0;
        /** The three parts of that sum. */
        double captureLatencySecondsSum = 0.0, ringLatencySecondsSum = 0.0, playbackLatencySecondsSum = 0.0;
        /** Deliveries of the record stream and the frames they held. */
        std::uint64_t captureDeliveries = 0, capturedFrames = 0;
        std::uint64_t ringUnderruns = 0;
        std::uint64_t ringOverflowFrames = 0;
        std::uint64_t slipFrames = 0;
        std::uint64_t skippedFrames = 0;
        std::uint64_t playbackUnderflows = 0;
        /** Frames of lead the output stream holds after stalls of the
            machine, beyond what it started with; and all the lead it has
            given back since, and how often with a crossfade. */
        std::uint64_t addedLeadFrames = 0;
        std::uint64_t givenBackFrames = 0, givenBackCrossfades = 0;
        /** Times the output was owed more than a block for a while after
            the server ran dry, and silence filled that hole. */
        std::uint64_t filledHoles = 0;
        /** Times the output stalled and its streams were made anew. */
        std::uint64_t stallRestarts = 0;
        /** CPU time the stream thread has used since the layer started it. */
        double streamThreadCpuSeconds = 0.0;
    };
    /** The statistics of the current run of the aggregate device whose
        streams run (the first, should there be more); zeros when none runs. */
    StreamStatistics getStreamStatistics();

    /** Test hooks: the guard process (-1 while none runs); and leaving the
        server and the guard as a killed process does, restoring nothing. */
    pid_t guardProcessForTesting();
    void abandonForTesting();
    /** Test hook: how long the output runs clean before the lead it took on
        after stalls is given back (45 s; 5 s while what is captured is silent). */
    void setLeadHoldForTesting (double seconds);

    /** Test hook: the next `count` moves of streams into a tap are answered
        as done without reaching the server, as a session manager that drops
        them does. */
    void dropCaptureMovesForTesting (int count);
    /** How many moves were dropped since the last dropCaptureMovesForTesting. */
    int droppedCaptureMovesForTesting();
    /** How many moves of streams into a tap were asked and not yet answered. */
    int unansweredCaptureMovesForTesting();

    /** Test hook: what the layer's connection hears of the default sink is
        not believed, as when PipeWire's service keeps that connection's view
        of it behind; a connection made afresh still sees it as it is. */
    void freezeDefaultViewForTesting (bool frozen);

    /** Our tap sinks' names begin with this. */
    static constexpr const char* tapSinkPrefix = TapRelease::tapSinkPrefix;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (PulseSystemAudio)
};

#pragma once

#include "platform/SystemAudio.h"

#include <memory>

/** The machine's audio system as a node of PipeWire's own graph, through
    libpipewire (loaded at run time, see PipeWireLibrary). Everything goes
    through the client library on one thread loop; no command is ever run.

    - Devices are the graph's Audio/Sink nodes: UID = node name, name = its
      description, one interleaved output stream of its channels.
    - Process objects are the processes that have clients on the server.
    - A process tap is a virtual sink of ours (an Audio/Sink node, left out of
      the device list). While it lives it is the default sink (the default
      that was configured before comes back when it goes), and every other
      program's playback stream is pinned to it through the "target.object"
      metadata that the session manager honours: a stream that names a device,
      one that starts later, one the session manager restores or a user moves
      elsewhere is pinned again. Streams of this process and of the processes
      the tap leaves out are never pinned, nor streams that carry a sink of
      the server's own onward (a loopback's or a filter's output). When the
      tap goes, every pin it set goes and each stream's own target comes back.
      Should this process die, its nodes go with its connection and the
      session manager moves their streams by its own rules; the next layer
      that connects restores the default the dead tap stood in for.
    - An aggregate device is a playback stream linked to the chosen device
      (target.object) in the same group as the tap, so that capture and
      playback run in one cycle of the graph on the device's clock: no ring
      buffer, no drift correction, no lead. Its I/O procedure runs on
      PipeWire's data thread inside that cycle, with the frames of the cycle.
    - A device that goes (or an output the server ends), or a program stream
      that cannot be pinned for a second, makes the aggregate dead: its tap
      gives everything back and its DeviceIsAlive listeners hear of it. The
      engine must not say it routes every program's sound while one plays
      past it.
    - A connection that breaks (the server stopped or restarted) kills every
      aggregate and reaches the system object's ServiceRestarted listeners;
      the next read of the system object connects again. A server that only
      stalls keeps the connection: the graph resumes where it stopped.
    - The system object's name is "PipeWire". */
class PipeWireSystemAudio final : public SystemAudio
{
public:
    /** remote: the server's socket (a path); empty for the one the user's
        environment names. Connects on first use. */
    explicit PipeWireSystemAudio (juce::String remote = {});
    /** Takes down whatever this layer still has on the server, giving every
        stream and the default sink back. */
    ~PipeWireSystemAudio() override;

    /** A layer connected to the native server the environment names, or null
        when the library is missing or no such server answers. */
    static std::unique_ptr<PipeWireSystemAudio> connectIfAnswering();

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

    /** True when the server answers (connecting first if needed). */
    bool isConnected();

    /** What the running aggregate device's cycles did, for measurements. */
    struct GraphStatistics
    {
        /** Cycles of the graph that ran the I/O procedure, and their frames. */
        std::uint64_t cycles = 0;
        std::uint64_t frames = 0;
        /** The time from our sink's input to the device, beyond the processing
            itself (what the two streams hold and the device's own delay as
            the graph reports it), measured once per cycle: sum and count. */
        double addedLatencySecondsSum = 0.0;
        std::uint64_t latencyMeasurements = 0;
        /** The largest of those measurements. */
        double addedLatencySecondsMax = 0.0;
        /** Cycles in which the capture or the output had no buffer to give. */
        std::uint64_t missingBuffers = 0;
        /** The frames of the graph's most recent cycle. */
        std::uint32_t quantum = 0;
        /** CPU time of PipeWire's data thread in this process (it runs our
            cycle and the streams' conversions) since the layer started. */
        double dataThreadCpuSeconds = 0.0;
    };
    /** The statistics of the running aggregate device (the first, should
        there be more); zeros when none runs. */
    GraphStatistics getGraphStatistics();

    /** Test hooks: the node name of a tap's virtual sink; and leaving the
        server as a killed process does, restoring nothing. */
    juce::String tapNodeNameForTesting (AudioObjectID tap);
    void abandonForTesting();
    /** Test hook: how often the default is made ours again before another
        program is let be, and how long it must stay ours for that to start afresh. */
    void setDefaultFightsForTesting (int budget, int heldMs);

    /** Our virtual sinks' node names begin with this. */
    static constexpr const char* tapNodePrefix = "auralith_sink.";

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (PipeWireSystemAudio)
};

/*
 * Runs the tap backend against a simulated audio system, covering both its control side and its
 * I/O callback. The control tests start, stop and disturb a backend, then compare the logged
 * system calls, the objects still alive and the states a listener received. Those reports arrive
 * through the message thread, so the tests pump it before they look at a listener. The callback
 * tests feed patterned buffers through one I/O cycle, and the marks that the processing function
 * adds show which input sample reached which output position.
 */
#include "standalone/CoreAudioTapBackend.h"

#include "support/AudioThreadGuard.h"
#include "support/SimulatedDevices.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using Call = SimulatedSystemAudio::Call;
using Layout = std::vector<SyntheticBufferList::Buffer>;

/** Marks what it processed: left + 1000 and right + 2000, so each output
    sample says where it came from. */
struct MarkingProcessor
{
    int calls = 0;
    int frames = 0;
    std::vector<float> left, right;

    // The returned function keeps a pointer to this object, so it may be called only while the
    // object exists.
    AudioRoutingBackend::ProcessFunction function()
    {
        return [this] (const float* const* in, float* const* out, int channels, int n) {
            ++calls;
            frames = n;
            EXPECT_EQ (channels, 2);
            // Copied, so that the checks can look at the input after the cycle has ended.
            left.assign (in[0], in[0] + n);
            // A null right channel is recorded as a copy of the left one, so the comparison for
            // mono input holds whether the backend passes null or the same channel twice.
            right.assign (in[1] != nullptr ? in[1] : in[0], (in[1] != nullptr ? in[1] : in[0]) + n);
            for (int i = 0; i < n; ++i)
            {
                out[0][i] = in[0][i] + 1000.0f;
                out[1][i] = (in[1] != nullptr ? in[1][i] : 0.0f) + 2000.0f;
            }
        };
    }
};

/** Sample i of channel c of buffer b: distinct everywhere, never 0. */
float pattern (int b, int c, int i)
{
    // Buffer and channel give the whole part and the frame gives the fraction: pattern (1, 0, 3)
    // is 100 + 0 + 0.003 + 1 = 101.003. The remainder keeps the fraction below 1, so it cannot run
    // into the range of another channel, and the final 1 keeps every value away from silence.
    return (float) (b * 100 + c * 10) + (float) (i % 997) * 0.001f + 1.0f;
}

void fillPattern (SyntheticBufferList& list, const Layout& layout)
{
    for (int b = 0; b < list.size(); ++b)
    {
        auto& samples = list.samples (b);
        // A layout may have 0 channels, and the index arithmetic below must not divide by that.
        const int channels = std::max (1, layout[(size_t) b].channels);
        // Samples are interleaved: with two channels, s = 15 is channel 1 of frame 7.
        for (size_t s = 0; s < samples.size(); ++s)
            samples[s] = pattern (b, (int) s % channels, (int) s / channels);
    }
}

class TapBackend : public ::testing::Test
{
protected:
    void SetUp() override { scriptCommonDevices (system); }

    // The log as it stands. The lists it is compared with hold calls that create, change, start,
    // stop or destroy something; the property reads a start needs do not appear in them.
    std::vector<juce::String> mutatingCalls() const { return system.callNames(); }

    // The system and the listener belong to the fixture, so they outlive the backends, which are
    // locals of the test bodies and may still call them while being destroyed.
    SimulatedSystemAudio system;
    RecordingRoutingListener listener;
};
} // namespace

TEST_F (TapBackend, StartsATapAndAPrivateAggregateDeviceOnTheChosenOutput)
{
    CoreAudioTapBackend backend;
    // This preference is what puts SetPropertyData into the expected calls. Starts without one,
    // such as those in the table of failures, go straight from the aggregate device to the I/O
    // procedure.
    backend.setPreferredBufferSize (256);
    MarkingProcessor processor;
    ASSERT_TRUE (backend.start ("usb-dac", { 0, 1 }, processor.function()));

    EXPECT_EQ (backend.getState(), RoutingState::Running);
    EXPECT_EQ (backend.getSampleRate(), 44100.0);
    EXPECT_EQ (backend.getBufferSize(), 256);
    EXPECT_EQ (backend.getBackendName(), "Core Audio Tap");
    EXPECT_EQ (mutatingCalls(),
               (std::vector<juce::String> { "CreateProcessTap", "CreateAggregateDevice", "SetPropertyData", "CreateIOProcID", "StartDevice",
                                            "AddPropertyListener", "AddPropertyListener", "AddPropertyListener", "AddPropertyListener" }));

    // Everything but this process, on the chosen device, muted while read.
    const auto tap = system.lastTapDescription();
    ASSERT_TRUE (tap.has_value());
    // With exclusive set, the list names the processes left out of the tap, so 101 is this process
    // itself. Capturing it too would feed the processed sound back into the input.
    EXPECT_EQ (tap->processes, std::vector<AudioObjectID> { 101 });
    EXPECT_TRUE (tap->exclusive);
    EXPECT_EQ (tap->deviceUID, "usb-dac");
    EXPECT_EQ (tap->stream, 0);
    EXPECT_EQ (tap->name, "MORVEK Auralith");
    EXPECT_EQ (tap->muteBehavior, CATapMutedWhenTapped);
    EXPECT_TRUE (tap->isPrivate);
    EXPECT_TRUE (tap->uuid.isNotEmpty());

    const auto aggregate = system.lastAggregateDescription();
    // The UID is built from the tap's UUID, and the tap list checked below refers to the same
    // UUID. That ties the aggregate device to this very tap.
    EXPECT_EQ (aggregate[kAudioAggregateDeviceUIDKey].toString(), "com.morvek.Auralith.agg." + tap->uuid);
    EXPECT_EQ (aggregate[kAudioAggregateDeviceNameKey].toString(), "MORVEK Auralith");
    for (const auto* key : { kAudioAggregateDeviceIsPrivateKey, kAudioAggregateDeviceIsStackedKey, kAudioAggregateDeviceTapAutoStartKey })
        EXPECT_TRUE ((bool) aggregate[key]) << key;
    EXPECT_EQ (aggregate[kAudioAggregateDeviceMainSubDeviceKey].toString(), "usb-dac");
    EXPECT_EQ (aggregate[kAudioAggregateDeviceSubDeviceListKey][0][kAudioSubDeviceUIDKey].toString(), "usb-dac");
    EXPECT_EQ (aggregate[kAudioAggregateDeviceTapListKey][0][kAudioSubTapUIDKey].toString(), tap->uuid);
    EXPECT_TRUE ((bool) aggregate[kAudioAggregateDeviceTapListKey][0][kAudioSubTapDriftCompensationKey]);

    system.clearLog();
    backend.stop();
    // The reverse of the start. The listeners go first, so that taking the rest down cannot notify
    // the backend, and the aggregate device goes before the tap it refers to.
    EXPECT_EQ (mutatingCalls(), (std::vector<juce::String> { "RemovePropertyListener", "RemovePropertyListener", "RemovePropertyListener",
                                                             "RemovePropertyListener", "StopDevice", "DestroyIOProcID",
                                                             "DestroyAggregateDevice", "DestroyProcessTap" }));
    // The four counts are added up, so anything left over, of whatever kind, makes the sum differ
    // from 0.
    EXPECT_EQ (system.liveTaps() + system.liveAggregates() + system.liveIOProcs() + system.listenerCount(), 0);
}

TEST_F (TapBackend, ALostDeviceOrServiceEndsRoutingWithErrorAndTakesEverythingDown)
{
    const struct
    {
        const char* name;
        // Chooses which loss is simulated: a restart of the service, reported on the system
        // object, or a change of the aggregate device's alive property.
        bool service;
        juce::String message;
    } cases[] = {
        { "the device went", false, "The output device \"USB DAC\" stopped playing." },
        { "the service went", true, "Lost the connection to the sound server." },
    };
    for (const auto& c : cases)
    {
        CoreAudioTapBackend backend;
        RecordingRoutingListener reports;
        backend.addListener (&reports);
        MarkingProcessor processor;
        ASSERT_TRUE (backend.start ("usb-dac", {}, processor.function())) << c.name;
        // Stopped on registering, then Starting and Running. Waiting for these three first makes
        // the fourth state the answer to the loss.
        ASSERT_TRUE (reports.awaitStates (3)) << c.name;

        const auto aggregate = system.runningDevice();
        ASSERT_NE (aggregate, 0u) << c.name;
        system.notifyListeners (c.service ? kAudioObjectSystemObject : aggregate,
                                c.service ? kAudioHardwarePropertyServiceRestarted : kAudioDevicePropertyDeviceIsAlive);
        ASSERT_TRUE (reports.awaitStates (4)) << c.name;
        EXPECT_EQ (reports.states.back(), RoutingState::Error) << c.name;
        EXPECT_EQ (backend.getErrorMessage(), c.message) << c.name;
        EXPECT_EQ (backend.lostAudioService(), c.service) << c.name;
        EXPECT_TRUE (backend.lossMayPass()) << c.name << ": the device is still there";
        EXPECT_EQ (system.liveTaps() + system.liveAggregates() + system.liveIOProcs() + system.listenerCount(), 0) << c.name;

        // A second report of the same loss changes nothing.
        system.notifyListeners (kAudioObjectSystemObject, kAudioHardwarePropertyServiceRestarted);
        // Lets anything the second report may have queued arrive before the states are counted.
        // Without this the count could be right merely because it was taken too early.
        MessagePump::drain();
        EXPECT_EQ (reports.states.size(), 4u) << c.name;
        backend.removeListener (&reports);
    }
}

TEST_F (TapBackend, EachFailedStartUndoesWhatItMadeAndSaysWhy)
{
    const auto error = (int) kAudioHardwareUnspecifiedError;
    const struct Case
    {
        const char* name;
        const char* uid;
        // The call that is made to return status. A status of 0 means that no call fails, and the
        // row then relies on its UID or on the empty UUID.
        Call failing;
        OSStatus status;
        bool emptyUUID;
        // Only the refused tap ends in PermissionDenied. Another error from the same call, such as
        // -50, gives Error, as do the remaining rows.
        RoutingState state;
        juce::String message;
        // The calls that worked, the one that failed, then the undoing of the former, newest
        // first. The failed call made nothing and has no counterpart: a failed
        // CreateAggregateDevice is followed by DestroyProcessTap alone. An unknown UID gives an
        // empty list, because the device is looked up before anything is made.
        std::vector<juce::String> calls;
    } cases[] = {
        { "no such device", "gone", Call::CreateProcessTap, 0, false, RoutingState::Error, "Output device not found: gone", {} },
        { "letter case differs", "USB-DAC", Call::CreateProcessTap, 0, false, RoutingState::Error, "Output device not found: USB-DAC", {} },
        { "capture refused",
          "speakers",
          Call::CreateProcessTap,
          kAudioHardwareIllegalOperationError,
          false,
          RoutingState::PermissionDenied,
          "The sound server refused to load the capture sink (module-null-sink). Check that the sound server lets clients load "
          "modules (PulseAudio: no \"--disallow-module-loading\" and no \"allow-module-loading = no\" in daemon.conf) and that "
          "its module-null-sink is installed.",
          { "CreateProcessTap" } },
        { "tap fails",
          "speakers",
          Call::CreateProcessTap,
          -50,
          false,
          RoutingState::Error,
          "Failed to create audio tap (error -50)",
          { "CreateProcessTap" } },
        { "tap without UUID",
          "speakers",
          Call::CreateProcessTap,
          0,
          true,
          RoutingState::Error,
          "Tap UID is empty",
          { "CreateProcessTap", "DestroyProcessTap" } },
        { "aggregate fails",
          "speakers",
          Call::CreateAggregateDevice,
          kAudioHardwareUnspecifiedError,
          false,
          RoutingState::Error,
          "Failed to create aggregate device (error " + juce::String (error) + ")",
          { "CreateProcessTap", "CreateAggregateDevice", "DestroyProcessTap" } },
        { "I/O procedure fails",
          "speakers",
          Call::CreateIOProcID,
          kAudioHardwareUnspecifiedError,
          false,
          RoutingState::Error,
          "Failed to create IOProc (error " + juce::String (error) + ")",
          { "CreateProcessTap", "CreateAggregateDevice", "CreateIOProcID", "DestroyAggregateDevice", "DestroyProcessTap" } },
        { "device does not start",
          "speakers",
          Call::StartDevice,
          kAudioHardwareUnspecifiedError,
          false,
          RoutingState::Error,
          "Failed to start audio device (error " + juce::String (error) + ")",
          { "CreateProcessTap", "CreateAggregateDevice", "CreateIOProcID", "StartDevice", "DestroyIOProcID", "DestroyAggregateDevice",
            "DestroyProcessTap" } },
    };

    for (const auto& c : cases)
    {
        CoreAudioTapBackend backend;
        RecordingRoutingListener reports;
        backend.addListener (&reports);
        system.setStatus (c.failing, c.status);
        if (c.emptyUUID)
            system.tapUUID = juce::String();
        system.clearLog();

        MarkingProcessor processor;
        // The result, the state and the message are there as soon as start returns. Only the
        // reports to listeners wait for the message thread.
        EXPECT_FALSE (backend.start (c.uid, {}, processor.function())) << c.name;
        EXPECT_EQ (backend.getState(), c.state) << c.name;
        EXPECT_EQ (backend.getErrorMessage(), c.message) << c.name;
        EXPECT_EQ (mutatingCalls(), c.calls) << c.name;
        EXPECT_EQ (system.liveTaps() + system.liveAggregates() + system.liveIOProcs() + system.listenerCount(), 0) << c.name;

        // The reports come later, on the message thread, in order.
        ASSERT_TRUE (reports.awaitStates (3)) << c.name;
        EXPECT_EQ (reports.states, (std::vector<RoutingState> { RoutingState::Stopped, RoutingState::Starting, c.state })) << c.name;

        // The simulated system is shared by all rows, so both settings are taken back before the
        // next one.
        system.setStatus (c.failing, kAudioHardwareNoError);
        system.tapUUID.reset();
        backend.removeListener (&reports);
    }
}

TEST_F (TapBackend, StoppingTwiceReportsStoppedTwiceAndTouchesNothingTheSecondTime)
{
    CoreAudioTapBackend backend;
    backend.addListener (&listener);
    backend.addListener (&listener); // kept once
    MarkingProcessor processor;
    ASSERT_TRUE (backend.start ("speakers", {}, processor.function()));
    backend.stop();
    system.clearLog();
    backend.stop();
    EXPECT_TRUE (system.calls().empty());
    // One Stopped for registering, then Starting, Running and one Stopped for each stop(). A
    // listener kept twice would get more than these five.
    ASSERT_TRUE (listener.awaitStates (5));
    EXPECT_EQ (listener.states, (std::vector<RoutingState> { RoutingState::Stopped, RoutingState::Starting, RoutingState::Running,
                                                             RoutingState::Stopped, RoutingState::Stopped }));
}

TEST_F (TapBackend, AFormatChangeRestartsTheDeviceOnlyWhenTheFormatDiffers)
{
    CoreAudioTapBackend backend;
    backend.addListener (&listener);
    MarkingProcessor processor;
    ASSERT_TRUE (backend.start ("speakers", {}, processor.function()));
    const auto device = system.runningDevice();
    ASSERT_NE (device, 0u);
    // Delivers what the start queued, so that the log and the counts below belong to the
    // notifications alone.
    MessagePump::drain();
    system.clearLog();

    // Reported from a thread of the audio system's own, handled on the message thread.
    system.notifyListeners (device, kAudioDevicePropertyNominalSampleRate);
    system.notifyListeners (device, kAudioDevicePropertyBufferFrameSize);
    MessagePump::drain();
    // A notification alone restarts nothing. The backend compares the rate and size it reads with
    // those it already has.
    EXPECT_EQ (mutatingCalls(), std::vector<juce::String> {});
    EXPECT_EQ (listener.formatChanges, 0);

    // Changes rate and size together, which sends a notification for each. Handling the first
    // takes both new values, so the second finds no difference and the device restarts once, not
    // twice.
    system.changeFormat (device, 96000.0, 128);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return listener.formatChanges > 0; }));
    MessagePump::drain();
    EXPECT_EQ (listener.formatChanges, 1) << "the second notification finds the format already taken";
    EXPECT_EQ (mutatingCalls(), (std::vector<juce::String> { "StopDevice", "StartDevice" }));
    EXPECT_EQ (backend.getSampleRate(), 96000.0);
    EXPECT_EQ (backend.getBufferSize(), 128);
    EXPECT_EQ (backend.getState(), RoutingState::Running);

    // A rate that cannot be read, or is not positive, changes nothing.
    system.clearLog();
    system.setPropertyStatus (kAudioDevicePropertyNominalSampleRate, kAudioHardwareUnspecifiedError);
    // The new size of 64 is readable, but it is not taken without a valid rate. That is why the
    // buffer size is still 128 at the end.
    system.changeFormat (device, 44100.0, 64);
    MessagePump::drain();
    system.setPropertyStatus (kAudioDevicePropertyNominalSampleRate, kAudioHardwareNoError);
    system.changeFormat (device, 0.0, 64);
    MessagePump::drain();
    EXPECT_EQ (mutatingCalls(), std::vector<juce::String> {});
    EXPECT_EQ (backend.getBufferSize(), 128);
}

TEST_F (TapBackend, APreferredBufferSizeWaitsForTheNextStartOrReachesTheRunningDevice)
{
    CoreAudioTapBackend backend;
    backend.addListener (&listener);
    backend.setPreferredBufferSize (1024);
    // Before a start there is no device to ask, so the preferred size itself is returned, and no
    // system call is made.
    EXPECT_EQ (backend.getBufferSize(), 1024);
    EXPECT_TRUE (system.calls().empty());

    MarkingProcessor processor;
    ASSERT_TRUE (backend.start ("speakers", {}, processor.function()));
    EXPECT_EQ (backend.getBufferSize(), 1024);

    // While running, the device decides; its answer arrives as a format change.
    backend.setPreferredBufferSize (64);
    // Still the old value right after the request, because the device's answer waits for the
    // message thread to run.
    EXPECT_EQ (backend.getBufferSize(), 1024);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return backend.getBufferSize() == 64; }));
    // The total since the listener was added, so the 1024 applied during the start was not
    // reported as a change of format.
    EXPECT_EQ (listener.formatChanges, 1);
}

TEST_F (TapBackend, ListsOnlyDevicesWithOutputs)
{
    CoreAudioTapBackend backend;
    auto devices = backend.getAvailableOutputDevices();
    ASSERT_EQ (devices.size(), 2);
    expectDevice (devices[0], "speakers", "Speakers", 2, 48000.0, true);
    expectDevice (devices[1], "usb-dac", "USB DAC", 4, 44100.0, false); // channels summed over both output streams

    // Unreadable details leave a device listed; unreadable streams do not.
    system.setPropertyStatus (kAudioDevicePropertyNominalSampleRate, kAudioHardwareUnspecifiedError);
    system.setPropertyStatus (kAudioObjectPropertyName, kAudioHardwareUnspecifiedError);
    devices = backend.getAvailableOutputDevices();
    ASSERT_EQ (devices.size(), 2);
    // What cannot be read is left at 0 or empty, and the device stays in the list.
    EXPECT_EQ (devices[0].sampleRate, 0.0);
    EXPECT_EQ (devices[0].name, "");
    // The output channels are counted from the stream configuration. Without it a device cannot be
    // told from one that has no outputs, so it is left out.
    system.setPropertyStatus (kAudioDevicePropertyStreamConfiguration, kAudioHardwareUnspecifiedError);
    EXPECT_TRUE (backend.getAvailableOutputDevices().isEmpty());
    system.setPropertyStatus (kAudioDevicePropertyStreamConfiguration, kAudioHardwareNoError);
    system.setPropertyStatus (kAudioHardwarePropertyDevices, kAudioHardwareUnspecifiedError);
    EXPECT_TRUE (backend.getAvailableOutputDevices().isEmpty());
}

TEST_F (TapBackend, ReportsQueuedForABackendThatIsGoneDoNothing)
{
    {
        // The inner scope destroys the backend while its reports are still queued. They run only
        // in the drain that follows, when their sender is gone.
        CoreAudioTapBackend backend;
        backend.addListener (&listener);
        MarkingProcessor processor;
        ASSERT_TRUE (backend.start ("speakers", {}, processor.function()));
    }
    MessagePump::drain();
    // Even the Stopped sent on registering is missing, so that one goes through the queue as well.
    EXPECT_TRUE (listener.states.empty());
}

//==============================================================================
namespace
{
struct IoCase
{
    const char* name;
    Layout input;
    Layout output;
    // Zero-based output channels for left and right, in that order. With one interleaved buffer
    // they count its channels, with several single-channel buffers they count the buffers.
    ChannelPair pair;
    /** Frames the processing function gets; 0: not called. */
    int processedFrames;
    /** Checks the input the function got and the output. */
    std::function<void (const MarkingProcessor&, SyntheticBufferList& in, SyntheticBufferList& out)> check;
};

void expectAll (const std::vector<float>& samples, float value, const std::string& what)
{
    // Counts exact matches, which suits constants such as 0 and 7 that are stored without
    // rounding. An empty vector passes.
    EXPECT_EQ ((int) std::count (samples.begin(), samples.end(), value), (int) samples.size()) << what;
}
} // namespace

TEST_F (TapBackend, TheIoCallbackTurnsEveryLayoutIntoTwoChannelsAndBack)
{
    const IoCase cases[] = {
        { "interleaved four channels",
          { { 4, 512 } },
          { { 2, 512 } },
          { 0, 1 },
          512,
          [] (const MarkingProcessor& p, SyntheticBufferList&, SyntheticBufferList& out) {
              EXPECT_EQ (p.left[7], pattern (0, 0, 7));
              EXPECT_EQ (p.right[7], pattern (0, 1, 7)) << "channels 2 and 3 are not used";
              // Frame 7 of a two-channel buffer starts at index 14, left first. The input frame
              // started at 28, since it had four channels.
              EXPECT_EQ (out.samples (0)[2 * 7], pattern (0, 0, 7) + 1000.0f);
              EXPECT_EQ (out.samples (0)[2 * 7 + 1], pattern (0, 1, 7) + 2000.0f);
          } },
        { "mono input",
          { { 1, 256 } },
          { { 2, 256 } },
          { 0, 1 },
          256,
          [] (const MarkingProcessor& p, SyntheticBufferList&, SyntheticBufferList&) {
              // One input channel serves both sides, so neither ear is silent.
              EXPECT_EQ (p.left, p.right);
              EXPECT_EQ (p.left[5], pattern (0, 0, 5));
          } },
        { "non-interleaved input",
          { { 1, 128 }, { 1, 128 } },
          { { 2, 128 } },
          { 0, 1 },
          128,
          [] (const MarkingProcessor& p, SyntheticBufferList&, SyntheticBufferList&) {
              EXPECT_EQ (p.left[3], pattern (0, 0, 3));
              // The right side comes from the second buffer: 100 + 0.003 + 1 = 101.003.
              EXPECT_EQ (p.right[3], pattern (1, 0, 3));
          } },
        { "10000 frames",
          { { 2, 10000 } },
          { { 2, 10000 } },
          { 0, 1 },
          8192,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) {
              const auto& s = out.samples (0);
              // Frame 8191 is the last one processed. As 8191 % 997 is 215, its input is 1.215 and
              // its output 1001.215.
              EXPECT_EQ (s[2 * 8191], pattern (0, 0, 8191) + 1000.0f);
              // From index 16384 on the output must be silence, not the 7 it was filled with, so
              // the callback clears what it does not process.
              expectAll (std::vector<float> (s.begin() + 2 * 8192, s.end()), 0.0f, "beyond 8192 frames");
          } },
        { "no channels",
          { { 0, 64 } },
          { { 2, 64 }, { 2, 64 } },
          { 0, 1 },
          0,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) {
              // Without input the function is not called, yet every output buffer is cleared, not
              // only the first.
              expectAll (out.samples (0), 0.0f, "buffer 0");
              expectAll (out.samples (1), 0.0f, "buffer 1");
          } },
        { "no input buffer",
          {},
          { { 2, 64 } },
          { 0, 1 },
          0,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) { expectAll (out.samples (0), 0.0f, "output"); } },
        { "input buffer without data",
          { { 2, 64, false } },
          { { 2, 64 } },
          { 0, 1 },
          0,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) { expectAll (out.samples (0), 0.0f, "output"); } },
        { "mono output",
          { { 2, 100 } },
          { { 1, 100 } },
          { 0, 1 },
          100,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) {
              // A single output channel gets the mean of both sides. For frame 9 that is (1001.009
              // + 2011.009) / 2 = 1506.009.
              EXPECT_FLOAT_EQ (out.samples (0)[9], (pattern (0, 0, 9) + 1000.0f + pattern (0, 1, 9) + 2000.0f) * 0.5f);
          } },
        { "four output buffers",
          { { 2, 64 } },
          { { 1, 64 }, { 1, 64 }, { 1, 64 }, { 1, 64 } },
          { 0, 1 },
          64,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) {
              EXPECT_EQ (out.samples (0)[4], pattern (0, 0, 4) + 1000.0f);
              EXPECT_EQ (out.samples (1)[4], pattern (0, 1, 4) + 2000.0f);
              // Buffers outside the pair are silenced, so nothing stale is played on the other
              // outputs.
              expectAll (out.samples (2), 0.0f, "buffer 2");
              expectAll (out.samples (3), 0.0f, "buffer 3");
          } },
        { "pair beyond the interleaved channels",
          { { 2, 64 } },
          { { 2, 64 } },
          { 0, 2 },
          64,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) { expectAll (out.samples (0), 0.0f, "output"); } },
        { "pair on separate buffers, one missing",
          { { 2, 64 } },
          { { 1, 64 }, { 1, 64 }, { 1, 64 } },
          { 2, 5 },
          64,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) {
              expectAll (out.samples (0), 0.0f, "buffer 0");
              expectAll (out.samples (1), 0.0f, "buffer 1");
              // On separate buffers the sides are independent: there is no buffer 5 among three,
              // but the left side still reaches buffer 2. In the interleaved case before this one,
              // a single channel out of range silences both.
              EXPECT_EQ (out.samples (2)[4], pattern (0, 0, 4) + 1000.0f);
          } },
        { "pair on the third and first of four interleaved",
          { { 2, 32 } },
          { { 4, 32 } },
          { 2, 0 },
          32,
          [] (const MarkingProcessor&, SyntheticBufferList&, SyntheticBufferList& out) {
              const auto& s = out.samples (0);
              // Frame 3 starts at index 12, so left goes to 14 and right to 12. The pair may be in
              // descending order, and the two channels between and after stay silent.
              EXPECT_EQ (s[4 * 3 + 2], pattern (0, 0, 3) + 1000.0f);
              EXPECT_EQ (s[4 * 3 + 0], pattern (0, 1, 3) + 2000.0f);
              EXPECT_EQ (s[4 * 3 + 1], 0.0f);
              EXPECT_EQ (s[4 * 3 + 3], 0.0f);
          } },
        { "right channel shorter than left", { { 1, 64 }, { 1, 16 } }, { { 2, 64 } }, { 0, 1 }, 16, nullptr },
    };

    for (const auto& c : cases)
    {
        CoreAudioTapBackend backend;
        MarkingProcessor processor;
        ASSERT_TRUE (backend.start ("speakers", c.pair, processor.function())) << c.name;
        SyntheticBufferList in (c.input), out (c.output);
        fillPattern (in, c.input);
        // A value that is neither silence nor any marked sample, so a sample the callback did not
        // write shows up in the checks for 0.
        out.fill (7.0f);
        ASSERT_TRUE (system.cycle (in.get(), out.get())) << c.name;

        EXPECT_EQ (processor.calls, c.processedFrames > 0 ? 1 : 0) << c.name;
        // The shorter input channel decides: 64 frames on the left and 16 on the right give 16.
        // The upper limit is 8192.
        EXPECT_EQ (processor.frames, c.processedFrames) << c.name;
        if (c.check)
        {
            SCOPED_TRACE (c.name);
            c.check (processor, in, out);
        }
        // The callback is counted even when there was nothing to process.
        EXPECT_EQ (backend.getDiagnostics().callbackCount, 1) << c.name;
    }
}

TEST_F (TapBackend, TheIoCallbackLeavesTheOutputAloneWhenInactiveOrWithoutFunction)
{
    SyntheticBufferList in ({ { 2, 64 } }), out ({ { 2, 64 } });
    in.fill (0.5f);

    CoreAudioTapBackend idle; // never started: I/O inactive
    out.fill (7.0f);
    // Called directly, because a backend that was not started has no running device to drive it.
    // The last argument carries the backend that the static callback works on.
    EXPECT_EQ (CoreAudioTapBackend::ioCallback (1, nullptr, in.get(), nullptr, out.get(), nullptr, &idle), kAudioHardwareNoError);
    expectAll (out.samples (0), 7.0f, "inactive");
    EXPECT_EQ (idle.getDiagnostics().callbackCount, 1);
    EXPECT_EQ (idle.getDiagnostics().inputBufferCount, 0) << "nothing but the count is recorded";

    CoreAudioTapBackend noFunction;
    // A start without a processing function succeeds. The output then keeps its 7, unlike the
    // cases with missing input above, where it is cleared.
    ASSERT_TRUE (noFunction.start ("speakers", {}, nullptr));
    ASSERT_TRUE (system.cycle (in.get(), out.get()));
    expectAll (out.samples (0), 7.0f, "without a processing function");

    EXPECT_EQ (CoreAudioTapBackend::ioCallback (1, nullptr, nullptr, nullptr, out.get(), nullptr, &noFunction), kAudioHardwareNoError);
    expectAll (out.samples (0), 7.0f, "without an input list");
}

TEST_F (TapBackend, DiagnosticsDescribeTheLastCallback)
{
    CoreAudioTapBackend backend;
    MarkingProcessor processor;
    ASSERT_TRUE (backend.start ("speakers", {}, processor.function()));

    // The input is left unfilled, so it counts as silence. The three output buffers differ in
    // number from the single input buffer, so the two counts cannot be mixed up.
    SyntheticBufferList silent ({ { 4, 256 } }), out ({ { 1, 256 }, { 1, 256 }, { 1, 256 } });
    system.cycle (silent.get(), out.get());
    auto d = backend.getDiagnostics();
    EXPECT_EQ (d.callbackCount, 1);
    EXPECT_EQ (d.inputBufferCount, 1);
    EXPECT_EQ (d.firstInputBufferChannels, 4);
    EXPECT_EQ (d.firstInputBufferFrames, 256);
    EXPECT_EQ (d.outputBufferCount, 3);
    EXPECT_EQ (d.firstOutputBufferChannels, 1);
    EXPECT_EQ (d.nonZeroInputSamples, 0);
    EXPECT_FALSE (d.signalSeen);

    SyntheticBufferList signal ({ { 1, 8 }, { 1, 8 } });
    // Both samples lie in the second buffer, so the count has to cover more than the first. The
    // negative one comes first and must be reported with its sign.
    signal.samples (1)[6] = -0.25f;
    signal.samples (1)[7] = 0.5f;
    system.cycle (signal.get(), out.get());
    // A silent cycle after the signal separates the two kinds of value: the sample count describes
    // the last callback and returns to 0, while signalSeen stays set.
    system.cycle (silent.get(), out.get());
    d = backend.getDiagnostics();
    EXPECT_EQ (d.callbackCount, 3);
    EXPECT_EQ (d.nonZeroInputSamples, 0);
    EXPECT_TRUE (d.signalSeen) << "once seen, stays seen";

    system.cycle (signal.get(), out.get());
    d = backend.getDiagnostics();
    EXPECT_EQ (d.nonZeroInputSamples, 2);
    EXPECT_EQ (d.firstNonZeroInputSample, -0.25f);
    EXPECT_EQ (d.firstInputBufferFrames, 8);
}

TEST_F (TapBackend, TheIoCallbackNeitherAllocatesNorLocks)
{
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "this build cannot count";
    CoreAudioTapBackend backend;
    std::vector<float> seen (8192);
    // Copying neither allocates nor locks, so whatever the guard counts comes from the callback
    // around it.
    ASSERT_TRUE (backend.start ("speakers", {}, [&] (const float* const* in, float* const* out, int, int n) {
        std::copy (in[0], in[0] + n, out[0]);
        std::copy (in[1], in[1] + n, out[1]);
    }));
    // Interleaved, separate and mono input take different ways to the two channels. The first
    // layout also has 8192 frames, the most that one callback processes.
    for (const auto& layout : { Layout { { 4, 8192 } }, Layout { { 1, 512 }, { 1, 512 } }, Layout { { 1, 300 } } })
    {
        // Built outside the guarded function, since making the buffers allocates memory.
        SyntheticBufferList in (layout), out ({ { 2, 8192 } });
        in.fill (0.1f);
        // The callback is called directly, so that the guard measures it alone and not the
        // simulated system's own work in cycle().
        AudioThreadGuard::expectRealtimeSafe (
            [&] { CoreAudioTapBackend::ioCallback (1, nullptr, in.get(), nullptr, out.get(), nullptr, &backend); });
    }
}

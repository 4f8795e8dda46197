/*
 * Puts a MacSystemwideEngine between a simulated audio system and the product's processor, and
 * checks what starting, stopping, format changes and destruction leave in the backend, the meters
 * and the settings file. The fixture scripts the devices, then builds the processor; each test
 * makes its own engine on that processor's raw pointer, so the engine has to go first. Audio
 * reaches the engine through the started device, by single cycles or a running clock, or straight
 * through the I/O callback. State reports and the preparation after a format change are awaited by
 * pumping the message loop.
 */
#include "standalone/MacSystemwideEngine.h"

#include "core/RoomcraftAudioProcessor.h"
#include "support/AudioThreadGuard.h"
#include "support/ProcessorTestUtils.h"
#include "support/SimulatedDevices.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace
{
using Call = SimulatedSystemAudio::Call;

/** The product's processor, with a look at the moments it is prepared. (Its
    construction races the threads the base constructor starts, which call
    its virtual functions: not for the ThreadSanitizer run.) */
class WatchedProcessor : public RoomcraftAudioProcessor
{
public:
    // Called before the base class prepares, so a test can look at the engine while the chain is
    // not yet ready for the new format. May stay empty.
    std::function<void (double, int)> whilePreparing;
    int prepares = 0;

    void prepareToPlay (double sampleRate, int blockSize) override
    {
        // Raised before the hook runs, so the count already includes the preparation in progress.
        ++prepares;
        if (whilePreparing)
            whilePreparing (sampleRate, blockSize);
        RoomcraftAudioProcessor::prepareToPlay (sampleRate, blockSize);
    }
};

// Keeps the states in order of arrival, repeats included, so a test can compare the whole
// sequence. The vector has no lock: reports and the test's reads have to happen on one thread.
struct RecordingEngineListener : MacSystemwideEngine::Listener
{
    std::vector<RoutingState> states;
    int deviceReports = 0;
    void onSystemwideStateChanged (RoutingState state) override { states.push_back (state); }
    void onSystemwideDevicesChanged() override { ++deviceReports; }
};

class SystemwideEngine : public FreshHomeTest
{
protected:
    // Declared before the processor, hence destroyed after it.
    SimulatedSystemAudio system;
    std::unique_ptr<RoomcraftAudioProcessor> processor;

    void SetUp() override
    {
        FreshHomeTest::SetUp();
        scriptCommonDevices (system);
        processor = std::make_unique<RoomcraftAudioProcessor>();
    }

    static juce::File settingsFile() { return SystemWideSettingsHandler::defaultFile(); }

    /** Writes "SystemWide.json", or removes it for nullptr; returns what it holds. */
    static std::optional<juce::String> writeSettings (const char* content)
    {
        // Deleting first means a case never inherits the text of the one before it.
        settingsFile().deleteFile();
        if (content == nullptr)
            return std::nullopt;
        settingsFile().getParentDirectory().createDirectory();
        writeBytes (settingsFile(), content);
        return juce::String (content);
    }

    // An empty optional demands that no file exists. Otherwise the text must match exactly, which
    // also reveals a rewrite with equal values: the tests write their JSON on one line, while the
    // handler stores it over several.
    static void expectSettingsFile (const std::optional<juce::String>& content, const std::string& when)
    {
        if (content.has_value())
            EXPECT_EQ (settingsFile().loadFileAsString(), *content) << when;
        else
            EXPECT_FALSE (settingsFile().exists()) << when;
    }

    // Sets levels and clip flags that differ from the cleared state, so a later check proves that
    // something reset them.
    void raiseMeters()
    {
        for (auto* meter : { &processor->inputMeter, &processor->outputMeter })
        {
            meter->leftLevel = 0.7f;
            meter->rightLevel = 1.2f;
            meter->leftClip = true;
            meter->rightClip = true;
        }
    }

    void expectMetersCleared()
    {
        for (auto* meter : { &processor->inputMeter, &processor->outputMeter })
        {
            EXPECT_EQ (meter->leftLevel.load(), 0.0f);
            EXPECT_EQ (meter->rightLevel.load(), 0.0f);
            EXPECT_FALSE (meter->leftClip.load());
            EXPECT_FALSE (meter->rightClip.load());
        }
    }

    /** One cycle straight into the backend's I/O callback, as the device's thread makes it. */
    static void runCallback (MacSystemwideEngine& engine, SyntheticBufferList& in, SyntheticBufferList& out)
    {
        // The last argument is the client data, through which the callback reaches its backend;
        // the null ones are time stamps. No simulated device takes part, so a cycle can be made at
        // any point, even in the middle of a preparation.
        CoreAudioTapBackend::ioCallback (1, nullptr, in.get(), nullptr, out.get(), nullptr, &engine.getBackend());
    }
};
} // namespace

TEST_F (SystemwideEngine, ConstructionLoadsTheSettingsAndHandsOnlyAPositiveBufferSizeToTheBackend)
{
    // Stored text and the size expected from it. A missing file, a missing key, zero and a
    // negative number all leave the backend at 512.
    const std::pair<const char*, int> cases[] = {
        { nullptr, 512 },
        { "{}", 512 },
        { "{\"buffer_size\": 0}", 512 },
        { "{\"buffer_size\": -64}", 512 },
        { "{\"buffer_size\": 256, \"auto_connect\": true, \"tap_device_uid\": \"usb-dac\"}", 256 },
        { "{\"buffer_size\": 4096}", 4096 },
    };
    for (const auto& [content, bufferSize] : cases)
    {
        const auto stored = writeSettings (content);
        // Building a std::string from a null pointer is undefined, so the case without a file gets
        // a name.
        const std::string what = content != nullptr ? content : "no file";
        {
            // The inner scope ends the engine's life before the second look at the file, which
            // therefore covers the destructor too.
            MacSystemwideEngine engine (processor.get());
            EXPECT_EQ (engine.getBackend().getBufferSize(), bufferSize) << what;
            EXPECT_EQ (engine.getBackend().getSampleRate(), 44100.0) << what;
            EXPECT_TRUE (engine.getBackend().isListening (&engine)) << what;
            EXPECT_EQ (engine.getBackend().getState(), RoutingState::Stopped) << what;
            EXPECT_FALSE (engine.isRunning()) << what;
            // This size marks the one row that also stores the other two keys.
            if (bufferSize == 256)
            {
                EXPECT_TRUE (engine.getSettings().getAutoConnect());
                EXPECT_EQ (engine.getSettings().getTapDeviceUID(), "usb-dac");
            }
            expectSettingsFile (stored, what + ", constructed");
        }
        expectSettingsFile (stored, what + ", destroyed");
    }
    // Counted over all the rows, since the log is not cleared in between: even with auto_connect
    // true, construction alone creates no tap.
    EXPECT_EQ (system.count (Call::CreateProcessTap), 0);
}

TEST_F (SystemwideEngine, AFailedStartLeavesTheEngineStoppedAndTheSettingsUntouched)
{
    struct Case
    {
        const char* uid;
        bool tapRefused;
        RoutingState state;
        const char* message;
    };
    // An unknown device and one whose UID differs in case are both errors that name the UID asked
    // for. The last row finds its device but is refused the tap, which counts as a missing
    // permission instead.
    const Case cases[] = {
        { "gone", false, RoutingState::Error, "Output device not found: gone" },
        { "USB-DAC", false, RoutingState::Error, "Output device not found: USB-DAC" },
        { "usb-dac", true, RoutingState::PermissionDenied,
          "The sound server refused to load the capture sink (module-null-sink). Check that the sound server lets clients load "
          "modules (PulseAudio: no \"--disallow-module-loading\" and no \"allow-module-loading = no\" in daemon.conf) and that "
          "its module-null-sink is installed." },
    };
    // The stored device is none of those tried below and auto_connect is false. A successful start
    // changes both, so a start that stored its choice before failing would show in the file.
    const auto stored = writeSettings (R"({"auto_connect": false, "buffer_size": 128, "tap_device_uid": "speakers"})");
    for (const auto& c : cases)
    {
        // Set on each pass, so one row's refusal does not carry over to another.
        system.setStatus (Call::CreateProcessTap, c.tapRefused ? kAudioHardwareIllegalOperationError : kAudioHardwareNoError);
        MacSystemwideEngine engine (processor.get());
        // Raised after construction, so the reset seen below comes from the failed start.
        raiseMeters();

        EXPECT_FALSE (engine.start (c.uid, ChannelPair {}));
        EXPECT_FALSE (engine.isRunning()) << c.uid;
        EXPECT_FALSE (processor->systemWideEngineRunning.load()) << c.uid;
        EXPECT_EQ (engine.getBackend().getState(), c.state) << c.uid;
        EXPECT_EQ (engine.getBackend().getErrorMessage(), c.message);
        EXPECT_EQ (system.runningDevice(), 0u) << c.uid;
        expectMetersCleared();
        expectSettingsFile (stored, c.uid);
    }
}

TEST_F (SystemwideEngine, AStartedEngineRunsTheProcessorOnTheCapturedStream)
{
    writeSettings (R"({"auto_connect": false, "buffer_size": 256, "tap_device_uid": "speakers"})");
    MacSystemwideEngine engine (processor.get());

    ASSERT_TRUE (engine.start ("usb-dac", ChannelPair { 3, 4 }));
    EXPECT_TRUE (engine.isRunning());
    EXPECT_TRUE (processor->systemWideEngineRunning.load());
    EXPECT_EQ (engine.getBackend().getState(), RoutingState::Running);
    EXPECT_EQ (engine.getBackend().getSampleRate(), 44100.0);
    EXPECT_EQ (engine.getBackend().getBufferSize(), 256) << "the stored size, asked of the device";
    // Channels 3 and 4 were asked for, yet the backend reports 0 and 1 on this device.
    EXPECT_EQ (engine.getBackend().getChannelPair().first, 0);
    EXPECT_EQ (engine.getBackend().getChannelPair().second, 1);
    EXPECT_EQ (processor->engineSampleRate, 44100);

    // A second handler reads from disk, so these values were really stored and are not just the
    // engine's memory. Starting replaced the device and turned auto_connect on, but kept the size.
    SystemWideSettingsHandler stored;
    stored.load();
    EXPECT_EQ (stored.getTapDeviceUID(), "usb-dac");
    EXPECT_TRUE (stored.getAutoConnect());
    EXPECT_EQ (stored.getBufferSize(), 256);

    // A block longer than the largest one handed on, and longer than the
    // device's buffer size: it reaches the chain in buffer-sized pieces, up to
    // the largest block; the rest of the output is silence. The last piece is
    // quieter, the part beyond the largest block louder, so the input meter
    // tells which samples the chain saw last.
    constexpr int frames = 10000, handedOn = 8192, piece = 256;
    SyntheticBufferList in ({ { 1, frames }, { 1, frames } }), out ({ { 1, frames }, { 1, frames } });
    auto& inL = in.samples (0);
    std::fill (inL.begin(), inL.end(), 0.25f);
    // The 8192 samples make 32 pieces of 256, and this is the last of them, samples 7936 to 8191.
    // A left meter at 0.1 therefore means the chain ran piece by piece: 0.25 would point to a
    // larger piece or a held peak, 0.9 to samples beyond the limit.
    std::fill (inL.begin() + handedOn - piece, inL.begin() + handedOn, 0.1f);
    std::fill (inL.begin() + handedOn, inL.end(), 0.9f);
    std::fill (in.samples (1).begin(), in.samples (1).end(), -0.5f);
    // A marker value, so samples the callback leaves unwritten stand out from both sound and
    // silence.
    out.fill (7.0f);
    ASSERT_TRUE (system.cycle (in.get(), out.get()));

    EXPECT_FLOAT_EQ (processor->inputMeter.leftLevel.load(), 0.1f);
    EXPECT_FLOAT_EQ (processor->inputMeter.rightLevel.load(), 0.5f);
    for (int b = 0; b < 2; ++b)
    {
        const auto& o = out.samples (b);
        EXPECT_EQ (std::count (o.begin(), o.begin() + handedOn, 7.0f), 0);
        // The remaining 10000 - 8192 = 1808 samples must be exact zeros.
        EXPECT_EQ (std::count (o.begin() + handedOn, o.end(), 0.0f), frames - handedOn);
    }
}

TEST_F (SystemwideEngine, TheCallbackRunsTheProcessorOnlyOnceItIsPrepared)
{
    // While disabled the bridge gives silence and leaves the chain alone:
    // before the processor is prepared at start, and while a format change
    // prepares it again.
    processor.reset();
    auto watched = std::make_unique<WatchedProcessor>();
    // The fixture's pointer has the base type, so this one keeps the hook and the counter within
    // reach after the move.
    auto* watch = watched.get();
    processor = std::move (watched);

    std::vector<std::string> failures;
    int silentChecks = 0;
    // Declared ahead of the lambda that captures it by reference. The lambda dereferences it, so
    // the hooks are set after the engine exists.
    std::unique_ptr<MacSystemwideEngine> engine;
    const auto expectSilenceNow = [&] (const std::string& when) {
        SyntheticBufferList in ({ { 2, 512 } }), out ({ { 2, 512 } });
        in.fill (0.5f);
        out.fill (7.0f);
        // Reset before the cycle: with 0.5 going in, a level other than zero afterwards can only
        // come from the chain.
        processor->inputMeter.leftLevel = 0.0f;
        runCallback (*engine, in, out);
        const auto& o = out.samples (0);
        if (std::count (o.begin(), o.end(), 0.0f) != (long) o.size())
            failures.push_back (when + ": output not silent");
        if (processor->inputMeter.leftLevel.load() != 0.0f)
            failures.push_back (when + ": the chain ran");
        ++silentChecks;
    };

    engine = std::make_unique<MacSystemwideEngine> (processor.get());
    system.onDeviceStarted = [&] { expectSilenceNow ("after the device started"); };
    watch->whilePreparing = [&] (double, int) { expectSilenceNow ("while preparing"); };
    ASSERT_TRUE (engine->start ("speakers"));
    EXPECT_EQ (watch->prepares, 1);

    const auto device = system.runningDevice();
    // Removed before the format change, so a device start during it could not add to the number of
    // checks.
    system.onDeviceStarted = nullptr;
    system.changeFormat (device, 44100.0, 1024);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return watch->prepares == 2; }));
    // One check after the device started and one in each of the two preparations. Without this
    // count, an empty failure list would also pass if no hook had run.
    EXPECT_EQ (silentChecks, 3);
    for (const auto& f : failures)
        ADD_FAILURE() << f;

    // Enabled again afterwards: the chain runs.
    watch->whilePreparing = nullptr;
    SyntheticBufferList in ({ { 2, 512 } }), out ({ { 2, 512 } });
    in.fill (0.5f);
    runCallback (*engine, in, out);
    EXPECT_FLOAT_EQ (processor->inputMeter.leftLevel.load(), 0.5f);
}

TEST_F (SystemwideEngine, AFormatChangePreparesTheProcessorAgainAndReportsRunning)
{
    MacSystemwideEngine engine (processor.get());
    RecordingEngineListener listener;
    engine.addListener (&listener);
    ASSERT_TRUE (engine.start ("speakers"));
    // Halting what ran, then the backend's own stop before it starts.
    ASSERT_TRUE (MessagePump::runUntil ([&] { return listener.states.size() == 4; }));
    EXPECT_EQ (listener.states,
               (std::vector<RoutingState> { RoutingState::Stopped, RoutingState::Stopped, RoutingState::Starting, RoutingState::Running }));

    // The rate stays at 44100 and the size alone changes, so the buffer size below shows that the
    // new format was taken. The fifth report is Running, with no Stopped or Starting before it.
    system.changeFormat (system.runningDevice(), 44100.0, 128);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return listener.states.size() == 5; }));
    EXPECT_EQ (listener.states.back(), RoutingState::Running);
    EXPECT_EQ (processor->engineSampleRate, 44100);
    EXPECT_EQ (engine.getBackend().getBufferSize(), 128);
    EXPECT_TRUE (engine.isRunning());
    // The listener is declared after the engine and dies before it, so it has to be taken off the
    // list first.
    engine.removeListener (&listener);
}

TEST_F (SystemwideEngine, StartAndStopKeepTheDeviceAndStoreWhetherToConnectAutomatically)
{
    // The stored UID is empty, so "usb-dac" in the file at the end comes from the start.
    writeSettings (R"({"auto_connect": false, "buffer_size": 64, "tap_device_uid": ""})");
    MacSystemwideEngine engine (processor.get());
    ASSERT_TRUE (engine.start ("usb-dac"));
    raiseMeters();

    engine.stop();
    EXPECT_FALSE (engine.isRunning());
    EXPECT_FALSE (processor->systemWideEngineRunning.load());
    EXPECT_EQ (engine.getBackend().getState(), RoutingState::Stopped);
    EXPECT_EQ (system.runningDevice(), 0u);
    expectMetersCleared();

    SystemWideSettingsHandler stored;
    stored.load();
    EXPECT_EQ (stored.getTapDeviceUID(), "usb-dac");
    // Starting had stored true; stopping is what turns it back to false, while the device stays
    // remembered for next time.
    EXPECT_FALSE (stored.getAutoConnect());
    EXPECT_EQ (stored.getBufferSize(), 64);
}

TEST_F (SystemwideEngine, DestructionHaltsRoutingAndWritesNothing)
{
    // The order matters: the unstarted engine comes first because it expects no file, and a start
    // leaves one behind.
    for (const bool started : { false, true })
    {
        std::optional<juce::String> stored;
        {
            MacSystemwideEngine engine (processor.get());
            if (started)
            {
                ASSERT_TRUE (engine.start ("speakers"));
                // Read after the start, which writes the file. It now holds auto_connect true, so
                // a destructor that went through stop() would store false and fail the comparison.
                stored = settingsFile().loadFileAsString();
            }
            raiseMeters();
            // Cleared last, so the StopDevice count below belongs to the destructor alone.
            system.clearLog();
        }
        EXPECT_EQ (system.count (Call::StopDevice), started ? 1 : 0);
        EXPECT_EQ (system.runningDevice(), 0u);
        EXPECT_EQ (system.liveTaps() + system.liveAggregates(), 0);
        EXPECT_FALSE (processor->systemWideEngineRunning.load());
        expectMetersCleared();
        expectSettingsFile (stored, started ? "started" : "never started");
    }
}

TEST_F (SystemwideEngine, TheBridgeNeitherAllocatesNorLocks)
{
    // Builds with ThreadSanitizer or AddressSanitizer leave the counting functions out.
    if (! AudioThreadGuard::isCounting())
        GTEST_SKIP() << "this build cannot count";
    MacSystemwideEngine engine (processor.get());
    ASSERT_TRUE (engine.start ("speakers"));
    // Block lengths around 512 and one past the 8192 samples that are handed on, so the silent
    // remainder is covered too.
    for (const int frames : { 512, 100, 3000, 10000 })
    {
        // Made and filled outside the guarded call, where their own allocations would be counted.
        SyntheticBufferList in ({ { 2, frames } }), out ({ { 2, frames } });
        in.fill (0.25f);
        AudioThreadGuard::expectRealtimeSafe ([&] { runCallback (engine, in, out); }, std::to_string (frames) + " frames");
    }
}

//==============================================================================
// Under ThreadSanitizer (scripts/tsan.sh): the device's thread runs cycles
// while the message thread starts, stops and re-prepares, and format changes
// arrive from a third thread.
TEST_F (SystemwideEngine, SystemwideRacesClockAgainstStopAndFormatChanges)
{
    MacSystemwideEngine engine (processor.get());
    // Runs across every round until stopClock(), so cycles can fall into each start, change and
    // stop.
    system.startClock ({ { 2, 512 } }, { { 2, 512 } });

    const double rates[] = { 48000.0, 44100.0, 96000.0 };
    // Devices alternate by two and formats by three, so six rounds meet each pairing once: round 2
    // takes "speakers" to 96000 with 128 << 2 = 512 frames, round 5 does the same to "usb-dac".
    for (int round = 0; round < 6; ++round)
    {
        ASSERT_TRUE (engine.start (round % 2 == 0 ? "speakers" : "usb-dac"));
        ASSERT_TRUE (system.awaitClockCycles (3));

        const auto device = system.runningDevice();
        std::thread change ([&] { system.changeFormat (device, rates[round % 3], (std::uint32_t) (128 << (round % 3))); });
        ASSERT_TRUE (system.awaitClockCycles (3));
        // Joined before draining, so whatever the change has posted by then is in the queue.
        change.join();
        MessagePump::drain();
        ASSERT_TRUE (system.awaitClockCycles (3)) << "cycles go on after the change";

        if (round % 3 == 2)
            engine.getBackend().setPreferredBufferSize (256); // the settings' choice while running
        MessagePump::drain();
        engine.stop();
    }
    system.stopClock();
    EXPECT_FALSE (engine.isRunning());
}

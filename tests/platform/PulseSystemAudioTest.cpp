#include "platform/PulseSystemAudio.h"

#include "core/RoomcraftAudioProcessor.h"
#include "platform/TapRelease.h"
#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/CoreAudioTapBackend.h"
#include "support/CountingCopy.h"
#include "support/MessagePump.h"
#include "support/PrivateSoundServer.h"
#include "support/ProcessorTestUtils.h"
#include "support/SimulatedDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <unistd.h>

// These run against a PulseAudio daemon of their own (scripts/setup.sh
// installs it), never the sound server of whoever runs them.
namespace
{
std::string hex (const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : text)
        h += { digits[c >> 4], digits[c & 15] };
    return h;
}

class PulseLayer : public FreshHomeTest
{
protected:
    void start (const std::vector<std::string>& extraArguments = {},
                const std::vector<PrivateSoundServer::Sink>& sinks = { { "speakers", 2, 48000, "Speakers" },
                                                                       { "usb_dac", 4, 44100, "USB DAC" } },
                PrivateSoundServer::Kind kind = PrivateSoundServer::Kind::PulseAudio)
    {
        server = std::make_unique<PrivateSoundServer> (sinks, extraArguments, kind);
        ASSERT_TRUE (server->failure().isEmpty()) << server->failure();
        layer = std::make_unique<PulseSystemAudio> (server->address(), AURALITH_AUDIO_GUARD);
        SystemAudio::setForTesting (layer.get());
    }

    void TearDown() override
    {
        SystemAudio::setForTesting (nullptr);
        layer.reset();
        server.reset();
    }

    juce::StringArray sinkNames() const
    {
        juce::StringArray names;
        const auto sinks = server->list ("sinks");
        for (int i = 0; i < sinks.size(); ++i)
            names.add (sinks[i]["name"].toString());
        return names;
    }

    /** The server stops for a while, every connection kept, as a machine whose
        processors are taken away (or a debugger) stops it. */
    void stallServer (std::chrono::milliseconds length) const
    {
        kill (server->servicePid(), SIGSTOP);
        std::this_thread::sleep_for (length);
        kill (server->servicePid(), SIGCONT);
    }

    static bool anyTapSink (const juce::StringArray& names)
    {
        for (const auto& n : names)
            if (n.startsWith (PulseSystemAudio::tapSinkPrefix))
                return true;
        return false;
    }

    std::unique_ptr<PrivateSoundServer> server;
    std::unique_ptr<PulseSystemAudio> layer;
};
} // namespace

// A null sink (the capture sink is one) renders chunks of its latency, which
// our capture fragments set, and counts each one's length in whole
// microseconds rounded down: here it runs for a minute, and how far it ran
// ahead of the clock is what the ring buffer would have to drop.
TEST (CaptureSinkTiming, TheCaptureFragmentsKeepTheCaptureSinkOnTime)
{
    for (const std::uint32_t rate : { 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u })
        for (const int block : { 32, 64, 128, 256, 512, 1024, 2048, 4096 })
        {
            const int fragment = PulseSystemAudio::captureFragmentFrames (block, rate);
            const int wanted = std::max (block / 4, (int) rate / 400);
            EXPECT_GE (fragment, wanted * 3 / 4) << rate << " Hz, " << block;
            EXPECT_LE (fragment, wanted * 5 / 4) << rate << " Hz, " << block;

            const std::uint64_t latencyMicroseconds = (std::uint64_t) fragment * 1000000u / rate;
            const std::uint64_t chunk = latencyMicroseconds * rate / 1000000u;
            ASSERT_GT (chunk, 0u);
            std::uint64_t counted = 0, rendered = 0;
            while (counted < 60u * 1000000u)
            {
                rendered += chunk;
                counted += chunk * 1000000u / rate;
            }
            const double ahead = (double) rendered / ((double) counted * rate / 1.0e6) - 1.0;
            EXPECT_LT (ahead, 15.0e-6) << rate << " Hz, " << block << ": fragments of " << fragment;
            if (rate % 16000 == 0)
            {
                EXPECT_EQ (ahead, 0.0) << rate << " Hz, " << block << ": fragments of " << fragment;
            }
        }
}

// The server gives the device half of what our output holds beyond two
// requests, and a null sink as the device renders chunks of that latency,
// counted as the capture sink counts its own: run for a minute, how far it
// ran ahead of the clock is what the ring buffer would have to repeat.
TEST (CaptureSinkTiming, TheOutputsTargetKeepsANullSinkAsTheDeviceOnTime)
{
    const auto aheadOfClock = [] (int total, int request, std::uint32_t rate) {
        const std::uint64_t totalMicros = (std::uint64_t) total * 1000000u / rate, requestMicros = (std::uint64_t) request * 1000000u / rate;
        const std::uint64_t chunk = (totalMicros - 2 * requestMicros) / 2 * rate / 1000000u;
        std::uint64_t counted = 0, rendered = 0;
        while (counted < 60u * 1000000u)
        {
            rendered += chunk;
            counted += chunk * 1000000u / rate;
        }
        return (double) rendered / ((double) counted * rate / 1.0e6) - 1.0;
    };

    // At 48 kHz, a block of 512 and no lead: 764 frames made chunks of 255
    // frames counted as 5,312 us, 94 ppm fast.
    EXPECT_NEAR (aheadOfClock (764, 126, 48000), 94.1e-6, 0.1e-6);
    EXPECT_EQ (PulseSystemAudio::outputTargetFrames (764, 126, 48000), 768);

    for (const std::uint32_t rate : { 22050u, 32000u, 44100u, 48000u, 88200u, 96000u, 176400u, 192000u })
        for (const int block : { 32, 64, 128, 256, 512, 1024, 2048, 4096 })
            for (const int leadBlocks : { 0, 1, 3, 12 })
            {
                const int fragment = PulseSystemAudio::captureFragmentFrames (block, rate);
                const int request = std::min (block, fragment);
                const int wanted = block + 2 * fragment + leadBlocks * block;
                const int total = PulseSystemAudio::outputTargetFrames (wanted, request, rate);
                const auto where = ::testing::Message() << rate << " Hz, block " << block << ", lead " << leadBlocks << ": " << total;
                EXPECT_GE (total, wanted) << where;
                EXPECT_LE (total, wanted + request) << where;
                EXPECT_LE (aheadOfClock (total, request, rate), aheadOfClock (wanted, request, rate)) << where;
                if (rate % 16000 == 0)
                {
                    EXPECT_EQ (aheadOfClock (total, request, rate), 0.0) << where;
                }
            }
}

TEST_F (PulseLayer, TheDevicesAreTheServersSinks)
{
    start();
    ASSERT_TRUE (layer->isConnected());
    CoreAudioTapBackend backend;
    const auto devices = backend.getAvailableOutputDevices();
    ASSERT_EQ (devices.size(), 2);
    expectDevice (devices[0], "speakers", "Speakers", 2, 48000.0, true);
    expectDevice (devices[1], "usb_dac", "USB DAC", 4, 44100.0, false);

    EXPECT_NE (CoreAudioDeviceUtils::findDeviceByUID ("usb_dac"), 0u);
    EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID ("USB_DAC"), 0u);
    AudioValueRange range;
    ASSERT_TRUE (CoreAudioDeviceUtils::readValue (CoreAudioDeviceUtils::findDeviceByUID ("usb_dac"),
                                                  kAudioDevicePropertyBufferFrameSizeRange, range));
    EXPECT_LE (range.mMinimum, 32.0);
    EXPECT_GE (range.mMaximum, 2048.0);

    // This process is one of those playing audio.
    std::uint32_t size = 256 * sizeof (AudioObjectID);
    std::vector<AudioObjectID> processes (256);
    const AudioObjectPropertyAddress list { kAudioHardwarePropertyProcessObjectList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    ASSERT_EQ (layer->getPropertyData (kAudioObjectSystemObject, list, size, processes.data()), kAudioHardwareNoError);
    processes.resize (size / sizeof (AudioObjectID));
    bool self = false;
    for (auto p : processes)
        if (std::int32_t pid = 0; CoreAudioDeviceUtils::readValue (p, kAudioProcessPropertyPID, pid))
            self = self || pid == (std::int32_t) getpid();
    EXPECT_TRUE (self);
}

TEST_F (PulseLayer, RoutingCapturesEveryOtherProgramAndGivesEachBackWhereItWas)
{
    start();
    PrivateSoundServer::Player onDefault (*server), onDac (*server, "usb_dac");
    const int first = onDefault.awaitStream(), second = onDac.awaitStream();
    ASSERT_GE (first, 0);
    ASSERT_GE (second, 0);

    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    // The sink may have changed its rate for the program that played into it: the device's rate now.
    EXPECT_EQ (backend.getSampleRate(), backend.getAvailableOutputDevices()[1].sampleRate);
    EXPECT_EQ (backend.getBufferSize(), 512);
    ASSERT_TRUE (copy.await (20)) << "the stream thread runs the processing";
    EXPECT_EQ (copy.lastFrames, 512);

    // The tap is the default sink and holds both programs; it is no device.
    const auto tap = server->defaultSink();
    EXPECT_TRUE (tap.startsWith (PulseSystemAudio::tapSinkPrefix)) << tap;
    EXPECT_EQ (server->sinkOfInput (first), tap);
    EXPECT_EQ (server->sinkOfInput (second), tap);
    const auto devices = backend.getAvailableOutputDevices();
    ASSERT_EQ (devices.size(), 2);
    EXPECT_TRUE (devices[0].isDefault) << "the speakers stay the default device the user sees";

    // Our own output plays on the chosen device, and is never moved.
    const auto ours = server->inputsOfProcess (getpid());
    ASSERT_EQ (ours.size(), 1);
    EXPECT_EQ (server->sinkOfInput (ours[0]), "usb_dac");
    server->pactl ({ "move-sink-input", juce::String (ours[0]), tap });
    EXPECT_EQ (server->sinkOfInput (ours[0]), "usb_dac") << "a move by another program is refused too";

    // A program that starts now is captured as well.
    PrivateSoundServer::Player late (*server, "speakers");
    const int third = late.awaitStream();
    ASSERT_GE (third, 0);
    ASSERT_TRUE (copy.await (5));
    EXPECT_EQ (server->sinkOfInput (third), tap);

    backend.stop();
    EXPECT_EQ (server->defaultSink(), "speakers");
    EXPECT_EQ (server->sinkOfInput (first), "speakers");
    EXPECT_EQ (server->sinkOfInput (second), "usb_dac");
    EXPECT_EQ (server->sinkOfInput (third), "speakers");
    EXPECT_FALSE (anyTapSink (sinkNames()));
    EXPECT_TRUE (server->inputsOfProcess (getpid()).isEmpty());
}

TEST_F (PulseLayer, ABufferSizeChosenWhileRunningReachesTheStreams)
{
    start();
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("speakers", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (5));

    backend.setPreferredBufferSize (128);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return backend.getBufferSize() == 128; }));
    ASSERT_TRUE (copy.await (20));
    EXPECT_EQ (copy.lastFrames, 128);
    EXPECT_EQ (backend.getState(), RoutingState::Running);
    backend.stop();
}

TEST_F (PulseLayer, AServerThatRefusesIsAPermissionRefusal)
{
    start ({ "--disallow-module-loading=yes" });
    CoreAudioTapBackend backend;
    CountingCopy copy;
    EXPECT_FALSE (backend.start ("speakers", {}, copy.function()));
    EXPECT_EQ (backend.getState(), RoutingState::PermissionDenied);
    // What is true on Linux, not the macOS privacy setting.
    EXPECT_EQ (backend.getErrorMessage(),
               "PulseAudio refused to load the capture sink (module-null-sink). Check that the sound server lets clients load modules "
               "(PulseAudio: no \"--disallow-module-loading\" and no \"allow-module-loading = no\" in daemon.conf) and that its "
               "module-null-sink is installed.");
    EXPECT_EQ (server->defaultSink(), "speakers");
    EXPECT_FALSE (anyTapSink (sinkNames()));
}

TEST_F (PulseLayer, ATapLeftByAProgramThatDiedIsRemovedWhenTheLayerConnects)
{
    start();
    // What a killed process leaves: its tap sink, the default, holding a program.
    const juce::String leftover = juce::String (PulseSystemAudio::tapSinkPrefix) + "0BADF00D-0000-4000-8000-000000000000";
    ASSERT_TRUE (server
                     ->pactl ({ "load-module", "module-null-sink", "sink_name=" + leftover,
                                "sink_properties=\"auralith.tap.owner='4000000' auralith.tap.previous_default='"
                                    + juce::String (hex ("usb_dac")) + "'\"" })
                     .isNotEmpty());
    server->pactl ({ "set-default-sink", leftover });
    PrivateSoundServer::Player player (*server);
    const int stream = player.awaitStream();
    ASSERT_EQ (server->sinkOfInput (stream), leftover);

    // Another running copy's tap stays: its maker is still connected.
    PulseSystemAudio other (server->address());
    TapDescription description ({}, "speakers", 0);
    description.muteBehavior = CATapMutedWhenTapped;
    AudioObjectID otherTap = 0;
    ASSERT_EQ (other.createProcessTap (description, otherTap), kAudioHardwareNoError);
    EXPECT_FALSE (sinkNames().contains (leftover)) << "the other copy cleared it first";
    const auto otherSink = juce::String (PulseSystemAudio::tapSinkPrefix) + description.uuid;
    ASSERT_TRUE (sinkNames().contains (otherSink));
    EXPECT_EQ (server->sinkOfInput (stream), otherSink);

    ASSERT_TRUE (layer->isConnected());
    EXPECT_TRUE (sinkNames().contains (otherSink));
    EXPECT_EQ (other.destroyProcessTap (otherTap), kAudioHardwareNoError);
    EXPECT_EQ (server->defaultSink(), "usb_dac") << "the default the leftover stood in for";
    EXPECT_EQ (server->sinkOfInput (stream), "usb_dac");
    EXPECT_FALSE (anyTapSink (sinkNames()));
}

//==============================================================================
// What a real desktop does to routing, on PulseAudio and on PipeWire's
// PulseAudio service alike.
namespace
{
using Kind = PrivateSoundServer::Kind;

/** Holds while the condition does not, for at most limitMs; whether it came to hold. */
template <typename Condition>
bool within (int limitMs, Condition&& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return condition();
        MessagePump::drain();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

class DesktopEvents : public PulseLayer,
                      public ::testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override
    {
        PulseLayer::SetUp();
        start ({}, { { "speakers", 2, 48000, "Speakers" }, { "headphones", 2, 48000, "Headphones" } }, GetParam());
    }

    bool noTapSink() const { return ! anyTapSink (sinkNames()); }

    juce::String moduleOfSink (const juce::String& name) const
    {
        const auto sinks = server->list ("sinks");
        for (int i = 0; i < sinks.size(); ++i)
            if (sinks[i]["name"].toString() == name)
                return sinks[i]["owner_module"].toString();
        return {};
    }
};

std::string kindName (const ::testing::TestParamInfo<Kind>& info)
{
    return PrivateSoundServer::nameOf (info.param);
}
} // namespace

TEST_P (DesktopEvents, TheChosenDeviceUnpluggedEndsRoutingAndEveryStreamPlaysOnADeviceThatIsThere)
{
    PrivateSoundServer::Player onDefault (*server), onHeadphones (*server, "headphones");
    const int first = onDefault.awaitStream(), second = onHeadphones.awaitStream();
    ASSERT_GE (first, 0);
    ASSERT_GE (second, 0);

    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (10));
    const auto tap = server->defaultSink();
    ASSERT_TRUE (within (5000, [&] { return server->sinkOfInput (second) == tap; }));

    const auto module = moduleOfSink ("headphones");
    ASSERT_TRUE (module.isNotEmpty());
    server->pactl ({ "unload-module", module });
    // The programs do not wait for anyone: they play on the device that is
    // left, the capture sink gone, the default restored. (The deadline is a
    // loaded machine's, not the time this takes: a few hundred milliseconds.)
    EXPECT_TRUE (within (5000,
                         [&] {
                             return server->sinkOfInput (first) == "speakers" && server->sinkOfInput (second) == "speakers" && noTapSink()
                                    && server->defaultSink() == "speakers";
                         }))
        << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second) << ", default "
        << server->defaultSink();

    // The panel shows the device disconnected, by its name.
    ASSERT_TRUE (MessagePump::runUntil ([&] { return backend.getState() == RoutingState::Error; }));
    EXPECT_TRUE (backend.getErrorMessage().contains ("Headphones")) << backend.getErrorMessage();
    EXPECT_FALSE (backend.lossMayPass()) << "an unplugged device waits for the user's Connect";
    EXPECT_TRUE (server->inputsOfProcess (getpid()).isEmpty());
    backend.stop();
    EXPECT_EQ (server->defaultSink(), "speakers");
}

TEST_P (DesktopEvents, AServerRestartIsReportedAndAutomaticConnectionRoutesAgainOnceItAnswers)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto* engine = processor->systemWideEngine.get();
    ASSERT_NE (engine, nullptr);
    ASSERT_TRUE (engine->start ("headphones")) << engine->getBackend().getErrorMessage();
    ASSERT_TRUE (engine->getSettings().getAutoConnect());

    server->stopService();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return engine->getBackend().getState() == RoutingState::Error; }));
    EXPECT_FALSE (engine->isRunning());
    EXPECT_TRUE (engine->getBackend().lostAudioService());
    EXPECT_EQ (engine->getBackend().getErrorMessage(),
               juce::String ("Lost the connection to the sound server (") + PrivateSoundServer::nameOf (GetParam()) + ").");
    EXPECT_GT (engine->getReconnectDelay(), 0) << "automatic connection tries again";

    ASSERT_TRUE (server->startService()) << server->failure();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return engine->isRunning(); }, 10000)) << "routing runs again once the server answers";
    EXPECT_TRUE (server->defaultSink().startsWith (PulseSystemAudio::tapSinkPrefix));
    EXPECT_EQ (engine->getReconnectDelay(), 0);

    // The user's disconnect ends it, and no try follows.
    engine->stop();
    EXPECT_FALSE (engine->getSettings().getAutoConnect());
    EXPECT_TRUE (noTapSink());
    processor.reset();
}

TEST_P (DesktopEvents, TheGuardGivesEverythingBackWhenTheProcessThatRoutedIsGone)
{
    PrivateSoundServer::Player onDefault (*server), onHeadphones (*server, "headphones");
    const int first = onDefault.awaitStream(), second = onHeadphones.awaitStream();
    ASSERT_GE (first, 0);
    ASSERT_GE (second, 0);
    // PipeWire's service may list a stream on the default sink until the
    // session manager has linked it where it asked to play.
    ASSERT_TRUE (within (5000, [&] { return server->sinkOfInput (second) == "headphones"; }));

    // Another copy of the application routes; its guard alone knows where each stream came from.
    PulseSystemAudio other (server->address(), AURALITH_AUDIO_GUARD);
    TapDescription description ({}, "speakers", 0);
    description.muteBehavior = CATapMutedWhenTapped;
    AudioObjectID tap = 0;
    ASSERT_EQ (other.createProcessTap (description, tap), kAudioHardwareNoError);
    const auto tapSink = juce::String (PulseSystemAudio::tapSinkPrefix) + description.uuid;
    // PipeWire's service answers a move before it lists the stream where it went.
    ASSERT_TRUE (within (5000, [&] { return server->sinkOfInput (first) == tapSink && server->sinkOfInput (second) == tapSink; }));

    // Killed: its connection and its end of the guard's socket close at once,
    // without a word. A guard that has not heard "done" restores everything.
    const auto guard = other.guardProcessForTesting();
    ASSERT_GT (guard, 0);
    other.abandonForTesting();
    EXPECT_TRUE (within (5000,
                         [&] {
                             return server->sinkOfInput (first) == "speakers" && server->sinkOfInput (second) == "headphones" && noTapSink()
                                    && server->defaultSink() == "speakers";
                         }))
        << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second);
    EXPECT_EQ (PrivateSoundServer::awaitExit (guard, 5000), 0) << "the guard ends when its work is done";
}

TEST_P (DesktopEvents, EveryStreamIsJudgedWhereItPlaysAndOnEveryMove)
{
    PrivateSoundServer::Player early (*server);
    ASSERT_GE (early.awaitStream(), 0);
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    const auto tap = server->defaultSink();
    ASSERT_TRUE (tap.startsWith (PulseSystemAudio::tapSinkPrefix));
    const auto on = [&] (int stream, const juce::String& sink) { return within (5000, [&] { return server->sinkOfInput (stream) == sink; }); };
    // PipeWire's service answers a move at once and leaves it to the session
    // manager, which now and then drops a move that comes while it still
    // links the last one; a user whose click did nothing clicks again.
    const auto userMoves = [&] (int stream, const juce::String& sink) {
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            server->pactl ({ "move-sink-input", juce::String (stream), sink });
            if (within (1000, [&] { return server->sinkOfInput (stream) == sink; }))
                return;
        }
    };

    // Born in the tap, and naming a device: both processed.
    PrivateSoundServer::Player born (*server), named (*server, "speakers");
    const int bornStream = born.awaitStream(), namedStream = named.awaitStream();
    ASSERT_TRUE (on (bornStream, tap));
    ASSERT_TRUE (on (namedStream, tap)) << "a client that names a device plays on " << server->sinkOfInput (namedStream);

    // A user moves one out: it stays out. A program that starts afterwards is
    // captured, so by then the layer has seen the move.
    userMoves (namedStream, "speakers");
    ASSERT_TRUE (on (namedStream, "speakers"));
    PrivateSoundServer::Player witness (*server, "speakers");
    ASSERT_TRUE (on (witness.awaitStream(), tap));
    EXPECT_EQ (server->sinkOfInput (namedStream), "speakers") << "a stream the user moved out is theirs";

    // The user moves it back in: processed again.
    userMoves (namedStream, tap);
    ASSERT_TRUE (on (namedStream, tap));

    // The user chooses another default: what followed it comes back to the
    // tap, and so does a program that starts afterwards.
    server->pactl ({ "set-default-sink", "speakers" });
    ASSERT_TRUE (within (5000, [&] { return server->defaultSink() == "speakers"; }));
    EXPECT_TRUE (on (bornStream, tap)) << "a stream that followed the default plays on " << server->sinkOfInput (bornStream);
    PrivateSoundServer::Player late (*server);
    const int lateStream = late.awaitStream();
    EXPECT_TRUE (on (lateStream, tap)) << "a program started after the default changed plays on " << server->sinkOfInput (lateStream);
    EXPECT_TRUE (on (early.awaitStream(), tap));

    // Given back, each goes where it came from; those that follow the default
    // go to the one the user chose, which stays the default.
    backend.stop();
    EXPECT_EQ (server->defaultSink(), "speakers");
    for (const int stream : { early.awaitStream(), bornStream, namedStream, lateStream })
        EXPECT_TRUE (on (stream, "speakers")) << "stream " << stream << " on " << server->sinkOfInput (stream);
    EXPECT_TRUE (noTapSink());
}

TEST_P (DesktopEvents, ADefaultChangeTheLayersConnectionDoesNotSeeIsLearntAfresh)
{
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    const auto tap = server->defaultSink();
    ASSERT_TRUE (tap.startsWith (PulseSystemAudio::tapSinkPrefix));
    auto born = std::make_unique<PrivateSoundServer::Player> (*server);
    const int bornStream = born->awaitStream();
    ASSERT_TRUE (within (5000, [&] { return server->sinkOfInput (bornStream) == tap; }));

    // PipeWire's service, under load, can keep a connection's view of the
    // default behind for seconds, with no word of the change; the stream that
    // followed the new one is all the layer hears of it.
    layer->freezeDefaultViewForTesting (true);
    server->pactl ({ "set-default-sink", "speakers" });
    ASSERT_TRUE (within (5000, [&] { return server->defaultSink() == "speakers"; }));
    EXPECT_TRUE (within (5000, [&] { return server->sinkOfInput (bornStream) == tap; }))
        << "a stream that followed the default plays on " << server->sinkOfInput (bornStream);
    PrivateSoundServer::Player late (*server);
    const int lateStream = late.awaitStream();
    EXPECT_TRUE (within (5000, [&] { return server->sinkOfInput (lateStream) == tap; }))
        << "a program started after the default changed plays on " << server->sinkOfInput (lateStream);
    backend.stop();
    EXPECT_EQ (server->defaultSink(), "speakers");
    EXPECT_TRUE (within (5000, [&] { return server->sinkOfInput (bornStream) == "speakers" && server->sinkOfInput (lateStream) == "speakers"; }));

    // Nothing follows it: asked afresh at the disconnect, the user's choice stays.
    born.reset();
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (server->defaultSink().startsWith (PulseSystemAudio::tapSinkPrefix));
    server->pactl ({ "set-default-sink", "headphones" });
    ASSERT_TRUE (within (5000, [&] { return server->defaultSink() == "headphones"; }));
    backend.stop();
    EXPECT_EQ (server->defaultSink(), "headphones") << "the default the user chose while routing ran";
    EXPECT_TRUE (noTapSink());
    layer->freezeDefaultViewForTesting (false);
}

TEST_P (DesktopEvents, ACaptureMoveTheServerDropsIsAskedAgainAFewTimes)
{
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    const auto tap = server->defaultSink();
    ASSERT_TRUE (tap.startsWith (PulseSystemAudio::tapSinkPrefix));

    // Two moves dropped: the third brings it in.
    layer->dropCaptureMovesForTesting (2);
    PrivateSoundServer::Player named (*server, "speakers");
    const int stream = named.awaitStream();
    ASSERT_GE (stream, 0);
    EXPECT_TRUE (within (10000, [&] { return server->sinkOfInput (stream) == tap; })) << "plays on " << server->sinkOfInput (stream);
    EXPECT_EQ (layer->droppedCaptureMovesForTesting(), 2);

    // Every move dropped: asked a few times, then left where it plays.
    layer->dropCaptureMovesForTesting (100);
    PrivateSoundServer::Player stuck (*server, "speakers");
    const int stuckStream = stuck.awaitStream();
    ASSERT_GE (stuckStream, 0);
    EXPECT_TRUE (within (15000, [&] { return layer->droppedCaptureMovesForTesting() >= 6; }));
    std::this_thread::sleep_for (std::chrono::seconds (3));
    EXPECT_EQ (layer->droppedCaptureMovesForTesting(), 6) << "asked once and again five times";
    EXPECT_EQ (server->sinkOfInput (stuckStream), "speakers");
    layer->dropCaptureMovesForTesting (0);

    backend.stop();
    EXPECT_TRUE (within (5000, [&] { return server->sinkOfInput (stream) == "speakers"; }));
    EXPECT_TRUE (noTapSink());
}

TEST_P (DesktopEvents, AMoveTheServerNeverAnswersGoesWithTheConnection)
{
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();

    // Moves dropped until the server has stopped: the one asked again then
    // goes to a server that never answers.
    layer->dropCaptureMovesForTesting (100);
    PrivateSoundServer::Player named (*server, "speakers");
    ASSERT_GE (named.awaitStream(), 0);
    ASSERT_TRUE (within (5000, [&] { return layer->droppedCaptureMovesForTesting() > 0; }));
    kill (server->servicePid(), SIGSTOP);
    layer->dropCaptureMovesForTesting (0);
    EXPECT_TRUE (within (5000, [&] { return layer->unansweredCaptureMovesForTesting() > 0; }));

    // The connection it was asked on ends with the server; routing again
    // takes a new one.
    server->stopService();
    backend.stop();
    ASSERT_TRUE (server->startService()) << server->failure();
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    EXPECT_EQ (layer->unansweredCaptureMovesForTesting(), 0);
    backend.stop();
}

TEST_P (DesktopEvents, AServerStallOfAnyLengthLeavesRoutingRunningAndNoStreamOfOursBehind)
{
    PrivateSoundServer::Player player (*server);
    const int stream = player.awaitStream();
    ASSERT_GE (stream, 0);
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (20));
    const auto tap = server->defaultSink();

    // Stopped for five seconds: longer than any output may stay silent
    // before its streams are made anew, and than several such attempts.
    stallServer (std::chrono::seconds (5));

    ASSERT_TRUE (copy.await (100)) << "the output plays on";
    MessagePump::drain();
    EXPECT_EQ (backend.getState(), RoutingState::Running);
    EXPECT_EQ (server->defaultSink(), tap);
    EXPECT_EQ (server->sinkOfInput (stream), tap);
    // Our record and output streams, once each: none made while the server
    // slept is left behind once it wakes.
    ASSERT_TRUE (copy.await (50));
    EXPECT_EQ (server->inputsOfProcess (getpid()).size(), 1);
    const auto outputs = server->list ("source-outputs");
    int records = 0;
    for (int i = 0; i < outputs.size(); ++i)
        records += outputs[i]["properties"]["application.process.id"].toString().getIntValue() == getpid() ? 1 : 0;
    EXPECT_EQ (records, 1);
    backend.stop();
    EXPECT_TRUE (noTapSink());
    EXPECT_EQ (server->sinkOfInput (stream), "speakers");
}

INSTANTIATE_TEST_SUITE_P (BothServers, DesktopEvents, ::testing::Values (Kind::PulseAudio, Kind::PipeWire), kindName);

TEST_F (PulseLayer, AnOutputThatStallsHasItsStreamsMadeAnewAndPlaysOnOnceTheDeviceDoes)
{
    start();
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (10));

    // A suspended sink asks for nothing, as an output that hung.
    server->pactl ({ "suspend-sink", "usb_dac", "1" });
    ASSERT_TRUE (within (10000, [&] { return layer->getStreamStatistics().stallRestarts > 0; }));
    server->pactl ({ "suspend-sink", "usb_dac", "0" });
    ASSERT_TRUE (copy.await (20)) << "the output plays on";
    MessagePump::drain();
    EXPECT_EQ (backend.getState(), RoutingState::Running);
    EXPECT_TRUE (server->defaultSink().startsWith (PulseSystemAudio::tapSinkPrefix));
    backend.stop();
}

TEST_F (PulseLayer, LeadTakenOnAfterAStallIsGivenBackOnceTheOutputRunsClean)
{
    start();
    layer->setLeadHoldForTesting (1.0);
    PrivateSoundServer::Player player (*server);
    ASSERT_GE (player.awaitStream(), 0);
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (100));
    // A start may have taken on a little; it goes first.
    ASSERT_TRUE (within (10000, [&] { return layer->getStreamStatistics().addedLeadFrames == 0; }));
    const auto givenBefore = layer->getStreamStatistics().givenBackFrames;

    // The server stops for a moment, as a machine whose processors are taken
    // away stalls it: its device plays on without us, and we take that on as lead.
    stallServer (std::chrono::milliseconds (500));
    std::uint64_t lead = 0;
    ASSERT_TRUE (within (10000, [&] { return (lead = layer->getStreamStatistics().addedLeadFrames) > 0; }));

    // Once the output has run clean, all of it goes again: the output is
    // told to hold that much less, and the frames that come for it meanwhile
    // are dropped.
    ASSERT_TRUE (within (20000, [&] {
        const auto s = layer->getStreamStatistics();
        return s.addedLeadFrames == 0 && s.givenBackFrames > givenBefore;
    })) << lead << " frames of lead";
    ASSERT_TRUE (copy.await (50)) << "the output plays on";
    EXPECT_EQ (backend.getState(), RoutingState::Running);

    // Then the latency is what it was at the start, measured where the frames
    // wait: the capture, the ring buffer and what the server holds to play.
    // (A ring buffer at the top of its band and a server that holds a little
    // more than it asked for stay within a block and a half of a start's
    // three device buffers.) The library smooths what it reports of the
    // server's time over a few seconds, so the measuring waits that long; and
    // it is done over a stretch in which the output ran clean: a loaded
    // machine may stall it again meanwhile, and the lead it then takes on is
    // not the one given back.
    ASSERT_TRUE (copy.await (400));
    const double blockSeconds = 512.0 / backend.getSampleRate();
    double added = -1.0;
    juce::String parts;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (added < 0.0 && std::chrono::steady_clock::now() < deadline)
    {
        const auto from = layer->getStreamStatistics();
        ASSERT_TRUE (copy.await (100));
        const auto to = layer->getStreamStatistics();
        const auto count = (double) (to.latencyMeasurements - from.latencyMeasurements);
        if (count <= 0.0 || from.addedLeadFrames != 0 || to.addedLeadFrames != 0 || to.playbackUnderflows != from.playbackUnderflows
            || to.ringUnderruns != from.ringUnderruns)
            continue;
        const auto inBlocks = [&] (double sumTo, double sumFrom) { return (sumTo - sumFrom) / count / blockSeconds; };
        added = inBlocks (to.addedLatencySecondsSum, from.addedLatencySecondsSum);
        parts = "capture " + juce::String (inBlocks (to.captureLatencySecondsSum, from.captureLatencySecondsSum), 2) + ", ring buffer "
                + juce::String (inBlocks (to.ringLatencySecondsSum, from.ringLatencySecondsSum), 2) + ", output "
                + juce::String (inBlocks (to.playbackLatencySecondsSum, from.playbackLatencySecondsSum), 2) + " blocks";
    }
    ASSERT_GE (added, 0.0) << "the output ran clean for a second";
    EXPECT_LE (added, 4.5) << parts;
    backend.stop();
}

// What the streams hold is reported from the server's own counts. PipeWire's
// PulseAudio service stalled for a moment had the library's interpolation
// report 50-90 ms more in each stream than either held, for half a minute.
TEST_F (PulseLayer, AfterAStallOfTheServerTheLatencyReportedIsWhatTheStreamsHold)
{
    start ({}, { { "speakers", 2, 48000, "Speakers" }, { "headphones", 2, 48000, "Headphones" } }, PrivateSoundServer::Kind::PipeWire);
    PrivateSoundServer::Player player (*server);
    ASSERT_GE (player.awaitStream(), 0);
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("headphones", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (100));
    stallServer (std::chrono::milliseconds (500));
    // Two seconds on: the interpolation was at its furthest off then.
    ASSERT_TRUE (copy.await (180)) << "the output plays on";

    const double blockSeconds = 512.0 / backend.getSampleRate();
    double capture = -1.0, output = -1.0;
    for (int tries = 0; capture < 0.0 && tries < 5; ++tries)
    {
        const auto from = layer->getStreamStatistics();
        ASSERT_TRUE (copy.await (45));
        const auto to = layer->getStreamStatistics();
        const auto count = (double) (to.latencyMeasurements - from.latencyMeasurements);
        // Lead taken on meanwhile (a loaded machine) is held for real.
        if (count <= 0.0 || to.addedLeadFrames != 0 || to.playbackUnderflows != from.playbackUnderflows)
            continue;
        capture = (to.captureLatencySecondsSum - from.captureLatencySecondsSum) / count / blockSeconds;
        output = (to.playbackLatencySecondsSum - from.playbackLatencySecondsSum) / count / blockSeconds;
    }
    if (capture < 0.0)
        GTEST_SKIP() << "the machine did not let the output run clean after the stall";
    // The record stream asks for fragments of a quarter block, the output for
    // a block and two of them.
    EXPECT_LE (capture, 1.0) << "blocks in the record stream";
    EXPECT_LE (output, 2.5) << "blocks in the output stream";
    backend.stop();
}

// The server catches up after a stall of its own in steps, one request after
// another, and says it ran dry only once. Were only the first step taken for
// the hole, the rest would stay owed: the output would hold nothing from then
// on and every block would land partly in time already played (seen after
// about one stall in three of an output without lead). So after each stall
// the output must hold again what it is meant to.
TEST_F (PulseLayer, AfterEachStallOfTheServerTheOutputHoldsItsTargetAgain)
{
    start();
    // Each stall meets an output without lead, as the first does: what the
    // last one took on is given back before the next.
    layer->setLeadHoldForTesting (3.0);
    PrivateSoundServer::Player player (*server);
    ASSERT_GE (player.awaitStream(), 0);
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("speakers", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (100));
    const double blockSeconds = 512.0 / backend.getSampleRate();

    for (int stall = 1; stall <= 6; ++stall)
    {
        ASSERT_TRUE (within (30000, [&] { return layer->getStreamStatistics().addedLeadFrames == 0; })) << "stall " << stall;
        ASSERT_TRUE (copy.await (90)) << "stall " << stall;
        stallServer (std::chrono::milliseconds (500));
        // A second for the catching up and what follows it.
        ASSERT_TRUE (copy.await (90)) << "stall " << stall;

        // What the server holds to play, over half a second in which the
        // ring buffer ran clean (a loaded machine may stall it meanwhile),
        // before the lead taken on is given back.
        double held = -1.0;
        for (int tries = 0; held < 0.0 && tries < 3; ++tries)
        {
            const auto from = layer->getStreamStatistics();
            ASSERT_TRUE (copy.await (45));
            const auto to = layer->getStreamStatistics();
            const auto count = (double) (to.latencyMeasurements - from.latencyMeasurements);
            if (count > 0.0 && to.ringUnderruns == from.ringUnderruns && to.addedLeadFrames == from.addedLeadFrames)
                held = (to.playbackLatencySecondsSum - from.playbackLatencySecondsSum) / count / blockSeconds;
        }
        if (held < 0.0)
            continue; // the machine did not let it run clean: nothing to judge
        // It asks for a block and a half, of which it holds about one;
        // left owing, it holds nothing.
        EXPECT_GE (held, 0.5) << "stall " << stall << ": blocks the output holds";
    }
    EXPECT_EQ (backend.getState(), RoutingState::Running);
    backend.stop();
}

TEST_F (PulseLayer, AnOutputThatStopsPlayingForLongIsConnectedAgainAutomatically)
{
    start();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto* engine = processor->systemWideEngine.get();
    MessagePump::drain();
    ASSERT_TRUE (engine->start ("usb_dac")) << engine->getBackend().getErrorMessage();

    // A suspended sink asks for nothing while the server answers: its
    // streams are made anew a few times, then routing ends with an error...
    server->pactl ({ "suspend-sink", "usb_dac", "1" });
    ASSERT_TRUE (MessagePump::runUntil ([&] { return engine->getBackend().getState() == RoutingState::Error; }, 30000));
    EXPECT_EQ (engine->getBackend().getErrorMessage(), "The output device \"USB DAC\" stopped playing.");
    EXPECT_GT (engine->getReconnectDelay(), 0) << "automatic connection tries again";

    // ...and routing runs again once the device plays.
    server->pactl ({ "suspend-sink", "usb_dac", "0" });
    ASSERT_TRUE (MessagePump::runUntil ([&] { return engine->isRunning() && layer->getStreamStatistics().cycles > 20; }, 30000));
    EXPECT_TRUE (server->defaultSink().startsWith (PulseSystemAudio::tapSinkPrefix));
    engine->stop();
    processor.reset();
}

TEST_F (PulseLayer, AGuardThatDiesIsReapedAndStartedAgainAndOneToldToStopGivesEverythingBack)
{
    start();
    PrivateSoundServer::Player first (*server);
    const int firstStream = first.awaitStream();
    ASSERT_GE (firstStream, 0);
    TapDescription description ({}, "usb_dac", 0);
    description.muteBehavior = CATapMutedWhenTapped;
    AudioObjectID tap = 0;
    ASSERT_EQ (layer->createProcessTap (description, tap), kAudioHardwareNoError);
    const auto tapSink = juce::String (PulseSystemAudio::tapSinkPrefix) + description.uuid;
    ASSERT_EQ (server->sinkOfInput (firstStream), tapSink);
    const auto gone = [] (pid_t pid) { return ! juce::File ("/proc/" + juce::String (pid)).exists(); };

    // Killed by someone, even at once: reaped (no zombie is left), and a new
    // one holds every record without waiting for the next.
    const auto killed = layer->guardProcessForTesting();
    ASSERT_GT (killed, 0);
    kill (killed, SIGKILL);
    ASSERT_TRUE (within (5000, [&] { return gone (killed); })) << "the guard is reaped";
    EXPECT_TRUE (within (5000, [&] { return layer->guardProcessForTesting() > 0 && layer->guardProcessForTesting() != killed; }))
        << "a guard killed as soon as it started is replaced at once";
    PrivateSoundServer::Player second (*server, "speakers");
    const int secondStream = second.awaitStream();
    ASSERT_TRUE (within (5000, [&] { return server->sinkOfInput (secondStream) == tapSink; }));
    ASSERT_TRUE (within (5000, [&] { return layer->guardProcessForTesting() > 0; }));
    const auto guard = layer->guardProcessForTesting();
    EXPECT_NE (guard, killed);

    // Told to stop (a session that ends): it gives everything back, as when
    // the application is gone, and is reaped too.
    kill (guard, SIGTERM);
    EXPECT_TRUE (within (5000,
                         [&] {
                             return server->sinkOfInput (firstStream) == "speakers" && server->sinkOfInput (secondStream) == "speakers"
                                    && ! anyTapSink (sinkNames()) && server->defaultSink() == "speakers";
                         }))
        << "first on " << server->sinkOfInput (firstStream) << ", second on " << server->sinkOfInput (secondStream);
    EXPECT_TRUE (within (5000, [&] { return gone (guard); }));
    layer->destroyProcessTap (tap);
}

TEST (TapRelease, EachStreamGoesWhereItCameFromWhileThatIsADevice)
{
    const std::vector<TapRelease::SinkFacts> sinks { { 1, "speakers", false },
                                                     { 2, "headphones", false },
                                                     { 3, "auralith_tap.A", true },
                                                     { 4, "auralith_tap.B", true } };
    const struct
    {
        const char* name;
        std::string previousDefault;
        std::map<std::uint32_t, std::string> originals;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> moves;
        std::string restoredDefault;
    } cases[] = {
        { "back to their own devices", "speakers", { { 10, "speakers" }, { 11, "headphones" } }, { { 10, 1 }, { 11, 2 } }, "speakers" },
        { "an unknown stream goes to the default", "headphones", { { 10, "speakers" } }, { { 10, 1 }, { 11, 2 } }, "headphones" },
        { "a device that went", "speakers", { { 10, "unplugged" }, { 11, "headphones" } }, { { 10, 1 }, { 11, 2 } }, "speakers" },
        { "never into another tap", "auralith_tap.B", { { 10, "auralith_tap.B" } }, { { 10, 1 }, { 11, 1 } }, "speakers" },
        { "the default that went", "unplugged", {}, { { 10, 1 }, { 11, 1 } }, "speakers" },
    };
    // Streams 10 and 11 play in the tap; 12 plays on the headphones and stays.
    const std::vector<TapRelease::StreamFacts> streams { { 10, 3 }, { 11, 3 }, { 12, 2 } };
    for (const auto& c : cases)
    {
        const auto plan = TapRelease::plan (sinks, streams, "auralith_tap.A", c.previousDefault, c.originals);
        EXPECT_EQ (plan.moves, c.moves) << c.name;
        EXPECT_EQ (plan.restoredDefault, c.restoredDefault) << c.name;
    }
    EXPECT_EQ (TapRelease::fromHex (TapRelease::toHex ("a 'quoted' name=x").c_str()), "a 'quoted' name=x");
    EXPECT_EQ (TapRelease::fromHex ("6"), "");
    EXPECT_EQ (TapRelease::fromHex ("zz"), "");
}

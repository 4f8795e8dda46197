#include "platform/PipeWireSystemAudio.h"

#include "core/RoomcraftAudioProcessor.h"
#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/CoreAudioTapBackend.h"
#include "support/CountingCopy.h"
#include "support/MessagePump.h"
#include "support/PrivateSoundServer.h"
#include "support/ProcessObjects.h"
#include "support/ProcessorTestUtils.h"
#include "support/SimulatedDevices.h"
#include "support/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

// These run against PipeWire, its session manager and its PulseAudio service
// of their own (scripts/setup.sh installs them), never the sound server of
// whoever runs them. What the graph does is read through pactl, as a user's
// desktop shows it, and through pw-metadata.
namespace
{
/** Holds once the condition does, the message loop running meanwhile; the
    limit only keeps a broken build from hanging. */
template <typename Condition>
bool settles (Condition&& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return condition();
        MessagePump::drain();
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
    }
    return true;
}

class GraphNode : public FreshHomeTest
{
protected:
    void start (const std::vector<PrivateSoundServer::Sink>& sinks = { { "speakers", 2, 48000, "Speakers" },
                                                                       { "usb_dac", 4, 44100, "USB DAC" } })
    {
        server = std::make_unique<PrivateSoundServer> (sinks, std::vector<std::string> {}, PrivateSoundServer::Kind::PipeWire);
        ASSERT_TRUE (server->failure().isEmpty()) << server->failure();
        layer = std::make_unique<PipeWireSystemAudio> (server->nativeAddress());
        ASSERT_TRUE (layer->isConnected());
        SystemAudio::setForTesting (layer.get());
    }

    void TearDown() override
    {
        SystemAudio::setForTesting (nullptr);
        layer.reset();
        onDefault.reset();
        namingTheDac.reset();
        server.reset();
    }

    bool isTap (const juce::String& sink) const { return sink.startsWith (PipeWireSystemAudio::tapNodePrefix); }

    bool anyTapSink() const
    {
        const auto sinks = server->list ("sinks");
        for (int i = 0; i < sinks.size(); ++i)
            if (isTap (sinks[i]["name"].toString()))
                return true;
        return false;
    }

    /** Nothing of ours in the graph or its metadata: no virtual sink, no
        stream pinned, no record of a default. */
    bool nothingLeftBehind() const
    {
        const auto metadata = server->metadata();
        return ! anyTapSink() && ! metadata.contains ("auralith") && ! metadata.contains ("target.object");
    }

    /** Two programs that play before routing starts: one on the default
        sink, one that names the DAC; their streams' indexes. */
    void playTwoPrograms()
    {
        onDefault = std::make_unique<PrivateSoundServer::Player> (*server);
        namingTheDac = std::make_unique<PrivateSoundServer::Player> (*server, "usb_dac");
        first = onDefault->awaitStream();
        second = namingTheDac->awaitStream();
        ASSERT_GE (first, 0);
        ASSERT_GE (second, 0);
    }

    std::unique_ptr<PrivateSoundServer> server;
    std::unique_ptr<PipeWireSystemAudio> layer;
    std::unique_ptr<PrivateSoundServer::Player> onDefault, namingTheDac;
    int first = -1, second = -1;
};
} // namespace

TEST_F (GraphNode, TheDevicesAreTheGraphsSinks)
{
    start();
    CoreAudioTapBackend backend;
    // The session manager names the default a moment after the server made it.
    EXPECT_TRUE (settles ([&] {
        const auto listed = backend.getAvailableOutputDevices();
        return listed.size() == 2 && listed[0].isDefault;
    }));
    const auto devices = backend.getAvailableOutputDevices();
    ASSERT_EQ (devices.size(), 2);
    expectDevice (devices[0], "speakers", "Speakers", 2, 48000.0, true);
    expectDevice (devices[1], "usb_dac", "USB DAC", 4, 44100.0, false);
    EXPECT_EQ (CoreAudioDeviceUtils::readString (kAudioObjectSystemObject, kAudioObjectPropertyName), "PipeWire");
    EXPECT_NE (processObjectOf (*layer, getpid()), kAudioObjectUnknown) << "the backend leaves this process out by its process object";
}

TEST_F (GraphNode, TheMachineIsTheGraphWhereANativeServerAnswers)
{
    start();
    // The environment names this server, as a desktop session does.
    setenv ("PIPEWIRE_REMOTE", server->nativeAddress().toRawUTF8(), 1);
    SystemAudio::setForTesting (nullptr);
    EXPECT_NE (dynamic_cast<PipeWireSystemAudio*> (&SystemAudio::get()), nullptr);
    unsetenv ("PIPEWIRE_REMOTE");
}

TEST_F (GraphNode, RoutingMakesTheNodeTheDefaultAndEveryProgramPlaysThroughIt)
{
    start();
    ASSERT_NO_FATAL_FAILURE (playTwoPrograms());

    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    EXPECT_EQ (backend.getSampleRate(), 44100.0);
    ASSERT_TRUE (copy.await (20)) << "the graph runs the processing";

    // Our node is the default sink and holds both programs, the one that
    // named a device too; it is no device itself.
    ASSERT_TRUE (settles ([&] { return isTap (server->defaultSink()); })) << server->defaultSink();
    const auto tap = server->defaultSink();
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (first) == tap && server->sinkOfInput (second) == tap; }))
        << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second);
    const auto devices = backend.getAvailableOutputDevices();
    ASSERT_EQ (devices.size(), 2);
    EXPECT_TRUE (devices[0].isDefault) << "the speakers stay the default device the user sees";

    // Our own output plays on the chosen device.
    const auto ours = server->inputsOfProcess (getpid());
    ASSERT_EQ (ours.size(), 1);
    EXPECT_EQ (server->sinkOfInput (ours[0]), "usb_dac");

    // A program that starts now and names a device is captured as well.
    PrivateSoundServer::Player late (*server, "speakers");
    const int third = late.awaitStream();
    ASSERT_GE (third, 0);
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (third) == tap; })) << "on " << server->sinkOfInput (third);

    // One cycle of the graph: the output adds nothing beyond the block.
    ASSERT_TRUE (copy.await (20));
    const auto statistics = layer->getGraphStatistics();
    EXPECT_GT (statistics.cycles, 0u);
    ASSERT_GT (statistics.latencyMeasurements, 0u);
    EXPECT_LE (statistics.addedLatencySecondsSum / (double) statistics.latencyMeasurements, 512.0 / 44100.0);

    backend.stop();
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "speakers"; })) << server->defaultSink();
    EXPECT_TRUE (settles ([&] {
        return server->sinkOfInput (first) == "speakers" && server->sinkOfInput (second) == "usb_dac" && server->sinkOfInput (third) == "speakers";
    })) << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second) << ", third on "
        << server->sinkOfInput (third);
    EXPECT_TRUE (settles ([&] { return nothingLeftBehind(); })) << server->metadata();
    EXPECT_TRUE (server->inputsOfProcess (getpid()).isEmpty());
}

TEST_F (GraphNode, AProgramStartedAfterTheDefaultChangesIsProcessedAndTheDefaultChosenMeanwhileComesBack)
{
    start();
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("speakers", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (settles ([&] { return isTap (server->defaultSink()); })) << server->defaultSink();
    const auto tap = server->defaultSink();

    // Someone picks another default while we route: we stay it, and it is
    // what the user hears once we stop.
    server->pactl ({ "set-default-sink", "usb_dac" });
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == tap; })) << server->defaultSink();
    PrivateSoundServer::Player later (*server);
    const int stream = later.awaitStream();
    ASSERT_GE (stream, 0);
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (stream) == tap; })) << "on " << server->sinkOfInput (stream);
    ASSERT_TRUE (copy.await (5));
    EXPECT_EQ (backend.getState(), RoutingState::Running);

    backend.stop();
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "usb_dac"; })) << server->defaultSink();
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (stream) == "usb_dac"; })) << "on " << server->sinkOfInput (stream);
    EXPECT_TRUE (settles ([&] { return nothingLeftBehind(); })) << server->metadata();
}

TEST_F (GraphNode, ADefaultChosenLongAfterTheLastOneIsMadeOursAgainHoweverManyCameBefore)
{
    start();
    // A budget small enough to run out within the test; it starts afresh once
    // the default has stayed ours for a second.
    layer->setDefaultFightsForTesting (4, 1000);
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("speakers", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (settles ([&] { return isTap (server->defaultSink()); })) << server->defaultSink();
    const auto tap = server->defaultSink();

    const char* const choices[] = { "usb_dac", "speakers", "usb_dac", "speakers", "usb_dac", "speakers" };
    for (const auto* choice : choices)
    {
        server->pactl ({ "set-default-sink", choice });
        EXPECT_TRUE (settles ([&] { return server->defaultSink() == tap; })) << "after " << choice << ": " << server->defaultSink();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    }

    backend.stop();
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "speakers"; })) << "the last one chosen: " << server->defaultSink();
}

TEST_F (GraphNode, AProcessTheTapLeavesOutPlaysOnTheDeviceTheTapStandsInFor)
{
    start();
    PrivateSoundServer::Player leftOut (*server), captured (*server, "usb_dac");
    const int spared = leftOut.awaitStream(), taken = captured.awaitStream();
    ASSERT_GE (spared, 0);
    ASSERT_GE (taken, 0);

    const auto process = processObjectOf (*layer, leftOut.pid());
    ASSERT_NE (process, 0u);

    TapDescription description ({ process }, "speakers", 0);
    description.muteBehavior = CATapMutedWhenTapped;
    AudioObjectID tap = 0;
    ASSERT_EQ (layer->createProcessTap (description, tap), kAudioHardwareNoError);
    const auto tapNode = layer->tapNodeNameForTesting (tap);
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == tapNode; })) << server->defaultSink();
    // It followed the default: it goes to the one the tap stands in for.
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (taken) == tapNode && server->sinkOfInput (spared) == "speakers"; }))
        << "the one left out on " << server->sinkOfInput (spared) << ", the other on " << server->sinkOfInput (taken);

    EXPECT_EQ (layer->destroyProcessTap (tap), kAudioHardwareNoError);
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (taken) == "usb_dac" && server->sinkOfInput (spared) == "speakers"; }));
    EXPECT_TRUE (settles ([&] { return nothingLeftBehind(); })) << server->metadata();
}

TEST_F (GraphNode, AServerThatStallsForSecondsResumesRoutingAndLeavesNothingBehind)
{
    start();
    PrivateSoundServer::Player before (*server);
    const int first = before.awaitStream();
    ASSERT_GE (first, 0);
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (10));
    ASSERT_TRUE (settles ([&] { return isTap (server->defaultSink()); })) << server->defaultSink();
    const auto tap = server->defaultSink();
    ASSERT_TRUE (settles ([&] { return server->sinkOfInput (first) == tap; }));

    // The whole graph stops, as a machine under load or a debugger stops it;
    // every connection stays.
    server->pauseGraph (true);
    std::this_thread::sleep_for (std::chrono::seconds (5));
    server->pauseGraph (false);

    ASSERT_TRUE (copy.await (20)) << "the graph runs the processing again";
    MessagePump::drain();
    EXPECT_EQ (backend.getState(), RoutingState::Running);
    EXPECT_EQ (server->defaultSink(), tap);
    EXPECT_EQ (server->sinkOfInput (first), tap);
    PrivateSoundServer::Player after (*server, "speakers");
    const int second = after.awaitStream();
    ASSERT_GE (second, 0);
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (second) == tap; })) << "on " << server->sinkOfInput (second);

    backend.stop();
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (first) == "speakers" && server->sinkOfInput (second) == "speakers"; }));
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "speakers"; })) << server->defaultSink();
    EXPECT_TRUE (settles ([&] { return nothingLeftBehind(); })) << server->metadata();
}

TEST_F (GraphNode, WhenTheProcessThatRoutedDiesTheServerGivesEveryStreamBackAndTheNextStartRestoresTheDefault)
{
    start();
    ASSERT_NO_FATAL_FAILURE (playTwoPrograms());

    // Another copy of the application routes, and is killed: its connection
    // closes without a word, its nodes go with it.
    auto other = std::make_unique<PipeWireSystemAudio> (server->nativeAddress());
    TapDescription description ({}, "usb_dac", 0);
    description.muteBehavior = CATapMutedWhenTapped;
    AudioObjectID tap = 0;
    ASSERT_EQ (other->createProcessTap (description, tap), kAudioHardwareNoError);
    const auto tapNode = other->tapNodeNameForTesting (tap);
    ASSERT_TRUE (settles ([&] { return server->sinkOfInput (first) == tapNode && server->sinkOfInput (second) == tapNode; }));
    other->abandonForTesting();

    // The session manager moves every stream to a device by its own rules.
    const auto onADevice = [&] (int stream) {
        const auto sink = server->sinkOfInput (stream);
        return sink == "speakers" || sink == "usb_dac";
    };
    EXPECT_TRUE (settles ([&] { return onADevice (first) && onADevice (second) && ! anyTapSink(); }))
        << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second);

    // The next layer to connect finds the record: it restores the default
    // the dead tap stood in for and takes the dead tap's pins away.
    other.reset();
    PipeWireSystemAudio next (server->nativeAddress());
    ASSERT_TRUE (next.isConnected());
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "speakers" && nothingLeftBehind(); })) << server->defaultSink() << "\n"
                                                                                                         << server->metadata();
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (first) == "speakers" && server->sinkOfInput (second) == "usb_dac"; }))
        << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second);
}

TEST_F (GraphNode, TheChosenDeviceUnpluggedEndsRoutingAndGivesEverythingBack)
{
    start();
    ASSERT_NO_FATAL_FAILURE (playTwoPrograms());
    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (copy.await (10));

    juce::String module;
    const auto sinks = server->list ("sinks");
    for (int i = 0; i < sinks.size(); ++i)
        if (sinks[i]["name"].toString() == "usb_dac")
            module = sinks[i]["owner_module"].toString();
    ASSERT_TRUE (module.isNotEmpty());
    server->pactl ({ "unload-module", module });

    ASSERT_TRUE (MessagePump::runUntil ([&] { return backend.getState() == RoutingState::Error; }));
    EXPECT_TRUE (backend.getErrorMessage().contains ("USB DAC")) << backend.getErrorMessage();
    EXPECT_FALSE (backend.lostAudioService());
    EXPECT_TRUE (settles ([&] { return server->sinkOfInput (first) == "speakers" && server->sinkOfInput (second) == "speakers"; }))
        << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second);
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "speakers"; })) << server->defaultSink();
    EXPECT_TRUE (settles ([&] { return nothingLeftBehind(); })) << server->metadata();
}

TEST_F (GraphNode, AProgramTheServerWillNotMoveEndsRoutingAndIsNamed)
{
    start();
    // A program that asks never to be moved, playing on the speakers.
    const auto file = TestHome::get().getChildFile ("silence.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        for (int second = 0; second < 60; ++second)
            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    const auto player = server->spawn ({ "pw-cat", "--playback", "--target", "speakers", "-P",
                                         "{ node.name = unmovable node.dont-reconnect = true }", file.getFullPathName().toStdString() });
    ASSERT_GT (player, 0);
    const auto onTheSpeakers = [&] {
        const auto inputs = server->list ("sink-inputs");
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs[i]["properties"]["node.name"].toString() == "unmovable")
                return server->sinkOfInput ((int) inputs[i]["index"]) == "speakers";
        return false;
    };
    ASSERT_TRUE (settles (onTheSpeakers));

    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return backend.getState() == RoutingState::Error; }))
        << "routing must not run while a program plays past it";
    EXPECT_EQ (backend.getErrorMessage(), "The sound of \"pw-cat\" could not be captured: the sound server keeps it on its own output.");
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "speakers"; })) << server->defaultSink();
    EXPECT_TRUE (settles ([&] { return nothingLeftBehind(); })) << server->metadata();
    kill (player, SIGTERM);
    PrivateSoundServer::awaitExit (player, 10000);
}

TEST_F (GraphNode, AServerRestartIsReportedAndAutomaticConnectionRoutesAgainOnceItAnswers)
{
    start();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto* engine = processor->systemWideEngine.get();
    ASSERT_NE (engine, nullptr);
    MessagePump::drain(); // the automatic start at launch: nothing stored yet
    ASSERT_TRUE (engine->start ("usb_dac")) << engine->getBackend().getErrorMessage();

    ASSERT_TRUE (server->restartGraph()) << server->failure();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return engine->getBackend().getState() == RoutingState::Error; }));
    EXPECT_TRUE (engine->getBackend().lostAudioService());
    EXPECT_EQ (engine->getBackend().getErrorMessage(), "Lost the connection to the sound server (PipeWire).");

    // The restarted server's session manager remembers our node as the
    // default; routing comes back by itself, and what it gives back at the
    // end is the default the user had.
    ASSERT_TRUE (MessagePump::runUntil ([&] { return engine->isRunning(); }, 20000))
        << "routing runs again once the server answers; the last try: " << engine->getBackend().getErrorMessage();
    EXPECT_TRUE (settles ([&] { return isTap (server->defaultSink()); })) << server->defaultSink();
    engine->stop();
    EXPECT_TRUE (settles ([&] { return server->defaultSink() == "speakers" && nothingLeftBehind(); })) << server->defaultSink() << "\n"
                                                                                                         << server->metadata();
    processor.reset();
}

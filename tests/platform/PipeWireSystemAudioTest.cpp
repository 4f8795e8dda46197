#include "platform/PipeWireSystemAudio.h"

#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/CoreAudioTapBackend.h"
#include "support/CountingCopy.h"
#include "support/MessagePump.h"
#include "support/PrivateSoundServer.h"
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

    std::unique_ptr<PrivateSoundServer> server;
    std::unique_ptr<PipeWireSystemAudio> layer;
};
} // namespace

TEST_F (GraphNode, TheDevicesAreTheGraphsSinks)
{
    start();
    CoreAudioTapBackend backend;
    const auto devices = backend.getAvailableOutputDevices();
    ASSERT_EQ (devices.size(), 2);
    expectDevice (devices[0], "speakers", "Speakers", 2, 48000.0, true);
    expectDevice (devices[1], "usb_dac", "USB DAC", 4, 44100.0, false);
    EXPECT_EQ (CoreAudioDeviceUtils::readString (kAudioObjectSystemObject, kAudioObjectPropertyName), "PipeWire");

    std::int32_t pid = 0;
    bool self = false;
    std::uint32_t size = 256 * sizeof (AudioObjectID);
    std::vector<AudioObjectID> processes (256);
    const AudioObjectPropertyAddress list { kAudioHardwarePropertyProcessObjectList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    ASSERT_EQ (layer->getPropertyData (kAudioObjectSystemObject, list, size, processes.data()), kAudioHardwareNoError);
    processes.resize (size / sizeof (AudioObjectID));
    for (auto p : processes)
        self = self || (CoreAudioDeviceUtils::readValue (p, kAudioProcessPropertyPID, pid) && pid == (std::int32_t) getpid());
    EXPECT_TRUE (self) << "the backend leaves this process out by its process object";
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
    PrivateSoundServer::Player onDefault (*server), namingTheDac (*server, "usb_dac");
    const int first = onDefault.awaitStream(), second = namingTheDac.awaitStream();
    ASSERT_GE (first, 0);
    ASSERT_GE (second, 0);

    CoreAudioTapBackend backend;
    CountingCopy copy;
    ASSERT_TRUE (backend.start ("usb_dac", {}, copy.function())) << backend.getErrorMessage();
    EXPECT_EQ (backend.getSampleRate(), 44100.0);
    ASSERT_TRUE (copy.await (20)) << "the graph runs the processing";

    // Our node is the default sink and holds both programs, the one that
    // named a device too; it is no device itself.
    const auto tap = server->defaultSink();
    EXPECT_TRUE (isTap (tap)) << tap;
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
    EXPECT_EQ (server->defaultSink(), "speakers");
    EXPECT_TRUE (settles ([&] {
        return server->sinkOfInput (first) == "speakers" && server->sinkOfInput (second) == "usb_dac" && server->sinkOfInput (third) == "speakers";
    })) << "first on " << server->sinkOfInput (first) << ", second on " << server->sinkOfInput (second) << ", third on "
        << server->sinkOfInput (third);
    EXPECT_TRUE (settles ([&] { return nothingLeftBehind(); })) << server->metadata();
    EXPECT_TRUE (server->inputsOfProcess (getpid()).isEmpty());
}

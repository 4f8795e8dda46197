// The system-wide engine's own cost on a sound server: how much later than
// the processor's own latency the captured sound reaches the device (record
// stream, ring buffer, playback stream), and the CPU time of the stream thread
// per second of audio, with a processing function that only copies.
//
// Needs PulseAudio and PipeWire (scripts/setup.sh installs them): a server of
// the benchmark's own is started in a temporary folder, with two null sinks,
// one of which is the output device; another program plays into the tap. The
// second argument chooses the server: 0 PulseAudio, 1 PipeWire's PulseAudio
// service. Run it with every core busy (a `yes > /dev/null` per core) to see
// what a loaded machine does to the stream thread; AURALITH_BENCH_SECONDS sets
// how long each case is measured (5 s unless set).

#include "platform/PulseSystemAudio.h"
#include "standalone/CoreAudioTapBackend.h"
#include "support/PrivateSoundServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
constexpr double rate = 48000.0;

/** A home of the benchmark's own: the daemon keeps its cookie there. */
void useTemporaryHome()
{
    static const auto home = [] {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("auralith-bench-home", "");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        return folder;
    }();
    juce::ignoreUnused (home);
}

/** Waits until the streams have run for this much audio. */
bool awaitAudio (PulseSystemAudio& layer, std::uint64_t frames)
{
    const auto start = layer.getStreamStatistics().frames;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (layer.getStreamStatistics().frames < start + frames)
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

void BM_SystemwideEngineOnSoundServer (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto kind = state.range (1) == 0 ? PrivateSoundServer::Kind::PulseAudio : PrivateSoundServer::Kind::PipeWire;
    state.SetLabel (PrivateSoundServer::nameOf (kind));
    useTemporaryHome();
    PrivateSoundServer server ({ { "speakers", 2, (int) rate, "Speakers" }, { "device", 2, (int) rate, "Device" } }, {}, kind);
    if (server.failure().isNotEmpty())
    {
        state.SkipWithError (server.failure().toRawUTF8());
        return;
    }
    PulseSystemAudio layer (server.address(), AURALITH_AUDIO_GUARD);
    SystemAudio::setForTesting (&layer);
    PrivateSoundServer::Player player (server);
    player.awaitStream();

    CoreAudioTapBackend backend;
    backend.setPreferredBufferSize (block);
    const bool started = backend.start ("device", {}, [] (const float* const* in, float* const* out, int, int frames) {
        std::copy (in[0], in[0] + frames, out[0]);
        std::copy (in[1], in[1] + frames, out[1]);
    });
    if (! started)
    {
        state.SkipWithError (backend.getErrorMessage().toRawUTF8());
        SystemAudio::setForTesting (nullptr);
        return;
    }

    // Past the start and the ring buffer's first settling.
    awaitAudio (layer, (std::uint64_t) (2.0 * rate));
    const auto before = layer.getStreamStatistics();
    const double seconds = std::getenv ("AURALITH_BENCH_SECONDS") != nullptr ? std::atof (std::getenv ("AURALITH_BENCH_SECONDS")) : 5.0;
    for (auto _ : state)
        awaitAudio (layer, (std::uint64_t) (seconds * rate));
    const auto after = layer.getStreamStatistics();
    backend.stop();
    SystemAudio::setForTesting (nullptr);

    const auto audioSeconds = (double) (after.frames - before.frames) / rate;
    const auto measurements = (double) (after.latencyMeasurements - before.latencyMeasurements);
    const auto addedMs = measurements > 0 ? 1000.0 * (after.addedLatencySecondsSum - before.addedLatencySecondsSum) / measurements : 0.0;
    const auto blockMs = 1000.0 * block / rate;
    state.counters["added_ms"] = addedMs;
    if (measurements > 0)
    {
        state.counters["capture_ms"] = 1000.0 * (after.captureLatencySecondsSum - before.captureLatencySecondsSum) / measurements;
        state.counters["ring_ms"] = 1000.0 * (after.ringLatencySecondsSum - before.ringLatencySecondsSum) / measurements;
        state.counters["playback_ms"] = 1000.0 * (after.playbackLatencySecondsSum - before.playbackLatencySecondsSum) / measurements;
    }
    if (after.captureDeliveries > before.captureDeliveries)
        state.counters["capture_chunk"] =
            (double) (after.capturedFrames - before.capturedFrames) / (double) (after.captureDeliveries - before.captureDeliveries);
    state.counters["added_blocks"] = addedMs / blockMs;
    state.counters["block_ms"] = blockMs;
    state.counters["cpu_ms_per_s"] =
        audioSeconds > 0 ? 1000.0 * (after.streamThreadCpuSeconds - before.streamThreadCpuSeconds) / audioSeconds : 0.0;
    state.counters["underruns"] = (double) (after.ringUnderruns - before.ringUnderruns);
    state.counters["slips"] = (double) (after.slipFrames - before.slipFrames);
    state.counters["skipped"] = (double) (after.skippedFrames - before.skippedFrames);
    state.counters["out_underflows"] = (double) (after.playbackUnderflows - before.playbackUnderflows);
    state.counters["added_lead_ms"] = 1000.0 * (double) after.addedLeadFrames / rate;
    state.counters["stalls"] = (double) (after.stallRestarts - before.stallRestarts);
}
// The default buffer size and the smallest the settings offer.
BENCHMARK (BM_SystemwideEngineOnSoundServer)
    ->Args ({ 512, 0 })
    ->Args ({ 32, 0 })
    ->Args ({ 512, 1 })
    ->Args ({ 32, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

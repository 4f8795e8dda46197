// The system-wide engine on a sound server, beside the server's own loopback.
//
// A server of the benchmark's own is started in a temporary folder with three
// null sinks: the speakers (the default before routing), the headphones (the
// device the engine plays on) and a yard (where the server's own loopback
// plays). The product's standalone processor routes every program through the
// room of the host tests' home onto the headphones; the server's own loopback
// (module-loopback on PulseAudio, pw-loopback on PipeWire) reads the same
// capture sink at the same latency and plays it, unprocessed, on the yard.
// Another program plays a long test signal into the capture sink, and both
// devices are recorded. Midway the server stops for a moment (SIGSTOP), as a
// machine whose processors are taken away stalls it.
//
// Reported per run:
// - gaps: the discontinuities of each recording against what it must be (the
//   product's offline rendering of the signal, or the signal itself), counted
//   by the host tests' audiocheck.py, and the stretches of exact digital
//   silence inside the signal with their length;
// - the engine's added latency (capture, ring buffer and output stream beyond
//   the processing itself) in device buffers: at the start, just after the
//   stall, 60 s after it (when the run lasts so long) and at the end; and 60 s
//   after the last trouble of the run (the output ran dry, the ring buffer
//   ran dry, lead taken on, the streams made anew), when the run lasts so
//   long after it;
// - on PulseAudio, the frames the ring buffer slipped for drift between the
//   capture sink and the device, and the times an output the server left
//   owing after it ran dry had that hole filled with silence;
// - the CPU time the engine's stream thread used per second of audio (as a
//   node of PipeWire's graph: PipeWire's data thread in this process, which
//   runs the cycle, the processing and the streams' conversions).
//
// Arguments: buffer frames, and the case (makeLayer: the layer under test
// and its server; as a node of PipeWire's graph the stall stops PipeWire
// itself, and the yardstick runs at the graph's block). Set by hand:
//   AURALITH_BENCH_SECONDS  length of the signal (20 s unless set; the full
//                           measurement is 150 s)
//   AURALITH_BENCH_BUSY=1   a busy loop on every core while the signal plays
//   AURALITH_BENCH_STALL_MS how long the server stops (500 ms unless set; 0: no stall)
//   AURALITH_BENCH_KEEP=1   keeps the folder with the signal and the recordings
// The full measurement:
//   AURALITH_BENCH_SECONDS=150 AURALITH_BENCH_BUSY=1 build/bench/auralith_bench
//       --benchmark_filter='SystemwideEngineOnSoundServer/block:512'
// Needs PulseAudio, PipeWire and Python with numpy and soundfile, as the host
// tests do (scripts/setup.sh installs them all).

#include "core/RoomcraftAudioProcessor.h"
#include "platform/PipeWireSystemAudio.h"
#include "platform/PulseSystemAudio.h"
#include "standalone/MacSystemwideEngine.h"
#include "support/MessagePump.h"
#include "support/PrivateSoundServer.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sys/wait.h>
#include <thread>

// The host tests' tools, where the build has them (the test configuration).
#ifndef AURALITH_HOST_FIXTURE
#define AURALITH_HOST_FIXTURE ""
#define AURALITH_AUDIOCHECK ""
#endif

namespace
{
constexpr int rate = 48000;
using Clock = std::chrono::steady_clock;

double environmentNumber (const char* name, double fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != 0 ? std::atof (text) : fallback;
}

/** Runs a program to its end (bounded); its standard output, and whether it exited with 0. */
bool runProgram (const juce::StringArray& command, juce::String& output, int limitMs = 600000)
{
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    output = child.readAllProcessOutput();
    return child.waitForProcessToFinish (limitMs) && child.getExitCode() == 0;
}

//==============================================================================
// Sound files

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** The signal with silence before and after it, an eighth as loud (exactly):
    the host tests' room makes it some eight times louder, and a server may
    clip what goes beyond full scale (PipeWire does). */
bool writePadded (const juce::AudioBuffer<float>& signal, double before, double after, const juce::File& file)
{
    const int lead = (int) (before * rate), tail = (int) (after * rate);
    juce::AudioBuffer<float> padded (signal.getNumChannels(), lead + signal.getNumSamples() + tail);
    padded.clear();
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        padded.addFrom (ch, lead, signal, ch, 0, signal.getNumSamples(), 0.125f);
    return writeWav (file, padded);
}

/** Stretches of exact digital silence (every channel 0.0 for 64 frames or
    more) between the first and last sound of a recording, half a second in
    from each: their number and their length in all. */
struct Silences
{
    int count = 0;
    double seconds = 0.0;
};

Silences silencesIn (const juce::AudioBuffer<float>& recording)
{
    const auto silentAt = [&] (int frame) {
        for (int ch = 0; ch < recording.getNumChannels(); ++ch)
            if (recording.getSample (ch, frame) != 0.0f)
                return false;
        return true;
    };
    int first = 0, last = recording.getNumSamples() - 1;
    while (first < last && silentAt (first))
        ++first;
    while (last > first && silentAt (last))
        --last;
    first += rate / 2;
    last -= rate / 2;
    Silences found;
    int run = 0;
    for (int frame = first; frame <= last; ++frame)
    {
        if (silentAt (frame))
        {
            ++run;
            continue;
        }
        if (run >= 64)
        {
            ++found.count;
            found.seconds += (double) run / rate;
        }
        run = 0;
    }
    return found;
}

/** audiocheck.py's count of the discontinuities of a recording against what
    it must be (-1 when it could not count), and how many of them began in a
    stretch of the expected output's time (seconds). */
struct Gaps
{
    int count = -1, within = 0;
    /** What the listener lost in all, as audiocheck.py measures each gap. */
    double milliseconds = 0.0;
};

Gaps countGaps (const juce::File& expected, const juce::File& recording, double from, double to, juce::String& report)
{
    runProgram ({ "/usr/bin/python3", AURALITH_AUDIOCHECK, "gaps", expected.getFullPathName(), recording.getFullPathName(), "--settle",
                  "0.5", "--max-delay", "192000", "--max-gaps", "1000000", "--max-stretch", "1000000" },
                report);
    Gaps gaps;
    const auto text = report.toStdString();
    std::smatch match;
    if (std::regex_search (text, match, std::regex ("(\\d+) gap\\(s\\)")))
        gaps.count = std::stoi (match[1]);
    const std::regex at ("gap at ([0-9.]+) s: ([0-9.]+) ms");
    for (auto i = std::sregex_iterator (text.begin(), text.end(), at); i != std::sregex_iterator(); ++i)
    {
        gaps.milliseconds += std::stod ((*i)[2]);
        if (const double when = std::stod ((*i)[1]); when >= from && when < to)
            ++gaps.within;
    }
    return gaps;
}

/** Where a recording stood against what it must be at its start, in frames,
    as audiocheck.py's gaps report says it; none when it cannot tell. */
std::optional<int> startDelay (const juce::String& report)
{
    const auto text = report.toStdString();
    std::smatch match;
    if (std::regex_search (text, match, std::regex ("the delay moves from (-?\\d+)")))
        return std::stoi (match[1]);
    if (std::regex_search (text, match, std::regex ("delays (-?\\d+) to (-?\\d+) frames")) && match[1] == match[2])
        return std::stoi (match[1]);
    return std::nullopt;
}

//==============================================================================
/** Every core busy at ordinary priority while it lives. */
class BusyLoops
{
public:
    explicit BusyLoops (bool wanted)
    {
        if (! wanted)
            return;
        for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
            threads.emplace_back ([this] {
                std::uint64_t spin = 0;
                while (! stop.load (std::memory_order_relaxed))
                    benchmark::DoNotOptimize (++spin);
            });
    }
    ~BusyLoops()
    {
        stop = true;
        for (auto& t : threads)
            t.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

/** A program of the server's, stopped with SIGINT (recorders finish their file on it). */
class ServerProgram
{
public:
    ServerProgram (const PrivateSoundServer& server, const std::vector<std::string>& command) : pid (server.spawn (command)) {}
    ~ServerProgram() { stop(); }
    /** False once it has ended (and then it is reaped). */
    bool running()
    {
        int status = 0;
        if (pid > 0 && waitpid (pid, &status, WNOHANG) == pid)
            pid = -1;
        return pid > 0;
    }
    pid_t processId() const noexcept { return pid; }
    /** Waits for it to end by itself; false when it did not within the limit. */
    bool awaitEnd (int limitMs)
    {
        const bool ended = pid > 0 && PrivateSoundServer::awaitExit (pid, limitMs) != -1;
        if (ended)
            pid = -1;
        return ended;
    }
    void stop()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGINT);
        if (PrivateSoundServer::awaitExit (pid, 10000) == -1)
        {
            kill (pid, SIGKILL);
            PrivateSoundServer::awaitExit (pid, 10000);
        }
        pid = -1;
    }

private:
    pid_t pid = -1;
};

//==============================================================================
/** What the benchmark reads of the layer under test: running totals of its
    streams since they started. */
struct StreamTotals
{
    std::uint64_t frames = 0;
    /** The engine's added latency, summed over its measurements, and its
        three parts: the record stream, the ring buffer and the output stream. */
    double latencySecondsSum = 0.0;
    std::uint64_t latencyMeasurements = 0;
    double captureSecondsSum = 0.0, ringSecondsSum = 0.0, outputSecondsSum = 0.0;
    /** CPU time of the thread that runs the I/O and the processing. */
    double cpuSeconds = 0.0;
    std::uint64_t ringUnderruns = 0, outputUnderflows = 0, stallRestarts = 0;
    /** Lead the output holds beyond its start. */
    std::uint64_t addedLeadFrames = 0;
    /** Frames the ring buffer dropped or repeated for drift between the two
        clocks; and the holes an output left owing after it ran dry was filled with silence. */
    std::uint64_t slipFrames = 0, filledHoles = 0;
};

/** The machine's audio system the engine routes through, on a server of the
    benchmark's own, and how to read its totals. */
struct LayerUnderTest
{
    PrivateSoundServer::Kind server;
    std::unique_ptr<SystemAudio> system;
    std::function<StreamTotals()> totals;
    /** The layer is a node of PipeWire's graph: the server that stalls is the
        graph's own, and the engine adds no latency the yardstick could match,
        which runs at the block the graph runs at. */
    bool graph = false;
};

/** The cases, by the benchmark's second argument: the sound-server layer over
    libpulse, on PulseAudio (0) and on PipeWire's PulseAudio service (1); the
    engine as a node of PipeWire's own graph (2). */
PrivateSoundServer::Kind serverOfCase (std::int64_t which)
{
    return which == 0 ? PrivateSoundServer::Kind::PulseAudio : PrivateSoundServer::Kind::PipeWire;
}

LayerUnderTest makeLayer (std::int64_t which, const PrivateSoundServer& server)
{
    if (which == 2)
    {
        auto graph = std::make_unique<PipeWireSystemAudio> (server.nativeAddress());
        auto* raw = graph.get();
        return { serverOfCase (which), std::move (graph),
                 [raw] {
                     const auto s = raw->getGraphStatistics();
                     // A cycle without a buffer is what an underflow is to a stream.
                     StreamTotals totals;
                     totals.frames = s.frames;
                     totals.latencySecondsSum = s.addedLatencySecondsSum;
                     totals.latencyMeasurements = s.latencyMeasurements;
                     totals.cpuSeconds = s.dataThreadCpuSeconds;
                     totals.outputUnderflows = s.missingBuffers;
                     return totals;
                 },
                 true };
    }
    auto pulse = std::make_unique<PulseSystemAudio> (server.address(), AURALITH_AUDIO_GUARD);
    auto* raw = pulse.get();
    return { serverOfCase (which), std::move (pulse), [raw] {
                const auto s = raw->getStreamStatistics();
                return StreamTotals { s.frames,
                                      s.addedLatencySecondsSum,
                                      s.latencyMeasurements,
                                      s.captureLatencySecondsSum,
                                      s.ringLatencySecondsSum,
                                      s.playbackLatencySecondsSum,
                                      s.streamThreadCpuSeconds,
                                      s.ringUnderruns,
                                      s.playbackUnderflows,
                                      s.stallRestarts,
                                      s.addedLeadFrames,
                                      s.slipFrames,
                                      s.filledHoles };
            } };
}

/** The engine's added latency over a stretch of its run. */
class LatencyProbe
{
public:
    explicit LatencyProbe (const LayerUnderTest& l) : layer (l) { restart(); }
    void restart() { from = layer.totals(); }
    /** The mean since restart(), in seconds; negative when nothing was measured. */
    double seconds() const
    {
        const auto now = layer.totals();
        const auto count = (double) (now.latencyMeasurements - from.latencyMeasurements);
        return count > 0 ? (now.latencySecondsSum - from.latencySecondsSum) / count : -1.0;
    }

private:
    const LayerUnderTest& layer;
    StreamTotals from;
};

/** The sink input a module made, or the one a node of PipeWire's graph is; -1 when none. */
int sinkInputOf (const PrivateSoundServer& server, const juce::String& module, const juce::String& nodeName)
{
    const auto inputs = server.list ("sink-inputs");
    for (int i = 0; i < inputs.size(); ++i)
        if ((module.isNotEmpty() && inputs[i]["owner_module"].toString() == module)
            || (nodeName.isNotEmpty() && inputs[i]["properties"]["node.name"].toString() == nodeName))
            return (int) inputs[i]["index"];
    return -1;
}

void BM_SystemwideEngineOnSoundServer (benchmark::State& state)
{
    if (juce::String (AURALITH_HOST_FIXTURE).isEmpty())
    {
        state.SkipWithError ("needs the host tests' tools: configure with -DAURALITH_LOOPBACK_NETWORK=ON (scripts/test.sh does)");
        return;
    }
    const int block = (int) state.range (0);
    const auto kind = serverOfCase (state.range (1));
    const double seconds = environmentNumber ("AURALITH_BENCH_SECONDS", 20.0);
    const bool busy = environmentNumber ("AURALITH_BENCH_BUSY", 0.0) != 0.0;
    const int stallMs = (int) environmentNumber ("AURALITH_BENCH_STALL_MS", 500.0);
    state.SetLabel ((juce::String (PrivateSoundServer::nameOf (kind)) + (state.range (1) == 2 ? "'s graph" : "") + (busy ? ", every core busy" : "") + ", "
                     + juce::String (seconds, 0) + " s")
                        .toStdString());

    // A folder of the run's own: the home of the room, the signal, the recordings.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("auralith-bench-systemwide", "");
    folder.createDirectory();
    const auto home = folder.getChildFile ("home");
    home.createDirectory();
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup()
        {
            if (environmentNumber ("AURALITH_BENCH_KEEP", 0.0) == 0.0)
                folder.deleteRecursively();
            else
                std::printf ("kept %s\n", folder.getFullPathName().toRawUTF8());
        }
    } cleanup { folder };
    juce::String output;
    if (! runProgram ({ AURALITH_HOST_FIXTURE, "make-home", home.getFullPathName() }, output))
    {
        state.SkipWithError (("the host fixture could not make the home: " + output).toRawUTF8());
        return;
    }
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    // The signal, played with a second of silence before it; what each device
    // must carry: the rendering through the room, and the signal itself.
    const auto plain = folder.getChildFile ("plain.wav"), played = folder.getChildFile ("played.wav");
    const auto signal = folder.getChildFile ("signal.wav"), rendered = folder.getChildFile ("rendered.wav");
    if (! runProgram ({ "/usr/bin/python3", AURALITH_AUDIOCHECK, "signal", plain.getFullPathName(), "--seconds", juce::String (seconds),
                        "--rate", juce::String (rate), "--channels", "2" },
                      output))
    {
        state.SkipWithError (("audiocheck.py could not write the signal: " + output).toRawUTF8());
        return;
    }
    const auto plainSignal = readWav (plain);
    if (! writePadded (plainSignal, 1.0, 1.5, played) || ! writePadded (plainSignal, 1.0, 0.5, signal)
        || ! runProgram ({ AURALITH_HOST_FIXTURE, "render", home.getFullPathName(), signal.getFullPathName(), rendered.getFullPathName(),
                           "--block", juce::String (block) },
                         output))
    {
        state.SkipWithError (("the offline rendering failed: " + output).toRawUTF8());
        return;
    }

    // PulseAudio's loopback resamples what it plays with a filter, whatever
    // the rates, unless the server's resampler is the trivial one (which, at
    // one rate, copies): only then can its recording match the signal.
    PrivateSoundServer server ({ { "speakers", 2, rate, "Speakers" }, { "headphones", 2, rate, "Headphones" }, { "yard", 2, rate, "Yard" } },
                               { "--resample-method=trivial" }, kind);
    if (server.failure().isNotEmpty())
    {
        state.SkipWithError (server.failure().toRawUTF8());
        return;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto layer = makeLayer (state.range (1), server);
    SystemAudio::setForTesting (layer.system.get());
    struct Unset
    {
        ~Unset() { SystemAudio::setForTesting (nullptr); }
    } unset;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& engine = *processor->systemWideEngine;
    // The processor's automatic start runs first (there is nothing to start).
    MessagePump::drain();
    engine.getBackend().setPreferredBufferSize (block);
    if (! engine.start ("headphones"))
    {
        state.SkipWithError (engine.getBackend().getErrorMessage().toRawUTF8());
        return;
    }
    const auto& loader = processor->spatialWrapper.getLoader();
    if (! MessagePump::runUntil ([&] { return loader.isFinished(); }, 60000) || ! loader.isOk())
    {
        state.SkipWithError ("the room did not load");
        return;
    }
    const auto tap = server.defaultSink();

    // The yardstick reads the same capture sink, at the latency the engine
    // settles to, and plays on the yard, where nothing moves it. Both devices
    // run on one clock: PulseAudio's loopback is kept from adjusting its rate,
    // which would resample what it plays.
    MessagePump::runUntil ([] { return false; }, 3000);
    LatencyProbe probe (layer);
    MessagePump::runUntil ([] { return false; }, 1000);
    const int latencyMs = layer.graph ? juce::roundToInt (1000.0 * block / rate) : juce::jmax (1, juce::roundToInt (1000.0 * probe.seconds()));
    std::unique_ptr<ServerProgram> pwLoopback;
    const juce::String yardstickName ("auralith-yardstick");
    juce::String module;
    if (kind == PrivateSoundServer::Kind::PulseAudio)
        module = server
                     .pactl ({ "load-module", "module-loopback", "source=" + tap + ".monitor", "sink=yard",
                               "latency_msec=" + juce::String (latencyMs), "source_dont_move=true", "sink_dont_move=true", "adjust_time=0" })
                     .trim();
    else
    {
        std::vector<std::string> command { "pw-loopback", "--name", yardstickName.toStdString(), "--latency", std::to_string (latencyMs),
                                           "--capture-props=stream.capture.sink=true target.object=" + tap.toStdString(),
                                           "--playback-props=target.object=yard" };
        // On a desktop the loopback runs at the realtime priority that the
        // system's RealtimeKit grants every PipeWire client, as the engine's
        // node does here; with none to grant it, it ran at a normal one, a
        // busy machine made it late for the graph's cycle, and the engine's
        // output, in the same cycle, lost that cycle with it.
        if (PrivateSoundServer::awaitExit (server.spawn ({ "chrt", "-f", "88", "true" }), 5000) == 0)
            command.insert (command.begin(), { "chrt", "-f", "88" });
        pwLoopback = std::make_unique<ServerProgram> (server, command);
    }
    // A loopback is a program like any other, and routing captures it: back to
    // the yard (a stream a user moves out of the capture sink stays out).
    int yardInput = -1;
    MessagePump::runUntil (
        [&] {
            yardInput = sinkInputOf (server, module, pwLoopback != nullptr ? "output." + yardstickName : juce::String());
            return yardInput >= 0;
        },
        10000);
    if (yardInput < 0)
    {
        state.SkipWithError (("the server's loopback did not start (module " + module + ", capture sink " + tap + ")").toRawUTF8());
        return;
    }
    // PipeWire's loopback is a client that routing takes a moment after it
    // appears: moved out before that, it would be taken again and play into
    // the capture sink, round and round. (PulseAudio's module cannot be moved.)
    if (pwLoopback != nullptr)
        MessagePump::runUntil ([&] { return server.sinkOfInput (yardInput) == tap; }, 5000);
    // The loopback takes a moment to settle at its latency, as the engine did;
    // taken later than the wait above, it is moved out again.
    for (int tries = 0; tries < 3; ++tries)
    {
        if (server.sinkOfInput (yardInput) != "yard")
            server.pactl ({ "move-sink-input", juce::String (yardInput), "yard" });
        MessagePump::runUntil ([] { return false; }, 2000);
        if (server.sinkOfInput (yardInput) == "yard")
            break;
    }
    if (server.sinkOfInput (yardInput) != "yard")
    {
        state.SkipWithError (("the server's loopback plays on " + server.sinkOfInput (yardInput) + ", not on the yard").toRawUTF8());
        return;
    }

    const auto recordedEngine = folder.getChildFile ("engine.wav"), recordedYard = folder.getChildFile ("yard.wav");
    const auto record = [&] (const juce::String& device, const juce::File& file) {
        return std::make_unique<ServerProgram> (
            server, std::vector<std::string> { "parec", "--device=" + device.toStdString(), "--format=float32le", "--rate=48000",
                                               "--channels=2", "--file-format=wav", file.getFullPathName().toStdString() });
    };

    // In PipeWire's graph both devices can be recorded as one: their monitors
    // join in a sink of four channels that drives the graph (so that neither
    // device is the driver, whose monitor runs a cycle behind the others'),
    // and what the engine adds beyond the server's own loopback is the
    // difference of the two recordings' delays in that one recording.
    const auto recordedJoint = folder.getChildFile ("joint.wav");
    if (layer.graph)
    {
        server.pactl ({ "load-module", "module-null-sink", "sink_name=joint", "format=float32le", "rate=48000", "channels=4",
                        "channel_map=front-left,front-right,rear-left,rear-right", "sink_properties=priority.driver=100000" });
        for (const auto& [from, to] : { std::pair<const char*, const char*> { "headphones:monitor_FL", "joint:playback_FL" },
                                        { "headphones:monitor_FR", "joint:playback_FR" },
                                        { "yard:monitor_FL", "joint:playback_RL" },
                                        { "yard:monitor_FR", "joint:playback_RR" } })
            ServerProgram (server, { "pw-link", from, to }).awaitEnd (10000);
    }

    const double stallAt = juce::jmin (20.0, 1.0 + seconds / 3.0);
    double latencyStart = -1.0, latencyAfterStall = -1.0, latencyMinuteAfter = -1.0, latencyEnd = -1.0;
    double lastTrouble = -1.0;
    std::vector<double> perSecond;
    StreamTotals before, after;
    {
        const BusyLoops loops (busy);
        auto engineRecorder = record ("headphones.monitor", recordedEngine);
        auto yardRecorder = record ("yard.monitor", recordedYard);
        auto jointRecorder = layer.graph ? std::make_unique<ServerProgram> (
                                 server, std::vector<std::string> { "parec", "--device=joint.monitor", "--format=float32le", "--rate=48000",
                                                                    "--channels=4", "--channel-map=front-left,front-right,rear-left,rear-right",
                                                                    "--file-format=wav", recordedJoint.getFullPathName().toStdString() })
                                         : nullptr;
        before = layer.totals();
        ServerProgram player (server, { "paplay", played.getFullPathName().toStdString() });
        const auto started = Clock::now();
        const auto at = [&] (double s) { return started + std::chrono::milliseconds ((int) (s * 1000.0)); };
        bool stalled = stallMs <= 0;
        // Each measurement is the mean over the second before it is taken.
        struct Sample
        {
            double when;
            double* into;
        };
        std::vector<Sample> samples { { 4.0, &latencyStart } };
        if (stallMs > 0)
        {
            samples.push_back ({ stallAt + stallMs / 1000.0 + 2.0, &latencyAfterStall });
            if (stallAt + stallMs / 1000.0 + 60.0 < seconds)
                samples.push_back ({ stallAt + stallMs / 1000.0 + 60.0, &latencyMinuteAfter });
        }
        samples.push_back ({ seconds, &latencyEnd });
        // And every second's, with when the run last met trouble.
        LatencyProbe secondProbe (layer);
        auto seen = layer.totals();
        for (auto _ : state)
        {
            size_t next = 0, restarted = samples.size();
            while (player.running() && Clock::now() < at (seconds + 60.0))
            {
                MessagePump::runUntil ([] { return false; }, 20);
                if (! stalled && Clock::now() >= at (stallAt))
                {
                    if (layer.graph)
                        server.pauseGraph (true);
                    else
                        kill (server.servicePid(), SIGSTOP);
                    std::this_thread::sleep_for (std::chrono::milliseconds (stallMs));
                    if (layer.graph)
                        server.pauseGraph (false);
                    else
                        kill (server.servicePid(), SIGCONT);
                    stalled = true;
                }
                if (next < samples.size() && restarted != next && Clock::now() >= at (samples[next].when - 1.0))
                {
                    probe.restart();
                    restarted = next;
                }
                while (next < samples.size() && Clock::now() >= at (samples[next].when))
                    *samples[next++].into = probe.seconds();
                const auto now = layer.totals();
                if (now.outputUnderflows != seen.outputUnderflows || now.ringUnderruns != seen.ringUnderruns
                    || now.stallRestarts != seen.stallRestarts || now.addedLeadFrames > seen.addedLeadFrames)
                    lastTrouble = std::chrono::duration<double> (Clock::now() - started).count();
                seen = now;
                if (Clock::now() >= at ((double) perSecond.size() + 1.0))
                {
                    perSecond.push_back (secondProbe.seconds());
                    secondProbe.restart();
                }
            }
        }
        player.awaitEnd (10000);
        after = layer.totals();
        // The recorders write as they go; a second more holds all of the signal.
        MessagePump::runUntil ([] { return false; }, 1500);
        engineRecorder->stop();
        yardRecorder->stop();
        if (jointRecorder != nullptr)
            jointRecorder->stop();
    }
    engine.stop();
    processor.reset();

    // The stall's own gaps: where the signal was when the server stopped, and
    // the seconds after it (the signal starts a second into what is played).
    const double stallFrom = stallAt - 1.0, stallTo = stallAt - 1.0 + stallMs / 1000.0 + 2.0;
    juce::String engineReport, yardReport;
    const auto engineGaps = countGaps (rendered, recordedEngine, stallFrom, stallTo, engineReport);
    const auto yardGaps = countGaps (signal, recordedYard, stallFrom, stallTo, yardReport);
    const auto engineSilences = silencesIn (readWav (recordedEngine));
    const auto yardSilences = silencesIn (readWav (recordedYard));
    std::printf ("%s (%s, %d frames):\n  engine:   %s  yardstick: %s", PrivateSoundServer::nameOf (kind), busy ? "busy" : "idle", block,
                 engineReport.trim().replace ("\n", "\n            ").toRawUTF8(),
                 yardReport.trim().replace ("\n", "\n             ").toRawUTF8());
    std::printf ("\n");

    double jointBlocks = -1000.0;
    if (layer.graph)
    {
        const auto joint = readWav (recordedJoint);
        if (joint.getNumChannels() == 4)
        {
            juce::AudioBuffer<float> enginePart (2, joint.getNumSamples()), yardPart (2, joint.getNumSamples());
            for (int ch = 0; ch < 2; ++ch)
            {
                enginePart.copyFrom (ch, 0, joint, ch, 0, joint.getNumSamples());
                yardPart.copyFrom (ch, 0, joint, ch + 2, 0, joint.getNumSamples());
            }
            const auto jointEngine = folder.getChildFile ("joint-engine.wav"), jointYard = folder.getChildFile ("joint-yard.wav");
            juce::String jointEngineReport, jointYardReport;
            if (writeWav (jointEngine, enginePart) && writeWav (jointYard, yardPart))
            {
                countGaps (rendered, jointEngine, stallFrom, stallTo, jointEngineReport);
                countGaps (signal, jointYard, stallFrom, stallTo, jointYardReport);
                const auto engineAt = startDelay (jointEngineReport), yardAt = startDelay (jointYardReport);
                if (engineAt && yardAt)
                {
                    jointBlocks = (double) (*engineAt - *yardAt) / block;
                    std::printf ("  in one recording: the engine %d frames behind its rendering, the yardstick %d behind the signal\n", *engineAt,
                                 *yardAt);
                }
            }
        }
    }

    const double blockSeconds = (double) block / rate;
    const auto inBlocks = [&] (double s) { return s >= 0.0 ? s / blockSeconds : -1.0; };
    state.counters["gaps"] = engineGaps.count;
    state.counters["gaps_yardstick"] = yardGaps.count;
    state.counters["gaps_at_stall"] = engineGaps.within;
    state.counters["gaps_at_stall_yardstick"] = yardGaps.within;
    state.counters["gap_ms"] = engineGaps.milliseconds;
    state.counters["gap_ms_yardstick"] = yardGaps.milliseconds;
    state.counters["silences"] = engineSilences.count;
    state.counters["silent_ms"] = 1000.0 * engineSilences.seconds;
    state.counters["silences_yardstick"] = yardSilences.count;
    state.counters["silent_ms_yardstick"] = 1000.0 * yardSilences.seconds;
    state.counters["yardstick_ms"] = latencyMs;
    state.counters["lat_start_blocks"] = inBlocks (latencyStart);
    state.counters["lat_after_stall_blocks"] = inBlocks (latencyAfterStall);
    state.counters["lat_minute_later_blocks"] = inBlocks (latencyMinuteAfter);
    state.counters["lat_end_blocks"] = inBlocks (latencyEnd);
    // The mean over the second that ends a minute after the last trouble.
    const auto minuteAfterTrouble = lastTrouble >= 0.0 ? (size_t) std::ceil (lastTrouble + 60.0) - 1 : perSecond.size();
    state.counters["last_trouble_s"] = lastTrouble;
    state.counters["lat_minute_after_trouble_blocks"] = minuteAfterTrouble < perSecond.size() ? inBlocks (perSecond[minuteAfterTrouble]) : -1.0;
    if (layer.graph)
        state.counters["lat_vs_yardstick_blocks"] = jointBlocks;
    const auto audioSeconds = (double) (after.frames - before.frames) / rate;
    if (const auto count = (double) (after.latencyMeasurements - before.latencyMeasurements); count > 0)
    {
        state.counters["capture_ms"] = 1000.0 * (after.captureSecondsSum - before.captureSecondsSum) / count;
        state.counters["ring_ms"] = 1000.0 * (after.ringSecondsSum - before.ringSecondsSum) / count;
        state.counters["output_ms"] = 1000.0 * (after.outputSecondsSum - before.outputSecondsSum) / count;
    }
    state.counters["cpu_ms_per_s"] = audioSeconds > 0 ? 1000.0 * (after.cpuSeconds - before.cpuSeconds) / audioSeconds : 0.0;
    state.counters["underruns"] = (double) (after.ringUnderruns - before.ringUnderruns);
    state.counters["out_underflows"] = (double) (after.outputUnderflows - before.outputUnderflows);
    state.counters["stall_restarts"] = (double) (after.stallRestarts - before.stallRestarts);
    state.counters["slip_frames"] = (double) (after.slipFrames - before.slipFrames);
    state.counters["filled_holes"] = (double) (after.filledHoles - before.filledHoles);
}
// The default buffer size, on each server.
BENCHMARK (BM_SystemwideEngineOnSoundServer)
    ->ArgNames ({ "block", "server" })
    ->Args ({ 512, 0 })
    ->Args ({ 512, 1 })
    ->Args ({ 512, 2 })
    ->Iterations (1)
    ->Unit (benchmark::kSecond)
    ->UseRealTime();
} // namespace

#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/** A sound server of the test's own, speaking PulseAudio's protocol: a
    PulseAudio daemon, or PipeWire with its session manager (on a session bus
    of its own) and its PulseAudio service. Started in a runtime folder of its
    own (never the user's), with no configuration but the null sinks it is
    given, and stopped when this goes. Its clients reach it only by its address. */
class PrivateSoundServer
{
public:
    enum class Kind
    {
        PulseAudio,
        PipeWire
    };
    static const char* nameOf (Kind kind) { return kind == Kind::PulseAudio ? "PulseAudio" : "PipeWire"; }

    /** Null sinks to load ("name", channels, rate); the first is the default. */
    struct Sink
    {
        std::string name;
        int channels = 2;
        int rate = 48000;
        std::string description;
    };

    /** Starts the server and waits until it answers with its sinks in place.
        extraArguments: for PulseAudio only. */
    explicit PrivateSoundServer (const std::vector<Sink>& sinks,
                                 const std::vector<std::string>& extraArguments = {},
                                 Kind kind = Kind::PulseAudio);
    /** Stops the server and waits for it to end; removes its folder. */
    ~PrivateSoundServer();

    Kind kind() const noexcept { return serverKind; }

    /** What a client sees of a server restart or crash: the PulseAudio
        service ends at once (SIGKILL), every connection with it. */
    void stopService();
    /** Starts the PulseAudio service again and waits until it answers with
        the sinks it had at the start; false (and failure()) when it does not. */
    bool startService();

    /** Empty when the daemon runs; otherwise why not. */
    const juce::String& failure() const noexcept { return whyNot; }
    /** The address clients connect to ("unix:.../native"). */
    juce::String address() const;

    /** What a client of PipeWire's own sees of a server restart or crash:
        PipeWire, its session manager and its PulseAudio service end at once
        (SIGKILL); then they start again and the sinks the server had at the
        start are made anew. False (and failure()) when it does not answer. */
    bool restartGraph();
    /** PipeWire's native socket (a path); empty for PulseAudio. */
    juce::String nativeAddress() const;
    /** Stops PipeWire's server (SIGSTOP) or lets it go on (SIGCONT): a
        stall of the whole graph, every connection kept. */
    void pauseGraph (bool paused);
    /** pw-metadata's listing of the default metadata (every subject). */
    juce::String metadata() const;

    /** pactl against this server: its standard output, empty on failure. */
    juce::String pactl (const juce::StringArray& arguments) const;
    /** pactl's JSON answer to "list <what>" (an array). */
    juce::var list (const juce::String& what) const;
    /** The default sink's name. */
    juce::String defaultSink() const;
    /** The name of the sink a sink input plays into; empty when it is gone. */
    juce::String sinkOfInput (int sinkInputIndex) const;
    /** The sink inputs of a process, by index. */
    juce::Array<int> inputsOfProcess (int pid) const;

    /** A client that plays silence into the default sink until it is stopped. */
    class Player
    {
    public:
        Player (const PrivateSoundServer& server, const juce::String& sink = {});
        ~Player();
        pid_t pid() const noexcept { return processId; }
        /** Waits until the server lists the player's stream; its index, -1 if it did not appear. */
        int awaitStream() const;

    private:
        const PrivateSoundServer& server;
        pid_t processId = -1;
    };

    /** Starts a program with the server's address and runtime folder in its
        environment (PulseAudio's clients and PipeWire's own tools find it). */
    pid_t spawn (const std::vector<std::string>& command) const;

    /** The process that speaks PulseAudio's protocol (pulseaudio or
        pipewire-pulse); -1 while none runs. */
    pid_t servicePid() const noexcept { return daemon; }
    /** Waits (boundedly) for a spawned program to end; its exit status, -1 when it did not end. */
    static int awaitExit (pid_t pid, int limitMs);

private:
    std::vector<std::pair<std::string, std::string>> environment() const;
    pid_t start (const std::string& name, const std::vector<std::string>& command);
    bool awaitAnswer();
    bool loadSinks();

    Kind serverKind = Kind::PulseAudio;
    std::vector<Sink> sinkList;
    std::vector<std::string> pulseArguments;
    juce::File folder;
    /** PulseAudio's daemon, or PipeWire's service; for PipeWire also the
        session bus, the server and the session manager. */
    pid_t daemon = -1, bus = -1, pipewire = -1, sessionManager = -1;
    juce::String whyNot;
};

#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>
#include <vector>

/** A PulseAudio daemon of the test's own: started in a runtime folder of its
    own (never the user's), with no configuration but the modules it is given,
    and stopped when this goes. Its clients reach it only by its address. */
class PrivateSoundServer
{
public:
    /** Null sinks to load ("name", channels, rate); the first is the default. */
    struct Sink
    {
        std::string name;
        int channels = 2;
        int rate = 48000;
        std::string description;
    };

    /** Starts the daemon and waits until it reports itself ready. */
    explicit PrivateSoundServer (const std::vector<Sink>& sinks, const std::vector<std::string>& extraArguments = {});
    /** Stops the daemon and waits for it to end; removes its folder. */
    ~PrivateSoundServer();

    /** Empty when the daemon runs; otherwise why not. */
    const juce::String& failure() const noexcept { return whyNot; }
    /** The address clients connect to ("unix:.../native"). */
    juce::String address() const;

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

    /** Starts a program with the server's address in its environment. */
    pid_t spawn (const std::vector<std::string>& command) const;
    /** Waits (boundedly) for a spawned program to end; its exit status, -1 when it did not end. */
    static int awaitExit (pid_t pid, int limitMs);

private:
    juce::File folder;
    pid_t daemon = -1;
    juce::String whyNot;
};

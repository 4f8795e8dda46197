#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

/** The outside half of what the sound-server layer changes on the server: a
    small process of ours (started with posix_spawn, in a session of its own)
    that holds one end of a socket from this process and the record of every
    capture sink that stands as the default sink and every stream moved into
    one, with the sink each came from. When the socket closes without a clean
    "done" (this process was killed, crashed or ran out of memory), it gives
    every stream back, restores the default sink and unloads the capture sink,
    then ends. So the user's sound outlives the application, as a macOS process
    tap dies with its process.

    Records are lines of fields separated by spaces, names hex-encoded:
        tap <sink> <previous default> <module index>
        moved <sink> <stream index> <original sink>
        default <sink> <previous default>   (the default chosen while it lived)
        released <sink>
        done
    A guard that ends before that (killed by someone) is reaped at once and,
    while there are records, started again with all of them: at once, or,
    should it end within a second of its start, with the next record sent.
    SIGTERM (a session that ends) makes the guard give everything back too.

    Not thread-safe: the layer calls it under its lock. Writes never block or
    raise SIGPIPE. */
class PulseTapGuard
{
public:
    /** Whoever owns the guard watches this descriptor (-1: nothing to watch
        any more) and calls ended() once it is readable: the guard process
        has ended. */
    using ExitWatch = std::function<void (int descriptor)>;

    /** program: the guard's executable; server: the address it connects to
        (empty: the one its environment names). Starts nothing yet. */
    PulseTapGuard (std::string program, std::string server, ExitWatch watch = {});
    /** Tells the guard all is done and waits (boundedly) for it to end. */
    ~PulseTapGuard();

    /** The guard process ended: it is reaped, and started again while there
        are records (see above). */
    void ended();

    void tapMade (const std::string& sink, const std::string& previousDefault, std::uint32_t module);
    void streamMoved (const std::string& sink, std::uint32_t stream, const std::string& originalSink);
    void defaultChosen (const std::string& sink, const std::string& previousDefault);
    void tapReleased (const std::string& sink);

    /** The guard's process id; -1 while none runs. */
    pid_t processId() const noexcept { return guard; }

    /** Closes our end without a word, as a process that was killed does;
        the guard is left to whoever waits for it. */
    void abandon();

    /** The file name the guard program has beside the application. */
    static constexpr const char* programName = "auralith-audio-guard";

private:
    bool ensureRunning();
    bool send (const std::string& line);
    /** Sends a line of a record already kept; a guard that is not there is started with them all. */
    void deliver (const std::string& line);
    /** Waits (boundedly) for the guard to end and reaps it. */
    void awaitEnd (int limitMs);
    /** Forgets the process: its socket, its descriptor, the watch. */
    void letGo();

    std::string program, server;
    ExitWatch watch;
    pid_t guard = -1;
    int socketFd = -1, exitFd = -1;
    std::chrono::steady_clock::time_point startedAt;
    /** How many guards in a row ended within a second of their start. */
    int quickEnds = 0;
    /** Every live sink's lines, to hand a restarted guard. */
    std::map<std::string, std::vector<std::string>> records;

    PulseTapGuard (const PulseTapGuard&) = delete;
    PulseTapGuard& operator= (const PulseTapGuard&) = delete;
};

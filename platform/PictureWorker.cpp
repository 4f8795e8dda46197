/*
 * Hands a drawing to a separate program and collects its answer within limits on time and size, so
 * that a crash or endless loop there ends that process and not this one. A run takes a slot, puts
 * the drawing in a memory file as the child's standard input, spawns it with a pipe as standard
 * output, reads the pipe to its end, then reaps the child. One deadline covers reading and
 * reaping; the wait for a slot comes before it. Runs on several threads share the slots, the start
 * counter and the chosen path, which a mutex guards.
 */
#include "platform/PictureWorker.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace PictureWorker
{
namespace
{
std::mutex programMutex;
juce::String chosenProgram;
std::atomic<int> started { 0 };

/** At most a few workers at once in a process, however many loads run. */
class Slots
{
public:
    Slots() : free (maxAtOnce()) {}

    void acquire()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The condition is tested again after each wake, so a thread that finds the slot already
        // taken by another goes on waiting. This wait has no time limit.
        wake.wait (lock, [this] { return free > 0; });
        --free;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++free;
        }
        // Notified with the mutex already released, so the woken thread need not block on it at
        // once.
        wake.notify_one();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    int free;
};

Slots& slots()
{
    // Built on first use, which the language makes thread-safe, so the number of slots is settled
    // once per process.
    static Slots shared;
    return shared;
}

// Gives the slot back on whichever return path a run takes.
struct SlotHolder
{
    SlotHolder() { slots().acquire(); }
    ~SlotHolder() { slots().release(); }
};

/** Closes a descriptor once, however the run ends. */
struct Descriptor
{
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close (fd);
        // Forgetting the number keeps a second reset, or the destructor, from closing a descriptor
        // that another thread has since been given under the same number.
        fd = -1;
    }
};

/** The drawing as a file in memory, read from its start: it never touches a disk. */
int drawingInput (const void* drawing, size_t numBytes)
{
    const int fd = (int) ::syscall (SYS_memfd_create, "drawing", (unsigned) MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // Writing leaves the file offset at the end, and the child's copy of the descriptor shares
    // that offset: without the seek it would read nothing.
    if (! writeWhole (fd, drawing, numBytes) || ::lseek (fd, 0, SEEK_SET) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

pid_t spawn (const juce::String& program, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Standard input, output and error, and nothing else of this process
    // (dup2 drops close-on-exec; every other descriptor is closed).
    posix_spawn_file_actions_adddup2 (&actions, input, 0);
    posix_spawn_file_actions_adddup2 (&actions, output, 1);
#if ! AURALITH_SANITIZED
    // Left out of sanitized builds, whose reports go to standard error by default.
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
#endif
    // File actions run in the order they were added, so this must come after the copies: it closes
    // the originals at 3 and above.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A session of its own, every signal at its default and none blocked,
    // whatever the host did with its own.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    // The mask and the defaults set above take effect only with their flags here. The new session
    // also keeps a terminal's Ctrl+C for the host's process group from reaching the worker.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto path = program.toStdString();
    char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
    pid_t pid = -1;
#if AURALITH_SANITIZED
    // Whatever the tests set: the worker's allocator holds its memory limit,
    // and no leak check runs at its end (its tracer would be a new process).
    std::vector<std::string> variables;
    std::string sanitizer = "ASAN_OPTIONS=";
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp (*variable, "ASAN_OPTIONS=", 13) == 0)
            sanitizer = *variable + std::string (":");
        else
            variables.emplace_back (*variable);
    // Appended last because a later option overrides an earlier one of the same name; other
    // options already in the variable stay in force.
    variables.push_back (sanitizer + "malloc_limit_mb=256:allocator_may_return_null=1:detect_leaks=0");
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back (variable.data());
    environment.push_back (nullptr);
    const int result = posix_spawn (&pid, path.c_str(), &actions, &attributes, argv, environment.data());
#else
    const int result = posix_spawn (&pid, path.c_str(), &actions, &attributes, argv, environ);
#endif
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    // posix_spawn returns its error number directly, so anything but 0 means there is no child to
    // wait for.
    return result == 0 ? pid : -1;
}

juce::String describeStatus (int status)
{
    if (WIFEXITED (status))
        return "the picture worker ended with status " + juce::String (WEXITSTATUS (status));
    if (WIFSIGNALED (status))
    {
        const auto signal = WTERMSIG (status);
        // A soft processor time limit raises SIGXCPU, a hard one SIGKILL, and a profiling timer
        // SIGPROF, hence one message for the three.
        if (signal == SIGPROF || signal == SIGXCPU || signal == SIGKILL)
            return "the picture worker ran out of processor time (signal " + juce::String (signal) + ")";
        if (signal == SIGABRT)
            return "the picture worker gave up, as when out of memory (signal " + juce::String (signal) + ")";
        return "the picture worker crashed (signal " + juce::String (signal) + ")";
    }
    return "the picture worker ended";
}
} // namespace

juce::String program()
{
    {
        const std::lock_guard<std::mutex> lock (programMutex);
        if (chosenProgram.isNotEmpty())
            return chosenProgram;
    }
    // The running module: the application, or the plug-in's library inside its bundle.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (programName).getFullPathName();
}

void setProgram (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (programMutex);
    // An empty path brings back the default next to the running module.
    chosenProgram = path;
}

bool writeWhole (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    // One write may take only part: of 100000 bytes with 65536 taken, the next round offers the
    // remaining 34464.
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t) written;
    }
    return true;
}

int maxAtOnce()
{
    // Half the hardware threads, kept within 1 to 4: 16 give 4, 6 give 3. An unknown count is
    // reported as 0 and gives 1.
    return juce::jlimit (1, 4, (int) std::thread::hardware_concurrency() / 2);
}

int getNumStarted()
{
    return started.load();
}

Run run (const juce::String& programPath, const void* drawing, size_t numBytes, const Limits& limits)
{
    Run result;
    // Checked before a slot is taken, so a missing program is reported without waiting for other
    // runs.
    if (programPath.isEmpty() || ::access (programPath.toRawUTF8(), X_OK) != 0)
    {
        result.description = "the picture worker is missing (" + programPath + ")";
        return result;
    }

    const SlotHolder slot;
    Descriptor input, answerRead, answerWrite;
    input.fd = drawingInput (drawing, numBytes);
    int pipeEnds[2];
    if (input.fd < 0 || ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        result.description = "the picture worker could not be given the drawing (" + juce::String (std::strerror (errno)) + ")";
        return result;
    }
    answerRead.fd = pipeEnds[0];
    answerWrite.fd = pipeEnds[1];

    const auto start = std::chrono::steady_clock::now();
    const auto pid = spawn (programPath, input.fd, answerWrite.fd);
    input.reset();
    // This process must drop its own writing end: while it stayed open, the pipe would never
    // report its end, even after the worker was gone.
    answerWrite.reset();
    if (pid <= 0)
    {
        result.description = "the picture worker could not be started";
        return result;
    }
    ++started;

    const auto deadline = start + std::chrono::milliseconds (limits.deadlineMs);
    // Never below 0, because poll takes a negative timeout as waiting without limit.
    const auto msLeft = [deadline] {
        return (int) juce::jmax<juce::int64> (
            0, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count());
    };
    const auto finish = [&] (Run::Outcome outcome, const juce::String& description) {
        result.outcome = outcome;
        result.description = description;
        result.elapsedMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        return result;
    };
    // The wait after the kill reaps the child, which would otherwise stay behind as a zombie.
    const auto killAndWait = [pid] {
        ::kill (pid, SIGKILL);
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    };

    // What it writes, until it closes its output (as it does when it ends).
    juce::MemoryOutputStream answer;
    char buffer[65536];
    for (;;)
    {
        pollfd readable { answerRead.fd, POLLIN, 0 };
        // The time left is worked out anew each round, so a worker that trickles output cannot
        // stretch the deadline: with 5000 ms allowed and 3000 used, this waits at most 2000.
        const int ready = ::poll (&readable, 1, msLeft());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            killAndWait();
            return finish (Run::Outcome::outOfTime,
                           "the picture worker was still at work after " + juce::String (limits.deadlineMs) + " ms");
        }
        // When the worker closes its end, poll wakes as well and the read returns 0, which ends
        // the loop.
        const auto got = ::read (answerRead.fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.write (buffer, (size_t) got);
        // Tested after appending, so memory use may pass the limit by up to one buffer; an answer
        // of exactly the limit is accepted.
        if (answer.getDataSize() > limits.maxAnswerBytes)
        {
            killAndWait();
            return finish (Run::Outcome::answerTooLarge,
                           "the picture worker wrote more than " + juce::String ((juce::int64) limits.maxAnswerBytes) + " bytes");
        }
    }
    // Stored before the exit status is known, so a run that fails or crashes after writing still
    // carries what it wrote.
    result.answer = answer.getMemoryBlock();

    // Then its end, within the same deadline. A descriptor for its end is
    // readable once it has ended; without one, look in now and then.
    Descriptor ended;
    ended.fd = (int) ::syscall (SYS_pidfd_open, pid, 0);
    for (;;)
    {
        int status = 0;
        // Looks without blocking, and before the deadline is tested, so a worker that has ended by
        // the last moment is still judged by its status.
        const auto waited = ::waitpid (pid, &status, WNOHANG);
        if (waited == pid)
        {
            if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
                return finish (Run::Outcome::answered, "the picture worker answered");
            return finish (WIFSIGNALED (status) ? Run::Outcome::crashed : Run::Outcome::failed, describeStatus (status));
        }
        if (waited < 0 && errno == ECHILD) // a host that lets its children be reaped for it: what it wrote decides
            return finish (Run::Outcome::answered, "the picture worker ended");
        // An interrupted call goes on to the deadline test and another round; other errors leave
        // the loop for the kill below.
        if (waited < 0 && errno != EINTR)
            break;
        if (msLeft() == 0)
            break;
        pollfd end { ended.fd, POLLIN, 0 };
        // With a descriptor the wait ends as soon as the worker does; without one, the state is
        // looked at every 5 ms or at the deadline, whichever is sooner.
        if (ended.fd >= 0)
            ::poll (&end, 1, msLeft());
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmin (5, msLeft())));
    }
    killAndWait();
    return finish (Run::Outcome::outOfTime, "the picture worker did not end within " + juce::String (limits.deadlineMs) + " ms");
}
} // namespace PictureWorker

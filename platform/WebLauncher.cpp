#include "platform/WebLauncher.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::mutex openerLock;
juce::String opener { "xdg-open" };
std::atomic<int> pending { 0 };

/** The program's path: as given when it names a folder, else the first
    executable of that name on PATH; empty when there is none. Looked up before
    forking, where nothing but async-signal-safe calls may run. */
std::string resolveProgram (const juce::String& program)
{
    if (program.isEmpty())
        return {};
    if (program.containsChar ('/'))
        return program.toStdString();

    const char* path = std::getenv ("PATH");
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", {}))
    {
        if (folder.isEmpty())
            continue;
        const auto candidate = (folder + "/" + program).toStdString();
        if (access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

/** The read end of the pipe through which the watcher process reports the
    opener's exit status, and whom to tell. Closed when it goes, so an outcome
    that nobody can be told about (no message loop, or one shutting down)
    leaves no descriptor behind. */
struct PendingOutcome
{
    PendingOutcome (int fd, WebLauncher::Outcome done) : readEnd (fd), whenDone (std::move (done)) { ++pending; }
    ~PendingOutcome() { closeReadEnd(); }

    void closeReadEnd()
    {
        if (readEnd < 0)
            return;
        close (readEnd);
        readEnd = -1;
        --pending;
    }

    int readEnd;
    const WebLauncher::Outcome whenDone;

    JUCE_DECLARE_NON_COPYABLE (PendingOutcome)
};

/** Message thread: the message loop reads the report when it arrives, with no
    thread of ours waiting for it. */
void watch (const std::shared_ptr<PendingOutcome>& outcome)
{
    juce::LinuxEventLoop::registerFdCallback (outcome->readEnd, [outcome] (int fd) {
        int status = -1;
        ssize_t got = 0;
        while ((got = read (fd, &status, sizeof (status))) < 0 && errno == EINTR)
        {
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;

        // Nothing read (the watcher died) counts as a failure.
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        outcome->closeReadEnd();
        outcome->whenDone (got == (ssize_t) sizeof (status) && status == 0);
    });
}

void reportLater (int readEnd, WebLauncher::Outcome whenDone)
{
    auto outcome = std::make_shared<PendingOutcome> (readEnd, std::move (whenDone));
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Nobody to tell: the read end closes here, and the watcher's report is dropped.
    if (! outcome->whenDone || messageManager == nullptr)
        return;

    if (messageManager->isThisTheMessageThread())
        watch (outcome);
    else
        juce::MessageManager::callAsync ([outcome] { watch (outcome); });
}

/** Closes every descriptor above the standard three but a and b. Async-signal-safe. */
void keepOnlyDescriptors (int a, int b)
{
    const auto low = (unsigned) std::min (a, b), high = (unsigned) std::max (a, b);
    const auto closeFromTo = [] (unsigned first, unsigned last) {
        if (close_range (first, last, 0) == 0)
            return;
        // Kernels before close_range: one by one, up to a bound no descriptor of ours reaches.
        for (auto fd = first; fd <= std::min (last, 65535u); ++fd)
            close ((int) fd);
    };
    unsigned next = 3;
    for (const auto keep : { low, high })
        if (keep >= next)
        {
            if (keep > next)
                closeFromTo (next, keep - 1);
            next = keep + 1;
        }
    closeFromTo (next, ~0u);
}

void closeBoth (int (&ends)[2])
{
    close (ends[0]);
    close (ends[1]);
}

/** Starts the opener with one argument, without a shell, and returns without
    waiting for it to end; false when it could not be started. */
bool startOpener (const juce::String& argumentText, WebLauncher::Outcome whenDone)
{
    const auto program = resolveProgram (WebLauncher::getOpener());
    if (program.empty())
        return false;

    const auto argument = argumentText.toStdString();
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    // Both pipes close on exec. "started" closes when the opener's exec
    // succeeds, or carries the error that kept it from starting; "exited"
    // carries the opener's exit status from the process that waits for it.
    int started[2], exited[2];
    if (pipe2 (started, O_CLOEXEC) != 0)
        return false;
    if (pipe2 (exited, O_CLOEXEC) != 0)
    {
        closeBoth (started);
        return false;
    }

    // The opener may run as long as the browser it starts, longer than a
    // plug-in stays loaded. It is started, and waited for, by a watcher
    // process of its own, started from a short-lived intermediate process:
    // the watcher belongs to the system and never becomes our zombie, and no
    // thread of ours waits. Between fork and exec only async-signal-safe
    // calls are made.
    const pid_t intermediate = fork();
    if (intermediate == 0)
    {
        close (started[0]);
        close (exited[0]);
        const pid_t watcher = fork();
        if (watcher == 0)
        {
            // The watcher lives as long as the opener, perhaps longer than this
            // process: it keeps none of our descriptors (sockets whose peers
            // watch for our end, the audio guard's among them) but its two pipes.
            keepOnlyDescriptors (started[1], exited[1]);
            setsid();
            // The watcher must see its child end even in a host that ignores
            // SIGCHLD, and drops a report nobody reads; the opener gets the
            // host's dispositions back.
            struct sigaction defaultAction = {}, ignoreAction = {}, hostChild = {}, hostPipe = {};
            sigemptyset (&defaultAction.sa_mask);
            defaultAction.sa_handler = SIG_DFL;
            sigemptyset (&ignoreAction.sa_mask);
            ignoreAction.sa_handler = SIG_IGN;
            sigaction (SIGCHLD, &defaultAction, &hostChild);
            sigaction (SIGPIPE, &ignoreAction, &hostPipe);

            const pid_t openerProcess = fork();
            if (openerProcess == 0)
            {
                sigaction (SIGCHLD, &hostChild, nullptr);
                sigaction (SIGPIPE, &hostPipe, nullptr);
                close (exited[1]);
                execv (argv[0], argv);
                const int error = errno;
                [[maybe_unused]] const auto written = write (started[1], &error, sizeof (error));
                _exit (127);
            }
            if (openerProcess < 0)
            {
                const int error = errno;
                [[maybe_unused]] const auto written = write (started[1], &error, sizeof (error));
                _exit (1);
            }
            close (started[1]);

            int status = 0;
            while (waitpid (openerProcess, &status, 0) < 0 && errno == EINTR)
            {
            }
            const int code = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
            [[maybe_unused]] const auto written = write (exited[1], &code, sizeof (code));
            _exit (0);
        }
        _exit (watcher > 0 ? 0 : 1);
    }

    close (started[1]);
    close (exited[1]);
    bool isRunning = false;
    if (intermediate > 0)
    {
        int status = 0;
        while (waitpid (intermediate, &status, 0) < 0 && errno == EINTR)
        {
        }
        // Returns as soon as the opener's exec has happened (or failed), not when it ends.
        int error = 0;
        ssize_t got = 0;
        while ((got = read (started[0], &error, sizeof (error))) < 0 && errno == EINTR)
        {
        }
        isRunning = WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
    }
    close (started[0]);

    if (! isRunning)
    {
        close (exited[0]);
        return false;
    }
    fcntl (exited[0], F_SETFL, O_NONBLOCK);
    reportLater (exited[0], std::move (whenDone));
    return true;
}
} // namespace

namespace WebLauncher
{
bool isAcceptable (const juce::String& address)
{
    const juce::String scheme ("https://");
    if (! address.startsWith (scheme))
        return false;

    for (auto c : address)
        if (c <= 0x20 || c == 0x7f)
            return false;

    // The authority: an optional user part, a host name or bracketed address, an optional port.
    const auto rest = address.substring (scheme.length());
    const auto authority =
        rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);
    const auto host = hostAndPort.startsWith ("[") ? hostAndPort.upToFirstOccurrenceOf ("]", true, false)
                                                   : hostAndPort.upToFirstOccurrenceOf (":", false, false);
    return host.isNotEmpty() && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-[]:");
}

void setOpener (const juce::String& program)
{
    const std::lock_guard<std::mutex> lock (openerLock);
    opener = program;
}

juce::String getOpener()
{
    const std::lock_guard<std::mutex> lock (openerLock);
    return opener;
}

bool open (const juce::String& address, Outcome whenDone)
{
    return isAcceptable (address) && startOpener (address, std::move (whenDone));
}

bool openFolder (const juce::File& folder, Outcome whenDone)
{
    // A full path starts with "/", so the opener never reads it as an option.
    return folder.isDirectory() && startOpener (folder.getFullPathName(), std::move (whenDone));
}

juce::String preferredOr (const juce::String& preferred, const juce::String& fallback)
{
    return isAcceptable (preferred) ? preferred : fallback;
}

int outcomesPending()
{
    return pending.load();
}
} // namespace WebLauncher

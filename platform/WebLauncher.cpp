#include "platform/WebLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::mutex openerLock;
juce::String opener { "xdg-open" };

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

/** Starts the opener with one argument, without a shell, and returns without
    waiting for it; false when it could not be started. */
bool startOpener (const juce::String& argumentText)
{
    const auto program = resolveProgram (WebLauncher::getOpener());
    if (program.empty())
        return false;

    const auto argument = argumentText.toStdString();
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    // The exec's outcome comes back through a pipe that closes on a successful exec.
    int report[2];
    if (pipe2 (report, O_CLOEXEC) != 0)
        return false;

    // The opener may run as long as the browser it starts, longer than a plug-in
    // stays loaded: it is started from a short-lived intermediate process, so it
    // belongs to the system, never becomes our zombie and needs no thread of ours.
    // Between fork and exec only async-signal-safe calls are made.
    const pid_t intermediate = fork();
    if (intermediate == 0)
    {
        if (fork() == 0)
        {
            setsid();
            execv (argv[0], argv);
            const int error = errno;
            [[maybe_unused]] const auto written = write (report[1], &error, sizeof (error));
            _exit (127);
        }
        _exit (0);
    }

    close (report[1]);
    bool started = false;
    if (intermediate > 0)
    {
        int status = 0;
        while (waitpid (intermediate, &status, 0) < 0 && errno == EINTR)
        {
        }
        int error = 0;
        ssize_t got = 0;
        while ((got = read (report[0], &error, sizeof (error))) < 0 && errno == EINTR)
        {
        }
        started = WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
    }
    close (report[0]);
    return started;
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

bool open (const juce::String& address)
{
    return isAcceptable (address) && startOpener (address);
}

bool openFolder (const juce::File& folder)
{
    // A full path starts with "/", so the opener never reads it as an option.
    return folder.isDirectory() && startOpener (folder.getFullPathName());
}

juce::String preferredOr (const juce::String& preferred, const juce::String& fallback)
{
    return isAcceptable (preferred) ? preferred : fallback;
}
} // namespace WebLauncher

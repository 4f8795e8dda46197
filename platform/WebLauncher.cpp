#include "platform/WebLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

extern char** environ;

namespace
{
std::mutex openerLock;
juce::String opener { "xdg-open" };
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
    const auto authority = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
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
    if (! isAcceptable (address))
        return false;

    const auto program = getOpener().toStdString();
    const auto argument = address.toStdString();
    char* const argv[] = { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    pid_t pid = 0;
    if (posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;

    // The opener usually hands over to the browser and ends at once; it is
    // reaped off the caller's thread so that no zombie stays behind.
    std::thread ([pid] {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }).detach();
    return true;
}
} // namespace WebLauncher

#include "platform/PulseTapGuard.h"

#include "platform/TapRelease.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PulseTapGuard::PulseTapGuard (std::string programToRun, std::string serverAddress, ExitWatch exitWatch)
    : program (std::move (programToRun)), server (std::move (serverAddress)), watch (std::move (exitWatch))
{
}

PulseTapGuard::~PulseTapGuard()
{
    if (guard <= 0)
        return;
    send ("done");
    awaitEnd (2000);
}

void PulseTapGuard::letGo()
{
    if (socketFd >= 0)
        close (socketFd);
    socketFd = -1;
    if (exitFd >= 0)
    {
        if (watch)
            watch (-1);
        close (exitFd);
    }
    exitFd = -1;
    guard = -1;
}

void PulseTapGuard::abandon()
{
    letGo();
    records.clear();
}

void PulseTapGuard::awaitEnd (int limitMs)
{
    if (socketFd >= 0)
    {
        close (socketFd);
        socketFd = -1;
    }
    if (guard <= 0)
        return;
    // The descriptor becomes readable when the guard ends: no polling loop.
    if (exitFd >= 0)
    {
        pollfd p { exitFd, POLLIN, 0 };
        poll (&p, 1, limitMs);
    }
    int status = 0;
    // Still busy after all: it finishes alone, and init reaps it.
    waitpid (guard, &status, WNOHANG);
    letGo();
}

void PulseTapGuard::ended()
{
    if (guard <= 0)
        return;
    int status = 0;
    if (waitpid (guard, &status, WNOHANG) == 0)
        return;
    const bool soon = std::chrono::steady_clock::now() - startedAt < std::chrono::seconds (1);
    quickEnds = soon ? quickEnds + 1 : 0;
    letGo();
    // Killed by someone: what it held must outlive us still, even when it
    // was killed at once (a record sent to it while it died is in no one's
    // hands). One that keeps ending as soon as it starts waits for the next
    // record, not a loop of starts.
    if (! records.empty() && quickEnds < 2)
        ensureRunning();
}

bool PulseTapGuard::ensureRunning()
{
    if (guard > 0)
    {
        int status = 0;
        if (waitpid (guard, &status, WNOHANG) == 0)
            return true;
        // It died (killed by someone), unnoticed so far: the records go to a new one.
        letGo();
    }
    if (program.empty() || access (program.c_str(), X_OK) != 0)
        return false;

    int fds[2];
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The guard's end becomes its standard input (dup2 drops close-on-exec);
    // nothing else of ours reaches it.
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A session of its own: a Ctrl-C or a hang-up meant for the application's
    // terminal must not end the guard before it has done its work.
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (int s : { SIGTERM, SIGINT, SIGHUP, SIGPIPE })
        sigaddset (&defaults, s);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (server.c_str()), nullptr };
    pid_t pid = -1;
    const int result = posix_spawn (&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);
    if (result != 0)
    {
        close (fds[0]);
        return false;
    }
    guard = pid;
    socketFd = fds[0];
    startedAt = std::chrono::steady_clock::now();
    exitFd = (int) syscall (SYS_pidfd_open, guard, 0);
    if (exitFd >= 0 && watch)
        watch (exitFd);
    for (const auto& [sink, lines] : records)
        for (const auto& line : lines)
            send (line);
    return true;
}

bool PulseTapGuard::send (const std::string& line)
{
    if (socketFd < 0)
        return false;
    const auto text = line + "\n";
    size_t sent = 0;
    while (sent < text.size())
    {
        const auto n = ::send (socketFd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += (size_t) n;
    }
    return true;
}

void PulseTapGuard::deliver (const std::string& line)
{
    // A guard that died is noticed here at the latest: a new one gets every record.
    if (guard > 0)
    {
        int status = 0;
        if (waitpid (guard, &status, WNOHANG) == 0 && send (line))
            return;
    }
    ensureRunning();
}

void PulseTapGuard::tapMade (const std::string& sink, const std::string& previousDefault, std::uint32_t module)
{
    const auto line = "tap " + TapRelease::toHex (sink) + " " + TapRelease::toHex (previousDefault) + " " + std::to_string (module);
    records[sink] = { line };
    deliver (line);
}

void PulseTapGuard::streamMoved (const std::string& sink, std::uint32_t stream, const std::string& originalSink)
{
    auto found = records.find (sink);
    if (found == records.end())
        return;
    const auto line = "moved " + TapRelease::toHex (sink) + " " + std::to_string (stream) + " " + TapRelease::toHex (originalSink);
    found->second.push_back (line);
    deliver (line);
}

void PulseTapGuard::defaultChosen (const std::string& sink, const std::string& previousDefault)
{
    auto found = records.find (sink);
    if (found == records.end())
        return;
    const auto line = "default " + TapRelease::toHex (sink) + " " + TapRelease::toHex (previousDefault);
    found->second.push_back (line);
    deliver (line);
}

void PulseTapGuard::tapReleased (const std::string& sink)
{
    if (records.erase (sink) == 0)
        return;
    // A guard started now would only hear what is still held.
    if (guard > 0 && send ("released " + TapRelease::toHex (sink)))
        return;
    if (! records.empty())
        ensureRunning();
}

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

PulseTapGuard::PulseTapGuard (std::string programToRun, std::string serverAddress)
    : program (std::move (programToRun)), server (std::move (serverAddress))
{
}

PulseTapGuard::~PulseTapGuard()
{
    if (guard <= 0)
        return;
    send ("done");
    reap (2000);
}

void PulseTapGuard::abandon()
{
    if (socketFd >= 0)
        close (socketFd);
    socketFd = -1;
    guard = -1;
    records.clear();
}

void PulseTapGuard::reap (int limitMs)
{
    if (socketFd >= 0)
    {
        close (socketFd);
        socketFd = -1;
    }
    if (guard <= 0)
        return;
    // A descriptor that becomes readable when the guard ends: no polling loop.
    if (const int fd = (int) syscall (SYS_pidfd_open, guard, 0); fd >= 0)
    {
        pollfd p { fd, POLLIN, 0 };
        poll (&p, 1, limitMs);
        close (fd);
    }
    int status = 0;
    if (waitpid (guard, &status, WNOHANG) == 0)
    {
        // Still busy after all: it finishes alone, and init reaps it.
        guard = -1;
        return;
    }
    guard = -1;
}

bool PulseTapGuard::ensureRunning()
{
    if (guard > 0)
    {
        int status = 0;
        if (waitpid (guard, &status, WNOHANG) == 0)
            return true;
        // It died (killed by someone): the records go to a new one.
        guard = -1;
        if (socketFd >= 0)
            close (socketFd);
        socketFd = -1;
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

void PulseTapGuard::tapMade (const std::string& sink, const std::string& previousDefault, std::uint32_t module)
{
    const auto line = "tap " + TapRelease::toHex (sink) + " " + TapRelease::toHex (previousDefault) + " " + std::to_string (module);
    records[sink] = { line };
    if (ensureRunning())
        send (line);
}

void PulseTapGuard::streamMoved (const std::string& sink, std::uint32_t stream, const std::string& originalSink)
{
    auto found = records.find (sink);
    if (found == records.end())
        return;
    const auto line = "moved " + TapRelease::toHex (sink) + " " + std::to_string (stream) + " " + TapRelease::toHex (originalSink);
    found->second.push_back (line);
    send (line);
}

void PulseTapGuard::defaultChosen (const std::string& sink, const std::string& previousDefault)
{
    auto found = records.find (sink);
    if (found == records.end())
        return;
    const auto line = "default " + TapRelease::toHex (sink) + " " + TapRelease::toHex (previousDefault);
    found->second.push_back (line);
    send (line);
}

void PulseTapGuard::tapReleased (const std::string& sink)
{
    if (records.erase (sink) > 0)
        send ("released " + TapRelease::toHex (sink));
}

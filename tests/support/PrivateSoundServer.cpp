/*
 * Runs a sound server as child processes inside a temporary folder and questions it through
 * short-lived pactl children whose output comes back over a pipe. The constructor makes the
 * folder, and start launches each process with an environment that points into it. For PipeWire
 * the order is bus, server, session manager, service, since each needs the ones before it; the
 * destructor goes the other way. startService is shared by the first start and by restarts, and
 * waits until a client gets an answer. Process ids of -1 mean "not running", and whyNot carries
 * the reason of a failed start.
 */
#include "support/PrivateSoundServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** The environment of this process with some names set (or, with an empty value, removed). */
std::vector<std::string> environmentWith (const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        // The whole name is compared, so a change to PULSE_SERVER does not touch PULSE_SERVER_X.
        // Dropping the inherited entry first keeps the child from getting two values for one name.
        bool replaced = false;
        for (const auto& change : changes)
            replaced = replaced || change.first == name;
        if (! replaced)
            env.push_back (entry);
    }
    for (const auto& [name, value] : changes)
        if (! value.empty())
            env.push_back (name + "=" + value);
    return env;
}

// Returns the child's id, or -1 when it could not be started. A negative descriptor sends that
// stream to /dev/null. The argument arrays only point into command and env, which therefore have
// to stay unchanged until the spawn call returns.
pid_t spawnWith (const std::vector<std::string>& command, const std::vector<std::string>& env, int outputFd, int errorFd = -1)
{
    std::vector<char*> argv, envp;
    for (const auto& a : command)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 stays open in the new program, while the close-on-exec original goes
    // away.
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, outputFd, 1);
    else
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, errorFd, 2);
    else
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** Reads a descriptor until it ends or nothing comes within limitMs. */
std::string readAll (int fd, int limitMs)
{
    std::string text;
    char buffer[4096];
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };
        // The limit counts anew for each wait, so a steady writer can take longer in total. What
        // arrived before a timeout is still returned.
        if (poll (&p, 1, limitMs) <= 0)
            break;
        const auto n = read (fd, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        text.append (buffer, (size_t) n);
    }
    return text;
}
} // namespace

PrivateSoundServer::PrivateSoundServer (const std::vector<Sink>& sinks, const std::vector<std::string>& extraArguments, Kind kind)
    : serverKind (kind), sinkList (sinks), pulseArguments (extraArguments)
{
    char pattern[] = "/tmp/auralith-pulse-XXXXXX";
    // mkdtemp writes the final name into pattern itself, which is why folder is set from it
    // afterwards. On failure folder stays empty, and the destructor checks for that.
    if (mkdtemp (pattern) == nullptr)
    {
        whyNot = "no temporary folder";
        return;
    }
    folder = juce::File (pattern);
    const auto runtime = folder.getChildFile ("run");
    runtime.createDirectory();
    // XDG_RUNTIME_DIR is meant to be open to its owner only.
    chmod (runtime.getFullPathName().toRawUTF8(), 0700);

    if (kind == Kind::PipeWire)
    {
        // WirePlumber wants a session bus: one of our own, never the user's.
        bus = start ("dbus", { "dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=unix:path=" + folder.getChildFile ("bus").getFullPathName().toStdString() });
        pipewire = start ("pipewire", { "pipewire" });
        // If just one of the two started, its id is already stored and the destructor ends it.
        if (bus < 0 || pipewire < 0)
        {
            whyNot = "dbus-daemon or pipewire could not be started (are they installed?)";
            return;
        }
        // The session manager connects to this socket, so it has to exist first. 200 rounds of 50
        // ms wait about ten seconds; running out is not reported here but left to startService.
        for (int i = 0; i < 200 && ! runtime.getChildFile ("pipewire-0").exists(); ++i)
            usleep (50000);
        sessionManager = start ("wireplumber", { "wireplumber" });
    }
    if (! startService())
        return;
    if (! sinks.empty())
        pactl ({ "set-default-sink", sinks.front().name });
}

// The paths lead the children into the private folder, and the bus address must match the one
// given to dbus-daemon. The empty values remove inherited variables that would otherwise override
// the runtime folder and lead to the user's own server.
std::vector<std::pair<std::string, std::string>> PrivateSoundServer::environment() const
{
    return { { "XDG_RUNTIME_DIR", folder.getChildFile ("run").getFullPathName().toStdString() },
             { "XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toStdString() },
             { "XDG_STATE_HOME", folder.getChildFile ("state").getFullPathName().toStdString() },
             { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.getChildFile ("bus").getFullPathName().toStdString() },
             { "PIPEWIRE_RUNTIME_DIR", "" },
             { "PIPEWIRE_REMOTE", "" },
             { "PULSE_RUNTIME_PATH", "" },
             { "PULSE_SERVER", "" } };
}

pid_t PrivateSoundServer::start (const std::string& name, const std::vector<std::string>& command)
{
    const auto log = folder.getChildFile (name + ".log").getFullPathName().toStdString();
    // Appending keeps the output of earlier runs when a service is restarted. The child has its
    // own copy of the descriptor, so ours can be closed right after the spawn.
    const int fd = open (log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    auto env = environmentWith (environment());
    const auto pid = spawnWith (command, env, fd, fd);
    if (fd >= 0)
        close (fd);
    return pid;
}

bool PrivateSoundServer::startService()
{
    // A stored id counts as running, so stopService and restartGraph must reset it before a new
    // service can start.
    if (daemon > 0)
        return true;
    whyNot.clear();
    if (serverKind == Kind::PipeWire)
    {
        daemon = start ("pipewire-pulse", { "pipewire-pulse" });
        if (daemon < 0)
        {
            whyNot = "pipewire-pulse could not be started (is it installed?)";
            return false;
        }
        // The sinks are made through pactl and so need a service that answers. PulseAudio gets
        // them on its command line instead.
        return awaitAnswer() && loadSinks();
    }

    // "-n" skips the default startup script, so the protocol module must be loaded by name.
    // Without daemonizing, the id we spawned stays the server's id, and the idle time of -1 keeps
    // it running with no clients.
    std::vector<std::string> command { "pulseaudio",        "-n",
                                       "--daemonize=no",    "--exit-idle-time=-1",
                                       "--use-pid-file=no", "--load=module-native-protocol-unix" };
    for (const auto& sink : sinkList)
    {
        // One argument holds the module and its settings, such as "--load=module-null-sink
        // sink_name=a format=float32le rate=48000 channels=2". No shell is involved, so the quotes
        // below reach PulseAudio's own parser; a description must contain neither kind of quote.
        auto load = "--load=module-null-sink sink_name=" + sink.name + " format=float32le rate=" + std::to_string (sink.rate)
                    + " channels=" + std::to_string (sink.channels);
        if (! sink.description.empty())
            load += " sink_properties=\"device.description='" + sink.description + "'\"";
        command.push_back (load);
    }
    for (const auto& argument : pulseArguments)
        command.push_back (argument);
    daemon = start ("pulse", command);
    if (daemon < 0)
    {
        whyNot = "pulseaudio could not be started (is it installed?)";
        return false;
    }
    return awaitAnswer();
}

void PrivateSoundServer::stopService()
{
    if (daemon <= 0)
        return;
    kill (daemon, SIGKILL);
    // Waiting collects the ended child before its id is forgotten, so a following startService
    // does not run beside the old service.
    awaitExit (daemon, 10000);
    daemon = -1;
}

bool PrivateSoundServer::awaitAnswer()
{
    // The server's own readiness report differs between the two; that it
    // answers a client is what counts, and it takes a moment to start.
    for (int i = 0; i < 300; ++i)
    {
        if (pactl ({ "info" }).isNotEmpty())
            return true;
        // With a limit of 0 this only looks: -1 means still running. Any other value means the
        // process has ended and been collected, so its id must be dropped, as the system may give
        // it to another process.
        if (awaitExit (daemon, 0) != -1)
        {
            daemon = -1;
            break;
        }
        usleep (100000);
    }
    whyNot = juce::String (nameOf (serverKind)) + " did not answer: "
             + folder.getChildFile (serverKind == Kind::PipeWire ? "pipewire-pulse.log" : "pulse.log").loadFileAsString();
    return false;
}

bool PrivateSoundServer::loadSinks()
{
    // PipeWire's service makes the null sinks anew each time it starts, as
    // a restarted service finds the machine's devices again.
    const auto existing = list ("sinks");
    for (const auto& sink : sinkList)
    {
        bool there = false;
        for (int i = 0; i < existing.size(); ++i)
            there = there || existing[i]["name"].toString() == juce::String (sink.name);
        if (there)
            continue;
        juce::StringArray load { "load-module",
                                 "module-null-sink",
                                 "sink_name=" + sink.name,
                                 "format=float32le",
                                 "rate=" + juce::String (sink.rate),
                                 "channels=" + juce::String (sink.channels) };
        if (! sink.description.empty())
            load.add ("sink_properties=\"device.description='" + juce::String (sink.description) + "'\"");
        // On success pactl prints the new module's index, so empty output means the load failed.
        if (pactl (load).isEmpty())
        {
            whyNot = "could not make the sink " + juce::String (sink.name);
            return false;
        }
    }
    // The sinks appear a moment after the module loads.
    for (int i = 0; i < 100; ++i)
    {
        const auto now = list ("sinks");
        int found = 0;
        for (const auto& sink : sinkList)
            for (int k = 0; k < now.size(); ++k)
                found += now[k]["name"].toString() == juce::String (sink.name) ? 1 : 0;
        // With no sinks asked for, 0 >= 0 succeeds in the first round. Otherwise the wait lasts
        // 100 rounds of 50 ms, plus the time the queries take.
        if (found >= (int) sinkList.size())
            return true;
        usleep (50000);
    }
    whyNot = "the sinks did not appear";
    return false;
}

PrivateSoundServer::~PrivateSoundServer()
{
    // Clients end before the servers they depend on, and the bus goes last. Each gets ten seconds
    // to end by itself before it is killed.
    for (auto* pid : { &daemon, &sessionManager, &pipewire, &bus })
    {
        if (*pid <= 0)
            continue;
        kill (*pid, SIGCONT); // a test that ended while the graph stalled
        kill (*pid, SIGTERM);
        if (awaitExit (*pid, 10000) == -1)
        {
            kill (*pid, SIGKILL);
            awaitExit (*pid, 10000);
        }
        *pid = -1;
    }
    if (folder != juce::File())
        folder.deleteRecursively();
}

juce::String PrivateSoundServer::address() const
{
    // This is where the service puts its socket below XDG_RUNTIME_DIR, so the path has to follow
    // environment().
    return "unix:" + folder.getChildFile ("run").getChildFile ("pulse").getChildFile ("native").getFullPathName();
}

bool PrivateSoundServer::restartGraph()
{
    if (serverKind != Kind::PipeWire)
        return false;
    // The bus is left running, and the new session manager finds it at the same address.
    for (auto* pid : { &daemon, &sessionManager, &pipewire })
        if (*pid > 0)
        {
            kill (*pid, SIGKILL);
            awaitExit (*pid, 10000);
            *pid = -1;
        }
    // A server killed leaves its socket behind: the new one is there once it listens.
    const auto runtime = folder.getChildFile ("run");
    // With the old socket still there, the wait below would end at once and the session manager
    // could start too early.
    runtime.getChildFile ("pipewire-0").deleteFile();
    runtime.getChildFile ("pipewire-0.lock").deleteFile();
    pipewire = start ("pipewire", { "pipewire" });
    for (int i = 0; i < 200 && ! runtime.getChildFile ("pipewire-0").exists(); ++i)
        usleep (50000);
    sessionManager = start ("wireplumber", { "wireplumber" });
    // The ids were reset above, so this starts a new service, and loadSinks makes the sinks that
    // went with the old graph.
    return startService();
}

juce::String PrivateSoundServer::nativeAddress() const
{
    return serverKind == Kind::PipeWire ? folder.getChildFile ("run").getChildFile ("pipewire-0").getFullPathName() : juce::String();
}

void PrivateSoundServer::pauseGraph (bool paused)
{
    if (pipewire > 0)
        kill (pipewire, paused ? SIGSTOP : SIGCONT);
}

juce::String PrivateSoundServer::metadata() const
{
    int pipeFds[2];
    if (serverKind != Kind::PipeWire || pipe2 (pipeFds, O_CLOEXEC) != 0)
        return {};
    const auto pid = spawnWith ({ "pw-metadata", "-r", nativeAddress().toStdString() }, environmentWith (environment()), pipeFds[1]);
    // Our copy of the writing end must be closed, or the read would never see the end of the
    // output.
    close (pipeFds[1]);
    const auto output = pid > 0 ? readAll (pipeFds[0], 10000) : std::string();
    close (pipeFds[0]);
    if (pid > 0)
        awaitExit (pid, 10000);
    return juce::String::fromUTF8 (output.c_str());
}

pid_t PrivateSoundServer::spawn (const std::vector<std::string>& command) const
{
    auto changes = environment();
    // environment() already names PULSE_SERVER with an empty value. environmentWith skips that
    // pair and adds this one, so the child gets exactly one address.
    changes.emplace_back ("PULSE_SERVER", address().toStdString());
    return spawnWith (command, environmentWith (changes), -1);
}

int PrivateSoundServer::awaitExit (pid_t pid, int limitMs)
{
    // A descriptor that becomes readable when the process ends: no polling loop.
    const int fd = (int) syscall (SYS_pidfd_open, pid, 0);
    if (fd >= 0)
    {
        pollfd p { fd, POLLIN, 0 };
        const bool ended = poll (&p, 1, limitMs) > 0;
        close (fd);
        if (! ended)
            return -1;
    }
    // Collects the child, so an exit status can be had only once: a second call for the same id
    // returns -1.
    int status = 0;
    if (waitpid (pid, &status, 0) != pid)
        return -1;
    // A program ended by a signal gives 128 plus its number, as in shells: SIGKILL (9) gives 137,
    // which cannot be mistaken for the -1 of a timeout.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

juce::String PrivateSoundServer::pactl (const juce::StringArray& arguments) const
{
    int pipeFds[2];
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> command { "pactl" };
    for (const auto& a : arguments)
        command.push_back (a.toStdString());
    const auto pid = spawnWith (command, environmentWith ({ { "PULSE_SERVER", address().toStdString() } }), pipeFds[1]);
    close (pipeFds[1]);
    if (pid < 0)
    {
        close (pipeFds[0]);
        return {};
    }
    // Reading comes before waiting, because a child with more output than the pipe holds would
    // block and never end.
    const auto output = readAll (pipeFds[0], 10000);
    close (pipeFds[0]);
    const int status = awaitExit (pid, 10000);
    return status == 0 ? juce::String::fromUTF8 (output.c_str()) : juce::String();
}

juce::var PrivateSoundServer::list (const juce::String& what) const
{
    // When pactl fails, the empty text parses to a void value of size 0, so loops over the result
    // do nothing.
    return juce::JSON::parse (pactl ({ "--format=json", "list", what }));
}

juce::String PrivateSoundServer::defaultSink() const
{
    return juce::JSON::parse (pactl ({ "--format=json", "info" }))["default_sink_name"].toString();
}

juce::String PrivateSoundServer::sinkOfInput (int sinkInputIndex) const
{
    const auto inputs = list ("sink-inputs");
    const auto sinks = list ("sinks");
    // An input names its sink by index, which is not the position in the list: for an input whose
    // "sink" is 7, the sink with "index" 7 is searched for.
    for (int i = 0; i < inputs.size(); ++i)
        if ((int) inputs[i]["index"] == sinkInputIndex)
            for (int s = 0; s < sinks.size(); ++s)
                if ((int) sinks[s]["index"] == (int) inputs[i]["sink"])
                    return sinks[s]["name"].toString();
    return {};
}

juce::Array<int> PrivateSoundServer::inputsOfProcess (int pid) const
{
    juce::Array<int> found;
    const auto inputs = list ("sink-inputs");
    // The process id is a text property that the client supplies. A stream without it reads as 0
    // and matches no real process.
    for (int i = 0; i < inputs.size(); ++i)
        if (inputs[i]["properties"]["application.process.id"].toString().getIntValue() == pid)
            found.add ((int) inputs[i]["index"]);
    return found;
}

//==============================================================================
PrivateSoundServer::Player::Player (const PrivateSoundServer& s, const juce::String& sink) : server (s)
{
    // Zero bytes are silence in float samples, and /dev/zero never ends, so the stream plays until
    // the process is stopped. The server is held by reference and must outlive the player.
    std::vector<std::string> command { "pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=2" };
    if (sink.isNotEmpty())
        command.push_back ("--device=" + sink.toStdString());
    command.push_back ("/dev/zero");
    processId = server.spawn (command);
}

PrivateSoundServer::Player::~Player()
{
    if (processId > 0)
    {
        kill (processId, SIGTERM);
        awaitExit (processId, 10000);
    }
}

int PrivateSoundServer::Player::awaitStream() const
{
    // Watch the server's events, then look: a stream made before the watch
    // began is seen by the look, one made after by an event.
    int pipeFds[2];
    if (processId <= 0 || pipe2 (pipeFds, O_CLOEXEC) != 0)
        return -1;
    const auto watcher =
        spawnWith ({ "pactl", "subscribe" }, environmentWith ({ { "PULSE_SERVER", server.address().toStdString() } }), pipeFds[1]);
    close (pipeFds[1]);
    int index = -1;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const auto inputs = server.inputsOfProcess (processId);
        if (! inputs.isEmpty())
        {
            index = inputs.getFirst();
            break;
        }
        pollfd p { pipeFds[0], POLLIN, 0 };
        // An event only wakes the loop, and its text is ignored. After a second without one the
        // list is read again anyway.
        if (poll (&p, 1, 1000) > 0)
        {
            char buffer[1024];
            // The end of the pipe means the watcher is gone, so the search stops and -1 is
            // returned.
            if (read (pipeFds[0], buffer, sizeof (buffer)) <= 0)
                break;
        }
    }
    close (pipeFds[0]);
    if (watcher > 0)
    {
        // "pactl subscribe" runs until it is stopped, so it is ended here whether or not the
        // stream was found.
        kill (watcher, SIGTERM);
        awaitExit (watcher, 10000);
    }
    return index;
}

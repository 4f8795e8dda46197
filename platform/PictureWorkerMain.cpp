// The picture worker (see PictureWorker.h): reads one drawing from its
// standard input, checks it as the product checks every drawing, renders it
// at the picture store's scales and writes the answer (DrawingRendering.h)
// on its standard output. Before it reads a byte it limits itself: address
// space, processor time, no core file, no file to write, few descriptors; no
// network (a network namespace of its own where the system allows one, and
// in any case no socket), no new process, no file opened for writing, no
// signal to another process.
//
//   auralith-picture-worker < drawing.svg > answer
//   auralith-picture-worker --report-confinement    what the limits allow, one line each

#include "core/Utf8Text.h"
#include "platform/PictureWorker.h"
#include "ui/kit/DrawingRendering.h"
#include "ui/kit/SvgPicture.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
/** What a drawing may take: a drawing the product shows takes a fraction. */
constexpr rlim_t addressSpaceBytes = (rlim_t) 256 << 20;
#if AURALITH_SANITIZED
// A sanitizer's build runs several times slower and reserves a vast address
// space: its allocator holds the memory limit instead.
constexpr rlim_t processorSeconds = 10;
#else
constexpr rlim_t processorSeconds = 2;
#endif
/** The processor time a drawing may take, finer than the limit's whole
    seconds: with the worker's start and the product's reading of its answer,
    a drawing costs under two seconds in all. */
constexpr long processorBudgetMicroseconds = (long) processorSeconds * 1000000L - 250000L;

void limit (int resource, rlim_t soft, rlim_t hard)
{
    const rlimit value { soft, hard };
    setrlimit (resource, &value);
}

#if defined(__x86_64__)
constexpr unsigned auditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned auditArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned auditArch = 0;
#endif

/** A filter of system calls: the calls that reach beyond the worker's own
    pipe fail (a socket, a new process, a file opened for writing or changed
    on disk, a signal to another process, tracing). Every other call is
    allowed: the framework's reader and renderer need many. */
class CallFilter
{
public:
    enum class When
    {
        always,    ///< whatever the arguments
        bitsSet,   ///< the argument holds any of the bits
        bitsClear, ///< the argument holds none of the bits
        notEqual   ///< the argument is not the value
    };

    void refuse (long call, When when = When::always, int argument = 0, unsigned value = 0, int error = EPERM)
    {
        rules.push_back ({ call, when, argument, value, error });
    }

    bool install() const
    {
        if (auditArch == 0)
            return false;

        std::vector<sock_filter> program;
        const sock_filter loadNumber = BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr));
        // Another instruction set's calls would pass the numbers below: refused whole.
        program.push_back (BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)));
        program.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0));
        program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
        program.push_back (loadNumber);
#if defined(__x86_64__)
        // The x32 calls carry a bit of their own.
        program.push_back (BPF_JUMP (BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
        program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
#endif
        for (const auto& rule : rules)
        {
            // The call's number is in the accumulator at every rule.
            const sock_filter refusal = BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned) rule.error);
            std::vector<sock_filter> test;
            if (rule.when == When::always)
            {
                test.push_back (refusal);
            }
            else
            {
                // The argument's low 32 bits: flags, descriptors and process ids all fit.
                test.push_back (BPF_STMT (BPF_LD | BPF_W | BPF_ABS, (unsigned) (offsetof (seccomp_data, args) + 8 * rule.argument)));
                if (rule.when == When::bitsSet)
                    test.push_back (BPF_JUMP (BPF_JMP | BPF_JSET | BPF_K, rule.value, 0, 1));
                else if (rule.when == When::bitsClear)
                    test.push_back (BPF_JUMP (BPF_JMP | BPF_JSET | BPF_K, rule.value, 1, 0));
                else
                    test.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, rule.value, 1, 0));
                test.push_back (refusal);
                test.push_back (loadNumber);
            }
            program.push_back (BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, (unsigned) rule.call, 0, (unsigned char) test.size()));
            program.insert (program.end(), test.begin(), test.end());
        }
        program.push_back (BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

        const sock_fprog filter { (unsigned short) program.size(), const_cast<sock_filter*> (program.data()) };
        return prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    }

private:
    struct Rule
    {
        long call;
        When when;
        int argument;
        unsigned value;
        int error;
    };

    std::vector<Rule> rules;
};

bool confineCalls()
{
    using When = CallFilter::When;
    CallFilter filter;
    for (long call : { (long) SYS_socket,         (long) SYS_connect,  (long) SYS_bind,
                       (long) SYS_listen,         (long) SYS_accept4,  (long) SYS_execve,
                       (long) SYS_execveat,       (long) SYS_ptrace,   (long) SYS_process_vm_writev,
                       (long) SYS_io_uring_setup, (long) SYS_unlinkat, (long) SYS_renameat2,
                       (long) SYS_mkdirat,        (long) SYS_linkat,   (long) SYS_symlinkat,
                       (long) SYS_fchmodat,       (long) SYS_fchownat, (long) SYS_truncate,
                       (long) SYS_mknodat,        (long) SYS_unshare,  (long) SYS_setns })
        filter.refuse (call);

    const unsigned writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
#if defined(__x86_64__)
    for (long call : { (long) SYS_fork, (long) SYS_vfork, (long) SYS_creat, (long) SYS_unlink, (long) SYS_rename, (long) SYS_renameat,
                       (long) SYS_mkdir, (long) SYS_rmdir, (long) SYS_link, (long) SYS_symlink, (long) SYS_chmod, (long) SYS_chown,
                       (long) SYS_lchown, (long) SYS_mknod, (long) SYS_accept })
        filter.refuse (call);
    filter.refuse (SYS_open, When::bitsSet, 1, writing);
#endif
    filter.refuse (SYS_openat, When::bitsSet, 2, writing);
    // A thread shares this process; anything else would be a new one. The
    // newer call, whose flags lie in memory, is said not to exist, so that
    // the C library makes its threads with the older one.
    filter.refuse (SYS_clone, When::bitsClear, 0, CLONE_THREAD);
    filter.refuse (SYS_clone3, When::always, 0, 0, ENOSYS);
    // Signals to itself only (an abort raises one).
    const auto self = (unsigned) getpid();
    filter.refuse (SYS_kill, When::notEqual, 0, self);
    filter.refuse (SYS_tgkill, When::notEqual, 0, self);
    return filter.install();
}

struct Confinement
{
    bool ownNetwork = false;
    bool callsFiltered = false;
};

Confinement confine()
{
    // A write to a file fails rather than ending the worker.
    std::signal (SIGXFSZ, SIG_IGN);
#if ! AURALITH_SANITIZED
    limit (RLIMIT_AS, addressSpaceBytes, addressSpaceBytes);
#endif
    limit (RLIMIT_CPU, processorSeconds, processorSeconds + 1);
    // SIGPROF ends the worker when the budget is spent; the limit above stays
    // behind it.
    std::signal (SIGPROF, SIG_DFL);
    const itimerval budget { { 0, 0 }, { processorBudgetMicroseconds / 1000000L, processorBudgetMicroseconds % 1000000L } };
    setitimer (ITIMER_PROF, &budget, nullptr);
    limit (RLIMIT_CORE, 0, 0);
    limit (RLIMIT_FSIZE, 0, 0);
    limit (RLIMIT_NOFILE, 64, 64);
    closefrom (3);

    Confinement confinement;
    // A network of its own (no device but a loopback that is down), where
    // the system lets a process make one without privileges.
    confinement.ownNetwork = unshare (CLONE_NEWUSER | CLONE_NEWNET) == 0 || unshare (CLONE_NEWNET) == 0;
    confinement.callsFiltered = confineCalls();
    return confinement;
}

bool readAll (int fd, std::string& into, size_t maxBytes)
{
    char buffer[65536];
    for (;;)
    {
        const auto got = read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (into.size() + (size_t) got > maxBytes)
            return false;
        into.append (buffer, (size_t) got);
    }
}

/** What the limits let through, for the tests: each line "<what> refused" or "<what> allowed". */
int reportConfinement (const Confinement& confinement)
{
    std::string report;
    const auto say = [&report] (const char* what, bool allowed) { report += std::string (what) + (allowed ? " allowed\n" : " refused\n"); };
    report += std::string ("own-network ") + (confinement.ownNetwork ? "yes\n" : "no\n");
    report += std::string ("calls-filtered ") + (confinement.callsFiltered ? "yes\n" : "no\n");

    const int inet = socket (AF_INET, SOCK_STREAM, 0);
    say ("socket", inet >= 0);
    if (inet >= 0)
    {
        // A socket, but does it lead anywhere? A network of its own has no route.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (9);
        address.sin_addr.s_addr = htonl (0x7f000001);
        say ("connect", connect (inet, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 || errno == ECONNREFUSED);
    }
    const auto child = fork();
    if (child == 0)
        _exit (0);
    if (child > 0)
        waitpid (child, nullptr, 0);
    say ("fork", child >= 0);
    const int file = open ("/tmp/auralith-picture-worker-probe", O_WRONLY | O_CREAT, 0600);
    say ("write-file", file >= 0);
    if (file >= 0)
        unlink ("/tmp/auralith-picture-worker-probe");
    say ("signal-parent", kill (getppid(), 0) == 0);
    say ("read-file", open ("/etc/hostname", O_RDONLY) >= 0 || errno == ENOENT);

    return PictureWorker::writeWhole (1, report.data(), report.size()) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto confinement = confine();
    if (argc > 1 && std::strcmp (argv[1], "--report-confinement") == 0)
        return reportConfinement (confinement);

    std::string bytes;
    juce::MemoryBlock answer;
    if (! readAll (0, bytes, (size_t) morvek::maxSvgBytes))
    {
        answer = DrawingRendering::writeRefusal ("SVG refused: larger than " + juce::String (morvek::maxSvgBytes) + " bytes");
    }
    else
    {
        // The framework's fonts and graphics, without a window or a display.
        const juce::ScopedJuceInitialiser_GUI framework;
        juce::String why;
        if (! morvek::isValidUtf8 (bytes.data(), bytes.size()))
            answer = DrawingRendering::writeRefusal ("SVG text is not valid UTF-8");
        else if (auto rendering = DrawingRendering::render (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), why))
            answer = DrawingRendering::writeAnswer (*rendering);
        else
            answer = DrawingRendering::writeRefusal (why);
    }
    return PictureWorker::writeWhole (1, answer.getData(), answer.getSize()) ? 0 : 1;
}

#include "support/ui/TestDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestDisplay
{
namespace
{
pid_t serverPid = -1;
int displayNumber = -1;

bool globMatches (const char* pattern, const char* text)
{
    if (*pattern == '\0')
        return *text == '\0';
    if (*pattern == '*')
        return globMatches (pattern + 1, text) || (*text != '\0' && globMatches (pattern, text + 1));
    if (*text != '\0' && (*pattern == '?' || *pattern == *text))
        return globMatches (pattern + 1, text + 1);
    return false;
}

bool anyMatches (const std::string& patterns, const std::string& name)
{
    size_t start = 0;
    while (start <= patterns.size())
    {
        const auto end = patterns.find (':', start);
        const auto pattern = patterns.substr (start, end == std::string::npos ? std::string::npos : end - start);
        if (! pattern.empty() && globMatches (pattern.c_str(), name.c_str()))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

/** gtest's filter: positive patterns, then optionally "-" and negative ones. */
bool selectedByFilter (const std::string& filter, const std::string& fullName)
{
    const auto dash = filter.find ('-');
    auto positive = filter.substr (0, dash);
    const auto negative = dash == std::string::npos ? std::string() : filter.substr (dash + 1);
    if (positive.empty())
        positive = "*";
    return anyMatches (positive, fullName) && ! anyMatches (negative, fullName);
}

/** Starts Xvfb on one display number; false when the number is taken or the server fails. */
bool startOn (int number)
{
    int channel[2];
    if (pipe (channel) != 0)
        return false;

    const auto numberText = ":" + std::to_string (number);
    const auto fdText = std::to_string (channel[1]);

    const auto child = fork();
    if (child < 0)
    {
        close (channel[0]);
        close (channel[1]);
        return false;
    }

    if (child == 0)
    {
        // The server must not outlive a test process that crashes.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (channel[0]);
        if (const auto quiet = open ("/dev/null", O_RDWR); quiet >= 0)
        {
            dup2 (quiet, STDIN_FILENO);
            dup2 (quiet, STDOUT_FILENO);
            dup2 (quiet, STDERR_FILENO);
        }
        execlp ("Xvfb", "Xvfb", numberText.c_str(), "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                "1280x800x24", (char*) nullptr);
        _exit (127);
    }

    close (channel[1]);

    // The server writes its number once it accepts connections; a number in
    // use makes it exit, which closes the pipe.
    std::string written;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    for (;;)
    {
        const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
        if (left <= 0 || written.find ('\n') != std::string::npos)
            break;

        pollfd ready { channel[0], POLLIN, 0 };
        if (poll (&ready, 1, left) <= 0)
            break;

        char buffer[32];
        const auto got = read (channel[0], buffer, sizeof (buffer));
        if (got <= 0)
            break;
        written.append (buffer, (size_t) got);
    }
    close (channel[0]);

    if (written.find ('\n') != std::string::npos && std::atoi (written.c_str()) == number)
    {
        serverPid = child;
        displayNumber = number;
        return true;
    }

    kill (child, SIGTERM);
    waitpid (child, nullptr, 0);
    return false;
}

/** A bare X server lacks the atoms a window manager makes, and JUCE sets
    window properties with some of them unchecked (an X error ends the
    process): make them. The server keeps them (-noreset) after we leave. */
bool makeWindowManagerAtoms (const std::string& displayName)
{
    auto* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return false;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
        XInternAtom (display, name, False);

    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace

bool neededBySelectedTests()
{
    if (GTEST_FLAG_GET (list_tests))
        return false;

    const std::string filter = GTEST_FLAG_GET (filter);
    const auto* unitTest = ::testing::UnitTest::GetInstance();
    const std::string suffix = onScreenSuiteSuffix;

    for (int s = 0; s < unitTest->total_test_suite_count(); ++s)
    {
        const auto* suite = unitTest->GetTestSuite (s);
        const std::string suiteName = suite->name();
        if (suiteName.size() < suffix.size() || suiteName.compare (suiteName.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;

        for (int t = 0; t < suite->total_test_count(); ++t)
            if (selectedByFilter (filter, suiteName + "." + suite->GetTestInfo (t)->name()))
                return true;
    }
    return false;
}

bool start()
{
    if (isRunning())
        return true;

    // Well clear of :0 and the low numbers desktops use; spread by process so
    // that tests running side by side rarely try the same number.
    const auto first = 100 + (int) (getpid() % 800);
    for (int number = first + 1; number <= first + 50; ++number)
    {
        struct stat lockFile;
        if (stat (("/tmp/.X" + std::to_string (number) + "-lock").c_str(), &lockFile) == 0)
            continue;

        if (startOn (number))
        {
            const auto displayName = ":" + std::to_string (number);
            if (! makeWindowManagerAtoms (displayName))
            {
                std::fprintf (stderr, "The test display %s does not take connections\n", displayName.c_str());
                stop();
                return false;
            }
            setenv ("DISPLAY", displayName.c_str(), 1);
            return true;
        }
    }

    std::fprintf (stderr, "No Xvfb display could be started for the on-screen tests (is the package xvfb installed?)\n");
    return false;
}

void stop()
{
    if (serverPid <= 0)
        return;

    kill (serverPid, SIGTERM);
    int status = 0;
    while (waitpid (serverPid, &status, 0) < 0 && errno == EINTR)
    {
    }
    serverPid = -1;
    displayNumber = -1;
}

bool isRunning()
{
    return serverPid > 0;
}

juce::String name()
{
    return isRunning() ? ":" + juce::String (displayNumber) : juce::String();
}
} // namespace TestDisplay

#include "platform/WebLauncher.h"

#include "support/Eventually.h"
#include "support/MessagePump.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInOpener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace
{
int openDescriptors()
{
    // The listing may count the descriptor that reads the directory itself, so only the difference
    // between two such counts means anything.
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
}

/** What one request reported, and where. */
struct Report
{
    // Empty until the outcome is called, which keeps "not reported yet" apart from "reported as
    // failed".
    std::optional<bool> opened;
    bool onMessageThread = false;
};

// The outcome holds a reference, so the Report must outlive the request, or at least the wait for
// it.
WebLauncher::Outcome into (Report& report)
{
    return [&report] (bool opened) {
        report.opened = opened;
        report.onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    };
}

bool awaitReport (const Report& report)
{
    return MessagePump::runUntil ([&] { return report.opened.has_value(); }, 60000);
}

struct Ending
{
    const char* name;
    const char* shellLine;
    bool opened;
};

// In the last case the shell kills itself, so it ends by a signal with no exit code, and that too
// must count as not opened.
const Ending endings[] = {
    { "ExitsWithZero", "exit 0", true },
    { "FindsNoMethod", "exit 3", false },
    { "IsKilled", "kill -9 $$", false },
};

void PrintTo (const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class OpenerOutcome : public FreshHomeTest,
                      public ::testing::WithParamInterface<Ending>
{
};

using WebLauncherReports = FreshHomeTest;
} // namespace

TEST_P (OpenerOutcome, TheOpenersExitIsReportedLaterOnTheMessageThread)
{
    const StandInOpener opener (GetParam().shellLine);
    const auto folder = TestHome::get().getChildFile ("a folder");
    folder.createDirectory();
    MessagePump::runUntil ([] { return true; }); // the pump's own timer thread, before descriptors are counted
    const auto descriptors = openDescriptors();

    const juce::String address ("https://example.org/page");
    Report page, shown;
    ASSERT_TRUE (WebLauncher::open (address, into (page)));
    // Nothing has pumped the message loop since open(), so a value here could only have come from
    // inside that call.
    EXPECT_FALSE (page.opened.has_value()) << "reported from the message loop, never while starting";
    EXPECT_EQ (WebLauncher::outcomesPending(), 1);
    ASSERT_TRUE (awaitReport (page));
    ASSERT_TRUE (WebLauncher::openFolder (folder, into (shown)));
    ASSERT_TRUE (awaitReport (shown));

    for (const auto* report : { &page, &shown })
    {
        EXPECT_EQ (*report->opened, GetParam().opened);
        EXPECT_TRUE (report->onMessageThread);
    }
    EXPECT_EQ (opener.runs(), juce::StringArray (address, folder.getFullPathName()));
    EXPECT_EQ (WebLauncher::outcomesPending(), 0);
    EXPECT_EQ (openDescriptors(), descriptors) << "a report leaves nothing open";

    // With nobody to tell, nothing waits for the report.
    ASSERT_TRUE (WebLauncher::open (address));
    EXPECT_EQ (WebLauncher::outcomesPending(), 0);
    EXPECT_EQ (openDescriptors(), descriptors);
    // Without an outcome there is no report to wait for, so the opener's own record of runs shows
    // that the third request got through.
    EXPECT_TRUE (eventually ([&] { return opener.runs().size() == 3; }));
}

INSTANTIATE_TEST_SUITE_P (Openers, OpenerOutcome, ::testing::ValuesIn (endings), [] (const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in these names, which is why the
    // endings are named without spaces.
    return std::string (info.param.name);
});

TEST_F (WebLauncherReports, AnOpenerThatIsStillRunningIsNotWaitedFor)
{
    // Succeeds only when released after open() has returned; gives up after a minute.
    const auto release = TestHome::get().getChildFile ("release").getFullPathName();
    // At most 1200 sleeps of 0.05 s make the minute. The closing test sets the exit code: zero if
    // the release file exists, nonzero if the loop gave up.
    const StandInOpener opener ("i=0; while [ ! -e '" + release + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done; [ -e '"
                                + release + "' ]");
    Report report;
    ASSERT_TRUE (WebLauncher::open ("https://example.org/", into (report)));
    EXPECT_EQ (WebLauncher::outcomesPending(), 1);
    juce::File (release).create();
    // Longer than the opener's own minute, so an opener that gave up is seen as a failed report,
    // not as a timeout.
    ASSERT_TRUE (MessagePump::runUntil ([&] { return report.opened.has_value(); }, 90000));
    EXPECT_TRUE (*report.opened);
}

TEST_F (WebLauncherReports, WhileTheOpenerRunsNoneOfOurDescriptorsIsKeptOpen)
{
    // A peer that watches a socket or pipe for this process's end (as the
    // audio guard does) must see it, though a browser started from here lives on.
    const auto release = TestHome::get().getChildFile ("release").getFullPathName();
    const StandInOpener opener ("i=0; while [ ! -e '" + release + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done");
    // An ordinary descriptor passes through both fork and exec, while a close-on-exec one still
    // stays open in a child that has forked but runs no new program. The two pipes cover both ways
    // of keeping a write end alive.
    int inherited[2], closedOnExec[2];
    ASSERT_EQ (pipe (inherited), 0);
    ASSERT_EQ (pipe2 (closedOnExec, O_CLOEXEC), 0);

    Report report;
    ASSERT_TRUE (WebLauncher::open ("https://example.org/", into (report)));
    // Once this process lets go of its write ends, a read end hangs up only if no other process
    // holds a copy.
    close (inherited[1]);
    close (closedOnExec[1]);
    // The opener runs: whatever its watcher let go of is gone by now.
    ASSERT_TRUE (eventually ([&] { return opener.runs().size() == 1; }));
    for (const int end : { inherited[0], closedOnExec[0] })
    {
        // The zero timeout makes poll answer at once, so the hang-up must already be there while
        // the opener is still waiting for its release file.
        pollfd ready { end, POLLIN, 0 };
        EXPECT_EQ (poll (&ready, 1, 0), 1);
        EXPECT_NE (ready.revents & POLLHUP, 0) << "a write end lives on in the opener or its watcher";
        close (end);
    }

    juce::File (release).create();
    ASSERT_TRUE (awaitReport (report));
    EXPECT_TRUE (*report.opened);
}

TEST_F (WebLauncherReports, ARequestFromAnotherThreadIsReportedOnTheMessageThread)
{
    const StandInOpener opener ("exit 3");
    Report report;
    bool started = false;
    // The join comes before any pumping, so open() must return without help from the message loop,
    // and started is safe to read afterwards.
    std::thread ([&] { started = WebLauncher::open ("https://example.org/", into (report)); }).join();
    ASSERT_TRUE (started);
    ASSERT_TRUE (awaitReport (report));
    EXPECT_FALSE (*report.opened);
    EXPECT_TRUE (report.onMessageThread);
}

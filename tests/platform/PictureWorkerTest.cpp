/*
 * Checks how PictureWorker confines and supervises the process it starts. The real program runs
 * once and reports on its own confinement; the other tests pass PictureWorker::run a shell script
 * written by fakeWorker, so each ending can be staged at will. The seven bytes of "drawing" go in
 * on standard input, and what comes back is an outcome with the answer and a description.
 */
#include "platform/PictureWorker.h"

#include "support/TestHome.h"
#include "support/ZombieChildren.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** A stand-in worker: a shell script doing what a worker gone wrong would. */
juce::String fakeWorker (const juce::String& name, const juce::String& body)
{
    const auto script = TestHome::get().getChildFile ("workers").getChildFile (name);
    script.getParentDirectory().createDirectory();
    script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    // Without the execute bit the script could not be run, and a case would end before its body
    // had staged anything.
    script.setExecutePermission (true);
    return script.getFullPathName();
}

juce::String text (const juce::MemoryBlock& block)
{
    return block.toString();
}
} // namespace

TEST (PictureWorker, TheWorkerHasNoNetworkNoNewProcessAndWritesNoFile)
{
#if AURALITH_SANITIZED
    // Its leak check at the end would need a process of its own, which it may not make.
    setenv ("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    juce::ChildProcess worker;
    ASSERT_TRUE (worker.start (juce::StringArray { PictureWorker::program(), "--report-confinement" }));
    // Read to the end before waiting: a worker blocked on a full pipe would never exit.
    const auto report = worker.readAllProcessOutput();
    ASSERT_TRUE (worker.waitForProcessToFinish (10000));
    EXPECT_EQ (worker.getExitCode(), 0u) << report;

    for (const auto* line :
         { "calls-filtered yes", "socket refused", "fork refused", "write-file refused", "signal-parent refused", "read-file allowed" })
        EXPECT_TRUE (report.contains (line)) << line << " in:\n" << report;
    // A network namespace of its own where the system allows one (reported, not required).
    std::cout << report.upToFirstOccurrenceOf ("\n", false, false) << std::endl;
}

TEST (PictureWorker, TheWorkerSeesOnlyItsInputAndOutput)
{
    // Descriptors this process holds without close-on-exec must not reach it.
    const int leaked = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (leaked, 0);
    // The input is drained first, then exec turns the shell itself into ls, so /proc/self/fd shows
    // what the started process holds.
    const auto program = fakeWorker ("descriptors", "cat > /dev/null\nexec ls /proc/self/fd");
    const auto run = PictureWorker::run (program, "drawing", 7);
    ::close (leaked);

    ASSERT_EQ (run.outcome, PictureWorker::Run::Outcome::answered) << run.description;
    auto listed = juce::StringArray::fromLines (text (run.answer).trim());
    // 0, 1 and 2, and the one ls reads the folder with.
    EXPECT_EQ (listed.size(), 4) << text (run.answer);
    EXPECT_FALSE (listed.contains (juce::String (leaked)));
}

TEST (PictureWorker, EveryEndIsToldApartAndNoWorkerIsLeftBehind)
{
    using Outcome = PictureWorker::Run::Outcome;
    struct Case
    {
        const char* name;
        const char* body;
        Outcome outcome;
    };
    // Closing the output is not enough to count as an answer: that worker still runs, so it must
    // end as outOfTime.
    const Case cases[] = {
        { "answers", "cat", Outcome::answered },
        { "fails", "cat > /dev/null; exit 3", Outcome::failed },
        { "crashes", "kill -SEGV $$", Outcome::crashed },
        { "hangs", "exec sleep 60", Outcome::outOfTime },
        { "closes its output and hangs", "exec >&-; exec sleep 60", Outcome::outOfTime },
        { "floods", "exec yes", Outcome::answerTooLarge },
    };
    PictureWorker::Limits limits;
    // Far below the 60 seconds the hanging scripts sleep, yet long enough for yes to pass 1 << 20
    // = 1,048,576 bytes first.
    limits.deadlineMs = 500;
    limits.maxAnswerBytes = 1 << 20;

    for (const auto& c : cases)
    {
        const auto run = PictureWorker::run (fakeWorker (c.name, c.body), "drawing", 7, limits);
        EXPECT_EQ (run.outcome, c.outcome) << c.name << ": " << run.description;
        // Checked straight after each run, so even a worker stopped for time or size must be
        // reaped before run returns.
        EXPECT_EQ (zombieChildren(), 0) << c.name;
        if (c.outcome == Outcome::answered)
        {
            EXPECT_EQ (text (run.answer), "drawing");
        }
    }

    const auto missing = PictureWorker::run (TestHome::get().getChildFile ("no-such-worker").getFullPathName(), "x", 1, limits);
    EXPECT_EQ (missing.outcome, Outcome::notStarted);
}

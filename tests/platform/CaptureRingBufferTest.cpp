#include "platform/CaptureRingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace
{
/** A capture clock and an output clock, simulated: the capture side delivers
    a fragment every fragment / ratio frames of output time (with an optional
    lateness), the output side reads a block every block frames. Channel 0
    carries a frame counter (modulo 1024, exact in a float), channel 1 a
    marker of 1, so silence and every frame's origin can be told. */
struct TwoClocks
{
    int block = 512, fragment = 256;
    double ratio = 1.0;
    std::function<double (int)> lateness = [] (int) { return 0.0; };
    /** Capture stops for output times in [stallFrom, stallUntil). */
    double stallFrom = -1.0, stallUntil = -1.0;
    /** Output stops reading for output times in [readStallFrom, readStallUntil). */
    double readStallFrom = -1.0, readStallUntil = -1.0;
    /** The most backlog the ring may hand over; what it hands over is read
        at once, on top of the blocks of the output clock, as an owner that
        keeps it as lead further on does. */
    int handOff = 0;
    int handedOverReads = 0;
    /** The capture side delivers exact silence for output times in [silenceFrom, silenceUntil). */
    double silenceFrom = -1.0, silenceUntil = -1.0;
    /** The output side reads this many blocks at once, every as many blocks
        of time, as a server that gives its device half its latency asks. */
    int readsPerBurst = 1;
    /** Called before each read is due, with its output time: an owner's turn. */
    std::function<void (TwoClocks&, double)> beforeRead = [] (TwoClocks&, double) {};

    CaptureRingBuffer ring;
    std::vector<float> output; // interleaved pairs, every block read
    std::vector<double> readTimes;
    long produced = 0;

    void run (double seconds, double rate = 48000.0)
    {
        ring.prepare (2, block, fragment, std::max (8, (int) (rate / 2) / block), handOff);
        const double end = seconds * rate;
        int fragments = 0, reads = 0;
        std::vector<float> chunk ((size_t) fragment * 2);
        for (;;)
        {
            const double nextFragment = (fragments + 1) * fragment / ratio + lateness (fragments);
            const double nextRead = (reads / readsPerBurst + 1) * (double) (readsPerBurst * block);
            if (std::min (nextFragment, nextRead) > end)
                break;
            if (nextFragment <= nextRead)
            {
                ++fragments;
                if (nextFragment >= stallFrom && nextFragment < stallUntil)
                    continue;
                const bool quiet = nextFragment >= silenceFrom && nextFragment < silenceUntil;
                for (int i = 0; i < fragment; ++i)
                {
                    const auto phase = produced % 2048;
                    chunk[(size_t) (2 * i)] = quiet ? 0.0f : (float) (produced % 1024);
                    chunk[(size_t) (2 * i + 1)] = quiet ? 0.0f : 2.0f + (float) (phase < 1024 ? phase : 2047 - phase);
                    ++produced;
                }
                ring.write (chunk.data(), fragment);
            }
            else
            {
                ++reads;
                beforeRead (*this, nextRead);
                if (nextRead >= readStallFrom && nextRead < readStallUntil)
                    continue;
                const auto at = output.size();
                output.resize (at + (size_t) block * 2);
                ring.readBlock (output.data() + at);
                readTimes.push_back (nextRead);
                for (int extra = (ring.takeHandOff() + ring.takeReturned()) / block; extra > 0; --extra, ++handedOverReads)
                {
                    const auto more = output.size();
                    output.resize (more + (size_t) block * 2);
                    ring.readBlock (output.data() + more);
                }
            }
        }
    }

    int frames() const { return (int) output.size() / 2; }
    float counter (int frame) const { return output[(size_t) (2 * frame)]; }
    float triangle (int frame) const { return output[(size_t) (2 * frame + 1)]; }
    bool silent (int frame) const { return triangle (frame) == 0.0f; }

    /** The step between two frames of the counter, across its wrap. */
    double step (int frame) const
    {
        double d = (double) counter (frame) - (double) counter (frame - 1);
        if (d < -512.0)
            d += 1024.0;
        return d;
    }

    /** The first frame from which on nothing is silent. */
    int firstSound() const
    {
        int first = frames();
        while (first > 0 && ! silent (first - 1))
            --first;
        return first;
    }
};

std::uint64_t slips (const CaptureRingBuffer& ring)
{
    return ring.getCounters().droppedFrames.load() + ring.getCounters().repeatedFrames.load();
}
} // namespace

TEST (CaptureRingBuffer, OnOneClockEveryFramePassesUnchangedDespiteJitter)
{
    // Deliveries late by up to half a fragment, at random: within the band the
    // frames pass sample for sample.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> late (0.0, 128.0);
    std::vector<double> delays (20000);
    for (auto& d : delays)
        d = late (random);

    for (const auto& [block, fragment] : { std::pair { 512, 256 }, std::pair { 32, 16 }, std::pair { 2048, 1024 } })
    {
        TwoClocks clocks;
        clocks.block = block;
        clocks.fragment = fragment;
        clocks.lateness = [&] (int k) { return delays[(size_t) k % delays.size()] * fragment / 256.0; };
        clocks.run (20.0);

        const int first = clocks.firstSound();
        ASSERT_LT (first, 48000) << block << ": the sound starts within a second";
        EXPECT_EQ (clocks.counter (first), 0.0f) << block << ": from the first frame captured";
        // The first window cuts what the start's wait left above the target
        // (the block more it waited for, and up to a fragment it overshot,
        // at once); from then on nothing changes.
        EXPECT_LE (clocks.ring.getCounters().skippedFrames.load(), (std::uint64_t) (block + fragment)) << block;
        const int settled = first + 48000;
        for (int f = settled; f < clocks.frames(); ++f)
            ASSERT_EQ (clocks.step (f), 1.0) << block << ": frame " << f;
        EXPECT_EQ (slips (clocks.ring), 0u) << block;
        EXPECT_EQ (clocks.ring.getCounters().underruns.load(), 0u) << block;
    }
}

TEST (CaptureRingBuffer, TheFillSettlesOnTheTargetWhereverTheStartFallsAndHoweverTheOutputAsks)
{
    // An output that asks for two blocks at once draws the fill a block
    // lower than one that asks for one at a time; and where the capture's
    // fragments fall decides how far past its wait the fill starts. In every
    // case the lowest fill settles inside the band, nothing is slipped for
    // it, and it never runs dry; a reader that may be handed backlog is
    // handed none of what it found in hand at the start.
    struct Case
    {
        int fragment, readsPerBurst;
        double phase; // of the capture against the reads, in blocks
        int handOff;
    };
    std::vector<Case> cases;
    for (const int fragment : { 126, 256 })
        for (const int burst : { 1, 2 })
            for (const double phase : { 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875 })
                for (const int handOff : { 0, 12000 })
                    cases.push_back ({ fragment, burst, phase, handOff });
    for (const auto& [fragment, burst, phase, handOff] : cases)
    {
        SCOPED_TRACE (testing::Message() << "fragment " << fragment << ", " << burst << " blocks a request, phase " << phase
                                         << ", hand-off " << handOff);
        TwoClocks clocks;
        clocks.fragment = fragment;
        clocks.handOff = handOff;
        clocks.readsPerBurst = burst;
        clocks.lateness = [&, offset = phase * clocks.block] (int) { return offset; };
        int lowest = 1 << 30;
        clocks.beforeRead = [&] (TwoClocks& c, double now) {
            if (now >= 2.0 * 48000)
                lowest = std::min (lowest, c.ring.getFill());
        };
        clocks.run (20.0);
        const auto& ring = clocks.ring;
        EXPECT_EQ (slips (ring), 0u);
        EXPECT_EQ (ring.getCounters().underruns.load(), 0u);
        EXPECT_EQ (ring.getHandedOff(), 0);
        EXPECT_GE (lowest, ring.getTargetFill() - ring.getBand());
        EXPECT_LE (lowest, ring.getTargetFill() + ring.getBand());
    }
}

TEST (CaptureRingBuffer, DriftIsCorrectedSmoothlyByDroppingOrRepeatingFrames)
{
    // Clocks 0.1 % and 0.02 % apart, in both directions, for a minute.
    for (const double ratio : { 1.001, 0.999, 1.0002, 0.9998 })
    {
        TwoClocks clocks;
        clocks.ratio = ratio;
        clocks.run (60.0);
        const auto& counters = clocks.ring.getCounters();

        EXPECT_EQ (counters.underruns.load(), 0u) << ratio;
        // What the capture side gained or lost over the output side went by slips.
        const double drift = std::abs (ratio - 1.0) * clocks.frames();
        const auto corrected = (double) (ratio > 1.0 ? counters.droppedFrames.load() : counters.repeatedFrames.load());
        EXPECT_NEAR (corrected, drift, clocks.ring.getTargetFill() + clocks.ring.getBand() + 2.0 * clocks.block) << ratio;

        // Never a jump: a slip spreads one frame over one block.
        const int settled = clocks.firstSound() + 48000;
        const double largest = 1.0 + 1.0 / clocks.block + 1.0e-3;
        for (int f = settled; f < clocks.frames(); ++f)
            ASSERT_LE (std::abs ((double) clocks.triangle (f) - (double) clocks.triangle (f - 1)), largest) << ratio << ": frame " << f;

        // And the fill, that is the latency, stays near its target.
        EXPECT_LE (clocks.ring.getFill(), clocks.ring.getTargetFill() + clocks.ring.getBand() + clocks.block + clocks.fragment) << ratio;
    }
}

TEST (CaptureRingBuffer, RunningDryGivesSilenceThenGoesOnWhereItStopped)
{
    TwoClocks clocks;
    clocks.stallFrom = 5.0 * 48000;
    clocks.stallUntil = 5.5 * 48000;
    clocks.run (10.0);

    EXPECT_EQ (clocks.ring.getCounters().underruns.load(), 1u);

    // Sound, one gap of silence, sound again to the end.
    int first = 0;
    while (first < clocks.frames() && clocks.silent (first))
        ++first;
    int gapStart = first;
    while (gapStart < clocks.frames() && ! clocks.silent (gapStart))
        ++gapStart;
    const int gapEnd = clocks.firstSound();
    ASSERT_LT (first, gapStart);
    ASSERT_LT (gapStart, gapEnd);
    ASSERT_LT (gapEnd, clocks.frames());

    // After the silence the frames resume with the next one captured: those
    // that had arrived are not lost.
    double resumed = (double) clocks.counter (gapEnd) - (double) clocks.counter (gapStart - 1);
    if (resumed < 0)
        resumed += 1024.0;
    EXPECT_EQ (resumed, 1.0);
    // (After the first window, which cuts what the start left above the target.)
    for (int f = first + 48000; f < clocks.frames(); ++f)
    {
        if (f != gapEnd && ! clocks.silent (f))
        {
            ASSERT_EQ (clocks.step (f), 1.0) << f;
        }
    }
}

TEST (CaptureRingBuffer, ABacklogIsSkippedAtOnceAndTheOldestFramesGoWhenFull)
{
    // The output side stops for two seconds: the capture side fills the
    // buffer, which drops its oldest frames; back, the excess is skipped.
    TwoClocks clocks;
    clocks.readStallFrom = 3.0 * 48000;
    clocks.readStallUntil = 5.0 * 48000;
    clocks.run (10.0);
    const auto& counters = clocks.ring.getCounters();
    EXPECT_GT (counters.overflowFrames.load(), 0u);
    EXPECT_GT (counters.skippedFrames.load(), 0u);
    EXPECT_EQ (counters.underruns.load(), 0u);
    EXPECT_LE (clocks.ring.getFill(), clocks.ring.getTargetFill() + clocks.ring.getBand() + clocks.block + clocks.fragment);

    // More than the whole buffer at once keeps only its newest frames.
    CaptureRingBuffer ring;
    ring.prepare (1, 64, 32, 8);
    std::vector<float> lots ((size_t) ring.getCapacity() + 100);
    for (size_t i = 0; i < lots.size(); ++i)
        lots[i] = (float) i;
    ring.write (lots.data(), (int) lots.size());
    EXPECT_EQ (ring.getFill(), ring.getCapacity());
    EXPECT_EQ (ring.getCounters().overflowFrames.load(), 100u);
    // So far beyond its target, it goes on from the newest of them at once.
    std::vector<float> block (64);
    ring.readBlock (block.data());
    EXPECT_EQ (block[0], (float) (lots.size() - (size_t) ring.getTargetFill()));
}

TEST (CaptureRingBuffer, AStallsBacklogIsHandedOverWholeUpToItsLimitAndTheRestSkipped)
{
    // The output side stops for 0.1 s, then 1 s (more than the buffer holds),
    // while the capture side goes on; the owner may keep a quarter of a
    // second as lead, unless its output holds that much already.
    struct Case
    {
        double stall;
        bool allHandedOver;
        int leadHeld;
    };
    for (const auto& [stall, allHandedOver, leadHeld] : { Case { 0.1, true, 0 }, Case { 1.0, false, 0 }, Case { 0.1, false, 12000 } })
    {
        SCOPED_TRACE (testing::Message() << stall << " s, " << leadHeld << " frames of lead held");
        TwoClocks clocks;
        clocks.handOff = 12000;
        clocks.readStallFrom = 3.0 * 48000;
        clocks.readStallUntil = (3.0 + stall) * 48000;
        clocks.beforeRead = [leadHeld = leadHeld] (TwoClocks& c, double) { c.ring.setOutputLead (leadHeld); };
        clocks.run (8.0);
        const auto& ring = clocks.ring;
        const auto skippedAtStart = (std::uint64_t) (clocks.block + clocks.fragment);

        EXPECT_EQ (ring.getHandedOff() % clocks.block, 0) << stall;
        EXPECT_EQ (clocks.handedOverReads * clocks.block, ring.getHandedOff()) << stall;
        EXPECT_EQ (ring.getCounters().underruns.load(), 0u) << stall;
        if (allHandedOver)
        {
            EXPECT_EQ (ring.getCounters().overflowFrames.load(), 0u);
            // Every frame captured is heard, in order: nothing skipped or slipped.
            EXPECT_GE (ring.getHandedOff(), (int) (0.1 * 48000) - clocks.ring.getTargetFill()) << stall;
            EXPECT_LE (ring.getCounters().skippedFrames.load(), skippedAtStart);
            EXPECT_EQ (slips (ring), 0u);
            for (int f = clocks.firstSound() + 48000; f < clocks.frames(); ++f)
                ASSERT_EQ (clocks.step (f), 1.0) << "frame " << f;
        }
        else
        {
            EXPECT_EQ (ring.getHandedOff(), (12000 - leadHeld) / clocks.block * clocks.block) << stall;
            EXPECT_GT (ring.getCounters().skippedFrames.load(), skippedAtStart) << stall;
        }
        if (leadHeld > 0)
        {
            // Nothing can be handed over: the backlog goes at the first read
            // after the stall, inside its gap, and every frame after that
            // follows in order (no second jump a window later).
            const auto after = std::lower_bound (clocks.readTimes.begin(), clocks.readTimes.end(), clocks.readStallUntil);
            ASSERT_NE (after, clocks.readTimes.end());
            const auto firstFrame = (int) (after - clocks.readTimes.begin()) * clocks.block;
            for (int f = firstFrame + 1; f < clocks.frames(); ++f)
                ASSERT_EQ (clocks.step (f), 1.0) << "frame " << f << ", the first read after the stall at " << firstFrame;
        }
        EXPECT_LE (ring.getFill(), ring.getTargetFill() + ring.getBand() + clocks.block + clocks.fragment) << stall;
    }
}

TEST (CaptureRingBuffer, AReaderWaitsForABlockOnceRunningButReadsSilenceToBuildItsStart)
{
    CaptureRingBuffer ring;
    ring.prepare (1, 64, 32, 8);
    std::vector<float> chunk (32, 1.0f), block (64);
    // Before the start: silence may be read, and builds the output's lead.
    EXPECT_TRUE (ring.canReadBlock());
    ring.readBlock (block.data());
    EXPECT_EQ (block[0], 0.0f);
    for (int i = 0; i < 6; ++i)
        ring.write (chunk.data(), 32);
    ASSERT_GE (ring.getFill(), ring.getTargetFill() + 64);
    ring.readBlock (block.data());
    EXPECT_EQ (block[0], 1.0f);
    // Running with less than a block: a reader that can wait does.
    while (ring.getFill() >= 64)
        ring.readBlock (block.data());
    EXPECT_FALSE (ring.canReadBlock());
    ring.write (chunk.data(), 32);
    EXPECT_FALSE (ring.canReadBlock());
    ring.write (chunk.data(), 32);
    EXPECT_TRUE (ring.canReadBlock());
    EXPECT_EQ (ring.getCounters().underruns.load(), 0u);
}

TEST (CaptureRingBuffer, LeadGivenBackIsDroppedInOneGoOnceItIsInHand)
{
    // A stall leaves a backlog the owner keeps as lead; seconds later it
    // gives it back: its output asks for nothing while it plays that much
    // off (or more: a server may also hold less on the device's side), and
    // the ring buffer drops as many frames as came. In sound that is one
    // crossfade over a block; in silence, an exact cut. A server may go on
    // asking for a few blocks before its pause begins, or pause for less
    // than was given back (it held less than it was told to). A capture
    // that lost two fragments of 126 in the stall leaves a backlog that is
    // not whole blocks: its rest raised the target, and goes in the same cut.
    struct Case
    {
        bool quiet;
        int longerPause, blocksBeforePause, fragment = 256;
    };
    for (const auto& [quiet, longerPause, blocksBeforePause, fragment] :
         { Case { false, 0, 0 }, Case { true, 0, 0 }, Case { false, 700, 0 }, Case { false, 0, 3 }, Case { true, 0, 3 }, Case { false, -2048, 3 },
           Case { false, 0, 0, 126 }, Case { true, 0, 0, 126 }, Case { false, 0, 3, 126 } })
    {
        SCOPED_TRACE (testing::Message() << (quiet ? "in silence" : "in sound") << ", paused " << longerPause << " frames longer, "
                                         << blocksBeforePause << " blocks late, fragments of " << fragment);
        TwoClocks clocks;
        clocks.fragment = fragment;
        clocks.handOff = 12000;
        clocks.readStallFrom = 3.0 * 48000;
        clocks.readStallUntil = 3.1 * 48000;
        if (fragment == 126)
        {
            clocks.stallFrom = 3.0 * 48000;
            clocks.stallUntil = clocks.stallFrom + 2 * fragment;
        }
        if (quiet)
        {
            clocks.silenceFrom = 5.0 * 48000;
            clocks.silenceUntil = 7.0 * 48000;
        }
        int lead = 0, targetBefore = 0;
        std::uint64_t skippedBefore = 0;
        int firstAfter = 0;
        clocks.beforeRead = [&] (TwoClocks& c, double now) {
            if (lead == 0 && now >= 6.0 * 48000)
            {
                lead = c.ring.getHandedOff();
                targetBefore = c.ring.getTargetFill();
                skippedBefore = c.ring.getCounters().skippedFrames.load();
                firstAfter = c.frames();
                c.ring.giveBack (lead);
                c.readStallFrom = now + blocksBeforePause * c.block;
                c.readStallUntil = c.readStallFrom + lead + longerPause;
            }
        };
        // And a second stall later on: lead given back may be taken on again.
        const auto secondStall = [&] (TwoClocks& c, double now) {
            if (now >= 9.0 * 48000 && c.readStallUntil < 9.0 * 48000)
            {
                c.readStallFrom = now;
                c.readStallUntil = now + 0.1 * 48000;
            }
        };
        const auto giveBack = clocks.beforeRead;
        clocks.beforeRead = [&] (TwoClocks& c, double now) {
            giveBack (c, now);
            secondStall (c, now);
        };
        clocks.run (12.0);
        const auto& counters = clocks.ring.getCounters();

        ASSERT_GE (lead, 0.1 * 48000 - clocks.ring.getTargetFill()) << quiet << ": the first stall was handed over";
        const int startTarget = clocks.block + 2 * fragment;
        EXPECT_EQ (clocks.ring.getTargetFill(), startTarget) << "the target is back where it started";
        const int raise = targetBefore - startTarget;
        if (fragment == 126)
        {
            EXPECT_GT (raise, 0) << "the case leaves part of a block of the backlog";
        }
        // The output clock reads whole blocks: it paused for as many as did
        // not come. With them goes the rest the target was raised for.
        const int dropped = (lead + longerPause + clocks.block - 1) / clocks.block * clocks.block + raise;
        EXPECT_EQ (counters.givenBackFrames.load(), (std::uint64_t) dropped) << quiet;
        EXPECT_EQ (counters.crossfades.load(), quiet ? 0u : 1u) << quiet;
        EXPECT_EQ (counters.skippedFrames.load(), skippedBefore) << quiet << ": nothing else is skipped for it";
        EXPECT_EQ (counters.underruns.load(), 0u) << quiet;
        EXPECT_EQ (slips (clocks.ring), 0u) << quiet;
        EXPECT_GE (clocks.ring.getHandedOff(), 0.1 * 48000 - clocks.ring.getTargetFill())
            << quiet << ": the second stall is handed over as the first was";

        if (! quiet)
        {
            // Frame for frame but in one block, where lead frames go and the
            // two sides of the cut are crossfaded.
            int jumps = 0, jumpAt = 0;
            for (int f = firstAfter; f < clocks.frames(); ++f)
                if (clocks.step (f) != 1.0 && (jumps == 0 || f > jumpAt + clocks.block))
                {
                    ++jumps;
                    jumpAt = f;
                }
            EXPECT_EQ (jumps, 1) << longerPause;

            double across = (double) clocks.counter (jumpAt + clocks.block) - (double) clocks.counter (jumpAt - 1);
            while (across < 0.0)
                across += 1024.0;
            EXPECT_EQ (across, std::fmod (clocks.block + 1 + dropped, 1024.0));
        }
        EXPECT_LE (clocks.ring.getFill(), clocks.ring.getTargetFill() + clocks.ring.getBand() + clocks.block + clocks.fragment) << quiet;
    }
}

TEST (CaptureRingBuffer, LeadGivenBackOnlyInSilenceIsReturnedWholeWhenTheSoundComesBackFirst)
{
    // The owner gives its lead back while the capture is silent; the sound
    // begins again before the frames are in hand: they are returned, read on
    // top as lead once more, and not a frame is cut.
    TwoClocks clocks;
    clocks.handOff = 12000;
    clocks.readStallFrom = 3.0 * 48000;
    clocks.readStallUntil = 3.1 * 48000;
    clocks.silenceFrom = 5.0 * 48000;
    clocks.silenceUntil = 6.05 * 48000;
    int lead = 0;
    clocks.beforeRead = [&] (TwoClocks& c, double now) {
        if (lead == 0 && now >= 6.0 * 48000)
        {
            lead = c.ring.getHandedOff();
            c.ring.giveBack (lead, true);
            c.readStallFrom = now;
            c.readStallUntil = now + lead;
        }
    };
    clocks.run (9.0);
    const auto& counters = clocks.ring.getCounters();
    ASSERT_GT (lead, 0);
    EXPECT_EQ (counters.givenBackFrames.load(), 0u);
    EXPECT_EQ (counters.crossfades.load(), 0u);
    EXPECT_EQ (counters.underruns.load(), 0u);
    EXPECT_EQ (clocks.ring.getHandedOff(), (lead + clocks.block - 1) / clocks.block * clocks.block);
    for (int f = (int) (6.1 * 48000); f < clocks.frames(); ++f)
        if (! clocks.silent (f) && ! clocks.silent (f - 1))
        {
            ASSERT_EQ (clocks.step (f), 1.0) << "frame " << f;
        }
}

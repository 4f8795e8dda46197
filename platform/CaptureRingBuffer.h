#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

/** The frames captured on one clock, waiting to be read in blocks on another:
    the capture side writes whatever arrives, the output side reads one block
    per I/O cycle. Both ends run on the same thread; nothing here locks or
    allocates after prepare().

    The two clocks drift apart, so the fill level wanders. The reader watches
    the lowest fill it meets before each block over a window of blocks and
    keeps it near a target of one block plus two capture fragments. The
    fragment is the largest the capture side has lately delivered (at least
    the one it was prepared with): one fragment arriving just after a read
    instead of just before lowers the lowest fill by a fragment, which must
    neither run the buffer dry nor count as drift.
    - within a band of one and a half fragments around the target the frames
      pass unchanged, sample for sample; for a reader that waits for whole
      blocks (one that may be handed backlog), up to a block more above it;
    - out of the band for several windows in a row, one frame is dropped or
      repeated per block, spread over the block by linear interpolation,
      until the fill is back on target;
    - far above it (a stall: more than half the buffer), the excess is
      skipped at once; far above it with no room left to hand any of it over
      (see below), at the first read that meets it, inside the gap the stall
      made;
    - what the first window after a start finds above the target is cut by
      one read, with a crossfade unless it is silent; the first start after
      prepare() or reset() waits for a block more than the target for it:
      an output that asks in bursts draws the fill down by up to a block
      after a start, and the fill then settles on the target wherever in a
      fragment the wait ended.
    A backlog a block or more above the band that came within one window
    (drift never does) is what a stall of the whole machine leaves behind
    (both sides stopped, then caught up in one burst). Up to a limit given at prepare(), whole blocks of it are handed
    over instead of skipped: the owner keeps them as lead further down the
    line, where the next stall of that length is absorbed rather than heard.
    What is left of it below a block stays, the target raised to hold it
    until that lead is given back.
    An empty buffer reads as silence and then waits (silence, nothing taken)
    until it can start again; a full one drops its oldest frames.

    Lead is given back the other way round: the owner's output holds less
    and asks for nothing while it plays that off, so that many more frames
    come in here. How many is the server's to say (it may hold less on the
    device's side too), so they are measured: over the reads that follow the
    pause, the lowest fill beyond the target (the raise of a hand-over's rest
    gone from it). Then they are dropped in one go,
    exactly where they are silent, else with a crossfade over one block
    from where the reading was to where it goes on. */
class CaptureRingBuffer
{
public:
    /** blockFrames: frames per read; fragmentFrames: the size in which the
        capture side usually delivers; windowBlocks: blocks per evaluation;
        handOffFrames: the most backlog that may be handed over in all. */
    void prepare (int numChannels, int blockFrames, int fragmentFrames, int windowBlocks, int handOffFrames = 0);

    /** Empty, waiting for the target fill; the counters are kept. */
    void reset();

    /** Appends interleaved frames; when they do not fit, the oldest frames go. */
    void write (const float* interleaved, int numFrames);
    void writeSilence (int numFrames);

    /** Fills exactly one block of interleaved frames. */
    void readBlock (float* interleaved);

    /** False while the buffer runs, but has less than a block: a reader that
        can wait for the capture side (its output still playing what it
        holds) waits rather than reading silence that would put off every
        frame after it. Before it first starts, or after a reset, it reads
        silence as always, to build up its output's lead. */
    bool canReadBlock() const noexcept { return waiting || fill >= block; }
    /** Whether it reads what was captured: started since prepare() or
        reset(), and not waiting again since it last ran dry. */
    bool hasStarted() const noexcept { return ! waiting; }

    /** Frames of backlog handed over since the last call (whole blocks): the
        owner reads them on top of what it reads anyway, as lead of its own. */
    int takeHandOff() noexcept
    {
        const int frames = pendingHandOff;
        pendingHandOff = 0;
        return frames;
    }
    /** All the backlog handed over since prepare(), less what was given back. */
    int getHandedOff() const noexcept { return handedOff; }

    /** The owner's output holds this many frames less from now on: as many
        as come for it are dropped (see above), and that much may be handed
        over again. onlyInSilence: should what came not be silent after all
        (a sound began meanwhile), it is not dropped but returned whole (see
        takeReturned), and the owner's output holds it again. */
    void giveBack (int frames, bool onlyInSilence = false);
    /** Frames of a give-back not made (whole blocks), since the last call:
        the owner's output takes them on again, as before. */
    int takeReturned() noexcept
    {
        const int frames = pendingReturn;
        pendingReturn = 0;
        return frames;
    }
    /** Whether lead given back is still to be dropped. */
    bool isGivingBack() const noexcept { return givingBack; }
    /** How much lead the owner's output holds beyond its start: the fill may
        swing by half of it without drift (see evaluateWindow). */
    void setOutputLead (int frames) noexcept { outputLead = std::max (0, frames); }
    /** How many of the last frames written were exactly silent, in a row. */
    int getSilentRun() const noexcept { return silentRun; }

    int getFill() const noexcept { return fill; }
    /** The lowest fill before a read that the buffer aims for. */
    int getTargetFill() const noexcept { return targetFill; }
    int getBand() const noexcept { return band; }
    int getCapacity() const noexcept { return capacity; }

    /** Counters for diagnostics; written here, readable from any thread. */
    struct Counters
    {
        std::atomic<std::uint64_t> underruns { 0 };
        std::atomic<std::uint64_t> overflowFrames { 0 };
        std::atomic<std::uint64_t> droppedFrames { 0 };
        std::atomic<std::uint64_t> repeatedFrames { 0 };
        std::atomic<std::uint64_t> skippedFrames { 0 };
        /** Frames dropped for lead given back, and the times it was done with a crossfade. */
        std::atomic<std::uint64_t> givenBackFrames { 0 };
        std::atomic<std::uint64_t> crossfades { 0 };
    };
    const Counters& getCounters() const noexcept { return counters; }

private:
    void evaluateWindow();
    /** Forgets what the windows measured so far: the fill jumped. */
    void measureAfresh();
    /** How much more backlog may be handed over: lead the owner's output took
        on by other means (silence after it ran dry) counts against the same limit. */
    int handOffRoom() const noexcept { return handOffLimit - std::max (handedOff, outputLead); }
    void setFragment (int frames);
    void take (float* dest, int numFrames);
    void readInterpolated (float* dest, int consumed);
    float sampleAt (int frame, int channel) const noexcept;
    void discard (int numFrames);
    /** Reads a block that drops the frames given back; see giveBack(). */
    void readGivingBack (float* dest, int frames);
    /** Reads a block that drops the next frames: where they are silent, at
        once, else with a crossfade over the block (true). */
    bool readDropping (float* dest, int frames);
    bool silentAhead (int frames) const noexcept;

    int channels = 2, block = 512, preparedFragment = 256, fragment = 256, window = 32;
    int capacity = 0, targetFill = 0, band = 0;
    /** The capacity without the room for backlog that may be handed over. */
    int ownCapacity = 0;
    int handOffLimit = 0, handedOff = 0, pendingHandOff = 0;
    /** What a hand-over left in the buffer, less than a block: kept until
        the lead is given back. */
    int targetRaise = 0;
    /** How far the last window's lowest fill was from the target. */
    int previousError = 0;
    std::vector<float> data;
    int readPos = 0, fill = 0;
    bool waiting = true;
    /** No start yet since prepare() or reset(); and whether the window now
        settling follows that start. */
    bool firstStart = true, settlingFirstStart = false;
    /** The first window after a start or a dry spell, and what it found
        above the target, which the next read cuts. */
    bool settling = false;
    int startCut = 0;
    int blocksInWindow = 0, lowestFill = 0;
    /** The largest write in this window and in the one before. */
    int largestWrite = 0, previousLargestWrite = 0;
    /** Frames still to drop (positive) or to repeat (negative), one per block. */
    int pendingSlip = 0;
    /** Windows in a row whose lowest fill was out of the band on one side,
        and the least it was out by. */
    int windowsOutside = 0, smallestError = 0;
    static constexpr int windowsToCorrect = 3;
    /** Lead given back: the reads since (a window of them measure it), and
        the lowest fill they met. */
    bool givingBack = false, givingBackInSilence = false;
    int readsGivingBack = 0, lowestGivingBack = 0, lastFillGivingBack = 0, largestRiseGivingBack = 0, pendingReturn = 0;
    int outputLead = 0;
    int silentRun = 0;
    Counters counters;
};

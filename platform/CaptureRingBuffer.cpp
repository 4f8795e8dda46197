#include "platform/CaptureRingBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

void CaptureRingBuffer::prepare (int numChannels, int blockFrames, int fragmentFrames, int windowBlocks, int handOffFrames)
{
    channels = std::max (1, numChannels);
    block = std::max (1, blockFrames);
    preparedFragment = std::max (1, fragmentFrames);
    window = std::max (1, windowBlocks);
    ownCapacity = std::max (8 * block, 4096) + 3 * std::max (block, preparedFragment);
    handOffLimit = std::max (0, handOffFrames);
    // The backlog of a stall as long as all that may be handed over must fit
    // whole, or its oldest frames would go before they could be.
    capacity = ownCapacity + handOffLimit;
    handedOff = 0;
    data.assign ((size_t) capacity * (size_t) channels, 0.0f);
    reset();
}

void CaptureRingBuffer::setFragment (int frames)
{
    // A capture side that delivers more than a block (or its own usual
    // fragment) at a time is bursting, not telling its granularity.
    fragment = std::clamp (frames, preparedFragment, std::max (block, preparedFragment));
    targetFill = block + 2 * fragment + targetRaise;
    band = fragment + fragment / 2;
}

void CaptureRingBuffer::reset()
{
    targetRaise = 0;
    setFragment (preparedFragment);
    largestWrite = previousLargestWrite = 0;
    readPos = 0;
    fill = 0;
    waiting = true;
    firstStart = true;
    settling = false;
    blocksInWindow = 0;
    lowestFill = 0;
    windowsOutside = 0;
    pendingSlip = 0;
    pendingHandOff = 0;
    previousError = 0;
    givingBack = false;
    readsGivingBack = 0;
    silentRun = 0;
}

void CaptureRingBuffer::write (const float* interleaved, int numFrames)
{
    if (numFrames <= 0)
        return;
    largestWrite = std::max (largestWrite, numFrames);
    // Trailing silence, counted from the end: a sound anywhere in this write restarts it.
    int trailing = 0;
    if (interleaved == nullptr)
        trailing = numFrames;
    else
        while (trailing < numFrames)
        {
            const auto* frame = interleaved + (size_t) (numFrames - 1 - trailing) * (size_t) channels;
            if (std::any_of (frame, frame + channels, [] (float x) { return x != 0.0f; }))
                break;
            ++trailing;
        }
    silentRun = trailing == numFrames ? std::min (silentRun + numFrames, 1 << 30) : trailing;
    if (numFrames > capacity)
    {
        const int excess = numFrames - capacity;
        counters.overflowFrames.fetch_add ((std::uint64_t) excess, std::memory_order_relaxed);
        if (interleaved != nullptr)
            interleaved += (size_t) excess * (size_t) channels;
        numFrames = capacity;
    }
    if (fill + numFrames > capacity)
    {
        const int excess = fill + numFrames - capacity;
        counters.overflowFrames.fetch_add ((std::uint64_t) excess, std::memory_order_relaxed);
        discard (excess);
    }

    int writePos = (readPos + fill) % capacity;
    int left = numFrames;
    while (left > 0)
    {
        const int n = std::min (left, capacity - writePos);
        float* dest = data.data() + (size_t) writePos * (size_t) channels;
        const size_t samples = (size_t) n * (size_t) channels;
        if (interleaved != nullptr)
        {
            std::memcpy (dest, interleaved, samples * sizeof (float));
            interleaved += samples;
        }
        else
        {
            std::fill (dest, dest + samples, 0.0f);
        }
        writePos = (writePos + n) % capacity;
        left -= n;
    }
    fill += numFrames;
}

void CaptureRingBuffer::writeSilence (int numFrames)
{
    write (nullptr, numFrames);
}

void CaptureRingBuffer::discard (int numFrames)
{
    numFrames = std::min (numFrames, fill);
    readPos = (readPos + numFrames) % capacity;
    fill -= numFrames;
}

float CaptureRingBuffer::sampleAt (int frame, int channel) const noexcept
{
    return data[(size_t) ((readPos + frame) % capacity) * (size_t) channels + (size_t) channel];
}

void CaptureRingBuffer::take (float* dest, int numFrames)
{
    for (int copied = 0; copied < numFrames;)
    {
        const int n = std::min (numFrames - copied, capacity - readPos);
        std::memcpy (dest + (size_t) copied * (size_t) channels, data.data() + (size_t) readPos * (size_t) channels,
                     (size_t) n * (size_t) channels * sizeof (float));
        readPos = (readPos + n) % capacity;
        fill -= n;
        copied += n;
    }
}

void CaptureRingBuffer::readInterpolated (float* dest, int consumed)
{
    // `consumed` input frames spread over one block: the read position moves
    // by consumed / block frames per output frame, so the next block continues
    // at the same speed and no step is heard at either edge.
    const double step = (double) consumed / (double) block;
    for (int i = 0; i < block; ++i)
    {
        const double position = step * (double) i;
        const int frame = (int) position;
        const float a = (float) (position - (double) frame);
        const int next = std::min (frame + 1, fill - 1);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float x0 = sampleAt (frame, ch);
            const float x1 = sampleAt (next, ch);
            dest[(size_t) i * (size_t) channels + (size_t) ch] = x0 + a * (x1 - x0);
        }
    }
    discard (consumed);
}

void CaptureRingBuffer::giveBack (int frames, bool onlyInSilence)
{
    if (frames <= 0)
        return;
    handedOff = std::max (0, handedOff - frames);
    givingBack = true;
    givingBackInSilence = onlyInSilence;
    largestRiseGivingBack = 0;
    readsGivingBack = 0;
}

bool CaptureRingBuffer::silentAhead (int frames) const noexcept
{
    for (int frame = 0; frame < frames; ++frame)
        for (int ch = 0; ch < channels; ++ch)
            if (sampleAt (frame, ch) != 0.0f)
                return false;
    return true;
}

bool CaptureRingBuffer::readDropping (float* dest, int frames)
{
    if (silentAhead (frames + block))
    {
        discard (frames);
        take (dest, block);
        return false;
    }
    // From the frames that were next to where the reading goes on, over
    // one block, with gains whose sum is one (raised cosine).
    for (int i = 0; i < block; ++i)
    {
        const float fadeIn = 0.5f - 0.5f * std::cos (3.14159265f * ((float) i + 0.5f) / (float) block);
        for (int ch = 0; ch < channels; ++ch)
            dest[(size_t) i * (size_t) channels + (size_t) ch] =
                sampleAt (i, ch) * (1.0f - fadeIn) + sampleAt (frames + i, ch) * fadeIn;
    }
    discard (frames + block);
    return true;
}

void CaptureRingBuffer::readGivingBack (float* dest, int frames)
{
    if (givingBackInSilence && ! silentAhead (frames + block))
    {
        // The silence it was meant for is over: the output holds it again,
        // whole blocks of it read on top, and nothing is cut.
        const int returned = frames / block * block;
        pendingReturn += returned;
        handedOff += returned;
        take (dest, block);
        return;
    }
    if (readDropping (dest, frames))
        counters.crossfades.fetch_add (1, std::memory_order_relaxed);
    counters.givenBackFrames.fetch_add ((std::uint64_t) frames, std::memory_order_relaxed);
    measureAfresh();
}

void CaptureRingBuffer::measureAfresh()
{
    // The fill moved by itself, not by drift: nothing measured before counts.
    blocksInWindow = 0;
    windowsOutside = 0;
    pendingSlip = 0;
    previousError = 0;
}

void CaptureRingBuffer::evaluateWindow()
{
    setFragment (std::max (largestWrite, previousLargestWrite));
    previousLargestWrite = largestWrite;
    largestWrite = 0;

    int error = lowestFill - targetFill;
    const int rise = error - previousError;
    previousError = error;
    blocksInWindow = 0;
    const bool firstWindow = settling;
    settling = false;
    // What the owner's output cannot hold is skipped. What the first start
    // found in hand is no backlog: it waited for more than the target.
    const int room = handOffRoom();
    if (error >= block + band && rise >= block / 2 && room > 0 && ! (firstWindow && settlingFirstStart))
    {
        // More than jitter leaves in a window, and at once, as drift never
        // does: the backlog of a stall. Passed on whole, it costs no sound
        // now and is lead against the next one. What is left of it below a
        // block stays, the target raised to hold it, so that no slip follows.
        const int frames = std::min (error, room) / block * block;
        pendingHandOff += frames;
        handedOff += frames;
        error -= frames;
        if (frames > 0 && error < block)
        {
            targetRaise = (targetRaise + error) % block;
            setFragment (fragment);
            error = 0;
            previousError = 0;
        }
        if (frames > 0 && ! firstWindow)
        {
            pendingSlip = 0;
            windowsOutside = 0;
            return;
        }
    }
    if (error > std::max (block + band, ownCapacity / 2))
    {
        // Far too much in hand (a stall on the output side: more than half
        // the buffer, so that the late cycles of a busy machine, which the
        // next cycles make up for, are never cut out of the sound): skip it
        // now, inside the gap the stall made.
        discard (error);
        counters.skippedFrames.fetch_add ((std::uint64_t) error, std::memory_order_relaxed);
        pendingSlip = 0;
        windowsOutside = 0;
        return;
    }
    if (firstWindow && error > 0)
    {
        // Anything above the target right after a start: cut by the read
        // that follows, so the band lies evenly around where the fill
        // settles. The first start waited for a block more than the target,
        // as an output that asks in bursts draws the fill below where it
        // started by up to that much: nothing would lift a fill that settled
        // below the target, and where in a fragment the wait ended would
        // decide how close to running dry it ran from then on.
        startCut = error;
        pendingSlip = 0;
        windowsOutside = 0;
        return;
    }

    // Drift moves the fill steadily; a late delivery or a slow cycle moves
    // it for a moment. Only a fill that stays out of the band for several
    // windows in a row is corrected, and only by what it was out at least.
    // A reader that waits for whole blocks (one that can hand over, its
    // output holding lead) meets the fill anywhere up to a block above the
    // target, as the capture and the output's requests fall: only beyond
    // that is it drift.
    // An output that holds lead is asked for in bursts of up to half of it
    // (a server gives half its latency to the device, which takes that much
    // at a time): the fill swings that far, which is no drift.
    const int swing = outputLead / 2;
    const int upperBand = band + (handOffLimit > 0 ? block : 0) + swing;
    if (error > upperBand || error < -band - swing)
    {
        const bool sameSide = windowsOutside > 0 && (error > 0) == (smallestError > 0);
        smallestError = sameSide ? (error > 0 ? std::min (smallestError, error) : std::max (smallestError, error)) : error;
        windowsOutside = sameSide ? windowsOutside + 1 : 1;
        if (windowsOutside >= windowsToCorrect)
        {
            pendingSlip = smallestError;
            windowsOutside = 0;
        }
    }
    else
    {
        windowsOutside = 0;
    }
}

void CaptureRingBuffer::readBlock (float* dest)
{
    const size_t samples = (size_t) block * (size_t) channels;
    if (waiting)
    {
        // The first start waits for a block more (see evaluateWindow); one
        // after running dry goes on as soon as the target is back, as the
        // silence it plays already costs the listener more than enough.
        if (fill < targetFill + (firstStart ? block : 0))
        {
            std::fill (dest, dest + samples, 0.0f);
            return;
        }
        waiting = false;
        settling = true;
        startCut = 0;
        settlingFirstStart = firstStart;
        firstStart = false;
        blocksInWindow = 0;
    }

    if (fill < block)
    {
        // Ran dry: silence now, and nothing more is read until the target is
        // back in hand, so the frames that did arrive are not torn apart.
        counters.underruns.fetch_add (1, std::memory_order_relaxed);
        std::fill (dest, dest + samples, 0.0f);
        waiting = true;
        pendingSlip = 0;
        return;
    }

    if (givingBack)
    {
        // The frames given back came in while the output asked for nothing;
        // they are what the fill now keeps above where it kept before. The
        // output may still ask for what it was short of before it pauses:
        // the fill those reads leave is not what it keeps, so the measuring
        // starts again where the pause shows: the largest rise of the fill
        // from one read to the next, of a block or more. How long the output
        // pauses is the server's to say (it may have held much less than
        // what was given back), and an output that asks in bursts raises
        // the fill by a burst now and then, which is less.
        if (const int rise = fill - lastFillGivingBack; readsGivingBack > 0 && rise >= block && rise > largestRiseGivingBack)
        {
            largestRiseGivingBack = rise;
            readsGivingBack = 0;
        }
        lastFillGivingBack = fill;
        lowestGivingBack = readsGivingBack == 0 ? fill : std::min (lowestGivingBack, fill);
        if (++readsGivingBack < window)
        {
            take (dest, block);
            return;
        }
        // Measured against the target, not the fill before: with its lead
        // the output asked in bursts, which drew the fill lower than it will be.
        // The rest of a hand-over that raised the target goes with the lead
        // it came with, in the same cut: kept, it would be latency for good.
        givingBack = false;
        if (targetRaise != 0)
        {
            targetRaise = 0;
            setFragment (fragment);
        }
        if (const int frames = std::min (lowestGivingBack - targetFill, fill - block); frames > 0)
        {
            readGivingBack (dest, frames);
            return;
        }
        take (dest, block);
        return;
    }

    // A backlog far beyond what drift or a late cycle leaves, with no room
    // left to hand it over (the owner's lead at its limit): what the end of
    // the window would skip goes now, inside the gap the stall made, rather
    // than as a second gap up to a window later.
    if (const int excess = fill - targetFill;
        excess > std::max (block + band, ownCapacity / 2) && handOffRoom() <= 0)
    {
        discard (excess);
        counters.skippedFrames.fetch_add ((std::uint64_t) excess, std::memory_order_relaxed);
        measureAfresh();
    }

    lowestFill = blocksInWindow == 0 ? fill : std::min (lowestFill, fill);
    if (++blocksInWindow >= window)
        evaluateWindow();

    if (const int frames = std::min (std::exchange (startCut, 0), fill - block); frames > 0)
    {
        readDropping (dest, frames);
        counters.skippedFrames.fetch_add ((std::uint64_t) frames, std::memory_order_relaxed);
        return;
    }

    if (pendingSlip > 0 && fill > block)
    {
        readInterpolated (dest, block + 1);
        --pendingSlip;
        counters.droppedFrames.fetch_add (1, std::memory_order_relaxed);
    }
    else if (pendingSlip < 0 && block > 1)
    {
        readInterpolated (dest, block - 1);
        ++pendingSlip;
        counters.repeatedFrames.fetch_add (1, std::memory_order_relaxed);
    }
    else
    {
        take (dest, block);
    }
}

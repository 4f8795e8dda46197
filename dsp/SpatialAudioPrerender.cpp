/*
 * Measures a room's responses to its two loudspeakers by sending a unit impulse through the left
 * input of one renderer and the right input of another. Both renderers load the same pair of
 * blocks while the loader's lock is held, and rendering starts after the lock is released. The
 * output is produced chunk by chunk, with a stop request checked before each chunk after the
 * first. The renderers and the impulse buffer are members reused from call to call, so the
 * renderers are cleared before loading and the impulse is set back to silence after use.
 */
#include "dsp/SpatialAudioPrerender.h"

SpatialAudioPrerender::SpatialAudioPrerender()
{
    // Each order has two renderers because a renderer keeps the history of its input, and the two
    // impulses must not mix.
    renderers = { std::make_shared<SpatialAudioRender> (3), std::make_shared<SpatialAudioRender> (3),
                  std::make_shared<SpatialAudioRender> (5), std::make_shared<SpatialAudioRender> (5) };
    impulse.clear();
}

int SpatialAudioPrerender::responseLength (int blockSize, int firstPartitions, int tailPartitions)
{
    const auto whole = SpatialAudioRender::responseLength (blockSize, firstPartitions, tailPartitions);
    // A whole response that is already a multiple of the chunk size still gains a chunk. Block
    // size 64 with 3 first and 2 tail partitions gives 576 samples, rounded down to 512 and
    // extended to 768.
    return int (whole / chunkSize * chunkSize + chunkSize);
}

bool SpatialAudioPrerender::prerenderData (SpatialAudioBlockLookup* loader,
                                           juce::AudioBuffer<float>& leftSpeaker,
                                           juce::AudioBuffer<float>& rightSpeaker,
                                           juce::int64 binauralProfileId,
                                           juce::int64 spaceId,
                                           juce::int64 playbackSystemId,
                                           int order,
                                           bool direct,
                                           const juce::Thread& thread,
                                           double sampleRate)
{
    return prerenderData (
        loader, leftSpeaker, rightSpeaker, binauralProfileId, spaceId, playbackSystemId, order, direct,
        [&thread] { return thread.threadShouldExit(); }, sampleRate);
}

bool SpatialAudioPrerender::prerenderData (SpatialAudioBlockLookup* loader,
                                           juce::AudioBuffer<float>& leftSpeaker,
                                           juce::AudioBuffer<float>& rightSpeaker,
                                           juce::int64 binauralProfileId,
                                           juce::int64 spaceId,
                                           juce::int64 playbackSystemId,
                                           int order,
                                           bool direct,
                                           const std::function<bool()>& shouldStop,
                                           double sampleRate)
{
    if (loader == nullptr)
        return false;
    // An order other than 5 uses the order-3 pair.
    auto& first = *renderers[order == 5 ? 2u : 0u];
    auto& second = *renderers[order == 5 ? 3u : 1u];
    bool loadedFirst = false, stopped = false, loadedSecond = false;
    {
        // The blocks belong to the loader: they must stay put until both renderers have copied them.
        const juce::ScopedLock sl (loader->getRoomDataLock());
        const juce::MemoryBlock* encoder = nullptr;
        const juce::MemoryBlock* decoder = nullptr;
        if (! loader->findEncDecData (binauralProfileId, spaceId, playbackSystemId, direct, &encoder, &decoder, sampleRate))
            return false;

        // ReloadData keeps the branches and their histories when the partition counts and block
        // size are unchanged, so the remains of an earlier run have to be cleared here.
        first.Clear();
        second.Clear();
        loadedFirst = first.ReloadData (encoder, decoder);
        stopped = shouldStop();
        loadedSecond = loadedFirst && ! stopped && second.ReloadData (encoder, decoder);
    }
    if (stopped || ! loadedFirst)
        return false;
    if (shouldStop() || ! loadedSecond)
        return false;

    // The counts as the renderer adopted them, so an earlier-layout block is measured the same way.
    const int length = responseLength (first.getBlockSize(), first.getFirstBranch().P, first.getTailBranch().P);
    // Buffers that already fit are not cleared. A stopped run can therefore leave new chunks
    // followed by old samples, while a complete run overwrites everything because length is a
    // multiple of chunkSize.
    for (auto* buffer : { &leftSpeaker, &rightSpeaker })
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != length)
        {
            buffer->setSize (2, length);
            buffer->clear();
        }

    auto renderChunk = [this] (SpatialAudioRender& r, juce::AudioBuffer<float>& out, int offset) {
        float* dest[2] = { out.getWritePointer (0, offset), out.getWritePointer (1, offset) };
        r.Process (impulse.getArrayOfReadPointers(), dest, 2, chunkSize);
    };

    impulse.setSample (0, 0, 1.0f);
    renderChunk (first, leftSpeaker, 0);
    // Both renderers read the same impulse buffer, so the left sample is zeroed before the right
    // one is set.
    impulse.setSample (0, 0, 0.0f);
    impulse.setSample (1, 0, 1.0f);
    renderChunk (second, rightSpeaker, 0);
    // From here on the buffer is silent, so the loop below collects only the decay, and the next
    // call starts from a clean impulse.
    impulse.setSample (1, 0, 0.0f);
    if (length <= chunkSize)
        return true;

    for (int offset = chunkSize; offset < length; offset += chunkSize)
    {
        if (shouldStop())
            return false;
        renderChunk (first, leftSpeaker, offset);
        renderChunk (second, rightSpeaker, offset);
    }
    return true;
}

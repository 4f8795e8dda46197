/*
 * Owns all working memory of one two-source convolution branch and the index arithmetic into it.
 * The constructor sizes each buffer once, and the accessors then hand out raw pointers into those
 * buffers without range checks. The transforms go from the transform buffers to the output buffers
 * in both directions. The delay line is a ring whose head says which physical slot is logical slot
 * 0, so rotating it moves an index and no samples.
 */
#include "bench/baseline/BaselineSpatialAudioRenderBranch.h"

#include <algorithm>

BaselineSpatialAudioRenderBranch::BaselineSpatialAudioRenderBranch (eBaselineRenderBranch_t,
                                                    int historyBlocks,
                                                    int partitions,
                                                    int size,
                                                    int transformSize,
                                                    int channelCount)
    : Nb (historyBlocks),
      blockSize (size),
      M (transformSize / 2),
      N (transformSize),
      bins (transformSize / 2 + 1),
      P (partitions),
      channels (channelCount),
      transform (transformSize)
{
    // One spectrum takes two floats per bin: a transform size of 256 gives 129 bins and 258
    // floats.
    const auto complexFloats = std::size_t (2 * bins);
    for (int s = 0; s < numSources; ++s)
    {
        history[std::size_t (s)].assign (std::size_t (Nb) * std::size_t (M), 0.0f);
        transformBuffer[std::size_t (s)].assign (std::size_t (2 * N), 0.0f);
        outputBuffer[std::size_t (s)].assign (std::size_t (2 * N), 0.0f);
        accumulator[std::size_t (s)].assign (std::size_t (channels) * complexFloats, 0.0f);
        delayLine[std::size_t (s)].assign (std::size_t (P) * complexFloats, 0.0f);
        filters[std::size_t (s)].assign (std::size_t (P) * std::size_t (channels) * complexFloats, 0.0f);
    }
}

void BaselineSpatialAudioRenderBranch::Clear()
{
    position = 0;
    for (int s = 0; s < numSources; ++s)
    {
        for (auto* v : { &history[std::size_t (s)], &transformBuffer[std::size_t (s)], &outputBuffer[std::size_t (s)],
                         &accumulator[std::size_t (s)], &delayLine[std::size_t (s)] })
            std::fill (v->begin(), v->end(), 0.0f);
        delayHead[std::size_t (s)] = 0;
    }
}

void BaselineSpatialAudioRenderBranch::run_fft (int count)
{
    // A count above numSources is cut to it; zero or less does nothing.
    for (int s = 0; s < count && s < numSources; ++s)
        transform.forward (transformBuffer[std::size_t (s)].data(), outputBuffer[std::size_t (s)].data());
}

void BaselineSpatialAudioRenderBranch::run_ifft (int count)
{
    for (int s = 0; s < count && s < numSources; ++s)
        transform.inverse (transformBuffer[std::size_t (s)].data(), outputBuffer[std::size_t (s)].data());
}

float* BaselineSpatialAudioRenderBranch::delaySlot (int source, int slot)
{
    // With P = 4 and the head at 3, slot 2 lies at physical slot (3 + 2) % 4 = 1.
    const int physical = (delayHead[std::size_t (source)] + slot) % P;
    return delayLine[std::size_t (source)].data() + std::size_t (physical) * std::size_t (2 * bins);
}

void BaselineSpatialAudioRenderBranch::rotateDelayLine (int source)
{
    // Adding P - 1 steps the head back without going negative: for P = 4, head 0 becomes 3. The
    // guard avoids a modulo by zero when there are no partitions.
    if (P > 0)
        delayHead[std::size_t (source)] = (delayHead[std::size_t (source)] + P - 1) % P;
}

float* BaselineSpatialAudioRenderBranch::filter (int source, int partition)
{
    // With 2 channels and 129 bins a partition spans 516 floats, so partition 3 starts at float
    // 1548.
    return filters[std::size_t (source)].data() + std::size_t (partition) * std::size_t (channels) * std::size_t (2 * bins);
}

void BaselineSpatialAudioRenderBranch::zeroFilters()
{
    for (auto& f : filters)
        std::fill (f.begin(), f.end(), 0.0f);
}

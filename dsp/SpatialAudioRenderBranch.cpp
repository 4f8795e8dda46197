/*
 * Keeps the buffers, filter storage and delay lines of one partitioned convolution for two
 * sources, and runs its transforms. The caller fills a transform buffer, run_fft turns it into the
 * newest spectrum of that source's delay line, and run_ifft turns finished spectra back into
 * samples. The products of delay line and filters are not formed here. rotateDelayLine has to come
 * before run_fft, because run_fft overwrites slot 0 and would otherwise replace the latest
 * spectrum instead of the oldest.
 */
#include "dsp/SpatialAudioRenderBranch.h"

#include "dsp/SpectrumKernels.h"

#include <algorithm>

// The sizes derive from one another in the initializer list, so the members must stay declared in
// this order: spectrumSize reads rowSize. For a transform of 384 samples, M is 192 and there are
// 193 bins, before the row is padded.
SpatialAudioRenderBranch::SpatialAudioRenderBranch (eSpatialAudioRenderBranch_t kind,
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
      rowSize (int (SpectrumKernels::paddedRow (std::size_t (transformSize / 2 + 1)))),
      spectrumSize (2 * rowSize),
      filterLayout { std::size_t (channelCount), std::size_t (numSources * partitions), std::size_t (rowSize) },
      tiled (kind == eSpatialAudioRenderBranchEarly),
      transform (transformSize)
{
    const auto spectrum = std::size_t (spectrumSize);
    for (int s = 0; s < numSources; ++s)
    {
        history[std::size_t (s)].assign (std::size_t (Nb) * std::size_t (M), 0.0f);
        // Room for N samples of work space or one split spectrum, whichever is larger.
        transformBuffer[std::size_t (s)].assign (std::max (std::size_t (2 * N), spectrum), 0.0f);
        outputBuffer[std::size_t (s)].assign (std::size_t (2 * N), 0.0f);
        accumulator[std::size_t (s)].assign (std::size_t (channels) * spectrum, 0.0f);
        delayLine[std::size_t (s)].assign (std::size_t (P) * spectrum, 0.0f);
    }
    filters.assign (std::size_t (channels) * numSources * std::size_t (P) * spectrum, 0.0f);
    // These pointers lead into the filters vector, so it must not be resized after this point.
    // Writing or zeroing values in place keeps them valid.
    if (! tiled)
        for (int s = 0; s < numSources; ++s)
            for (int p = 0; p < P; ++p)
                partitionFilters[std::size_t (s)].push_back (filter (s, p));
    slotPointers.assign (std::size_t (numSources * P), nullptr);
    // The kernels pick their instruction set on first use: here, not on the audio thread.
    SpectrumKernels::activeTarget();
}

void SpatialAudioRenderBranch::Clear()
{
    position = 0;
    for (int s = 0; s < numSources; ++s)
    {
        const auto i = std::size_t (s);
        for (auto* v : { &history[i], &outputBuffer[i] })
            std::fill (v->begin(), v->end(), 0.0f);
        for (auto* v : { &transformBuffer[i], &accumulator[i], &delayLine[i] })
            std::fill (v->begin(), v->end(), 0.0f);
        // Every slot is zero by now, so any head would sound the same; 0 restores the state of a
        // new branch.
        delayHead[i] = 0;
    }
}

void SpatialAudioRenderBranch::run_fft (int count)
{
    for (int s = 0; s < count && s < numSources; ++s)
    {
        float* slot = delaySlot (s, 0);
        transform.forwardSplit (transformBuffer[std::size_t (s)].data(), slot, slot + rowSize);
    }
}

void SpatialAudioRenderBranch::run_ifft (int count)
{
    for (int s = 0; s < count && s < numSources; ++s)
    {
        const float* spectrum = transformBuffer[std::size_t (s)].data();
        transform.inverseSplit (spectrum, spectrum + rowSize, outputBuffer[std::size_t (s)].data());
    }
}

float* SpatialAudioRenderBranch::delaySlot (int source, int slot)
{
    // Slots are logical ages mapped onto a ring: with P 10 and head 9, slot 3 lies at 12 % 10 = 2.
    const int physical = (delayHead[std::size_t (source)] + slot) % P;
    return delayLine[std::size_t (source)].data() + std::size_t (physical) * std::size_t (spectrumSize);
}

void SpatialAudioRenderBranch::rotateDelayLine (int source)
{
    // Only the head moves, no spectrum is copied. Adding P - 1 steps back without going negative:
    // with P 10, head 0 becomes 9, and the spectrum at physical 0 is then slot 1.
    if (P > 0)
        delayHead[std::size_t (source)] = (delayHead[std::size_t (source)] + P - 1) % P;
}

float* SpatialAudioRenderBranch::filter (int source, int partition)
{
    const auto row = std::size_t (source) * std::size_t (P) + std::size_t (partition);
    return filters.data() + row * std::size_t (spectrumSize);
}

float& SpatialAudioRenderBranch::filterValue (int channel, int source, int partition, int part, int bin)
{
    // Both layouts number spectra source first: with P 10, source 1 and partition 2 give spectrum
    // 12.
    if (tiled)
        return filters[filterLayout.index (std::size_t (channel), std::size_t (source) * std::size_t (P) + std::size_t (partition),
                                           std::size_t (part), std::size_t (bin))];
    return filter (source, partition)[std::size_t (part) * std::size_t (rowSize) + std::size_t (bin)];
}

void SpatialAudioRenderBranch::zeroFilters()
{
    std::fill (filters.begin(), filters.end(), 0.0f);
}

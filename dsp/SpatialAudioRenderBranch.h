#pragma once

#include "dsp/SpatialAudioFFT.h"
#include "dsp/SpectrumKernels.h"

#include <boost/align/aligned_allocator.hpp>

#include <array>
#include <vector>

enum eSpatialAudioRenderBranch_t
{
    eSpatialAudioRenderBranchEarly = 0,
    eSpatialAudioRenderBranchTail = 1
};

/** One uniformly partitioned overlap-save convolution branch of the live renderer: input
    histories, transforms, a frequency-domain delay line and the filter partitions for two
    sources. Every buffer is allocated here; the renderer's audio path only reads and writes them.

    Spectra are held split: a row of the real parts of the bins, then a row of their imaginary
    parts, each row `rowSize` floats (padded with zeros to whole vectors). The early branch's
    filters are held as SpectrumKernels::ChannelTiles, a channel's spectra numbered source by
    source and partition by partition, so that the sound field of every channel streams them in
    one run; the tail's (one channel) as split spectra, source by source and partition by
    partition. */
class SpatialAudioRenderBranch
{
public:
    /** Whole cache lines: no vector load of a padded row straddles two of them. */
    using Floats = std::vector<float, boost::alignment::aligned_allocator<float, 64>>;

    SpatialAudioRenderBranch (eSpatialAudioRenderBranch_t kind,
                              int historyBlocks,
                              int partitions,
                              int blockSize,
                              int transformSize,
                              int channels);

    /** Zeroes the position, histories, transform and output buffers, accumulators and delay
        line; the filters stay. */
    void Clear();

    /** Forward real transforms of the first `count` transform buffers (used as work space)
        into slot 0 of their sources' delay lines. */
    void run_fft (int count);
    /** Inverse transforms of the split spectra in both transform buffers into the output buffers. */
    void run_ifft (int count = 2);

    float* delaySlot (int source, int slot);
    /** The physical slot of a source's delay line that holds slot 0. */
    int delayHeadOf (int source) const { return delayHead[std::size_t (source)]; }
    /** Slot j takes slot j - 1 and slot 0 takes the old last slot. */
    void rotateDelayLine (int source);
    /** Bin `bin` of the real (part 0) or imaginary (part 1) row of the filter spectrum of one
        channel, source and partition. */
    float& filterValue (int channel, int source, int partition, int part, int bin);
    void zeroFilters();
    /** The early branch's filters, held as filterLayout says. */
    const float* channelFilters() const { return filters.data(); }

    const int Nb;
    const int blockSize;
    const int M, N, bins;
    const int P;
    const int channels;
    const int rowSize;      // floats per row of a spectrum
    const int spectrumSize; // 2 * rowSize
    /** The early branch's filters: every channel, 2 * P spectra each. */
    const SpectrumKernels::ChannelTiles filterLayout;
    static constexpr int numSources = 2;
    int position = 0;

    std::array<std::vector<float>, numSources> history, outputBuffer;
    std::array<Floats, numSources> transformBuffer, accumulator, delayLine;
    /** Per source, partition p's filter of channel 0 (the tail's only channel). */
    std::array<std::vector<const float*>, numSources> partitionFilters;
    /** Room for one pointer per source and partition, filled by the renderer each block. */
    std::vector<const float*> slotPointers;

private:
    /** The tail's filter spectrum of a source and partition. */
    float* filter (int source, int partition);

    const bool tiled;
    Floats filters;
    std::array<int, numSources> delayHead {};
    SpatialAudioRealTransform transform;
};

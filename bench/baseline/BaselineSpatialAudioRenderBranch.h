#pragma once

// The implementation that the split-spectrum kernels replaced, kept unchanged but for its
// name, so that the benchmarks measure the product beside it in one run.

#include "dsp/SpatialAudioFFT.h"

#include <array>
#include <vector>

enum eBaselineRenderBranch_t
{
    eBaselineRenderBranchEarly = 0,
    eBaselineRenderBranchTail = 1
};

/** One uniformly partitioned overlap-save convolution branch of the live renderer: input
    histories, transforms, a frequency-domain delay line and the filter partitions for two
    sources. Every buffer is allocated here; the renderer's audio path only reads and writes them.
    Complex values are stored interleaved (re, im). */
class BaselineSpatialAudioRenderBranch
{
public:
    BaselineSpatialAudioRenderBranch (eBaselineRenderBranch_t kind,
                              int historyBlocks,
                              int partitions,
                              int blockSize,
                              int transformSize,
                              int channels);

    /** Zeroes the position, histories, transform and output buffers, accumulators and delay
        line; the filters stay. */
    void Clear();

    /** Forward real transforms of the first `count` transform buffers into the output buffers
        (the transform buffers are used as work space). */
    void run_fft (int count);
    /** Inverse transforms of the spectra in both transform buffers into the output buffers. */
    void run_ifft (int count = 2);

    float* delaySlot (int source, int slot);
    /** Slot j takes slot j - 1 and slot 0 takes the old last slot. */
    void rotateDelayLine (int source);
    float* filter (int source, int partition);
    void zeroFilters();

    const int Nb;
    const int blockSize;
    const int M, N, bins;
    const int P;
    const int channels;
    static constexpr int numSources = 2;
    int position = 0;

    std::array<std::vector<float>, numSources> history, transformBuffer, outputBuffer, accumulator;

private:
    std::array<std::vector<float>, numSources> delayLine, filters;
    std::array<int, numSources> delayHead {};
    SpatialAudioRealTransform transform;
};

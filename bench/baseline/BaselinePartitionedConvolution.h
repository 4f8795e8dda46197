#pragma once

// The implementation that the split-spectrum kernels replaced, kept unchanged but for its
// name, so that the benchmarks measure the product beside it in one run.

#include "dsp/RealFFT.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Uniformly partitioned convolution of one mono signal with a response that the
    owner has cut into 512-sample partitions and transformed (split spectra of
    1025 floats: real parts of bins 0..511, imaginary parts of bins 0..511, real
    part of bin 512).

    Three gain sets let the owner put an exponential envelope a^d on the whole
    response without transforming it again: input gains a^-i and output gains a^i
    per position in the block, and partition gains a^(512 k). Entry 1 of the
    partition gains also scales the overlap carried into the next block, so the
    owner keeps at least two entries whenever it sets gains.

    Latency mode 0 produces every output sample in the call that delivers its input;
    any other mode delays the output by exactly one block and needs one transform
    pair per block. No locks: the owner changes the spectra, count and gains only
    while no process call runs. process() never allocates. */
class BaselinePartitionedConvolution
{
public:
    using LatencyMode = int;

    static constexpr size_t partitionSize = 512;
    static constexpr size_t transformSize = 1024;
    static constexpr size_t spectrumSize = transformSize + 1;
    /** Floats of work space that transformPartition needs. */
    static constexpr size_t transformScratchSize = 2 * transformSize + 2;

    void prepare (size_t maximumImpulseResponseLength, size_t unused, LatencyMode mode);

    void process (const float* input, float* output, size_t numSamples, const float* inputGains, const float* outputGains, float gain);

    /** Block step of the one-block mode. */
    void processOneBlock (const float* outputGains, float gain);

    size_t getNumPartitions() const noexcept { return numPartitions; }
    int getLatencyInSamples() const noexcept { return latencyMode == 0 ? 0 : (int) blockSize; }

    /** Forward transform of one partition of samples into a split spectrum with a
        transform of transformSize; `scratch` holds transformScratchSize floats.
        Used by owners to prepare their responses. */
    static void transformPartition (const RealFFT& fft, const float* samples, size_t count, float* scratch, float* splitSpectrum);

    // Set by the owner.
    const float* const* irSpectra = nullptr;
    size_t numIRPartitions = 0;
    const float* partitionGains = nullptr;

private:
    void forwardIntoCurrentSlot();
    void accumulate (float* acc, const float* x, size_t partition);
    void inverseWorkSpectrum();
    float partitionGain (size_t k) const noexcept;
    float carryGain() const noexcept;

    LatencyMode latencyMode = 0;
    size_t blockSize = partitionSize;
    size_t fftSize = transformSize;
    size_t numPartitions = 1;
    size_t ringSize = 2;
    std::unique_ptr<RealFFT> fft;
    std::vector<std::vector<float>> inputSpectra;
    size_t ringIndex = 0;

    std::vector<float> inputBlock;
    size_t blockPosition = 0;
    std::vector<float> workSpectrum;
    std::vector<float> olderPartitionsSum;
    std::vector<float> overlap;
    std::vector<float> outputScratch;
    std::vector<float> scaledPartition;
    std::vector<float> delayedOutput;
    size_t outputPosition = 0;
    std::vector<float> interleaved;
    std::vector<float> transformed;
};

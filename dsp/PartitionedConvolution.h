#pragma once

#include "dsp/RealFFT.h"
#include "dsp/SpectrumKernels.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <hwy/aligned_allocator.h>

/** Uniformly partitioned convolution of one mono signal with a response that the owner has
    cut into partitions of B = PartitionSize samples (a power of two) and transformed
    (transformPartition); the transforms are of 2B samples. The room convolver uses
    partitions of 512 samples (PartitionedConvolution), the headphone stages 256.

    A partition spectrum is held split: the real parts of bins 0..B, then their imaginary
    parts, each row padded to `rowSize` floats (64-byte multiples, zero past bin B), and
    scaled by 1/(2B) so that the inverse transform needs no scaling pass.

    Three gain sets let the owner put an exponential envelope a^d on the whole response
    without transforming it again: input gains a^-i and output gains a^i per position in the
    block, and partition gains a^(512 k). Entry 1 of the partition gains also scales the
    overlap carried into the next block, so the owner keeps at least two entries whenever it
    sets gains.

    Latency mode 0 produces every output sample in the call that delivers its input; the
    products of the older partitions for the next block are summed ahead, spread over the
    calls of the block in progress (partition 1 last, when its input is complete), so that no
    call carries the whole sum. The call that completes a block transforms it, which enters
    its spectrum into the history. A call that leaves its block unfinished needs no transform:
    it adds the older partitions' sum, transformed back once per block, to partition 0 applied
    as direct sums of its taps over the block so far (the same convolution; the taps are
    partition 0's spectrum transformed back, once per response). Any other mode delays the
    output by exactly one block and needs one transform pair per block.

    No locks: the owner changes the response only while no process call runs. A change of
    irSpectra, numIRPartitions or partitionGains is noticed at the next call; a change made
    in place is announced with responseChanged(). Either way the sums are made again, as if
    the older partitions were summed at the start of each block. process() never allocates. */
template <size_t PartitionSize>
class PartitionedConvolutionOf
{
public:
    using LatencyMode = int;

    static_assert (PartitionSize >= 64 && (PartitionSize & (PartitionSize - 1)) == 0, "a power of two, at least 64");
    static constexpr size_t partitionSize = PartitionSize;
    static constexpr size_t transformSize = 2 * PartitionSize;
    static constexpr size_t numBins = transformSize / 2 + 1;
    static constexpr size_t rowSize = SpectrumKernels::paddedRow (numBins);
    static constexpr size_t spectrumSize = 2 * rowSize;

    void prepare (size_t maximumImpulseResponseLength, size_t unused, LatencyMode mode);

    void process (const float* input, float* output, size_t numSamples, const float* inputGains, const float* outputGains, float gain);

    /** Two convolvers of one input (two ears of one loudspeaker): the input is transformed
        once, and each older input spectrum is read once for both. Both were prepared alike
        and are only ever processed together; `first` keeps the shared input history. */
    static void processPair (PartitionedConvolutionOf& first,
                             PartitionedConvolutionOf& second,
                             const float* input,
                             float* firstOutput,
                             float* secondOutput,
                             size_t numSamples,
                             const float* inputGains,
                             const float* outputGains,
                             float gain);

    /** Block step of the one-block mode. */
    void processOneBlock (const float* outputGains, float gain);

    size_t getNumPartitions() const noexcept { return numPartitions; }
    int getLatencyInSamples() const noexcept { return latencyMode == 0 ? 0 : (int) blockSize; }
    size_t getBlockPosition() const noexcept { return blockPosition; }

    /** Floats of work space that transformPartition needs. */
    static constexpr size_t transformScratchSize = 2 * transformSize + 2;

    /** Forward transform of up to partitionSize samples into a partition spectrum of
        spectrumSize floats, with a transform of transformSize; `scratch` holds
        transformScratchSize floats. Used by owners to prepare their responses. */
    static void transformPartition (const RealFFT& fft, const float* samples, size_t count, float* scratch, float* spectrum);

    /** Announces a change of the spectra or gains in place. */
    void responseChanged() noexcept;

    /** Silence in the history: the input and output state as after prepare, with the
        response kept. */
    void clearHistory() noexcept;

    /** The other latency mode for the length prepared: the history is cleared and the
        response kept, and nothing is allocated. */
    void setLatencyMode (LatencyMode mode) noexcept;

    /** Bytes this convolver holds once prepared (its history and work space; the response
        spectra are the owner's). */
    size_t getMemorySize() const noexcept;

    // Set by the owner.
    const float* const* irSpectra = nullptr;
    size_t numIRPartitions = 0;
    const float* partitionGains = nullptr;

    /** What the products of a block are made of, for owners that reshape a response while
        it plays: partition k is spectra[k] · spectraGain (+ added[k] · addedGain), with
        partitionGains[k]; `store`, when set, receives each blended partition of the older
        ones as it is summed (and partition 0 at the end of the block). */
    struct Response
    {
        const float* const* spectra = nullptr;
        float spectraGain = 1.0f;
        const float* const* added = nullptr;
        float addedGain = 0.0f;
        float* const* store = nullptr;
        const float* partitionGains = nullptr;
        size_t numPartitions = 0;
    };

    /** The response of the next block, whose older partitions this block's calls sum ahead.
        Only at a block start; it restarts no sum. From the end of this block on, it is also
        the response of partition 0 and of the carried overlap. */
    void setNextResponse (const Response& response) noexcept;
    /** The response of partition 0 and of the carried overlap from now on; the older
        partitions of the block in progress stay as they were summed. */
    void setCurrentResponse (const Response& response) noexcept;
    /** The response the public members describe. */
    Response memberResponse() const noexcept;

private:
    template <int Ears>
    static void run (PartitionedConvolutionOf* const (&ears)[Ears],
                     const float* input,
                     float* const (&outputs)[Ears],
                     size_t numSamples,
                     const float* inputGains,
                     const float* outputGains,
                     float gain);
    template <int Ears>
    static void finishOneBlock (PartitionedConvolutionOf* const (&ears)[Ears], const float* outputGains, float gain);

    /** Adopts a change of the public members as a new response. */
    void followMembers() noexcept;
    /** Positions at their start, nothing pending, the sums valid: the state of a silent history. */
    void restartPositions() noexcept;
    bool silent() const noexcept;
    template <int Ears>
    static void sumPartitions (PartitionedConvolutionOf* const (&ears)[Ears],
                               bool current,
                               size_t firstPartition,
                               size_t count,
                               size_t firstSlot,
                               float* (&accumulators)[Ears]);
    float carryGain() const noexcept;
    void forwardTransform();
    void inverseTransform();
    /** Partition 0 of the current response as taps, when it changed. */
    void prepareTaps();
    /** The older partitions' part of this block's output, with the carried overlap. */
    void prepareBase();
    /** Outputs [p, p + m) of the call that completes a block. */
    template <int Ears>
    static void completeBlock (PartitionedConvolutionOf* const (&ears)[Ears],
                               float* const (&outputs)[Ears],
                               size_t done,
                               size_t p,
                               size_t m,
                               const float* outputGains,
                               float gain);
    /** Outputs [p, p + m) of a block left unfinished by this call. */
    template <int Ears>
    static void playUnfinished (PartitionedConvolutionOf* const (&ears)[Ears],
                                float* const (&outputs)[Ears],
                                size_t done,
                                size_t p,
                                size_t m,
                                const float* outputGains,
                                float gain);

    using Buffer = hwy::AlignedFreeUniquePtr<float[]>;

    LatencyMode latencyMode = 0;
    size_t blockSize = partitionSize;
    size_t numPartitions = 1;
    size_t ringSize = 2;

    // The input side (of the first convolver of a pair).
    Buffer ring; // ringSize spectra
    size_t ringIndex = 0;
    Buffer inputStorage;         // headReach zeros, then the input block
    float* inputBlock = nullptr; // transformSize floats, zero beyond the collected samples
    Buffer forwardSpectrum;      // interleaved, spectrumSize floats
    size_t blockPosition = 0;
    size_t outputPosition = 0;

    // This convolver's own side.
    Response current, next;
    const float* const* seenSpectra = nullptr;
    size_t seenPartitions = 0;
    const float* seenGains = nullptr;
    Buffer currentSum, pendingSum; // spectra of the older partitions: this block, the next
    bool currentSumValid = true, pendingSumValid = true;
    size_t pendingDone = 0; // older partitions (2 and up) already in pendingSum
    Buffer work;            // interleaved spectrum for the inverse transform
    Buffer output;          // transformSize floats of inverse transform
    Buffer overlap;         // partitionSize floats
    Buffer delayedOutput;   // one-block mode
    Buffer taps;            // transformSize floats: partition 0 of the current response
    Buffer base;            // partitionSize floats: older partitions and overlap of this block
    Buffer head;            // partitionSize floats: partition 0's direct sums
    bool tapsValid = false, baseValid = false;
};

/** The room convolver's kernel: partitions of 512 samples. */
using PartitionedConvolution = PartitionedConvolutionOf<512>;

extern template class PartitionedConvolutionOf<256>;
extern template class PartitionedConvolutionOf<512>;

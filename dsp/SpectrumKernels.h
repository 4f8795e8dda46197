#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** Products of complex spectra held split: a spectrum is a row of real parts followed by a
    row of imaginary parts, each row `rowSize` floats long. Rows are padded with zeros to a
    multiple of 16 floats (one 64-byte line), so that every vector of a row is whole.

    The kernels are compiled for several instruction sets (AVX-512, AVX2 with FMA, SSE4,
    SSSE3 and a portable fallback); the first call picks the best one the processor runs, so
    the program itself stays baseline x86-64. None of them allocates or locks. */
namespace SpectrumKernels
{
/** Floats of a row holding `bins` values. */
constexpr std::size_t paddedRow (std::size_t bins) noexcept
{
    return (bins + 15) / 16 * 16;
}

/** One ear's side of a run of partition products. Partition k's spectrum is
    spectra[k] · spectraGain, plus added[k] · addedGain when `added` is set. */
struct EarTerms
{
    const float* const* spectra = nullptr;
    float spectraGain = 1.0f;
    const float* const* added = nullptr;
    float addedGain = 0.0f;
    /** When set, the spectrum of partition k as used (blend and spectraGain applied) is
        written to store[k], whether or not its product is skipped. */
    float* const* store = nullptr;
    /** Gain of partition k (null: 1). A gain below 1e-30 in magnitude skips the product, one
        within 1e-7 of 1 counts as exactly 1. */
    const float* gains = nullptr;
    /** One spectrum; the products are added to it. */
    float* accumulator = nullptr;
};

/** accumulator += g(k) · x(k) · h(k) for the partitions k = firstPartition ... firstPartition
    + count - 1, where x(k) is ring slot (firstSlot + k - firstPartition) mod slots and the slots
    lie slotStride floats apart. With two ears each x(k) is read once for both. The two ears
    must both blend or both not, and both store or both not. */
struct ProductRun
{
    const float* ring = nullptr;
    std::size_t slotStride = 0;
    std::size_t slots = 1;
    std::size_t firstSlot = 0;
    std::size_t firstPartition = 0;
    std::size_t count = 0;
    std::size_t rowSize = 0;
    int ears = 1;
    EarTerms ear[2];
};

void accumulateProducts (const ProductRun& run);

/** One call of a zero-latency convolver: the forward transform of its block (interleaved
    re, im pairs, rowSize pairs readable) is stored split into its ring slot, and for each ear
    out = sum + gain · x · h is written interleaved, ready for the inverse transform. */
struct FirstPartitionStep
{
    const float* spectrum = nullptr;
    float* slot = nullptr;
    std::size_t rowSize = 0;
    int ears = 1;
    struct Ear
    {
        const float* sum = nullptr; // null: zero
        const float* spectrum = nullptr;
        float spectrumGain = 1.0f;
        const float* added = nullptr; // null: nothing added
        float addedGain = 0.0f;
        float gain = 1.0f;
        float* out = nullptr; // 2 · rowSize floats
    } ear[2];
};

void firstPartitionStep (const FirstPartitionStep& step);

/** out = a · aGain + b · bGain over n floats (a multiple of 16); without b, out = a · aGain.
    The same arithmetic as a blended partition of accumulateProducts, to the bit. */
void blend (const float* a, float aGain, const float* b, float bGain, float* out, std::size_t n);

/** out = the sum over j < count of a[j] · (b + j · bStride), complex and split; out is written,
    not accumulated, and each of its vectors is summed in registers while the rows stream by. */
void sumOfProducts (const float* const* a, const float* b, std::size_t bStride, std::size_t count, float* out, std::size_t rowSize);

/** Where sumOfChannelProducts finds the filters of `channels` channels, `count` split spectra
    each (rows of rowSize floats). The rows are cut into tiles of one cache line; tile after
    tile, the channels in groups summed together, spectrum after spectrum, each channel of the
    group's real then imaginary tile. So the sum reads the whole store once, in order, and each
    tile of the spectra it multiplies stays in the first-level cache while every group passes. */
struct ChannelTiles
{
    static constexpr std::size_t tile = 16;
    static constexpr std::size_t group = 4;
    std::size_t channels = 0, count = 0, rowSize = 0;

    std::size_t size() const noexcept { return channels * count * 2 * rowSize; }
    /** Floats of one tile's part of the store: every channel and spectrum. */
    std::size_t tileBlock() const noexcept { return channels * count * 2 * tile; }
    /** Channels in the group that starts at `first`. */
    std::size_t groupWidth (std::size_t first) const noexcept { return channels - first < group ? channels - first : group; }
    /** Bin `bin` of the real (part 0) or imaginary (part 1) row of a channel's spectrum. */
    std::size_t index (std::size_t channel, std::size_t spectrum, std::size_t part, std::size_t bin) const noexcept
    {
        const std::size_t first = channel / group * group;
        return bin / tile * tileBlock() + first * count * 2 * tile + (spectrum * groupWidth (first) + channel - first) * 2 * tile
               + part * tile + bin % tile;
    }
};

/** For each channel c below `used`, out row c (2 · rowSize floats from out + c · 2 · rowSize)
    = the sum over j < count of a[j] · filter (c, j), complex and split, the filters held as
    `layout` says. The same arithmetic as sumOfProducts, to the bit. The other channels of the
    last group begun are summed too. */
void sumOfChannelProducts (const float* const* a, const float* filters, const ChannelTiles& layout, std::size_t used, float* out);

/** out = (a · aGain + b · bGain) · gain, split rows of rowSize floats written as rowSize
    interleaved (re, im) pairs, ready for the inverse transform; without b, out = a · aGain · gain. */
void interleave (const float* a, float aGain, const float* b, float bGain, float gain, float* out, std::size_t rowSize);

/** Widest run of outputs headSums computes at once: the input needs this many zeros before
    its first sample. */
constexpr std::size_t headReach = 64;

/** Direct sums of the first taps of a response over the samples of a block so far:
    out[e][n] = sum over j <= n of taps[e][j] · input[n - j], for every n in [from, to) and
    for each of `ears` responses of `numTaps` taps that share the input (taps past the
    last one count as 0). `input` has at least headReach zeros before index 0. Outputs are
    written in whole vectors: positions around [from, to) may be written too, so each out[e]
    holds `to` rounded up to a multiple of headReach floats. */
void headSums (const float* input,
               std::size_t from,
               std::size_t to,
               int ears,
               const float* const* taps,
               std::size_t numTaps,
               float* const* out);

/** out = (a + b) · gains · gain over n floats (any n); without gains, out = (a + b) · gain.
    out may be a or b. */
void finishOutput (const float* a, const float* b, const float* gains, float gain, float* out, std::size_t n);

/** The instruction sets the kernels were built for that this processor runs, best first; the
    portable fallback is always among them. */
std::vector<std::int64_t> availableTargets();
std::string targetName (std::int64_t target);
/** The instruction set the kernels use now. */
std::int64_t activeTarget();
/** Restricts the choice to one target (tests and benchmarks); 0 returns to the automatic choice.
    Not for use while audio runs. */
void forceTarget (std::int64_t target);
} // namespace SpectrumKernels

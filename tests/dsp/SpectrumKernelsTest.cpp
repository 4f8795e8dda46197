/*
 * Checks the spectrum kernels against plain scalar loops on each instruction set the processor
 * offers. A test draws random input from a generator with a fixed seed, works out the expected
 * result with the scalar helpers or a loop of its own, then runs the kernel inside onEveryTarget
 * and compares. The forced target is state shared by the whole process, so kernels are called
 * inside that helper's callback. Spectra are split, a row of real parts followed by a row of
 * imaginary parts, unless a test says interleaved. Results may differ by 1e-6 of the peak, except
 * where values are merely moved or two kernels must agree bit for bit.
 */
#include "dsp/SpectrumKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Floats = std::vector<float>;
namespace K = SpectrumKernels;

// Advances the caller's generator, so the values depend on the order of the calls as well as on
// the seed. Adding or moving a call changes the data of everything drawn after it in the same
// test.
Floats randomFloats (std::size_t n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    Floats v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

/** Largest difference over the largest reference value. */
double relativeError (const Floats& a, const Floats& b)
{
    // The tiny starting peak keeps the division defined when the reference is all zeros. Errors
    // are measured against the largest value, not value by value: a difference of 2e-6 beside a
    // peak of 4 gives 5e-7 and passes a limit of 1e-6, even if it sits in a very small bin. b must
    // be at least as long as a.
    double err = 0.0, peak = 1.0e-30;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        err = std::max (err, (double) std::abs (a[i] - b[i]));
        peak = std::max (peak, (double) std::abs (b[i]));
    }
    return err / peak;
}

// The plain scalar forms, bin by bin, in float.
void scalarMultiplyAdd (float* acc, const float* x, const float* h, float g, std::size_t n)
{
    // Here n counts bins, so the arrays hold 2n floats, with the imaginary part of bin i at n + i.
    // For x = 1 + 2i, h = 3 + 4i and g = 1 the bin gains 3 - 8 = -5 in its real part and 4 + 6 =
    // 10 in its imaginary part.
    for (std::size_t i = 0; i < n; ++i)
    {
        const float xr = x[i], xi = x[n + i], hr = h[i], hi = h[n + i];
        acc[i] += g * (xr * hr - xi * hi);
        acc[n + i] += g * (xr * hi + xi * hr);
    }
}

// Here n counts floats, not bins. Both parts of a spectrum take the same weights, so callers pass
// the full length of two rows and the layout does not matter. A null b drops the second term, and
// bg then has no effect.
void scalarBlend (const float* a, float ag, const float* b, float bg, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] * ag + (b != nullptr ? b[i] * bg : 0.0f);
}

// The reference for the two special gains. A magnitude below 1e-30 skips the partition, and a gain
// within 1e-7 of one becomes exactly 1. The float just below 1 is about 6e-8 away and is taken as
// 1; the one just above is about 1.2e-7 away and keeps its value. No gain list means a gain of 1.
float scalarGain (const float* gains, std::size_t k, bool& skip)
{
    const float g = gains != nullptr ? gains[k] : 1.0f;
    skip = std::abs (g) < 1.0e-30f;
    return skip ? 0.0f : (std::abs (g - 1.0f) < 1.0e-7f ? 1.0f : g);
}

/** Runs `check` once per instruction set this processor runs, the portable fallback included. */
template <typename Check>
void onEveryTarget (Check&& check)
{
    // The callback runs several times with the same captured data, so it has to create its outputs
    // afresh and leave the inputs and the expected values alone.
    const auto targets = K::availableTargets();
    bool fallback = false;
    for (auto target : targets)
    {
        K::forceTarget (target);
        const auto name = K::targetName (target);
        SCOPED_TRACE (name);
        // Without this check, a target that was not really selected would let the callback pass
        // while testing a different one.
        EXPECT_EQ (K::activeTarget(), target);
        fallback = fallback || name == "EMU128" || name == "SCALAR";
        check();
    }
    K::forceTarget (0);
    EXPECT_TRUE (fallback) << "the portable fallback was not among the targets";
}

// One run of partition products. rowSize is in bins, so a spectrum takes twice as many floats.
// firstSlot is the ring slot paired with partition firstPartition, and both advance together for
// count steps.
struct ProductCase
{
    const char* what;
    int ears;
    bool blend, store, scaled, gains;
    std::size_t rowSize, slots, firstSlot, firstPartition, count;
};
} // namespace

// Partition products: one ear and two, stored spectra, scaled ones, blends (stored or not),
// partition gains with the skip and unity rules, and a ring that wraps.
TEST (SpectrumKernels, PartitionProductsEqualThePlainScalarFormOnEveryTarget)
{
    // In the wrapping case, 7 products from slot 6 of 9 read slots 6, 7, 8, 0, 1, 2, 3 against
    // partitions 1 to 7. In each case count is at most slots, so no slot is read twice in a run.
    const ProductCase cases[] = {
        { "one ear", 1, false, false, false, false, 528, 9, 0, 0, 8 },
        { "two ears, gains, wrapping ring", 2, false, false, false, true, 528, 9, 6, 1, 7 },
        { "two ears, odd count", 2, false, false, false, true, 144, 12, 3, 2, 5 },
        { "scaled spectra", 2, false, false, true, true, 528, 9, 2, 0, 6 },
        { "scaled and stored", 2, false, true, true, true, 528, 9, 2, 0, 6 },
        { "blended", 2, true, false, false, true, 528, 9, 7, 3, 4 },
        { "blended and stored", 2, true, true, false, true, 528, 9, 7, 3, 4 },
        { "blended, one ear", 1, true, true, false, false, 2064, 5, 1, 0, 3 },
    };
    std::mt19937 rng (7);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Partitions are counted from 0, so the lists also hold the ones before firstPartition,
        // which the run has to step over.
        const std::size_t spectrum = 2 * c.rowSize, partitions = c.firstPartition + c.count;
        const Floats ring = randomFloats (c.slots * spectrum, rng);
        Floats gains = randomFloats (partitions, rng);
        // The special gains go on the first two partitions of the run, so that both rules fall
        // inside the summed range: with firstPartition 2 they are partitions 2 and 3. The smallest
        // case has three partitions and passes no gains.
        if (partitions > 3)
        {
            gains[c.firstPartition] = 1.0f + 1.0e-8f; // counts as 1
            gains[c.firstPartition + 1] = 1.0e-31f;   // skipped
        }
        std::vector<Floats> h[2], added[2];
        std::vector<const float*> hp[2], ap[2];
        for (int e = 0; e < c.ears; ++e)
            for (std::size_t k = 0; k < partitions; ++k)
            {
                h[e].push_back (randomFloats (spectrum, rng));
                added[e].push_back (randomFloats (spectrum, rng));
            }
        // The pointers are gathered once the lists are complete, so they do not depend on what
        // happens to the spectra while the outer vectors grow. h and added own the memory and must
        // outlive them.
        for (int e = 0; e < c.ears; ++e)
            for (std::size_t k = 0; k < partitions; ++k)
            {
                hp[e].push_back (h[e][k].data());
                ap[e].push_back (added[e][k].data());
            }
        const float hGain = c.scaled ? 0.37f : 1.0f, addedGain = 0.61f;
        // A random start instead of zeros shows that the kernel adds to the accumulator and does
        // not overwrite it.
        const Floats start = randomFloats (spectrum, rng);

        // Reference.
        Floats expected[2], expectedStore[2][16];
        // The expected spectra are stored under the absolute partition number k, not the step j,
        // so firstPartition + count may not exceed the 16 places of expectedStore.
        for (int e = 0; e < c.ears; ++e)
        {
            expected[e] = start;
            for (std::size_t j = 0; j < c.count; ++j)
            {
                const std::size_t k = c.firstPartition + j;
                const float* x = ring.data() + ((c.firstSlot + j) % c.slots) * spectrum;
                Floats used (spectrum);
                // The blend comes before the partition gain, and the stored spectrum is the blend
                // alone. It is kept before the skip is decided, since a gain near zero removes the
                // product from the sum but not the spectrum from the store.
                scalarBlend (h[e][k].data(), hGain, c.blend ? added[e][k].data() : nullptr, addedGain, used.data(), spectrum);
                expectedStore[e][k] = used;
                bool skip = false;
                const float g = scalarGain (c.gains ? gains.data() : nullptr, k, skip);
                if (! skip)
                    scalarMultiplyAdd (expected[e].data(), x, used.data(), g, c.rowSize);
            }
        }

        onEveryTarget ([&] {
            // Products accumulate, so each target needs its own copy of the start; a shared one
            // would carry the sums of the previous target.
            Floats acc[2] = { start, start };
            std::vector<Floats> stored[2];
            std::vector<float*> storePointers[2];
            K::ProductRun run;
            run.ring = ring.data();
            run.slotStride = spectrum;
            run.slots = c.slots;
            run.firstSlot = c.firstSlot;
            run.firstPartition = c.firstPartition;
            run.count = c.count;
            run.rowSize = c.rowSize;
            run.ears = c.ears;
            for (int e = 0; e < c.ears; ++e)
            {
                // There is room for partitions from 0 on, because the store list is indexed like
                // the spectra, by absolute partition. The places before firstPartition are not
                // compared.
                stored[e].assign (partitions, Floats (spectrum, 0.0f));
                for (auto& s : stored[e])
                    storePointers[e].push_back (s.data());
                auto& t = run.ear[e];
                t.spectra = hp[e].data();
                t.spectraGain = hGain;
                t.added = c.blend ? ap[e].data() : nullptr;
                t.addedGain = addedGain;
                t.store = c.store ? storePointers[e].data() : nullptr;
                t.gains = c.gains ? gains.data() : nullptr;
                t.accumulator = acc[e].data();
            }
            K::accumulateProducts (run);
            for (int e = 0; e < c.ears; ++e)
            {
                // Vector code may fuse or reorder operations and so round differently from the
                // scalar loop. The limit is about eight float epsilons of the peak.
                EXPECT_LT (relativeError (acc[e], expected[e]), 1.0e-6) << "ear " << e;
                if (c.store)
                    for (std::size_t j = 0; j < c.count; ++j)
                    {
                        const auto k = c.firstPartition + j;
                        // A skipped partition is stored all the same.
                        EXPECT_LT (relativeError (stored[e][k], expectedStore[e][k]), 1.0e-6) << "stored partition " << k;
                    }
            }
        });
    }
}

// The call step of a zero-latency convolver: its spectrum (interleaved) into the ring slot
// (split), and sum + gain * x * h out interleaved, for one ear and two, with and without a
// sum and a blended partition.
TEST (SpectrumKernels, FirstPartitionStepEqualsThePlainScalarFormOnEveryTarget)
{
    struct Case
    {
        int ears;
        bool sum, blend;
    } cases[] = { { 1, false, false }, { 1, true, true }, { 2, true, false }, { 2, false, true } };
    constexpr std::size_t row = 528, spectrum = 2 * row;
    std::mt19937 rng (11);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ears << " ears, sum " << c.sum << ", blend " << c.blend);
        const Floats in = randomFloats (spectrum, rng);
        Floats sum[2], h[2], added[2];
        // Both ears are filled even when the case uses one, so the number of random draws per case
        // stays the same.
        for (int e = 0; e < 2; ++e)
        {
            sum[e] = randomFloats (spectrum, rng);
            h[e] = randomFloats (spectrum, rng);
            added[e] = randomFloats (spectrum, rng);
        }
        // The two ears differ in gain, one of them being exactly 1, so a gain applied to the wrong
        // ear shows up in the cases with two.
        const float hGain = 0.8f, addedGain = -0.3f, gain[2] = { 0.9f, 1.0f };

        Floats x (spectrum), expected[2];
        // Interleaved to split: bin 0 is in[0] and in[1], and goes to x[0] and x[528].
        for (std::size_t i = 0; i < row; ++i)
        {
            x[i] = in[2 * i];
            x[row + i] = in[2 * i + 1];
        }
        for (int e = 0; e < c.ears; ++e)
        {
            // Without a sum the step has to behave as if it added to zeros. split is a copy, so
            // sum itself stays unchanged for the kernel to read on each target.
            Floats used (spectrum), split = c.sum ? sum[e] : Floats (spectrum, 0.0f);
            scalarBlend (h[e].data(), hGain, c.blend ? added[e].data() : nullptr, addedGain, used.data(), spectrum);
            scalarMultiplyAdd (split.data(), x.data(), used.data(), gain[e], row);
            expected[e].resize (spectrum);
            for (std::size_t i = 0; i < row; ++i)
            {
                expected[e][2 * i] = split[i];
                expected[e][2 * i + 1] = split[row + i];
            }
        }

        onEveryTarget ([&] {
            Floats slot (spectrum, 0.0f), out[2] = { Floats (spectrum), Floats (spectrum) };
            K::FirstPartitionStep step;
            step.spectrum = in.data();
            step.slot = slot.data();
            step.rowSize = row;
            step.ears = c.ears;
            for (int e = 0; e < c.ears; ++e)
            {
                auto& t = step.ear[e];
                t.sum = c.sum ? sum[e].data() : nullptr;
                t.spectrum = h[e].data();
                t.spectrumGain = hGain;
                t.added = c.blend ? added[e].data() : nullptr;
                t.addedGain = addedGain;
                t.gain = gain[e];
                t.out = out[e].data();
            }
            K::firstPartitionStep (step);
            // Filling the slot only rearranges values and involves no arithmetic, so it must match
            // exactly, unlike the outputs below.
            EXPECT_EQ (slot, x);
            for (int e = 0; e < c.ears; ++e)
                EXPECT_LT (relativeError (out[e], expected[e]), 1.0e-6) << "ear " << e;
        });
    }
}

// The blend that rebuilds a combined spectrum, and the sums of products of the live
// renderer's sound field and decoder, with row lengths that are not a whole tile.
TEST (SpectrumKernels, BlendAndSumsOfProductsEqualThePlainScalarFormOnEveryTarget)
{
    std::mt19937 rng (13);
    const Floats a = randomFloats (1056, rng), b = randomFloats (1056, rng);
    // Without b the weight 1.7 is still passed and must have no effect.
    for (bool withB : { true, false })
    {
        Floats expected (a.size());
        scalarBlend (a.data(), 0.5f, withB ? b.data() : nullptr, 1.7f, expected.data(), a.size());
        onEveryTarget ([&] {
            Floats out (a.size());
            K::blend (a.data(), 0.5f, withB ? b.data() : nullptr, 1.7f, out.data(), out.size());
            EXPECT_LT (relativeError (out, expected), 1.0e-6) << "with b " << withB;
        });
    }

    for (std::size_t row : { (std::size_t) 16, (std::size_t) 144, (std::size_t) 272, (std::size_t) 2064 })
        for (std::size_t count : { (std::size_t) 1, (std::size_t) 7, (std::size_t) 60 })
        {
            SCOPED_TRACE (testing::Message() << "row " << row << ", count " << count);
            // The stride leaves 32 floats between one filter and the next. They hold random values
            // too, so a kernel that took the filters as tightly packed would read them and miss
            // the expected sum.
            const std::size_t spectrum = 2 * row, stride = spectrum + 32;
            std::vector<Floats> rows;
            std::vector<const float*> pointers;
            for (std::size_t j = 0; j < count; ++j)
                rows.push_back (randomFloats (spectrum, rng));
            for (auto& r : rows)
                pointers.push_back (r.data());
            const Floats filters = randomFloats (count * stride, rng);
            Floats expected (spectrum, 0.0f);
            for (std::size_t j = 0; j < count; ++j)
                scalarMultiplyAdd (expected.data(), rows[j].data(), filters.data() + j * stride, 1.0f, row);
            onEveryTarget ([&] {
                // The expected sum starts from zero while the output starts at 99, so this fails
                // if the kernel adds to what is there instead of replacing it.
                Floats out (spectrum, 99.0f);
                K::sumOfProducts (pointers.data(), filters.data(), stride, count, out.data(), row);
                EXPECT_LT (relativeError (out, expected), 1.0e-6);
            });
        }
}

// The sums of several channels over filters held in channel tiles equal, bit for bit, the sums
// of each channel's own split rows on the same target: whole groups, a last group short of
// channels, and fewer channels used than held (rows beyond the last group begun untouched).
TEST (SpectrumKernels, SumsOfChannelProductsEqualEachChannelsSumOnEveryTarget)
{
    // channels is how many the tiles hold and used is how many are asked for; the case of 16 and 9
    // makes them differ.
    struct Case
    {
        std::size_t channels, used, row, count;
    } cases[] = { { 16, 16, 144, 60 }, { 36, 36, 144, 7 }, { 6, 6, 272, 3 }, { 16, 9, 144, 1 }, { 9, 9, 16, 5 } };
    std::mt19937 rng (15);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.used << " used, row " << c.row << ", count " << c.count);
        const K::ChannelTiles layout { c.channels, c.count, c.row };
        const std::size_t spectrum = 2 * c.row;
        std::vector<Floats> rows;
        std::vector<const float*> pointers;
        for (std::size_t j = 0; j < c.count; ++j)
            rows.push_back (randomFloats (spectrum, rng));
        for (auto& r : rows)
            pointers.push_back (r.data());
        // Each channel's spectra as rows, one after another, and the same values in tiles.
        const Floats plain = randomFloats (c.channels * c.count * spectrum, rng);
        // Starts at zero, so any place in the tiles that no channel maps to holds a defined value.
        Floats tiled (layout.size(), 0.0f);
        // Part 0 is the real row and part 1 the imaginary one. With 60 partitions and rows of 144
        // bins, channel 1, partition 2, imaginary bin 5 comes from (60 + 2) * 288 + 144 + 5 =
        // 18005 in the plain rows; layout.index alone decides where it goes in the tiles.
        for (std::size_t ch = 0; ch < c.channels; ++ch)
            for (std::size_t j = 0; j < c.count; ++j)
                for (std::size_t part = 0; part < 2; ++part)
                    for (std::size_t bin = 0; bin < c.row; ++bin)
                        tiled[layout.index (ch, j, part, bin)] = plain[(ch * c.count + j) * spectrum + part * c.row + bin];
        // The used channels rounded up to whole groups, but no more than are held. If a group were
        // 4 channels, 9 used of 16 would sum 12, while 9 used of 9 would be capped at 9.
        const std::size_t summed =
            std::min (c.channels, (c.used + K::ChannelTiles::group - 1) / K::ChannelTiles::group * K::ChannelTiles::group);
        onEveryTarget ([&] {
            // The reference is computed inside the callback because bit equality holds only
            // between sums rounded alike, on the same target. Rows from summed on keep the 99 in
            // both buffers, so comparing the whole buffers also shows that the kernel left them
            // untouched.
            Floats expected (c.channels * spectrum, 99.0f);
            for (std::size_t ch = 0; ch < summed; ++ch)
                K::sumOfProducts (pointers.data(), plain.data() + ch * c.count * spectrum, spectrum, c.count,
                                  expected.data() + ch * spectrum, c.row);
            Floats out (c.channels * spectrum, 99.0f);
            K::sumOfChannelProducts (pointers.data(), tiled.data(), layout, c.used, out.data());
            EXPECT_EQ (out, expected);
        });
    }
}

// A split spectrum blended, scaled and interleaved for the inverse transform.
TEST (SpectrumKernels, InterleaveEqualsThePlainScalarFormOnEveryTarget)
{
    constexpr std::size_t row = 528, spectrum = 2 * row;
    std::mt19937 rng (17);
    const Floats a = randomFloats (spectrum, rng), b = randomFloats (spectrum, rng);
    for (bool withB : { true, false })
    {
        Floats used (spectrum), expected (spectrum);
        scalarBlend (a.data(), 0.7f, withB ? b.data() : nullptr, -1.3f, used.data(), spectrum);
        // The final scale applies after the blend. Bin 3 takes used[3] and used[531] and lands in
        // places 6 and 7.
        for (std::size_t i = 0; i < row; ++i)
        {
            expected[2 * i] = used[i] * 0.25f;
            expected[2 * i + 1] = used[row + i] * 0.25f;
        }
        onEveryTarget ([&] {
            Floats out (spectrum, 99.0f);
            K::interleave (a.data(), 0.7f, withB ? b.data() : nullptr, -1.3f, 0.25f, out.data(), row);
            EXPECT_LT (relativeError (out, expected), 1.0e-6) << "with b " << withB;
        });
    }
}

// Partition 0 as direct sums of its taps over a block collected so far, for one response and
// two sharing the input, over ranges that start and end anywhere within a vector, reach the
// block's end, or hold a single sample.
TEST (SpectrumKernels, HeadSumsEqualTheDirectSumsOnEveryTarget)
{
    // No range ends beyond 512, so the reference loop never asks for a tap past the end of the
    // response.
    constexpr std::size_t taps = 512;
    std::mt19937 rng (19);
    const Floats h[2] = { randomFloats (taps, rng), randomFloats (taps, rng) };
    const float* tapPointers[2] = { h[0].data(), h[1].data() };
    struct Range
    {
        std::size_t from, to;
    } ranges[] = { { 0, 64 }, { 0, 1 }, { 7, 8 }, { 13, 100 }, { 64, 448 }, { 300, 512 }, { 0, 512 } };
    for (int ears : { 1, 2 })
        for (const auto& r : ranges)
        {
            SCOPED_TRACE (testing::Message() << ears << " ears, [" << r.from << ", " << r.to << ")");
            // The block so far: collected samples up to `to`, zeros after, and zeros before.
            Floats storage (K::headReach + 1024, 0.0f);
            // The block starts headReach samples into the storage, so that negative indices are
            // readable and zero. Output n with tap j takes sample n - j, which for late taps lies
            // before the block.
            float* block = storage.data() + K::headReach;
            const Floats x = randomFloats (r.to, rng);
            std::copy (x.begin(), x.end(), block);

            Floats expected[2];
            for (int e = 0; e < ears; ++e)
            {
                // The expected values count from the start of the range, whereas the kernel writes
                // sample n at out[n]; the comparison below therefore cuts [from, to) out of the
                // output. The range [7, 8) yields one value, h[0]x[7] + ... + h[7]x[0].
                expected[e].assign (r.to - r.from, 0.0f);
                for (std::size_t n = r.from; n < r.to; ++n)
                {
                    // Summed in double, so that rounding over up to 512 terms in the reference
                    // stays far below the limit allowed to the kernel.
                    double sum = 0.0;
                    for (std::size_t j = 0; j <= n; ++j)
                        sum += (double) h[e][j] * (double) x[n - j];
                    expected[e][n - r.from] = (float) sum;
                }
            }
            onEveryTarget ([&] {
                Floats out[2] = { Floats (512, 99.0f), Floats (512, 99.0f) };
                float* outPointers[2] = { out[0].data(), out[1].data() };
                K::headSums (block, r.from, r.to, ears, tapPointers, taps, outPointers);
                for (int e = 0; e < ears; ++e)
                    EXPECT_LT (relativeError (Floats (out[e].begin() + (long) r.from, out[e].begin() + (long) r.to), expected[e]), 1.0e-6)
                        << "ear " << e;
            });
        }
}

// The last step of every output sample, (a + b) · gains · gain, over lengths with and without
// a remainder past whole vectors, with and without the gains, in place as well.
TEST (SpectrumKernels, FinishOutputEqualsThePlainScalarFormOnEveryTarget)
{
    std::mt19937 rng (23);
    for (std::size_t n : { (std::size_t) 1, (std::size_t) 13, (std::size_t) 64, (std::size_t) 100 })
        for (bool withGains : { true, false })
        {
            SCOPED_TRACE (testing::Message() << n << " samples, gains " << withGains);
            const Floats a = randomFloats (n, rng), b = randomFloats (n, rng), gains = randomFloats (n, rng);
            Floats expected (n);
            for (std::size_t i = 0; i < n; ++i)
                expected[i] = ((a[i] + b[i]) * (withGains ? gains[i] : 1.0f)) * 0.6f;
            onEveryTarget ([&] {
                // One extra place behind the n samples keeps its 99 unless the kernel writes too
                // far, as a whole vector stored over the remainder would. inPlace is a copy,
                // because a is needed again for the next target.
                Floats out (n + 1, 99.0f), inPlace = a;
                K::finishOutput (a.data(), b.data(), withGains ? gains.data() : nullptr, 0.6f, out.data(), n);
                // Input and output are the same buffer here, so the kernel has to read each sample
                // of a before it overwrites it.
                K::finishOutput (inPlace.data(), b.data(), withGains ? gains.data() : nullptr, 0.6f, inPlace.data(), n);
                EXPECT_LT (relativeError (Floats (out.begin(), out.begin() + (long) n), expected), 1.0e-6);
                EXPECT_EQ (out[n], 99.0f) << "written past the end";
                EXPECT_LT (relativeError (inPlace, expected), 1.0e-6);
            });
        }
}

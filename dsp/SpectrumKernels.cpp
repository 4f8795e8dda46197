// Compiled once per instruction set: Highway's foreach_target re-includes this file.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further instruction set, so the
// string has to be a path that the include search finds.
#define HWY_TARGET_INCLUDE "dsp/SpectrumKernels.cpp"
#include "dsp/SpectrumKernels.h"

#include <algorithm>
#include <cmath>
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h> // must come before highway.h
#include <hwy/highway.h>

// Functions from here to HWY_AFTER_NAMESPACE are compiled with the instruction set of the current
// pass. A helper that uses vectors has to stay between the two, inside HWY_NAMESPACE, so that each
// target gets its own copy.
HWY_BEFORE_NAMESPACE();
namespace SpectrumKernels
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using Tag = hn::ScalableTag<float>;
using Vec = hn::Vec<Tag>;

/** The partition-gain rules of the convolvers: negligible gains skip, near-unity gains are 1. */
inline float partitionGain (const float* gains, std::size_t k, bool& skip)
{
    // Null gains stand for a gain of 1 in every partition.
    const float g = gains != nullptr ? gains[k] : 1.0f;
    // The gain is still returned when skip is set; the caller decides whether the partition can
    // really be left out. The snapping below is very narrow: besides 1 itself, the only float it
    // catches is the neighbour just below, about 0.99999994.
    skip = std::abs (g) < 1.0e-30f;
    return std::abs (g - 1.0f) < 1.0e-7f ? 1.0f : g;
}

/** h = h · hGain + added · addedGain (the blend), or h · hGain without `added`. */
template <bool Blend>
HWY_INLINE Vec blended (Tag d, const float* h, const float* added, Vec hGain, Vec addedGain)
{
    // Without Blend the added pointer and addedGain are not touched, so callers may pass null.
    const Vec scaled = hn::Mul (hn::LoadU (d, h), hGain);
    if constexpr (Blend)
        return hn::MulAdd (hn::LoadU (d, added), addedGain, scaled);
    else
        return scaled;
}

/** acc += (g·x) · h for one vector of bins. */
HWY_INLINE void multiplyAdd (Tag d, Vec gxr, Vec gxi, Vec hr, Vec hi, float* accRe, float* accIm)
{
    // Complex multiplication on split parts: the real part gains xr·hr - xi·hi, the imaginary part
    // xr·hi + xi·hr. For x = 1 + 2i, h = 3 + 4i and g = 1, ar goes to 3 and then -5, and ai to 4
    // and then 10.
    Vec ar = hn::LoadU (d, accRe), ai = hn::LoadU (d, accIm);
    ar = hn::MulAdd (gxr, hr, ar);
    ar = hn::NegMulAdd (gxi, hi, ar);
    ai = hn::MulAdd (gxr, hi, ai);
    ai = hn::MulAdd (gxi, hr, ai);
    hn::StoreU (ar, d, accRe);
    hn::StoreU (ai, d, accIm);
}

// One ear's pointers and gain for a single partition, looked up once so that the loop over the
// bins does not index the tables again. The rows behind the pointers hold n real parts followed by
// n imaginary parts.
struct EarState
{
    const float* HWY_RESTRICT h;
    const float* HWY_RESTRICT added;
    float* HWY_RESTRICT store;
    float* HWY_RESTRICT acc;
    float g;
    bool skip;
};

/** One partition's spectrum for one vector of bins: blended and stored as the run asks. */
template <bool Blend, bool Store>
HWY_INLINE void spectrumOf (Tag d, const EarState& ear, std::size_t i, std::size_t n, Vec hGain, Vec addedGain, Vec& hr, Vec& hi)
{
    // The spectrum's own gain is applied here only when blending or storing. In the plain case the
    // row is loaded as it is, because the caller has already multiplied that gain into g.
    if constexpr (Blend || Store)
    {
        hr = blended<Blend> (d, ear.h + i, Blend ? ear.added + i : nullptr, hGain, addedGain);
        hi = blended<Blend> (d, ear.h + n + i, Blend ? ear.added + n + i : nullptr, hGain, addedGain);
        if constexpr (Store)
        {
            // What is stored contains the blend and its gains, but neither the partition gain nor
            // the input, so the row is again a plain filter spectrum.
            hn::StoreU (hr, d, ear.store + i);
            hn::StoreU (hi, d, ear.store + n + i);
        }
    }
    else
    {
        hr = hn::LoadU (d, ear.h + i);
        hi = hn::LoadU (d, ear.h + n + i);
    }
}

/** The per-partition loop of accumulateProducts for one combination of ears and blending. */
template <int Ears, bool Blend, bool Store>
void productRun (const ProductRun& run)
{
    const Tag d;
    // The bin loop steps by whole vectors and has no tail, so rowSize has to be a multiple of the
    // vector length; otherwise the last step would run past the part it works on.
    const std::size_t n = run.rowSize, lanes = hn::Lanes (d);
    const std::size_t slots = run.slots, stride = run.slotStride, count = run.count;
    const float* const ring = run.ring;
    Vec hGain[Ears], addedGain[Ears];
    for (int e = 0; e < Ears; ++e)
    {
        hGain[e] = hn::Set (d, run.ear[e].spectraGain);
        addedGain[e] = hn::Set (d, run.ear[e].addedGain);
    }

    // The ring slot and the partition index advance together, but only the slot wraps. With 5
    // slots, first slot 3 and 4 partitions, the slots are 3, 4, 0, 1. The modulo needs at least
    // one slot.
    std::size_t slot = run.firstSlot % slots;
    for (std::size_t j = 0; j < count; ++j, slot = slot + 1 == slots ? 0 : slot + 1)
    {
        const std::size_t k = run.firstPartition + j;
        // A ring row holds an input spectrum in the same split layout as the filters: n real
        // parts, then n imaginary parts.
        const float* HWY_RESTRICT x = ring + slot * stride;

        EarState ear[Ears];
        bool all = true;
        for (int e = 0; e < Ears; ++e)
        {
            const auto& t = run.ear[e];
            ear[e].h = t.spectra[k];
            ear[e].added = Blend ? t.added[k] : nullptr;
            ear[e].store = Store ? t.store[k] : nullptr;
            ear[e].acc = t.accumulator;
            ear[e].g = partitionGain (t.gains, k, ear[e].skip);
            // Without a blend to store, the spectrum's own gain joins the partition gain.
            if (! Blend && ! Store)
                ear[e].g *= t.spectraGain;
            // A skipped ear may still go through the bin loop, because the other ear needs the row
            // or a blend has to be stored. A gain of 0 keeps it from adding to its accumulator.
            if (ear[e].skip)
                ear[e].g = 0.0f;
            all = all && ear[e].skip;
        }
        // When the run stores its spectra, the partition has to be processed even if both ears
        // skip it, or its row in the store would keep old contents.
        if (all && ! Store)
            continue;

        Vec g[Ears];
        for (int e = 0; e < Ears; ++e)
            g[e] = hn::Set (d, ear[e].g);

        for (std::size_t i = 0; i < n; i += lanes)
        {
            // The input is loaded once and used for both ears, which is why the ear loop is the
            // inner one.
            const Vec xr = hn::LoadU (d, x + i), xi = hn::LoadU (d, x + n + i);
            for (int e = 0; e < Ears; ++e)
            {
                Vec hr, hi;
                spectrumOf<Blend, Store> (d, ear[e], i, n, hGain[e], addedGain[e], hr, hi);
                multiplyAdd (d, hn::Mul (g[e], xr), hn::Mul (g[e], xi), hr, hi, ear[e].acc + i, ear[e].acc + n + i);
            }
        }
    }
}

/** Two partitions at a time: the accumulators make one round trip through the first-level
    cache per pair, and twice as many rows stream at once. A pair with a skipped partition,
    and an odd last partition, go through productRun one at a time. */
template <int Ears, bool Blend, bool Store>
void productRunPaired (const ProductRun& run)
{
    const Tag d;
    // The same rule as in productRun applies: rowSize has to be a multiple of the vector length.
    const std::size_t n = run.rowSize, lanes = hn::Lanes (d);
    const std::size_t slots = run.slots, stride = run.slotStride;
    Vec hGain[Ears], addedGain[Ears];
    for (int e = 0; e < Ears; ++e)
    {
        hGain[e] = hn::Set (d, run.ear[e].spectraGain);
        addedGain[e] = hn::Set (d, run.ear[e].addedGain);
    }
    std::size_t j = 0;
    std::size_t slot = run.firstSlot % slots;
    // Needs two partitions left; a run of 5 takes the pairs 0-1 and 2-3 here and leaves 4 to the
    // code after the loop.
    while (j + 1 < run.count)
    {
        const std::size_t k = run.firstPartition + j;
        // A pair may lie across the end of the ring: with 5 slots, slot 4 is paired with slot 0.
        const std::size_t nextSlot = slot + 1 == slots ? 0 : slot + 1;
        const float* HWY_RESTRICT x0 = run.ring + slot * stride;
        const float* HWY_RESTRICT x1 = run.ring + nextSlot * stride;
        EarState a[Ears], b[Ears];
        bool anySkip = false;
        for (int e = 0; e < Ears; ++e)
        {
            const auto& t = run.ear[e];
            // a holds the first partition of the pair and b the second, so q serves as both the
            // partition offset and the index into this array.
            EarState* both[2] = { &a[e], &b[e] };
            for (std::size_t q = 0; q < 2; ++q)
            {
                auto& s = *both[q];
                s.h = t.spectra[k + q];
                s.added = Blend ? t.added[k + q] : nullptr;
                s.store = Store ? t.store[k + q] : nullptr;
                s.acc = t.accumulator;
                s.g = partitionGain (t.gains, k + q, s.skip);
                // Without a blend to store, the spectrum's own gain joins the partition gain.
                if (! Blend && ! Store)
                    s.g *= t.spectraGain;
                // One skipped partition of one ear is enough to send the whole pair the slow way,
                // so the fast loop below needs no test for skips.
                anySkip = anySkip || s.skip;
            }
        }
        if (anySkip)
        {
            // The copy keeps the ears, gains and ring and narrows the range to these two
            // partitions. productRun then decides for each of them whether to skip it.
            ProductRun one = run;
            one.firstPartition = k;
            one.firstSlot = slot;
            one.count = 2;
            productRun<Ears, Blend, Store> (one);
        }
        else
        {
            // Gains per ear: ga for the earlier partition, gb for the later one.
            Vec ga[Ears], gb[Ears];
            for (int e = 0; e < Ears; ++e)
            {
                ga[e] = hn::Set (d, a[e].g);
                gb[e] = hn::Set (d, b[e].g);
            }
            for (std::size_t i = 0; i < n; i += lanes)
            {
                const Vec x0r = hn::LoadU (d, x0 + i), x0i = hn::LoadU (d, x0 + n + i);
                const Vec x1r = hn::LoadU (d, x1 + i), x1i = hn::LoadU (d, x1 + n + i);
                for (int e = 0; e < Ears; ++e)
                {
                    float* HWY_RESTRICT acc = a[e].acc;
                    // Loaded once and kept in registers over both products. The additions follow
                    // the order of two separate passes, so an ear's sum does not depend on which
                    // path a pair takes.
                    Vec ar = hn::LoadU (d, acc + i), ai = hn::LoadU (d, acc + n + i);
                    Vec hr, hi;
                    spectrumOf<Blend, Store> (d, a[e], i, n, hGain[e], addedGain[e], hr, hi);
                    const Vec gr0 = hn::Mul (ga[e], x0r), gi0 = hn::Mul (ga[e], x0i);
                    ar = hn::MulAdd (gr0, hr, ar);
                    ar = hn::NegMulAdd (gi0, hi, ar);
                    ai = hn::MulAdd (gr0, hi, ai);
                    ai = hn::MulAdd (gi0, hr, ai);
                    // hr and hi are reused: the first partition's product is already in ar and ai,
                    // so its spectrum is no longer needed.
                    spectrumOf<Blend, Store> (d, b[e], i, n, hGain[e], addedGain[e], hr, hi);
                    const Vec gr1 = hn::Mul (gb[e], x1r), gi1 = hn::Mul (gb[e], x1i);
                    ar = hn::MulAdd (gr1, hr, ar);
                    ar = hn::NegMulAdd (gi1, hi, ar);
                    ai = hn::MulAdd (gr1, hi, ai);
                    ai = hn::MulAdd (gi1, hr, ai);
                    hn::StoreU (ar, d, acc + i);
                    hn::StoreU (ai, d, acc + n + i);
                }
            }
        }
        j += 2;
        // Moves on from the second slot of the pair with the same wrap, so the slot stays in step
        // with the partition index.
        slot = nextSlot + 1 == slots ? 0 : nextSlot + 1;
    }
    // The last partition of an odd count, or the only one of a run of 1.
    if (j < run.count)
    {
        ProductRun one = run;
        one.firstPartition = run.firstPartition + j;
        one.firstSlot = slot;
        one.count = 1;
        productRun<Ears, Blend, Store> (one);
    }
}

// Turns the run-time choice of blending and storing into template arguments, so the inner loops
// carry no such branches. The choice is read from ear 0 alone; with two ears, both must therefore
// agree on whether added and store are given.
template <int Ears>
void productRunFor (const ProductRun& run)
{
    const bool blend = run.ear[0].added != nullptr, store = run.ear[0].store != nullptr;
    if (blend)
        store ? productRunPaired<Ears, true, true> (run) : productRunPaired<Ears, true, false> (run);
    else
        store ? productRunPaired<Ears, false, true> (run) : productRunPaired<Ears, false, false> (run);
}

void AccumulateProducts (const ProductRun& run)
{
    // Returns before the slot modulo and the tables are reached, so an empty run needs neither.
    if (run.count == 0 || run.rowSize == 0)
        return;
    // Any value other than 2 is treated as one ear.
    if (run.ears == 2)
        productRunFor<2> (run);
    else
        productRunFor<1> (run);
}

// Does three jobs in one pass over the bins: it splits the new interleaved spectrum into the slot,
// multiplies it by the filter spectrum of each ear and adds the sum handed in, and writes the
// result interleaved. The input stays in registers between these jobs and does not have to be read
// back from the slot.
void FirstPartitionStepImpl (const FirstPartitionStep& step)
{
    const Tag d;
    // n counts complex bins: spectrum and out hold 2n floats, and so do the split rows. Here too
    // it has to be a multiple of the vector length.
    const std::size_t n = step.rowSize, lanes = hn::Lanes (d);
    const int ears = step.ears == 2 ? 2 : 1;
    Vec hGain[2], addedGain[2], g[2];
    for (int e = 0; e < ears; ++e)
    {
        hGain[e] = hn::Set (d, step.ear[e].spectrumGain);
        addedGain[e] = hn::Set (d, step.ear[e].addedGain);
        g[e] = hn::Set (d, step.ear[e].gain);
    }
    for (std::size_t i = 0; i < n; i += lanes)
    {
        Vec xr, xi;
        // Takes two vectors of re, im, re, im and so on and sorts them into one of real and one of
        // imaginary parts, hence the offset 2 * i.
        hn::LoadInterleaved2 (d, step.spectrum + 2 * i, xr, xi);
        // The slot gets the split layout that productRun reads from its ring: real parts from 0,
        // imaginary parts from n.
        hn::StoreU (xr, d, step.slot + i);
        hn::StoreU (xi, d, step.slot + n + i);
        for (int e = 0; e < ears; ++e)
        {
            const auto& t = step.ear[e];
            Vec hr, hi;
            // Tested per ear, so unlike in a product run one ear may blend while the other does
            // not.
            if (t.added != nullptr)
            {
                hr = blended<true> (d, t.spectrum + i, t.added + i, hGain[e], addedGain[e]);
                hi = blended<true> (d, t.spectrum + n + i, t.added + n + i, hGain[e], addedGain[e]);
            }
            else
            {
                hr = blended<false> (d, t.spectrum + i, nullptr, hGain[e], addedGain[e]);
                hi = blended<false> (d, t.spectrum + n + i, nullptr, hGain[e], addedGain[e]);
            }
            // A null sum means that nothing was accumulated before, so the result is this product
            // alone. A given sum is read and left unchanged.
            Vec ar = t.sum != nullptr ? hn::LoadU (d, t.sum + i) : hn::Zero (d);
            Vec ai = t.sum != nullptr ? hn::LoadU (d, t.sum + n + i) : hn::Zero (d);
            const Vec gxr = hn::Mul (g[e], xr), gxi = hn::Mul (g[e], xi);
            ar = hn::MulAdd (gxr, hr, ar);
            ar = hn::NegMulAdd (gxi, hi, ar);
            ai = hn::MulAdd (gxr, hi, ai);
            ai = hn::MulAdd (gxi, hr, ai);
            hn::StoreInterleaved2 (ar, ai, d, t.out + 2 * i);
        }
    }
}

// Writes a·aGain + b·bGain, or a·aGain when b is null, in which case bGain has no effect. Here n
// counts floats, not bins, so the real and imaginary parts of a row can be handled in one call. It
// has to be a multiple of the vector length.
void BlendImpl (const float* a, float aGain, const float* b, float bGain, float* out, std::size_t n)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    const Vec ag = hn::Set (d, aGain), bg = hn::Set (d, bGain);
    if (b != nullptr)
        for (std::size_t i = 0; i < n; i += lanes)
            hn::StoreU (blended<true> (d, a + i, b + i, ag, bg), d, out + i);
    else
        for (std::size_t i = 0; i < n; i += lanes)
            hn::StoreU (blended<false> (d, a + i, nullptr, ag, bg), d, out + i);
}

// Blends two split spectra, or scales one if b is null, and writes the result as re, im pairs for
// n bins, which makes 2n floats. The common gain is applied after the blend: with a = 2, aGain =
// 0.5, b = 4, bGain = 0.25 and gain = 3 the output is (1 + 1) · 3 = 6.
void InterleaveImpl (const float* a, float aGain, const float* b, float bGain, float gain, float* out, std::size_t n)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    const Vec ag = hn::Set (d, aGain), bg = hn::Set (d, bGain), g = hn::Set (d, gain);
    for (std::size_t i = 0; i < n; i += lanes)
    {
        Vec re, im;
        if (b != nullptr)
        {
            re = blended<true> (d, a + i, b + i, ag, bg);
            im = blended<true> (d, a + n + i, b + n + i, ag, bg);
        }
        else
        {
            re = blended<false> (d, a + i, nullptr, ag, bg);
            im = blended<false> (d, a + n + i, nullptr, ag, bg);
        }
        hn::StoreInterleaved2 (hn::Mul (re, g), hn::Mul (im, g), d, out + 2 * i);
    }
}

// Adds two signals and scales them, by a gain per sample as well if gains is given. Unlike the
// spectrum kernels it accepts any length, because the rest that does not fill a vector is done one
// sample at a time.
void FinishOutput (const float* a, const float* b, const float* gains, float gain, float* out, std::size_t n)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    const Vec g = hn::Set (d, gain);
    std::size_t i = 0;
    if (gains != nullptr)
    {
        // Stops when less than a whole vector is left: for n = 10 and 8 lanes it covers 0 to 7,
        // and the loop below does 8 and 9.
        for (; i + lanes <= n; i += lanes)
            hn::StoreU (hn::Mul (hn::Mul (hn::Add (hn::LoadU (d, a + i), hn::LoadU (d, b + i)), hn::LoadU (d, gains + i)), g), d, out + i);
        // The factors come in the same order as in the vector loop, so a sample is computed alike
        // wherever the split falls.
        for (; i < n; ++i)
            out[i] = ((a[i] + b[i]) * gains[i]) * gain;
    }
    else
    {
        for (; i + lanes <= n; i += lanes)
            hn::StoreU (hn::Mul (hn::Add (hn::LoadU (d, a + i), hn::LoadU (d, b + i)), g), d, out + i);
        for (; i < n; ++i)
            out[i] = (a[i] + b[i]) * gain;
    }
}

/** Four vectors of outputs from n0 on, for `Ears` responses: each tap is broadcast once and
    meets the shifted input of every vector that needs it. Lanes whose output comes before the
    tap read the zeros before the input. The accumulators are named one by one so that they
    stay in registers. */
template <int Ears>
HWY_INLINE void headTile4 (const float* HWY_RESTRICT input,
                           std::size_t n0,
                           const float* const* taps,
                           std::size_t numTaps,
                           float* const* out)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    Vec a0 = hn::Zero (d), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    const float* HWY_RESTRICT t0 = taps[0];
    // With one ear this is the same pointer as t0 and is not read through; the index avoids
    // touching taps[1], which need not exist then.
    const float* HWY_RESTRICT t1 = taps[Ears - 1];
    // Vector w needs the taps up to its last output, n0 + (w + 1) * lanes - 1: all four take
    // the taps up to the first vector's end, then one vector fewer for each further stretch.
    const auto end = [&] (std::size_t vectors) { return std::min (n0 + vectors * lanes, numTaps); };
    // j runs on through the four loops, so a tap is visited once. For 8 lanes, n0 = 0 and 20 taps,
    // the first loop takes taps 0 to 7, the second 8 to 15, the third 16 to 19 and the fourth
    // none.
    std::size_t j = 0;
    for (; j < end (1); ++j)
    {
        // Output k is the sum of taps[j] · input[k - j], so a later tap reads further back. For n0
        // = 0 and the last tap of this loop, x0 starts lanes - 1 samples before the input.
        const float* x = input + n0 - j;
        const Vec x0 = hn::LoadU (d, x), x1 = hn::LoadU (d, x + lanes), x2 = hn::LoadU (d, x + 2 * lanes),
                  x3 = hn::LoadU (d, x + 3 * lanes);
        const Vec h0 = hn::Set (d, t0[j]);
        a0 = hn::MulAdd (h0, x0, a0);
        a1 = hn::MulAdd (h0, x1, a1);
        a2 = hn::MulAdd (h0, x2, a2);
        a3 = hn::MulAdd (h0, x3, a3);
        if constexpr (Ears == 2)
        {
            const Vec h1 = hn::Set (d, t1[j]);
            b0 = hn::MulAdd (h1, x0, b0);
            b1 = hn::MulAdd (h1, x1, b1);
            b2 = hn::MulAdd (h1, x2, b2);
            b3 = hn::MulAdd (h1, x3, b3);
        }
    }
    // The first vector is complete: further taps would meet nothing but the zeros before the
    // input.
    for (; j < end (2); ++j)
    {
        // x may now point further back than the first loop's loads did, but the nearest load
        // starts at x + lanes, which again is at most lanes - 1 samples before the input.
        const float* x = input + n0 - j;
        const Vec x1 = hn::LoadU (d, x + lanes), x2 = hn::LoadU (d, x + 2 * lanes), x3 = hn::LoadU (d, x + 3 * lanes);
        const Vec h0 = hn::Set (d, t0[j]);
        a1 = hn::MulAdd (h0, x1, a1);
        a2 = hn::MulAdd (h0, x2, a2);
        a3 = hn::MulAdd (h0, x3, a3);
        if constexpr (Ears == 2)
        {
            const Vec h1 = hn::Set (d, t1[j]);
            b1 = hn::MulAdd (h1, x1, b1);
            b2 = hn::MulAdd (h1, x2, b2);
            b3 = hn::MulAdd (h1, x3, b3);
        }
    }
    // From here only the third and fourth vectors still have input to meet.
    for (; j < end (3); ++j)
    {
        const float* x = input + n0 - j;
        const Vec x2 = hn::LoadU (d, x + 2 * lanes), x3 = hn::LoadU (d, x + 3 * lanes);
        const Vec h0 = hn::Set (d, t0[j]);
        a2 = hn::MulAdd (h0, x2, a2);
        a3 = hn::MulAdd (h0, x3, a3);
        if constexpr (Ears == 2)
        {
            const Vec h1 = hn::Set (d, t1[j]);
            b2 = hn::MulAdd (h1, x2, b2);
            b3 = hn::MulAdd (h1, x3, b3);
        }
    }
    // The remaining taps reach the last vector only.
    for (; j < end (4); ++j)
    {
        const Vec x3 = hn::LoadU (d, input + n0 - j + 3 * lanes);
        a3 = hn::MulAdd (hn::Set (d, t0[j]), x3, a3);
        if constexpr (Ears == 2)
            b3 = hn::MulAdd (hn::Set (d, t1[j]), x3, b3);
    }
    // The sums replace what out held; nothing is added to earlier contents.
    float* o = out[0] + n0;
    hn::StoreU (a0, d, o);
    hn::StoreU (a1, d, o + lanes);
    hn::StoreU (a2, d, o + 2 * lanes);
    hn::StoreU (a3, d, o + 3 * lanes);
    if constexpr (Ears == 2)
    {
        o = out[1] + n0;
        hn::StoreU (b0, d, o);
        hn::StoreU (b1, d, o + lanes);
        hn::StoreU (b2, d, o + 2 * lanes);
        hn::StoreU (b3, d, o + 3 * lanes);
    }
}

/** One vector of outputs from n0 on. */
template <int Ears>
HWY_INLINE void headTile1 (const float* HWY_RESTRICT input,
                           std::size_t n0,
                           const float* const* taps,
                           std::size_t numTaps,
                           float* const* out)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    Vec a = hn::Zero (d), b = a;
    // A tap beyond the last output of this vector could meet only zeros. With n0 = 16 and 8 lanes,
    // 64 taps are cut to 24, as tap 23 is the last to reach output 23; with 20 taps all 20 are
    // used.
    const std::size_t count = std::min (n0 + lanes, numTaps);
    const float* HWY_RESTRICT t0 = taps[0];
    const float* HWY_RESTRICT t1 = taps[Ears - 1];
    for (std::size_t j = 0; j < count; ++j)
    {
        const Vec x = hn::LoadU (d, input + n0 - j);
        a = hn::MulAdd (hn::Set (d, t0[j]), x, a);
        if constexpr (Ears == 2)
            b = hn::MulAdd (hn::Set (d, t1[j]), x, b);
    }
    // A whole vector is written even if the caller wanted fewer outputs of it.
    hn::StoreU (a, d, out[0] + n0);
    if constexpr (Ears == 2)
        hn::StoreU (b, d, out[1] + n0);
}

// Covers the outputs from..to with tiles of four vectors and then single ones. If four vectors
// would reach back further than headReach, single vectors do the entire range.
template <int Ears>
void headSumsFor (const float* input, std::size_t from, std::size_t to, const float* const* taps, std::size_t numTaps, float* const* out)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    // Four vectors at a time while they stay within the zeros before the input.
    const bool canWiden = 4 * lanes <= headReach;
    // Starts at a vector boundary at or before from. With 8 lanes, from = 10 and to = 20 compute
    // outputs 8 to 23, so out needs room up to the next multiple of the vector length, and the
    // input has to be readable that far.
    std::size_t n0 = from / lanes * lanes;
    for (; canWiden && n0 + 4 * lanes <= to; n0 += 4 * lanes)
        headTile4<Ears> (input, n0, taps, numTaps, out);
    // Takes what is left after the wide tiles, fewer than four vectors unless widening was ruled
    // out.
    for (; n0 < to; n0 += lanes)
        headTile1<Ears> (input, n0, taps, numTaps, out);
}

void HeadSums (const float* input,
               std::size_t from,
               std::size_t to,
               int ears,
               const float* const* taps,
               std::size_t numTaps,
               float* const* out)
{
    // Needed because the start is rounded down: from = to = 10 would otherwise begin at 8 and
    // still write a vector.
    if (from >= to)
        return;
    if (ears == 2)
        headSumsFor<2> (input, from, to, taps, numTaps, out);
    else
        headSumsFor<1> (input, from, to, taps, numTaps, out);
}

/** Sums `count` products into `Width` vectors of real and imaginary parts held in registers. */
template <int Width>
HWY_INLINE void sumTile (const float* const* a,
                         const float* b,
                         std::size_t bStride,
                         std::size_t count,
                         float* out,
                         std::size_t n,
                         std::size_t i)
{
    // Adds up a[j] · b[j] over all j for the bins from i on, as complex products on split rows.
    // The sums stay in registers until the last product, so out is written once and its old
    // contents do not matter; a count of 0 writes zeros.
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    Vec re[Width], im[Width];
    for (int w = 0; w < Width; ++w)
        re[w] = im[w] = hn::Zero (d);
    for (std::size_t j = 0; j < count; ++j)
    {
        const float* x = a[j] + i;
        // The rows of b lie bStride floats apart in one block, whereas the rows of a are reached
        // through separate pointers.
        const float* y = b + j * bStride + i;
        for (int w = 0; w < Width; ++w)
        {
            // w selects the vector within the tile; the imaginary part of the same bins lies n
            // floats further on in both rows.
            const Vec xr = hn::LoadU (d, x + w * lanes), xi = hn::LoadU (d, x + n + w * lanes);
            const Vec yr = hn::LoadU (d, y + w * lanes), yi = hn::LoadU (d, y + n + w * lanes);
            re[w] = hn::MulAdd (xr, yr, re[w]);
            re[w] = hn::NegMulAdd (xi, yi, re[w]);
            im[w] = hn::MulAdd (xr, yi, im[w]);
            im[w] = hn::MulAdd (xi, yr, im[w]);
        }
    }
    for (int w = 0; w < Width; ++w)
    {
        hn::StoreU (re[w], d, out + i + w * lanes);
        hn::StoreU (im[w], d, out + n + i + w * lanes);
    }
}

/** A tile of `width` vectors, 1 to 9 (the width is a run-time value chosen among the
    instantiations, so that a whole row can be one tile). */
HWY_INLINE void sumTileOf (int width,
                           const float* const* a,
                           const float* b,
                           std::size_t bStride,
                           std::size_t count,
                           float* out,
                           std::size_t n,
                           std::size_t i)
{
    // A template argument has to be a constant, so each width needs its own case. The default
    // serves width 1.
    switch (width)
    {
        case 9: sumTile<9> (a, b, bStride, count, out, n, i); break;
        case 8: sumTile<8> (a, b, bStride, count, out, n, i); break;
        case 7: sumTile<7> (a, b, bStride, count, out, n, i); break;
        case 6: sumTile<6> (a, b, bStride, count, out, n, i); break;
        case 5: sumTile<5> (a, b, bStride, count, out, n, i); break;
        case 4: sumTile<4> (a, b, bStride, count, out, n, i); break;
        case 3: sumTile<3> (a, b, bStride, count, out, n, i); break;
        case 2: sumTile<2> (a, b, bStride, count, out, n, i); break;
        default: sumTile<1> (a, b, bStride, count, out, n, i); break;
    }
}

// Splits a row of n bins into tiles and lets each tile run through all the products. Several bins
// are thus summed per pass over the rows, and no partial sums go back to memory.
void SumOfProducts (const float* const* a, const float* b, std::size_t bStride, std::size_t count, float* out, std::size_t n)
{
    const Tag d;
    const std::size_t lanes = hn::Lanes (d);
    // As many vectors of each part as the registers hold beside the operands: 9 with the 32
    // registers of AVX-512 (a whole row of the live renderer at B = 64, so each filter row
    // streams in one run), 4 with 16 registers.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
    constexpr std::size_t widest = 9;
#else
    constexpr std::size_t widest = 4;
#endif
    // Only whole vectors are counted: bins beyond the last full one would not be written, so n has
    // to be a multiple of the vector length.
    const std::size_t vectors = n / lanes;
    // Rounded up, so no tile is wider than widest. For 10 vectors and a limit of 4 this gives 3
    // tiles, and the widths below come out as 4, 3 and 3 instead of 4, 4 and 2.
    const std::size_t tiles = (vectors + widest - 1) / widest;
    std::size_t i = 0;
    for (std::size_t t = 0; t < tiles; ++t)
    {
        // Tiles as even as the row allows.
        const std::size_t width = (vectors - i / lanes + (tiles - t) - 1) / (tiles - t);
        sumTileOf ((int) width, a, b, bStride, count, out, n, i);
        // i counts bins, not vectors, hence the factor; the width of the next tile is computed
        // from what i leaves over.
        i += width * lanes;
    }
}

/** How far ahead of its reading sumOfChannelProducts asks for its filters, in floats (eight
    steps of a group of four). With the processor's own prefetching alone, the stream from the
    last-level cache fell behind: the sum took 1.2 to 1.4 times as long as reading its data
    once, against 1.0 to 1.2 times asked for this far ahead (nearer or much further is slower). */
constexpr std::size_t streamAhead = 1024;

/** One vector of bins of a group of `Width` channels: each vector of the spectra a[j] is loaded
    once for the whole group, while the group's filters stream by in the order they are held
    (up to `end`, the end of the store). */
template <int Width>
HWY_INLINE void groupVector (const float* const* a,
                             const float* HWY_RESTRICT y,
                             const float* end,
                             std::size_t count,
                             std::size_t n,
                             std::size_t i,
                             float* HWY_RESTRICT out)
{
    // Vectors are capped at the tile length because the filters alternate between a tile of real
    // and a tile of imaginary parts; a longer vector would run from one part into the next.
    constexpr std::size_t tile = ChannelTiles::tile;
    const hn::CappedTag<float, tile> d;
    using V = hn::Vec<decltype (d)>;
    V re[Width], im[Width];
    for (int c = 0; c < Width; ++c)
        re[c] = im[c] = hn::Zero (d);
    // One step holds a real and an imaginary tile for each channel of the group. With a tile of 16
    // floats and a group of 4, y moves on by 4 · 2 · 16 = 128 floats per spectrum.
    for (std::size_t j = 0; j < count; ++j, y += Width * 2 * tile)
    {
        const float* x = a[j] + i;
        const V xr = hn::LoadU (d, x), xi = hn::LoadU (d, x + n);
        // Asks ahead only if the whole step that lies streamAhead floats further on is still
        // inside the store. Near the end the request is dropped, and the sums do not depend on it.
        if (std::size_t (end - y) >= streamAhead + Width * 2 * tile)
            for (int line = 0; line < Width * 2; ++line)
                hwy::Prefetch (y + streamAhead + line * tile);
        for (int c = 0; c < Width; ++c)
        {
            // All channels of the group multiply the same xr and xi, each by its own filter pair,
            // which lies 2 · tile floats after the previous one.
            const V yr = hn::LoadU (d, y + c * 2 * tile), yi = hn::LoadU (d, y + c * 2 * tile + tile);
            re[c] = hn::MulAdd (xr, yr, re[c]);
            re[c] = hn::NegMulAdd (xi, yi, re[c]);
            im[c] = hn::MulAdd (xr, yi, im[c]);
            im[c] = hn::MulAdd (xi, yr, im[c]);
        }
    }
    for (int c = 0; c < Width; ++c)
    {
        // The output is ordered by channel, not by tile: each channel has a row of 2n floats with
        // its real parts first.
        hn::StoreU (re[c], d, out + c * 2 * n + i);
        hn::StoreU (im[c], d, out + c * 2 * n + n + i);
    }
}

// Sums, for each output channel, the products of the spectra a[j] with that channel's filters.
// Tiles of bins form the outer loop and channel groups the inner one, so that the filters are read
// in the order in which they are stored. The row length has to be a multiple of the tile, as each
// tile is processed whole.
void SumOfChannelProducts (const float* const* a, const float* filters, const ChannelTiles& layout, std::size_t used, float* out)
{
    constexpr std::size_t tile = ChannelTiles::tile;
    static_assert (ChannelTiles::group == 4, "the widths below cover every group");
    const hn::CappedTag<float, tile> d;
    const std::size_t lanes = hn::Lanes (d), n = layout.rowSize, count = layout.count;
    const std::size_t block = layout.tileBlock();
    const float* const end = filters + layout.size();
    // Limits the request to the channels the filter store holds; rows of out beyond the groups
    // processed are not written.
    used = std::min (used, layout.channels);
    for (std::size_t t = 0; t * tile < n; ++t)
        for (std::size_t first = 0; first < used; first += ChannelTiles::group)
        {
            // Within a tile, the groups before this one take up count steps of 2 · tile floats for
            // each of their channels. With first = 4, count = 3 and a tile of 16 that is 4 · 3 ·
            // 32 = 384 floats.
            const float* y = filters + t * block + first * count * 2 * tile;
            float* o = out + first * 2 * n;
            // Narrower vectors take the tile in several passes, each reading its own lanes.
            for (std::size_t sub = 0; sub < tile; sub += lanes)
            {
                // A tile of 16 takes two passes with 8 lanes (sub = 0 and 8) and four with 4
                // lanes. The same offset applies to the bins and to the filters.
                const std::size_t i = t * tile + sub;
                // The width comes from the layout, not from used, because the filters are
                // interleaved at that width. For used = 5 the group that starts at channel 4 is
                // therefore computed whole, and out needs room for its rows.
                switch (layout.groupWidth (first))
                {
                    case 4: groupVector<4> (a, y + sub, end, count, n, i, o); break;
                    case 3: groupVector<3> (a, y + sub, end, count, n, i, o); break;
                    case 2: groupVector<2> (a, y + sub, end, count, n, i, o); break;
                    default: groupVector<1> (a, y + sub, end, count, n, i, o); break;
                }
            }
        }
}

std::int64_t TargetInUse()
{
    // The constant differs from pass to pass, so calling this through the dispatcher tells which
    // copy of the kernels is running.
    return HWY_TARGET;
}
} // namespace HWY_NAMESPACE
} // namespace SpectrumKernels
// Closes the region opened by HWY_BEFORE_NAMESPACE; the code after it is built with the compiler's
// ordinary settings.
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace SpectrumKernels
{
// Each of these lines sets up the table of a kernel's copies for the compiled targets. They belong
// in the part that is compiled once, after the passes that define the copies. A new kernel needs
// its line here before HWY_DYNAMIC_DISPATCH can call it.
HWY_EXPORT (AccumulateProducts);
HWY_EXPORT (FirstPartitionStepImpl);
HWY_EXPORT (BlendImpl);
HWY_EXPORT (SumOfProducts);
HWY_EXPORT (SumOfChannelProducts);
HWY_EXPORT (InterleaveImpl);
HWY_EXPORT (HeadSums);
HWY_EXPORT (FinishOutput);
HWY_EXPORT (TargetInUse);

void accumulateProducts (const ProductRun& run)
{
    // Looks up the copy for the best instruction set the processor supports. The choice is made
    // per call, at the level of a whole run, so its cost does not enter the inner loops.
    HWY_DYNAMIC_DISPATCH (AccumulateProducts) (run);
}

void firstPartitionStep (const FirstPartitionStep& step)
{
    HWY_DYNAMIC_DISPATCH (FirstPartitionStepImpl) (step);
}

void blend (const float* a, float aGain, const float* b, float bGain, float* out, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH (BlendImpl) (a, aGain, b, bGain, out, n);
}

void sumOfProducts (const float* const* a, const float* b, std::size_t bStride, std::size_t count, float* out, std::size_t rowSize)
{
    HWY_DYNAMIC_DISPATCH (SumOfProducts) (a, b, bStride, count, out, rowSize);
}

void sumOfChannelProducts (const float* const* a, const float* filters, const ChannelTiles& layout, std::size_t used, float* out)
{
    HWY_DYNAMIC_DISPATCH (SumOfChannelProducts) (a, filters, layout, used, out);
}

void interleave (const float* a, float aGain, const float* b, float bGain, float gain, float* out, std::size_t rowSize)
{
    HWY_DYNAMIC_DISPATCH (InterleaveImpl) (a, aGain, b, bGain, gain, out, rowSize);
}

void headSums (const float* input,
               std::size_t from,
               std::size_t to,
               int ears,
               const float* const* taps,
               std::size_t numTaps,
               float* const* out)
{
    HWY_DYNAMIC_DISPATCH (HeadSums) (input, from, to, ears, taps, numTaps, out);
}

void finishOutput (const float* a, const float* b, const float* gains, float gain, float* out, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH (FinishOutput) (a, b, gains, gain, out, n);
}

std::vector<std::int64_t> availableTargets()
{
    // Lists the targets that were compiled in and that this processor can also run, so each of
    // them can be passed to forceTarget.
    return hwy::SupportedAndGeneratedTargets();
}

std::string targetName (std::int64_t target)
{
    return hwy::TargetName (target);
}

std::int64_t activeTarget()
{
    // Reports the target that dispatch picks at the moment, including one set by forceTarget.
    return HWY_DYNAMIC_DISPATCH (TargetInUse)();
}

// Restricts dispatch to the given target for the whole process, not just for the calling thread. A
// value of 0 brings back the normal detection.
void forceTarget (std::int64_t target)
{
    hwy::SetSupportedTargetsForTest (target);
}
} // namespace SpectrumKernels
#endif

/*
 * Checks a block-based FFT convolver against slower or simpler ways of getting the same signal: a
 * double-precision time-domain sum, or a second convolver run differently. Seeded random noise
 * serves as response and input. PartitionedResponse cuts the response into spectra, a convolver is
 * prepared and then given pointers to them, and the signal is streamed through process or
 * processPair in calls of varied length. The convolver gets pointers, not vectors, so the response
 * object has to outlive the processing. Results are lined up by the reported latency where there
 * is one and compared by error relative to the reference's peak.
 */
#include "dsp/PartitionedConvolution.h"

#include "dsp/SpectrumKernels.h"
#include "support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Signal = std::vector<float>;

/** A response cut into partition spectra, as an owner hands it to the convolver. */
struct PartitionedResponse
{
    std::vector<std::vector<float>> spectra;
    // Points into the buffers of spectra, so a copy of this struct would still refer to the
    // original's spectra, and resizing an entry of spectra would leave its pointer dangling.
    std::vector<const float*> pointers;

    explicit PartitionedResponse (const Signal& h)
    {
        const RealFFT fft (10);
        std::vector<float> scratch (PartitionedConvolution::transformScratchSize);
        const size_t b = PartitionedConvolution::partitionSize;
        // Rounds up to whole partitions: with b = 512, 511 and 512 samples give 1 partition, and
        // 513 gives (513 + 511) / 512 = 2. The lower bound of 1 gives an empty response one
        // partition too.
        const size_t p = std::max<size_t> (1, (h.size() + b - 1) / b);
        spectra.assign (p, std::vector<float> (PartitionedConvolution::spectrumSize));
        for (size_t k = 0; k < p; ++k)
        {
            const size_t from = k * b;
            // The last partition may be short: for 513 samples the second starts at 512 and passes
            // a count of 1. The clamped offset and the zero count only come into play for an empty
            // response, where from is not below h.size().
            PartitionedConvolution::transformPartition (fft, h.data() + std::min (from, h.size()),
                                                        from < h.size() ? std::min (b, h.size() - from) : 0, scratch.data(),
                                                        spectra[k].data());
            pointers.push_back (spectra[k].data());
        }
    }
};

// Reference result, summed in double and rounded to float only at the end. The weight g restarts
// at 1 for each input sample, so h[d] is scaled by envelope^d, whatever the position in the input.
// With x = {1, 0.5}, h = {2, 4} and envelope 0.5 the output is 2, then 4 * 0.5 + 0.5 * 2 = 3, then
// 0.5 * 4 * 0.5 = 1. Anything past outLength is dropped.
Signal directConvolution (const Signal& x, const Signal& h, size_t outLength, double envelope = 1.0)
{
    std::vector<double> y (outLength, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (x[i] == 0.0f)
            continue;
        double g = 1.0;
        for (size_t d = 0; d < h.size() && i + d < outLength; ++d, g *= envelope)
            y[i + d] += (double) x[i] * (double) h[d] * g;
    }
    return Signal (y.begin(), y.end());
}

// Advances the caller's generator, so the order of calls in a test decides which values each
// signal gets.
Signal randomSignal (size_t n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    Signal s (n);
    for (auto& v : s)
        v = d (rng);
    return s;
}

/** Largest difference relative to the reference's peak. */
double relativeError (const Signal& a, const Signal& b)
{
    // The tiny starting peak keeps the division defined when the reference is all zeros; any
    // difference then gives a huge error instead of a division by zero.
    double peak = 1.0e-12, err = 0.0;
    // Runs over the length of a, so b must be at least as long.
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (b[i]));
        err = std::max (err, (double) std::abs (a[i] - b[i]));
    }
    return err / peak;
}

/** Block sizes of the host: fixed, or random per call (0). */
Signal runInCalls (PartitionedConvolution& conv,
                   const Signal& x,
                   int blockSize,
                   std::mt19937& rng,
                   const float* inGains = nullptr,
                   const float* outGains = nullptr,
                   float gain = 1.0f)
{
    Signal y (x.size());
    // Up to 1500 samples, so one call can end inside a block of 512 or span several block borders.
    std::uniform_int_distribution<int> randomBlock (1, 1500);
    for (size_t done = 0; done < x.size();)
    {
        const size_t n = std::min (x.size() - done, (size_t) (blockSize > 0 ? blockSize : randomBlock (rng)));
        // The gain tables are passed from their start in every call, unlike the signal pointers,
        // which move on by done. They are indexed by position within a block of 512, not by
        // position within the call. The output vector is allocated beforehand, so the guarded
        // lambda contains nothing but the process call.
        AudioThreadGuard::expectRealtimeSafe ([&] { conv.process (x.data() + done, y.data() + done, n, inGains, outGains, gain); },
                                              "convolution");
        done += n;
    }
    return y;
}

struct Case
{
    size_t irLength;
    int blockSize; // 0: random per call
    // 0 runs without latency, 1 delays the output by one block of 512 samples.
    int mode;
};

// GoogleTest needs unique names made of letters, digits and underscores. The case {513, 0, 1}
// becomes ir513_blockRandom_oneBlock.
std::string caseName (const testing::TestParamInfo<Case>& info)
{
    return "ir" + std::to_string (info.param.irLength) + "_block"
           + (info.param.blockSize > 0 ? std::to_string (info.param.blockSize) : "Random") + (info.param.mode == 0 ? "_zero" : "_oneBlock");
}

// Crosses 5 response lengths, 6 call sizes and 2 modes into 60 cases. The lengths sit on and
// either side of the 512 border, plus one sample and a long response. Calls of 31 do not divide
// 512 and so straddle block borders, while 4096 puts eight blocks into one call.
std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (size_t ir : { (size_t) 1, (size_t) 511, (size_t) 512, (size_t) 513, (size_t) 110250 })
        for (int block : { 1, 31, 64, 512, 4096, 0 })
            for (int mode : { 0, 1 })
                cases.push_back ({ ir, block, mode });
    return cases;
}
} // namespace

class PartitionedConvolutionAgainstDirect : public testing::TestWithParam<Case>
{
};

// The output equals the direct convolution, shifted by exactly the stated latency,
// whatever the host's call sizes.
TEST_P (PartitionedConvolutionAgainstDirect, MatchesAtStatedLatency)
{
    const auto c = GetParam();
    // Seeding from the parameters makes a case repeat its signals when it is run alone or in
    // another order.
    std::mt19937 rng (unsigned (c.irLength * 131 + (size_t) c.blockSize * 7 + (size_t) c.mode));
    const Signal h = randomSignal (c.irLength, rng);
    Signal x = randomSignal (700, rng);

    PartitionedConvolution conv;
    conv.prepare (c.irLength, 0, c.mode);
    PartitionedResponse response (h);
    conv.irSpectra = response.pointers.data();
    conv.numIRPartitions = response.pointers.size();

    const size_t latency = (size_t) conv.getLatencyInSamples();
    EXPECT_EQ (latency, c.mode == 0 ? 0u : 512u);
    // The full convolution has 700 + irLength - 1 samples, so after the latency shift four samples
    // remain past its end, where the reference is zero and the output must be too.
    const size_t total = x.size() + c.irLength + latency + 3;
    x.resize (total, 0.0f);

    const Signal y = runInCalls (conv, x, c.blockSize, rng);
    const Signal reference = directConvolution (Signal (x.begin(), x.begin() + 700), h, total - latency);
    // Dropping the latency leaves total - latency samples, the same length as the reference.
    Signal aligned (y.begin() + (long) latency, y.end());
    EXPECT_LT (relativeError (aligned, reference), 2.0e-5);
    for (size_t i = 0; i < latency; ++i)
        ASSERT_EQ (y[i], 0.0f) << "output before the stated latency at " << i;
}

INSTANTIATE_TEST_SUITE_P (Table, PartitionedConvolutionAgainstDirect, testing::ValuesIn (allCases()), caseName);

// Input, output and partition gains put the envelope a^d on the response,
// across block borders, as if the response had been enveloped and transformed again.
TEST (PartitionedConvolution, EnvelopeGainsEqualADirectlyEnvelopedResponse)
{
    for (size_t irLength : { (size_t) 1, (size_t) 300, (size_t) 511, (size_t) 513, (size_t) 3000 })
        for (int mode : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "ir " << irLength << " mode " << mode);
            std::mt19937 rng (unsigned (irLength + (size_t) mode));
            const Signal h = randomSignal (irLength, rng);
            Signal x = randomSignal (1500, rng);
            // A decay to exp(-3), about 0.05, over 2000 samples.
            const double a = std::exp (-3.0 / 2000.0);
            const float gain = 0.7f;

            PartitionedConvolution conv;
            conv.prepare (irLength, 0, mode);
            PartitionedResponse response (h);
            const size_t p = response.pointers.size();
            std::vector<float> inGains (512), outGains (512), partGains (std::max<size_t> (p, 2));
            for (size_t i = 0; i < 512; ++i)
            {
                // The three exponents add up to the delay between input and output. An input at
                // position 500 of one block heard at position 10 of the next has a delay of 22
                // samples, and -500 + 10 + 512 = 22, so the product of the gains is a^22.
                inGains[i] = (float) std::pow (a, -(double) i);
                outGains[i] = (float) std::pow (a, (double) i);
            }
            for (size_t k = 0; k < partGains.size(); ++k)
                partGains[k] = (float) std::pow (a, 512.0 * (double) k);
            conv.irSpectra = response.pointers.data();
            conv.numIRPartitions = p;
            conv.partitionGains = partGains.data();

            const size_t latency = (size_t) conv.getLatencyInSamples();
            const size_t total = x.size() + irLength + latency;
            const Signal input = x;
            x.resize (total, 0.0f);
            const Signal y = runInCalls (conv, x, 0, rng, inGains.data(), outGains.data(), gain);
            // The reference envelopes h in the time domain; the convolver still holds the spectra
            // of the plain h and gets the envelope from the gains alone.
            Signal reference = directConvolution (input, h, total - latency, a);
            for (auto& v : reference)
                v *= gain;
            EXPECT_LT (relativeError (Signal (y.begin() + (long) latency, y.end()), reference), 5.0e-5);
        }
}

TEST (PartitionedConvolution, PartitionGainZeroRemovesThatPartitionAndNoResponseGivesSilence)
{
    std::mt19937 rng (5);
    const Signal h = randomSignal (1536, rng);
    PartitionedResponse response (h);
    PartitionedConvolution conv;
    conv.prepare (h.size(), 0, 0);

    // Nothing loaded: zeros, and the input does not enter the history.
    Signal x = randomSignal (2048, rng), y (2048, 1.0f);
    // The output starts at ones, so a call that left it untouched would fail. The same convolver
    // then takes the impulse below, where any of these 2048 noise samples still in its history
    // would show up as a difference from h.
    conv.process (x.data(), y.data(), x.size(), nullptr, nullptr, 1.0f);
    for (float v : y)
        ASSERT_EQ (v, 0.0f);

    conv.irSpectra = response.pointers.data();
    conv.numIRPartitions = 3;
    std::vector<float> gains { 1.0f, 1.0f + 1.0e-8f, 0.0f };
    conv.partitionGains = gains.data();
    // With a single 1 at the start, the output is the effective response itself. The buffer runs
    // well past the 1536 samples of h, so the silence after it is checked as well.
    Signal impulse (4096, 0.0f);
    impulse[0] = 1.0f;
    Signal out (4096);
    conv.process (impulse.data(), out.data(), impulse.size(), nullptr, nullptr, 1.0f);

    Signal expected (4096, 0.0f);
    // The third partition covers delays 1024 to 1535, and its gain of 0 removes exactly those.
    for (size_t i = 0; i < h.size(); ++i)
        expected[i] = i >= 1024 ? 0.0f : h[i];
    EXPECT_LT (relativeError (out, expected), 1.0e-5);
}

// A response changed between calls holds, as if the older partitions were summed at the start
// of each block, from the block after the change when it falls on a block start, and from the
// second block after it otherwise: the sums made ahead for the next block are made again.
TEST (PartitionedConvolution, AChangedResponseHoldsFromTheBlockAfterItsFirstWholeBlock)
{
    struct Row
    {
        // Must be a multiple of block, since the change is made only when a call starts exactly
        // here. Otherwise the first response would stay in place to the end.
        size_t changeAt;
        int block;
        bool inPlace; // the same spectra rewritten, announced with responseChanged()
    } rows[] = {
        { 1024, 64, false }, { 1344, 64, false }, { 1300, 100, false }, { 2048, 512, false }, { 1472, 64, true }, { 2048, 64, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "change at " << row.changeAt << ", blocks of " << row.block << ", in place " << row.inPlace);
        std::mt19937 rng (unsigned (row.changeAt + (size_t) row.block));
        const Signal before = randomSignal (1400, rng), after = randomSignal (1400, rng);
        const Signal x = randomSignal (6000, rng);
        PartitionedResponse first (before), second (after);

        PartitionedConvolution conv, reference;
        conv.prepare (1400, 0, 0);
        reference.prepare (1400, 0, 0);
        conv.irSpectra = first.pointers.data();
        conv.numIRPartitions = first.pointers.size();
        // The reference uses the second response from the first sample. The changed convolver can
        // only match it if it keeps its input history across the change and applies the new
        // response to the older input as well.
        reference.irSpectra = second.pointers.data();
        reference.numIRPartitions = second.pointers.size();

        Signal y (x.size());
        for (size_t done = 0; done < x.size();)
        {
            if (done == row.changeAt)
            {
                if (row.inPlace)
                {
                    // Both responses have 1400 samples and so equally large spectra, which lets
                    // the copies land in the existing buffers and keeps first.pointers valid. The
                    // pointers themselves do not change here, so the convolver has to be told.
                    for (size_t k = 0; k < first.spectra.size(); ++k)
                        first.spectra[k] = second.spectra[k];
                    conv.responseChanged();
                }
                else
                    conv.irSpectra = second.pointers.data();
            }
            const size_t n = std::min (x.size() - done, (size_t) row.block);
            conv.process (x.data() + done, y.data() + done, n, nullptr, nullptr, 1.0f);
            done += n;
        }
        Signal expected (x.size());
        reference.process (x.data(), expected.data(), x.size(), nullptr, nullptr, 1.0f);

        const size_t block = PartitionedConvolution::partitionSize;
        // First sample that must match. A change at 1024 lies on a block start and gives (2 + 1) *
        // 512 = 1536; one at 1344 lies inside block 2 and gives (2 + 2) * 512 = 2048. Output
        // between the change and this point is not compared.
        const size_t from = (row.changeAt / block + (row.changeAt % block == 0 ? 1 : 2)) * block;
        EXPECT_LT (relativeError (Signal (y.begin() + (long) from, y.end()), Signal (expected.begin() + (long) from, expected.end())),
                   2.0e-5);
    }
}

// The two ears of one input, processed as a pair (one input transform, each older input
// spectrum read once), give what each gives alone, also when their responses differ in length.
TEST (PartitionedConvolution, APairEqualsItsTwoConvolversAlone)
{
    // 2600 samples fill 6 partitions and 300 only 1, so the second round pairs ears with different
    // partition counts.
    for (size_t secondLength : { (size_t) 2600, (size_t) 300 })
    {
        SCOPED_TRACE (secondLength);
        std::mt19937 rng { unsigned (secondLength) };
        const Signal h0 = randomSignal (2600, rng), h1 = randomSignal (secondLength, rng);
        const Signal x = randomSignal (5000, rng);
        PartitionedResponse r0 (h0), r1 (h1);
        PartitionedConvolution pair[2], alone[2];
        for (auto* c : { &pair[0], &pair[1], &alone[0], &alone[1] })
            c->prepare (2600, 0, 0);
        // Each ear and its lone counterpart read the same spectra, so a difference can only come
        // from the processing.
        pair[0].irSpectra = alone[0].irSpectra = r0.pointers.data();
        pair[0].numIRPartitions = alone[0].numIRPartitions = r0.pointers.size();
        pair[1].irSpectra = alone[1].irSpectra = r1.pointers.data();
        pair[1].numIRPartitions = alone[1].numIRPartitions = r1.pointers.size();

        Signal y[2] = { Signal (x.size()), Signal (x.size()) }, z[2] = { Signal (x.size()), Signal (x.size()) };
        std::uniform_int_distribution<int> calls (1, 700);
        for (size_t done = 0; done < x.size();)
        {
            const size_t n = std::min (x.size() - done, (size_t) calls (rng));
            AudioThreadGuard::expectRealtimeSafe (
                [&] {
                    PartitionedConvolution::processPair (pair[0], pair[1], x.data() + done, y[0].data() + done, y[1].data() + done, n,
                                                         nullptr, nullptr, 0.5f);
                },
                "pair");
            // The lone convolvers get the same call lengths as the pair, keeping all four at the
            // same position in the input.
            for (int e = 0; e < 2; ++e)
                alone[e].process (x.data() + done, z[e].data() + done, n, nullptr, nullptr, 0.5f);
            done += n;
        }
        for (int e = 0; e < 2; ++e)
            EXPECT_LT (relativeError (y[e], z[e]), 1.0e-6) << "ear " << e;
    }
}

// A pair with one ear without a response (either one) plays the other as it plays alone and
// the silent one as silence, in calls that leave blocks unfinished as well as in whole blocks.
TEST (PartitionedConvolution, APairWithASilentEarPlaysTheOtherAsAlone)
{
    for (int silent : { 0, 1 })
        for (int block : { 64, 100, 512 })
        {
            SCOPED_TRACE (testing::Message() << "silent ear " << silent << ", blocks of " << block);
            std::mt19937 rng { unsigned (block) };
            const Signal h = randomSignal (1500, rng), x = randomSignal (3000, rng);
            PartitionedResponse response (h);
            PartitionedConvolution pair[2], alone;
            for (auto* c : { &pair[0], &pair[1], &alone })
                c->prepare (1500, 0, 0);
            // The other convolver of the pair is prepared but never given spectra, which makes it
            // the silent ear.
            auto& playing = pair[1 - silent];
            playing.irSpectra = alone.irSpectra = response.pointers.data();
            playing.numIRPartitions = alone.numIRPartitions = response.pointers.size();

            // Both ears start at ones, so the silent one passes only if zeros are actually written
            // to it.
            Signal y[2] = { Signal (x.size(), 1.0f), Signal (x.size(), 1.0f) }, z (x.size());
            for (size_t done = 0; done < x.size(); done += (size_t) block)
            {
                const size_t n = std::min (x.size() - done, (size_t) block);
                PartitionedConvolution::processPair (pair[0], pair[1], x.data() + done, y[0].data() + done, y[1].data() + done, n, nullptr,
                                                     nullptr, 1.0f);
                alone.process (x.data() + done, z.data() + done, n, nullptr, nullptr, 1.0f);
            }
            EXPECT_LT (relativeError (y[1 - silent], z), 1.0e-6);
            EXPECT_TRUE (std::all_of (y[silent].begin(), y[silent].end(), [] (float v) { return v == 0.0f; }));
        }
}

// The convolver on every instruction set its kernels were built for that this processor runs,
// the portable fallback included, with envelope gains and host calls of random length.
TEST (PartitionedConvolution, EveryInstructionSetGivesTheDirectConvolution)
{
    std::mt19937 rng (41);
    const Signal h = randomSignal (3000, rng);
    const Signal input = randomSignal (2000, rng);
    Signal x = input;
    // The full convolution has 2000 + 3000 - 1 = 4999 samples, so the tail fits. This mode has no
    // latency, and the output is compared without a shift.
    x.resize (5100, 0.0f);
    const double a = std::exp (-2.0 / 3000.0);
    // Six gains match the response: (3000 + 511) / 512 gives 6 partitions.
    std::vector<float> inGains (512), outGains (512), partGains (6);
    for (size_t i = 0; i < 512; ++i)
    {
        inGains[i] = (float) std::pow (a, -(double) i);
        outGains[i] = (float) std::pow (a, (double) i);
    }
    for (size_t k = 0; k < partGains.size(); ++k)
        partGains[k] = (float) std::pow (a, 512.0 * (double) k);
    const Signal reference = directConvolution (input, h, x.size(), a);
    // Transformed once before the loop, so every instruction set works from the same spectra.
    PartitionedResponse response (h);

    for (auto target : SpectrumKernels::availableTargets())
    {
        SpectrumKernels::forceTarget (target);
        SCOPED_TRACE (SpectrumKernels::targetName (target));
        PartitionedConvolution conv;
        conv.prepare (h.size(), 0, 0);
        conv.irSpectra = response.pointers.data();
        conv.numIRPartitions = response.pointers.size();
        conv.partitionGains = partGains.data();
        // The generator runs on from one target to the next, so each gets its own sequence of call
        // lengths.
        const Signal y = runInCalls (conv, x, 0, rng, inGains.data(), outGains.data());
        EXPECT_LT (relativeError (y, reference), 5.0e-5);
    }
    // The forced target belongs to no single convolver and would outlast the loop. The check above
    // is an EXPECT, which carries on after a failure; an ASSERT there would return early and skip
    // this call.
    SpectrumKernels::forceTarget (0);
}

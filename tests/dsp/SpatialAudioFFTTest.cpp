/*
 * Tests SpatialAudioRealTransform against a plain double-precision DFT, by a round trip through
 * its inverse, and on an impulse with a known spectrum. The split forms are then held to the
 * interleaved ones, so the accuracy shown for the interleaved transform carries over to them. The
 * random signals are seeded from the transform size, which makes each run repeat the same data.
 */
#include "dsp/SpatialAudioFFT.h"

#include "SpatialAudioFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
class RealTransformSizes : public testing::TestWithParam<int>
{
};

float peak (const std::vector<float>& v)
{
    float m = 0.0f;
    for (auto x : v)
        m = std::max (m, std::abs (x));
    return m;
}
} // namespace

// Sizes of the first branch (2B + 128 for B = 64, 192, 448, 960) and of the tail branch.
INSTANTIATE_TEST_SUITE_P (RendererSizes, RealTransformSizes, testing::Values (256, 512, 1024, 2048, 4096, 8192));

TEST_P (RealTransformSizes, MatchesPlainDftAndInverts)
{
    const int n = GetParam();
    std::mt19937 rng { std::uint32_t (n) };
    const auto x = SpatialAudioFixtures::randomSignal (std::size_t (n), rng);
    const auto reference = SpatialAudioFixtures::realSpectrum (x, 0, x.size(), n);

    SpatialAudioRealTransform t (n);
    ASSERT_EQ (t.bins(), n / 2 + 1);
    // Radix 4 is expected at 512 and 2048 only; the other sizes, 8192 included, must report 2.
    EXPECT_EQ (t.radix(), (n == 512 || n == 2048) ? 4 : 2);

    // The transform gets a copy, so x is still intact for the round-trip comparison.
    std::vector<float> work (x), spectrum (std::size_t (2 * t.bins()), 0.0f), back (std::size_t (n), 0.0f);
    t.forward (work.data(), spectrum.data());

    double worst = 0.0;
    for (int k = 0; k < t.bins(); ++k)
        worst = std::max (worst, double (std::abs (std::complex<float> (spectrum[std::size_t (2 * k)], spectrum[std::size_t (2 * k + 1)])
                                                   - reference[std::size_t (k)])));
    // Single precision over n terms of magnitude up to 1.
    EXPECT_LT (worst, 2e-6 * n) << "size " << n;

    // The inverse must return x at its own level; the caller does not divide by n.
    t.inverse (spectrum.data(), back.data());
    std::vector<float> diff (std::size_t (n), 0.0f);
    for (int i = 0; i < n; ++i)
        diff[std::size_t (i)] = back[std::size_t (i)] - x[std::size_t (i)];
    EXPECT_LT (peak (diff), 1e-5f) << "size " << n;
}

TEST (RealTransform, ImpulseGivesFlatSpectrumWithBinsZeroAndHalfReal)
{
    SpatialAudioRealTransform t (512);
    std::vector<float> x (512, 0.0f), spectrum (2 * 257);
    x[1] = 1.0f; // a one-sample delay: X[k] = exp(-2 pi i k / 512)
    t.forward (x.data(), spectrum.data());
    for (int k = 0; k <= 256; ++k)
    {
        const double a = -2.0 * M_PI * k / 512.0;
        EXPECT_NEAR (spectrum[std::size_t (2 * k)], std::cos (a), 1e-6);
        // Bin 256 is real, but std::sin of the rounded pi is not exactly zero, so the expected
        // value is written out. Its real part is -1, since one sample of delay alternates sign at
        // half the rate.
        EXPECT_NEAR (spectrum[std::size_t (2 * k + 1)], k == 256 ? 0.0 : std::sin (a), 1e-6);
    }
}

// The split forms are the same transforms with the bins stored apart: the same values to the bit.
TEST_P (RealTransformSizes, SplitFormsEqualTheInterleavedOnes)
{
    const int n = GetParam();
    std::mt19937 rng { std::uint32_t (n + 1) };
    const auto x = SpatialAudioFixtures::randomSignal (std::size_t (n), rng);
    SpatialAudioRealTransform t (n);
    const auto bins = std::size_t (t.bins());

    std::vector<float> work (x), interleaved (2 * bins), back (x.size());
    t.forward (work.data(), interleaved.data());
    // Restores the input, so that both forms start from the same samples.
    work = x;
    std::vector<float> re (bins), im (bins), splitBack (x.size());
    t.forwardSplit (work.data(), re.data(), im.data());
    for (std::size_t k = 0; k < bins; ++k)
    {
        ASSERT_EQ (re[k], interleaved[2 * k]) << k;
        ASSERT_EQ (im[k], interleaved[2 * k + 1]) << k;
    }

    t.inverse (interleaved.data(), back.data());
    t.inverseSplit (re.data(), im.data(), splitBack.data());
    EXPECT_EQ (splitBack, back);
}

/*
 * Tests the built-in decoder blocks for 44.1 and 48 kHz, first their header fields and check
 * value, then the ear responses they give. For the responses, a synthetic encoder block carries
 * one plane wave, SpatialAudioRender passes an impulse through it and the decoder, and both ear
 * signals are set against the nearest measurement of the installed OpenAL HRTF set. The comparison
 * covers energy per ear, the lag between the low-passed ears and third-octave levels. A
 * directional test stops early if no measurements could be read for its rate.
 */
#include "dsp/SpatialAudioBuiltInDecoders.h"
#include "dsp/SpatialAudioRender.h"
#include "dsp/SpatialAudioRoomData.h"
#include "tools/MhrReader.h"
#include "tools/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace RD = SpatialAudioRoomData;

namespace
{
constexpr int decoderBlockSize = 64;
// The built-in decoder delays every response by this much to keep its filters causal.
constexpr int decoderBulkDelay = 32;

/** An encoder block holding one plane wave from the given direction on the left loudspeaker:
    its first partition is an impulse carrying the SN3D encoding gains. */
std::vector<std::uint8_t> planeWaveEncoder (double azimuthDegrees, double elevationDegrees)
{
    const auto y = SphericalHarmonics::evaluate (5, azimuthDegrees * M_PI / 180.0, elevationDegrees * M_PI / 180.0);
    // 129 bins belong to a real transform of 256 points: 2 * 64 + 128 for the early part, and
    // twice the 128 samples of two partitions for the tail.
    constexpr int bins = 129, partitions = 2, tailBins = 129;
    // Starts as zeros, so whatever the loop below leaves alone is silent: the second partition,
    // the right loudspeaker and the tail. The loop fills source 0, partition 0; a constant real
    // value over the bins is the spectrum of an impulse at sample 0.
    std::vector<std::complex<float>> spectra (std::size_t (2 * partitions * 36 * bins + 2 * tailBins));
    for (int c = 0; c < 36; ++c)
        for (int k = 0; k < bins; ++k)
            spectra[std::size_t (c * bins + k)] = float (y[std::size_t (c)]);
    RD::TaggedBlockFields f;
    f.encoder = true;
    f.blockSize = decoderBlockSize;
    f.channels = 36;
    f.bins = bins;
    f.partitionsOrEars = partitions;
    f.sources = 2;
    f.tailBins = tailBins;
    f.tailPartitions = 1;
    f.tailRecordsPerPartition = 2;
    return RD::writeTaggedBlock (f, spectra);
}

struct EarResponses
{
    std::vector<float> ear[2];
};

/** The two ear responses to the plane wave, without the renderer's block latency. */
EarResponses decodePlaneWave (double rate, double azimuth, double elevation)
{
    SpatialAudioRender r (5);
    const auto enc = planeWaveEncoder (azimuth, elevation);
    const auto* dec = SpatialAudioBuiltInDecoders::forSampleRate (rate);
    // Not ASSERT_TRUE, because GoogleTest's fatal assertions compile only in functions that return
    // void.
    EXPECT_TRUE (r.ReloadData (enc.data(), enc.size(), dec->getData(), dec->getSize()));
    constexpr int length = 512;
    std::vector<float> left (length, 0.0f), right (length, 0.0f), outL (length), outR (length);
    left[0] = 1.0f;
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outL.data(), outR.data() };
    r.Process (in, out, 2, length);
    EarResponses e;
    // The output runs one block behind the input. Dropping its first 64 samples makes index 0 the
    // instant of the impulse and leaves 448 samples per ear.
    e.ear[0].assign (outL.begin() + decoderBlockSize, outL.end());
    e.ear[1].assign (outR.begin() + decoderBlockSize, outR.end());
    return e;
}

double energy (const std::vector<float>& x)
{
    double e = 0.0;
    for (auto v : x)
        e += double (v) * v;
    return e;
}

/** x through a linear-phase low-pass at 1.2 kHz: interaural time differences are heard below about
    1.5 kHz, and above the decoder's crossover only magnitudes are reproduced. */
std::vector<float> lowPassed (const std::vector<float>& x, double rate)
{
    // The 97 taps delay their input by 48 samples. Both ears go through the same filter, so this
    // delay cancels in lagOf.
    constexpr int half = 48;
    const double fc = 1200.0 / rate;
    std::vector<float> out (x.size() + 2 * half, 0.0f);
    for (int k = -half; k <= half; ++k)
    {
        // At k = 0 the quotient would be 0 / 0, so the centre tap takes its limit, 0.05 at 48 kHz.
        const double sinc = k == 0 ? 2.0 * fc : std::sin (2.0 * M_PI * fc * k) / (M_PI * k);
        const double window = 0.5 * (1.0 + std::cos (M_PI * k / (half + 1)));
        for (std::size_t n = 0; n < x.size(); ++n)
            out[n + std::size_t (k + half)] += float (sinc * window) * x[n];
    }
    return out;
}

/** Lag (samples) by which b trails a, from the peak of their cross-correlation. */
int lagOf (const std::vector<float>& a, const std::vector<float>& b)
{
    int best = 0;
    // The sum for silence is 0, which beats -1 at the first lag tried, so silent input yields -48
    // and not 0. On a tie the lowest lag stays, since the comparison is strict.
    double peak = -1.0;
    for (int lag = -48; lag <= 48; ++lag)
    {
        double sum = 0.0;
        for (int n = 0; n < int (a.size()); ++n)
            if (n + lag >= 0 && n + lag < int (b.size()))
                sum += double (a[std::size_t (n)]) * b[std::size_t (n + lag)];
        if (sum > peak)
        {
            peak = sum;
            best = lag;
        }
    }
    return best;
}

/** Level in dB of x in bands a third of an octave wide, centred from 200 Hz to 16 kHz. */
std::vector<double> bandLevels (const std::vector<float>& x, double rate)
{
    constexpr int n = 1024;
    std::vector<double> power (n / 2 + 1, 0.0);
    // A direct DFT: shorter input counts as zero-padded to 1024 samples, longer input is cut
    // there. At 48 kHz the bins lie 46.875 Hz apart, so the lowest band, 178 to 224 Hz, holds just
    // bin 4 at 187.5 Hz.
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> s;
        for (std::size_t i = 0; i < x.size() && i < std::size_t (n); ++i)
            s += double (x[i]) * std::polar (1.0, -2.0 * M_PI * k * double (i) / n);
        power[std::size_t (k)] = std::norm (s);
    }
    std::vector<double> levels;
    // The centres are 200 * 2^(i/3), which gives 19 bands. The last is at 12800 Hz, as the next,
    // about 16127 Hz, is over the limit.
    for (double centre = 200.0; centre <= 16000.0; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        // Keeps the logarithm finite: a band without power reads -200 dB.
        double sum = 1e-20;
        for (int k = 0; k <= n / 2; ++k)
        {
            const double f = k * rate / n;
            if (f >= centre * std::pow (2.0, -1.0 / 6.0) && f < centre * std::pow (2.0, 1.0 / 6.0))
                sum += power[std::size_t (k)];
        }
        levels.push_back (10.0 * std::log10 (sum));
    }
    return levels;
}

std::string setPath (double rate)
{
    return "/usr/share/openal/hrtf/default-" + std::to_string (int (rate)) + ".mhr";
}

// The dot product of two unit vectors is the cosine of the angle between them, so the largest one
// marks the closest direction and azimuths need no wrapping: 350 and -10 degrees score the same.
// The set must not be empty, as front() is taken first, and it must outlive the returned
// reference.
const MhrReader::Measurement& nearest (const MhrReader::Set& set, double azimuthDegrees, double elevationDegrees)
{
    const double az = azimuthDegrees * M_PI / 180.0, el = elevationDegrees * M_PI / 180.0;
    const MhrReader::Measurement* best = &set.measurements.front();
    double bestDot = -2.0;
    for (const auto& m : set.measurements)
    {
        const double dot = std::cos (el) * std::cos (m.elevation) * std::cos (az - m.azimuth) + std::sin (el) * std::sin (m.elevation);
        if (dot > bestDot)
        {
            bestDot = dot;
            best = &m;
        }
    }
    return *best;
}

std::vector<float> asFloat (const std::vector<double>& x, int delay)
{
    std::vector<float> out (std::size_t (delay), 0.0f);
    for (auto v : x)
        out.push_back (float (v));
    return out;
}
} // namespace

TEST (BuiltInDecoderBlocks, HaveTheProductsNamesLayoutAndCheckValue)
{
    EXPECT_EQ (SpatialAudioBuiltInDecoders::forSampleRate (96000.0), nullptr);
    for (double rate : { 44100.0, 48000.0 })
    {
        const auto* block = SpatialAudioBuiltInDecoders::forSampleRate (rate);
        ASSERT_NE (block, nullptr);
        // The length field counts what follows the first 12 bytes: 74548 = 244 header bytes + 2
        // ears * 36 channels * 129 bins * 8 bytes per complex value.
        ASSERT_EQ (block->getSize(), 74560u);
        const auto* b = static_cast<const std::uint8_t*> (block->getData());
        EXPECT_EQ (std::memcmp (b, "DEC", 3), 0);
        EXPECT_EQ (RD::readU32 (b + RD::lengthOffset), 74548u);
        EXPECT_EQ (RD::checkValue (b + 12, 74548), RD::readU32 (b + RD::checkValueOffset));
        EXPECT_EQ (RD::readU32 (b + RD::headerLengthOffset), 244u);
        EXPECT_EQ (RD::readU32 (b + RD::blockSizeOffset), 64u);
        EXPECT_EQ (RD::readU32 (b + RD::sampleRateOffset), std::uint32_t (rate));
        EXPECT_EQ (RD::readU32 (b + RD::channelCountOffset), 36u);
        EXPECT_EQ (RD::readU32 (b + RD::binCountOffset), 129u);
        EXPECT_EQ (RD::readU32 (b + RD::partitionsOrEarsOffset), 2u);

        // One flipped spectrum byte fails the check and leaves the renderer unloaded.
        juce::MemoryBlock spoilt (*block);
        static_cast<std::uint8_t*> (spoilt.getData())[40000] ^= 0x10;
        const auto enc = planeWaveEncoder (0, 0);
        SpatialAudioRender r (5);
        // The intact pair is loaded first, so the failed reload also shows that earlier data does
        // not stay in use.
        EXPECT_TRUE (r.ReloadData (enc.data(), enc.size(), block->getData(), block->getSize()));
        EXPECT_FALSE (r.ReloadData (enc.data(), enc.size(), spoilt.getData(), spoilt.getSize()));
        EXPECT_FALSE (r.isLoaded());
    }
}

namespace
{
struct Direction
{
    double rate, azimuth, elevation;
};

class BuiltInDecoderDirections : public testing::TestWithParam<Direction>
{
};
} // namespace

// Azimuth counter-clockwise from the front: positive values are on the listener's left.
INSTANTIATE_TEST_SUITE_P (PlaneWaves,
                          BuiltInDecoderDirections,
                          testing::Values (Direction { 48000, 30, 0 },
                                           Direction { 48000, 90, 0 },
                                           Direction { 48000, 135, 0 },
                                           Direction { 48000, -30, 0 },
                                           Direction { 48000, -90, 0 },
                                           Direction { 48000, -150, 0 },
                                           Direction { 48000, 60, 30 },
                                           Direction { 44100, 45, 0 },
                                           Direction { 44100, -110, 0 },
                                           Direction { 44100, -60, -20 }),
                          [] (const testing::TestParamInfo<Direction>& info) {
                              // GoogleTest takes only letters, digits and underscores here, so a
                              // minus sign becomes "m": 48000, -30, 0 gives rate48000_azm30_el0.
                              // Names must differ, and fractions of a degree are dropped from
                              // them.
                              const auto& d = info.param;
                              auto name = [] (double v) { return (v < 0 ? "m" : "") + std::to_string (int (std::abs (v))); };
                              return "rate" + std::to_string (int (d.rate)) + "_az" + name (d.azimuth) + "_el" + name (d.elevation);
                          });

// Within: ITD 3 samples (below 1.2 kHz); third-octave levels from 200 Hz to 16 kHz, RMS over the
// bands, 1.5 dB at the near ear and 5 dB at the far ear, against the nearest measured direction.
TEST_P (BuiltInDecoderDirections, GivesTheNearEarMoreLevelEarlierAndTheMeasuredResponse)
{
    const auto d = GetParam();
    const auto set = MhrReader::read (setPath (d.rate));
    ASSERT_FALSE (set.measurements.empty()) << setPath (d.rate) << " is missing: install libopenal-data";

    const auto decoded = decodePlaneWave (d.rate, d.azimuth, d.elevation);
    const bool leftSide = d.azimuth > 0;
    const int nearEar = leftSide ? 0 : 1, farEar = 1 - nearEar;

    const double ild = 10.0 * std::log10 (energy (decoded.ear[nearEar]) / energy (decoded.ear[farEar]));
    EXPECT_GT (ild, 3.0);
    // The far ear trails the near one.
    const int itd = lagOf (lowPassed (decoded.ear[nearEar], d.rate), lowPassed (decoded.ear[farEar], d.rate));
    EXPECT_GT (itd, 0);

    const auto& m = nearest (set, d.azimuth, d.elevation);
    // No bulk delay is added here, since it would shift both ears alike and cancel in the lag.
    const int measuredItd = lagOf (lowPassed (asFloat (m.ear[nearEar], 0), d.rate), lowPassed (asFloat (m.ear[farEar], 0), d.rate));
    EXPECT_NEAR (itd, measuredItd, 3);

    for (int e = 0; e < 2; ++e)
    {
        const auto ours = bandLevels (decoded.ear[e], d.rate);
        // Shifted to line up with the decoded response. The levels discard phase, so the shift
        // does not change them while the response stays within 1024 samples.
        const auto measured = bandLevels (asFloat (m.ear[e], decoderBulkDelay), d.rate);
        // The worst band only feeds the failure message. The limit is on the RMS, so one band may
        // be further off: 6 dB in a single band of 19 gives 1.38 dB.
        double sum = 0.0, worst = 0.0;
        for (std::size_t b = 0; b < ours.size(); ++b)
        {
            const double diff = ours[b] - measured[b];
            sum += diff * diff;
            worst = std::max (worst, std::abs (diff));
        }
        const double rms = std::sqrt (sum / double (ours.size()));
        // The far ear is 6 to 17 dB down and full of notches an order-5 field cannot follow.
        EXPECT_LT (rms, e == nearEar ? 1.5 : 5.0) << "ear " << e << ", worst band " << worst << " dB";
    }
}

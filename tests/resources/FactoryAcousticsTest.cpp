// The acoustics of the factory spaces, measured on what the product itself renders: a processor
// plays each space offline and its binaural output is analysed as a room-acoustic measurement
// would analyse a recording (ISO 3382: octave bands, Schroeder integration, T30, IACC).

#include "dsp/SpatialAudioBuiltInDecoders.h"
#include "resources/FactoryRendering.h"
#include "tools/RealFft.h"
#include "tools/RoomSynthesis.h"
#include "tools/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Signal = std::vector<double>;
namespace FR = FactoryRendering;

constexpr double pi = 3.14159265358979323846;

Signal channel (const juce::AudioBuffer<float>& b, int ch)
{
    const auto* p = b.getReadPointer (ch);
    return Signal (p, p + b.getNumSamples());
}

/** x filtered without phase shift by a magnitude response given per frequency. */
template <typename Magnitude>
Signal zeroPhase (const Signal& x, double rate, Magnitude&& magnitude)
{
    const int pad = int (rate / 2); // room for the filter's ringing on both sides
    RealFft fft (nextPowerOfTwo (int (x.size()) + 2 * pad));
    Signal padded (std::size_t (pad), 0.0);
    padded.insert (padded.end(), x.begin(), x.end());
    auto X = fft.forward (padded);
    for (std::size_t k = 0; k < X.size(); ++k)
        X[k] *= magnitude (double (k) * rate / fft.size());
    auto y = fft.inverse (X);
    return Signal (y.begin() + pad, y.begin() + pad + std::ptrdiff_t (x.size()));
}

/** One octave band, as a sixth-order Butterworth band-pass (IEC 61260's class of filter). */
Signal octaveBand (const Signal& x, double centre, double rate)
{
    const double width = std::sqrt (2.0) - 1.0 / std::sqrt (2.0);
    return zeroPhase (x, rate, [&] (double f) {
        if (f <= 0.0)
            return 0.0;
        const double u = (f / centre - centre / f) / width;
        return 1.0 / std::sqrt (1.0 + std::pow (u, 6.0));
    });
}

/** Above a corner frequency, as a fourth-order Butterworth high-pass. */
Signal highPassed (const Signal& x, double corner, double rate)
{
    return zeroPhase (x, rate, [&] (double f) { return 1.0 / std::sqrt (1.0 + std::pow (corner / std::max (f, 1e-3), 8.0)); });
}

/** Below a corner frequency, as a fourth-order Butterworth low-pass. */
Signal lowPassed (const Signal& x, double corner, double rate)
{
    return zeroPhase (x, rate, [&] (double f) { return 1.0 / std::sqrt (1.0 + std::pow (f / corner, 8.0)); });
}

/** Reverberation time from the Schroeder decay of both ears' energy: the least-squares line
    through the decay curve from -5 to -35 dB, extended to -60 dB. */
double t30 (const Signal& left, const Signal& right, double rate)
{
    std::vector<double> decay (left.size() + 1, 0.0);
    for (std::size_t n = left.size(); n-- > 0;)
        decay[n] = decay[n + 1] + left[n] * left[n] + right[n] * right[n];
    const double total = decay[0];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    bool started = false;
    for (std::size_t n = 0; n < left.size(); ++n)
    {
        const double db = 10.0 * std::log10 (std::max (decay[n], 1e-300) / total);
        started = started || db <= -5.0;
        if (! started)
            continue;
        if (db < -35.0)
            break;
        const double t = double (n) / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

/** T30 of both ears in each octave band of the design. */
RoomDesign::BandValues bandT30s (const Signal& left, const Signal& right, double rate)
{
    RoomDesign::BandValues t {};
    for (std::size_t b = 0; b < RoomDesign::bandCentres.size(); ++b)
        t[b] = t30 (octaveBand (left, RoomDesign::bandCentres[b], rate), octaveBand (right, RoomDesign::bandCentres[b], rate), rate);
    return t;
}

/** The energy spectrum of both ears' responses, |L|^2 + |R|^2, on the bins of one transform. */
class EnergySpectrum
{
public:
    EnergySpectrum (const Signal& left, const Signal& right, double rate)
    {
        RealFft fft (nextPowerOfTwo (int (left.size())));
        binWidth = rate / fft.size();
        const auto l = fft.forward (left), r = fft.forward (right);
        for (std::size_t k = 0; k < l.size(); ++k)
            energy.push_back (std::norm (l[k]) + std::norm (r[k]));
    }

    /** Mean energy of the bins in [from, to) Hz, in dB. */
    double levelDb (double from, double to) const
    {
        double sum = 0.0;
        int count = 0;
        for (std::size_t k = 0; k < energy.size(); ++k)
            if (double (k) * binWidth >= from && double (k) * binWidth < to)
            {
                sum += energy[k];
                ++count;
            }
        return 10.0 * std::log10 (std::max (sum / std::max (count, 1), 1e-300));
    }

private:
    std::vector<double> energy;
    double binWidth = 0.0;
};

/** The third-octave band around 1 kHz, in dB. */
double levelAt1kHz (const EnergySpectrum& spectrum)
{
    const double third = std::pow (2.0, 1.0 / 3.0);
    return spectrum.levelDb (1000.0 / std::sqrt (third), 1000.0 * std::sqrt (third));
}

/** The highest level below 25 Hz against the level at 1 kHz, in dB: third-octave bands down from
    25 Hz, then everything below 5 Hz in one. */
double lowEndDb (const EnergySpectrum& spectrum)
{
    const double third = std::pow (2.0, 1.0 / 3.0);
    double highest = spectrum.levelDb (0.0, 5.0);
    for (double top = 25.0; top > 5.0; top /= third)
        highest = std::max (highest, spectrum.levelDb (std::max (5.0, top / third), top));
    return highest - levelAt1kHz (spectrum);
}

/** First sample at which either ear comes within 20 dB of the larger ear's peak. */
int onset (const Signal& left, const Signal& right)
{
    double peak = 0.0;
    for (std::size_t n = 0; n < left.size(); ++n)
        peak = std::max ({ peak, std::abs (left[n]), std::abs (right[n]) });
    for (std::size_t n = 0; n < left.size(); ++n)
        if (std::max (std::abs (left[n]), std::abs (right[n])) >= 0.1 * peak)
            return int (n);
    return 0;
}

/** Largest normalised interaural cross-correlation over lags of up to 1 ms, in [from, to). */
double iacc (const Signal& left, const Signal& right, int from, int to, double rate)
{
    const int maxLag = int (0.001 * rate);
    double el = 0.0, er = 0.0;
    for (int n = from; n < to; ++n)
    {
        el += left[std::size_t (n)] * left[std::size_t (n)];
        er += right[std::size_t (n)] * right[std::size_t (n)];
    }
    double best = 0.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int n = from; n < to; ++n)
            if (n + lag >= 0 && n + lag < int (right.size()))
                sum += left[std::size_t (n)] * right[std::size_t (n + lag)];
        best = std::max (best, std::abs (sum) / std::sqrt (el * er));
    }
    return best;
}

struct DirectSound
{
    double itd = 0.0;       ///< seconds by which the right ear trails the left
    double levelDiff = 0.0; ///< left ear over right ear, dB
};

/** The interaural time difference of the direct sound: the lag of the largest cross-correlation
    of the two ears' signals below 1.5 kHz, in a window from just before the sound's onset until
    1 ms after it (before the first reflection), and the level difference in that window. */
DirectSound directSound (const Signal& left, const Signal& right, double rate)
{
    const int start = std::max (0, onset (left, right) - int (0.00025 * rate));
    const int end = start + int (0.00125 * rate);
    Signal l (std::size_t (end - start)), r (std::size_t (end - start));
    double el = 0.0, er = 0.0;
    for (int n = start; n < end; ++n)
    {
        l[std::size_t (n - start)] = left[std::size_t (n)];
        r[std::size_t (n - start)] = right[std::size_t (n)];
        el += left[std::size_t (n)] * left[std::size_t (n)];
        er += right[std::size_t (n)] * right[std::size_t (n)];
    }
    l = lowPassed (l, 1500.0, rate);
    r = lowPassed (r, 1500.0, rate);
    const int maxLag = int (0.001 * rate);
    std::vector<double> xc;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int n = 0; n < int (l.size()); ++n)
            if (n + lag >= 0 && n + lag < int (r.size()))
                sum += l[std::size_t (n)] * r[std::size_t (n + lag)];
        xc.push_back (sum);
    }
    const auto best = int (std::max_element (xc.begin(), xc.end()) - xc.begin());
    double fraction = 0.0; // parabolic interpolation around the peak
    if (best > 0 && best + 1 < int (xc.size()))
    {
        const double a = xc[std::size_t (best - 1)], b = xc[std::size_t (best)], c = xc[std::size_t (best + 1)];
        if (a - 2 * b + c != 0.0)
            fraction = 0.5 * (a - c) / (a - 2 * b + c);
    }
    return { (best - maxLag + fraction) / rate, 10.0 * std::log10 (el / er) };
}

/** What the built-in decoder makes of a plane wave from a direction (azimuth and elevation in
    radians): the sum of its filters weighted by the direction's encoding gains. */
std::pair<Signal, Signal> decodedPlaneWave (double azimuth, double elevation, double rate)
{
    const auto* block = SpatialAudioBuiltInDecoders::forSampleRate (rate);
    const auto* bytes = static_cast<const std::uint8_t*> (block->getData());
    RoomSynthesis::Decoder decoder;
    std::string error;
    EXPECT_TRUE (RoomSynthesis::readDecoder (std::vector<std::uint8_t> (bytes, bytes + block->getSize()), rate, decoder, error)) << error;
    const auto y = SphericalHarmonics::evaluate (RoomSynthesis::order, azimuth, elevation);
    Signal ears[2] { Signal (512, 0.0), Signal (512, 0.0) };
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < RoomSynthesis::channels; ++c)
            for (std::size_t n = 0; n < decoder.filters[std::size_t (e)][std::size_t (c)].size(); ++n)
                ears[e][n + 64] += y[std::size_t (c)] * decoder.filters[std::size_t (e)][std::size_t (c)][n];
    return { ears[0], ears[1] };
}

struct Case
{
    juce::int64 space;
    int system; ///< its number inside the space
    double rate;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << "space " << c.space << ", system " << c.system << ", " << c.rate << " Hz";
}

class FactoryAcoustics : public testing::TestWithParam<Case>
{
};

const RoomDesign::PlaybackSystem& systemOf (const Case& c)
{
    const auto& systems = FR::design (c.space).systems;
    return *std::find_if (systems.begin(), systems.end(), [&] (const auto& s) { return s.number == c.system; });
}

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    auto name = FR::design (info.param.space).name + "_" + systemOf (info.param).name + "_" + std::to_string (int (info.param.rate));
    std::replace (name.begin(), name.end(), ' ', '_');
    return name;
}

std::vector<Case> everyPlaybackSystemAtBothRates()
{
    std::vector<Case> cases;
    for (const auto& space : FR::designs())
        for (const auto& system : space.systems)
            for (double rate : { 44100.0, 48000.0 })
                cases.push_back ({ space.id, system.number, rate });
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Systems, FactoryAcoustics, testing::ValuesIn (everyPlaybackSystemAtBothRates()), caseName);

// The concert hall decays as concert halls do, from both its seats: T30 of 1.9 to 2.2 s at 500 Hz
// and 1 kHz, shorter in every octave above as the audience and the air absorb more.
TEST (FactoryHall, TheConcertHallDecaysLikeOne)
{
    const auto spaces = FR::designs();
    const auto hall = std::find_if (spaces.begin(), spaces.end(), [] (const auto& s) { return s.name == "Concert Hall"; });
    ASSERT_NE (hall, spaces.end());
    constexpr double rate = 48000.0;
    for (const auto& system : hall->systems)
    {
        SCOPED_TRACE (system.name);
        const int length = int (2.2 * rate);
        const auto response = FR::impulseResponse (hall->id, hall->systemId (system), rate, {}, 0, length);
        ASSERT_EQ (response.getNumSamples(), length);
        const auto t = bandT30s (channel (response, 0), channel (response, 1), rate);
        for (std::size_t b : { 2u, 3u })
        {
            EXPECT_GE (t[b], 1.9) << RoomDesign::bandCentres[b] << " Hz";
            EXPECT_LE (t[b], 2.2) << RoomDesign::bandCentres[b] << " Hz";
        }
        for (std::size_t b = 4; b < t.size(); ++b)
            EXPECT_LT (t[b], t[b - 1]) << RoomDesign::bandCentres[b] << " Hz";
    }
}

// Reverberation time per octave band within 10 % of the design; the direct sound of the left
// loudspeaker first and louder at the left ear, with the built-in decoder's interaural time
// difference for its direction; a late tail whose ears are decorrelated above 500 Hz.
TEST_P (FactoryAcoustics, TheRenderedRoomHasTheDesignedAcoustics)
{
    const auto [spaceId, systemNumber, rate] = GetParam();
    const auto& space = FR::design (spaceId);
    const auto& system = systemOf (GetParam());
    const int length = int (2.2 * rate);
    const auto response = FR::impulseResponse (spaceId, space.systemId (system), rate, {}, 0, length);
    ASSERT_EQ (response.getNumSamples(), length);
    const auto left = channel (response, 0), right = channel (response, 1);

    const auto designed = RoomDesign::reverberationTimes (space);
    const auto measured = bandT30s (left, right, rate);
    for (std::size_t b = 0; b < RoomDesign::bandCentres.size(); ++b)
        EXPECT_NEAR (measured[b] / designed[b], 1.0, 0.10)
            << RoomDesign::bandCentres[b] << " Hz: T30 " << measured[b] << " s, designed " << designed[b] << " s";

    // The loudspeakers' roll-off keeps the lowest frequencies, where the early reflections add in
    // phase, under the level at 1 kHz, and leaves nothing at DC.
    const EnergySpectrum spectrum (left, right, rate);
    EXPECT_LT (lowEndDb (spectrum), 0.0) << "dB below 25 Hz against 1 kHz";
    EXPECT_LT (spectrum.levelDb (0.0, 1e-3) - levelAt1kHz (spectrum), -90.0) << "dB at DC against 1 kHz";

    const auto& speaker = system.loudspeakers[0].position;
    const double dx = speaker.x - system.listener.x, dy = speaker.y - system.listener.y, dz = speaker.z - system.listener.z;
    const auto [refLeft, refRight] = decodedPlaneWave (std::atan2 (dy, dx), std::atan2 (dz, std::hypot (dx, dy)), rate);
    const auto expected = directSound (refLeft, refRight, rate);
    const auto direct = directSound (left, right, rate);
    EXPECT_GT (direct.itd, 0.0) << "the direct sound reaches the left ear first";
    EXPECT_GT (direct.levelDiff, 0.0) << "the direct sound is louder at the left ear";
    EXPECT_NEAR (direct.itd * 1000.0, expected.itd * 1000.0, 0.1) << "interaural time difference in ms";

    // The late tail as ISO 3382 takes it, from 80 ms after the direct sound on (a second of it),
    // above 500 Hz. Octave by octave the ears of a real head still share some of a diffuse field
    // around 1 kHz, and a short tail leaves a coefficient that wide a scatter; from 2 kHz up each
    // octave band must be decorrelated on its own too.
    const int from = onset (left, right) + int (0.08 * rate);
    const int to = std::min (length, from + int (rate));
    EXPECT_LT (iacc (highPassed (left, 500.0, rate), highPassed (right, 500.0, rate), from, to, rate), 0.3) << "above 500 Hz";
    for (double centre : { 2000.0, 4000.0, 8000.0 })
        EXPECT_LT (iacc (octaveBand (left, centre, rate), octaveBand (right, centre, rate), from, to, rate), 0.3) << centre << " Hz";
}

// The live renderer plays the direct part of the room data; the prerendered convolution adds the
// diffuse part at the playback system's diffuse gain. For the factory spaces both are the same
// room, within the renderer tests' tolerance (5e-5 of the peak).
TEST_P (FactoryAcoustics, LiveAndPrerenderedEnginesPlayTheSameRoom)
{
    const auto [spaceId, systemNumber, rate] = GetParam();
    const auto systemId = FR::design (spaceId).systemId (systemOf (GetParam()));
    const int length = int (2.2 * rate);
    juce::AudioBuffer<float> input (2, length);
    input.clear();
    input.setSample (0, 0, 0.1f);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (int i = 1000; i < 1500; ++i)
        input.setSample (1, i, noise (rng));

    for (int order : { 3, 5 })
    {
        if (order == 5 && rate != 48000.0)
            continue;
        const auto prerendered = FR::render (spaceId, systemId, rate, { false, order }, input);
        const auto live = FR::render (spaceId, systemId, rate, { true, order }, input);
        ASSERT_EQ (prerendered.getNumSamples(), length);
        ASSERT_EQ (live.getNumSamples(), length);
        for (int ch = 0; ch < 2; ++ch)
        {
            double peak = 0.0, err = 0.0;
            for (int i = 0; i < length; ++i)
            {
                peak = std::max (peak, (double) std::abs (prerendered.getSample (ch, i)));
                err = std::max (err, (double) std::abs (prerendered.getSample (ch, i) - live.getSample (ch, i)));
            }
            EXPECT_GT (peak, 1e-3) << "ear " << ch;
            EXPECT_LT (err, 5e-5 * peak) << "order " << order << ", ear " << ch;
        }
    }
}

#include "tools/RoomSynthesis.h"

#include "dsp/SpatialAudioRoomData.h"
#include "tools/RealFft.h"
#include "tools/SphericalHarmonics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <numeric>
#include <random>

namespace RoomSynthesis
{
namespace
{
using cd = std::complex<double>;
using Signal = std::vector<double>;
using Field = std::vector<Signal>; // one signal per sound-field channel
namespace RD = SpatialAudioRoomData;
using namespace RoomDesign;

constexpr double pi = 3.14159265358979323846;
constexpr double ln10 = 2.302585092994046;
/** Fade-in of the diffuse block's noise at the direct sound. */
constexpr double onsetSeconds = 0.002;
/** Fade-out of the noise before the response ends. */
constexpr double endFadeSeconds = 0.05;
/** Taps of a decoder filter; the built-in decoder's are shorter, the rest being zero. */
constexpr int decoderTaps = 256;
/** Each reflection's wall and air filter (minimum phase) and its fractional delay. */
constexpr int reflectionTaps = 256;
constexpr int reflectionFadeTaps = 64;
constexpr int fractionTaps = 32;
constexpr int fractionCentre = 16;
constexpr int reflectionTransform = 1024;
/** Crossovers of the noise's octave bands: raised cosines this many octaves wide. */
constexpr double crossoverWidthOctaves = 1.0 / 12.0;
/** The noise's level is held steady over this long a stretch, at least this many periods. */
constexpr double steadyWindowSeconds = 0.02;
constexpr double steadyWindowPeriods = 8.0;

double distance (const Vector& a, const Vector& b)
{
    return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

/** Where the direct sounds of a playback system arrive. */
struct Arrivals
{
    double nearest = 0.0, mean = 0.0, farthest = 0.0; // metres
};

Arrivals arrivals (const PlaybackSystem& system)
{
    const double d0 = distance (system.listener, system.loudspeakers[0].position);
    const double d1 = distance (system.listener, system.loudspeakers[1].position);
    return { std::min (d0, d1), 0.5 * (d0 + d1), std::max (d0, d1) };
}

/** Sample (from the response's start) at which the early reflections give way to the noise. */
double joinSample (const Space& space, const PlaybackSystem& system, double rate)
{
    const auto a = arrivals (system);
    const double c = speedOfSound (space.temperature);
    return preDelay + ((a.mean - a.nearest) / c + mixingTime (space)) * rate;
}

//==============================================================================
/** Sound-field channel c (ACN) belongs to degree floor(sqrt(c)). */
int degreeOf (int channel)
{
    return int (std::sqrt (double (channel)) + 1e-9);
}

/** The bands the reverberant noise is shaped in: the octave bands of the design, with one band
    below and one above them, so that each octave band decays at its own rate all through its
    width. Band b is centred on 62.5 * 2^b Hz. */
constexpr int noiseBands = int (bandCentres.size()) + 2;

double noiseBandCentre (int b)
{
    return bandCentres.front() * std::pow (2.0, b - 1);
}

/** Amplitude share of noise band b at frequency f: raised-cosine crossovers at the octave edges,
    summing to 1 at every frequency. */
double bandShare (int b, double f)
{
    const auto rise = [f] (int crossover) {
        if (f <= 0.0)
            return 0.0;
        const double edge = noiseBandCentre (crossover) * std::sqrt (2.0);
        const double x = std::log2 (f / edge) / crossoverWidthOctaves + 0.5;
        return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (pi * x);
    };
    const double below = b == 0 ? 1.0 : rise (b - 1);
    const double above = b + 1 == noiseBands ? 0.0 : rise (b);
    return below - above;
}

/** Divides band-limited noise by its own level, smoothed over `window` samples (circularly, as
    the noise is), keeping its mean power: the slow level swings of a short stretch of noise would
    otherwise bend the decay away from the reverberation time it is meant to show. */
void steadyEnvelope (Signal& x, int window)
{
    const long n = long (x.size());
    window = int (std::max (1L, std::min (long (window), n)));
    Signal prefix (std::size_t (n + 1), 0.0);
    for (long i = 0; i < n; ++i)
        prefix[std::size_t (i + 1)] = prefix[std::size_t (i)] + x[std::size_t (i)] * x[std::size_t (i)];
    const double mean = prefix.back() / double (n);
    if (mean <= 0.0)
        return;
    const auto circularSum = [&] (long from, long count) {
        from = ((from % n) + n) % n;
        if (from + count <= n)
            return prefix[std::size_t (from + count)] - prefix[std::size_t (from)];
        return prefix.back() - prefix[std::size_t (from)] + prefix[std::size_t (from + count - n)];
    };
    Signal gain ((std::size_t) n);
    for (long i = 0; i < n; ++i)
        gain[std::size_t (i)] = std::sqrt (mean * window / std::max (circularSum (i - window / 2, window), 1e-12 * mean * window));
    for (long i = 0; i < n; ++i)
        x[std::size_t (i)] *= gain[std::size_t (i)];
}

/** Decorrelated noise in every sound-field channel with the statistics of the room's reverberant
    field: in each octave band its energy decays at that band's reverberation time, the omni
    channel's energy per sample is 4 pi c / (V fs) at the moment of emission (relative to a direct
    sound of unit amplitude at 1 m), and the channels of degree l carry 1 / (2l + 1) of it, as
    a diffuse field does in SN3D. Sample n is (n - preDelay) / rate after the nearest direct sound. */
Field reverberantField (const Space& space, double rate, int length, double nearestDistance, std::uint32_t seed)
{
    const double c = speedOfSound (space.temperature);
    const double level = std::sqrt (4.0 * pi * c / (space.volume() * rate));

    std::vector<Signal> envelopes ((std::size_t) noiseBands, Signal (std::size_t (length)));
    for (int b = 0; b < noiseBands; ++b)
    {
        const double t60 = reverberationTime (space, noiseBandCentre (b));
        for (int n = 0; n < length; ++n)
        {
            const double t = nearestDistance / c + double (n - preDelay) / rate;
            envelopes[std::size_t (b)][std::size_t (n)] = level * std::exp (-3.0 * ln10 * t / t60);
        }
    }

    const int size = nextPowerOfTwo (length);
    RealFft fft (size);
    std::vector<std::vector<double>> shares ((std::size_t) noiseBands, std::vector<double> (std::size_t (fft.bins())));
    for (int b = 0; b < noiseBands; ++b)
        for (int k = 0; k < fft.bins(); ++k)
            shares[std::size_t (b)][std::size_t (k)] = bandShare (b, double (k) * rate / size);

    Field field (std::size_t (channels), Signal (std::size_t (length), 0.0));
    Signal white ((std::size_t) size), x ((std::size_t) size);
    std::vector<cd> spectrum ((std::size_t) fft.bins()), band ((std::size_t) fft.bins());
    for (int ch = 0; ch < channels; ++ch)
    {
        // The noise is circular over the transform, so band-filtering it has no edges.
        std::mt19937 rng (seed * 131u + std::uint32_t (ch));
        std::normal_distribution<double> gauss (0.0, 1.0 / std::sqrt (2.0 * degreeOf (ch) + 1.0));
        for (auto& v : white)
            v = gauss (rng);
        fft.forward (white.data(), size, spectrum.data());
        auto& out = field[std::size_t (ch)];
        for (int b = 0; b < noiseBands; ++b)
        {
            const auto& share = shares[std::size_t (b)];
            for (std::size_t k = 0; k < band.size(); ++k)
                band[k] = spectrum[k] * share[k];
            fft.inverse (band.data(), x.data());
            steadyEnvelope (x, int (std::max (steadyWindowSeconds, steadyWindowPeriods / noiseBandCentre (b)) * rate));
            const auto& envelope = envelopes[std::size_t (b)];
            for (int n = 0; n < length; ++n)
                out[std::size_t (n)] += envelope[std::size_t (n)] * x[std::size_t (n)];
        }
    }
    return field;
}

//==============================================================================
/** Precomputed per rate: ln(1 - a) of each surface and the air's energy attenuation per metre, on
    the frequency grid of a reflection's filter. */
struct ReflectionTables
{
    std::array<std::vector<double>, surfaceCount> logReflection;
    std::vector<double> air;
};

ReflectionTables reflectionTables (const Space& space, double rate)
{
    ReflectionTables t;
    const int bins = reflectionTransform / 2 + 1;
    for (int s = 0; s < surfaceCount; ++s)
        for (int k = 0; k < bins; ++k)
            t.logReflection[std::size_t (s)].push_back (
                std::log (1.0 - absorptionAt (space.absorption[std::size_t (s)], double (k) * rate / reflectionTransform)));
    for (int k = 0; k < bins; ++k)
        t.air.push_back (airEnergyAttenuation (double (k) * rate / reflectionTransform, space.temperature, space.relativeHumidity));
    return t;
}

/** The minimum-phase filter whose magnitude is the reflection's pressure loss: half the energy
    loss of each surface hit, half the air's energy attenuation over the path, and 1 / distance. */
Signal reflectionFilter (const ReflectionTables& tables, const std::array<int, surfaceCount>& hits, double pathLength, RealFft& fft)
{
    std::vector<cd> logMagnitude (std::size_t (fft.bins()));
    for (std::size_t k = 0; k < logMagnitude.size(); ++k)
    {
        double v = -0.5 * tables.air[k] * pathLength - std::log (pathLength);
        for (int s = 0; s < surfaceCount; ++s)
            v += 0.5 * hits[std::size_t (s)] * tables.logReflection[std::size_t (s)][k];
        logMagnitude[k] = v;
    }
    // Real cepstrum, folded onto positive times, gives the minimum-phase spectrum.
    auto cepstrum = fft.inverse (logMagnitude);
    const int n = fft.size();
    for (int i = 1; i < n / 2; ++i)
        cepstrum[std::size_t (i)] *= 2.0;
    for (int i = n / 2 + 1; i < n; ++i)
        cepstrum[std::size_t (i)] = 0.0;
    auto spectrum = fft.forward (cepstrum);
    for (auto& v : spectrum)
        v = std::exp (v);
    auto h = fft.inverse (spectrum);
    h.resize (reflectionTaps);
    for (int i = reflectionTaps - reflectionFadeTaps; i < reflectionTaps; ++i)
        h[std::size_t (i)] *= 0.5 + 0.5 * std::cos (pi * (i - (reflectionTaps - reflectionFadeTaps) + 1) / (reflectionFadeTaps + 1));
    return h;
}

/** A band-limited impulse delayed by `fraction` (0 to 1) samples past tap fractionCentre. */
Signal fractionalDelay (double fraction)
{
    constexpr double cutoff = 0.95; // of the Nyquist frequency
    constexpr double halfWidth = fractionCentre + 1.0;
    Signal h (fractionTaps);
    for (int k = 0; k < fractionTaps; ++k)
    {
        const double x = k - fractionCentre - fraction;
        const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (pi * cutoff * x) / (pi * cutoff * x);
        const double w =
            std::abs (x) >= halfWidth ? 0.0 : 0.42 + 0.5 * std::cos (pi * x / halfWidth) + 0.08 * std::cos (2.0 * pi * x / halfWidth);
        h[std::size_t (k)] = cutoff * sinc * w;
    }
    return h;
}

/** Runs the loudspeakers' roll-off over x from rest: Butterworth second-order sections (and a
    first-order one for an odd order) by the bilinear transform, the corner prewarped, so that the
    response is 3 dB down at the corner. */
void applyRollOff (Signal& x, const RollOff& rollOff, double rate)
{
    if (rollOff.order <= 0)
        return;
    const double w0 = 2.0 * pi * rollOff.frequency / rate;
    const auto run = [&x] (double b0, double b1, double b2, double a1, double a2) {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (auto& v : x)
        {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    };
    for (int k = 0; k < rollOff.order / 2; ++k)
    {
        const double q = 1.0 / (2.0 * std::sin ((2 * k + 1) * pi / (2.0 * rollOff.order)));
        const double alpha = std::sin (w0) / (2.0 * q), c = std::cos (w0), a0 = 1.0 + alpha;
        run ((1.0 + c) / (2.0 * a0), -(1.0 + c) / a0, (1.0 + c) / (2.0 * a0), -2.0 * c / a0, (1.0 - alpha) / a0);
    }
    if (rollOff.order % 2 != 0)
    {
        const double k = std::tan (0.5 * w0);
        run (1.0 / (1.0 + k), -1.0 / (1.0 + k), 0.0, (k - 1.0) / (k + 1.0), 0.0);
    }
}

Signal convolve (const Signal& a, const Signal& b)
{
    Signal out (a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            out[i + j] += a[i] * b[j];
    return out;
}

/** The direct sound and the early reflections of one loudspeaker up to the end of the join, added
    into the sound field. Reflections inside the join fade out (their share of the join's power).
    Returns the number of images encoded. */
int addImageSources (Field& early, const Space& space, const PlaybackSystem& system, const Vector& source, double rate)
{
    const auto tables = reflectionTables (space, rate);
    const double c = speedOfSound (space.temperature);
    const double nearest = arrivals (system).nearest;
    const double join = joinSample (space, system, rate);
    const double halfFade = 0.5 * crossfadeSeconds * rate;
    const double lastSample = join + halfFade;
    const double maxPath = nearest + (lastSample - preDelay) / rate * c;
    const auto& L = space.size;
    const auto& R = system.listener;
    RealFft fft (reflectionTransform);

    int count = 0;
    const int nx = int (std::ceil (maxPath / (2.0 * L.x))) + 1;
    const int ny = int (std::ceil (maxPath / (2.0 * L.y))) + 1;
    const int nz = int (std::ceil (maxPath / (2.0 * L.z))) + 1;
    for (int l = -nx; l <= nx; ++l)
        for (int m = -ny; m <= ny; ++m)
            for (int n = -nz; n <= nz; ++n)
                for (int parity = 0; parity < 8; ++parity)
                {
                    const int u = parity & 1, v = (parity >> 1) & 1, w = (parity >> 2) & 1;
                    const Vector image { (1 - 2 * u) * source.x + 2 * l * L.x, (1 - 2 * v) * source.y + 2 * m * L.y,
                                         (1 - 2 * w) * source.z + 2 * n * L.z };
                    const double path = distance (image, R);
                    const double at = preDelay + (path - nearest) / c * rate;
                    if (path > maxPath || at > lastSample)
                        continue;

                    // Allen and Berkley: reflections off the wall at 0 and off the opposite wall.
                    const std::array<int, surfaceCount> hits { std::abs (l - u), std::abs (l),     std::abs (m - v),
                                                               std::abs (m),     std::abs (n - w), std::abs (n) };
                    double weight = 1.0;
                    if (at > join - halfFade)
                        weight = std::cos (0.5 * pi * (at - (join - halfFade)) / (2.0 * halfFade));

                    const double whole = std::floor (at);
                    const auto kernel = convolve (reflectionFilter (tables, hits, path, fft), fractionalDelay (at - whole));
                    const int start = int (whole) - fractionCentre;
                    const double dx = image.x - R.x, dy = image.y - R.y, dz = image.z - R.z;
                    const auto y = SphericalHarmonics::evaluate (order, std::atan2 (dy, dx), std::atan2 (dz, std::hypot (dx, dy)));
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        auto& out = early[std::size_t (ch)];
                        const double g = weight * y[std::size_t (ch)];
                        for (std::size_t k = 0; k < kernel.size(); ++k)
                        {
                            const auto i = std::size_t (start) + k;
                            if (i < out.size())
                                out[i] += g * kernel[k];
                        }
                    }
                    ++count;
                }
    return count;
}

//==============================================================================
/** The decoder's filters as spectra of one transform size, computed once per size. */
class DecoderSpectra
{
public:
    explicit DecoderSpectra (const Decoder& d) : decoder (d) {}

    const std::vector<cd>& get (RealFft& fft, int ear, int channel)
    {
        auto& sized = cache[fft.size()];
        if (sized.empty())
            for (int e = 0; e < 2; ++e)
                for (int ch = 0; ch < channels; ++ch)
                    sized.push_back (fft.forward (decoder.filters[std::size_t (e)][std::size_t (ch)]));
        return sized[std::size_t (ear * channels + channel)];
    }

    const Decoder& decoder;

private:
    std::map<int, std::vector<std::vector<cd>>> cache;
};

/** The two ear signals of field[from, to) through the decoder's first `decoded` channels (all of
    them by default), from sample `from` on; they run decoderTaps - 1 samples past `to`. */
std::array<Signal, 2> decode (const Field& field, DecoderSpectra& decoder, int from, int to, int decoded = channels)
{
    const int length = to - from;
    RealFft fft (nextPowerOfTwo (length + decoderTaps));
    std::array<std::vector<cd>, 2> sum { std::vector<cd> (std::size_t (fft.bins())), std::vector<cd> (std::size_t (fft.bins())) };
    std::vector<cd> X ((std::size_t) fft.bins());
    for (int ch = 0; ch < decoded; ++ch)
    {
        fft.forward (field[std::size_t (ch)].data() + from, length, X.data());
        for (int e = 0; e < 2; ++e)
        {
            const auto& D = decoder.get (fft, e, ch);
            auto& s = sum[std::size_t (e)];
            for (std::size_t k = 0; k < X.size(); ++k)
                s[k] += X[k] * D[k];
        }
    }
    std::array<Signal, 2> out;
    for (int e = 0; e < 2; ++e)
    {
        out[std::size_t (e)] = fft.inverse (sum[std::size_t (e)]);
        out[std::size_t (e)].resize (std::size_t (length + decoderTaps - 1));
    }
    return out;
}

/** An encoder block: the sound field of each loudspeaker over the first branch, then the ear
    signals that follow it, both loudspeakers alike. */
std::vector<std::uint8_t> encoderBlock (const std::array<Field, 2>& early,
                                        const std::array<Signal, 2>& late,
                                        const Layout& layout,
                                        double rate)
{
    const int n1 = 2 * blockSize + 128;
    const int firstLength = layout.firstLength();
    const int n2 = 2 * nextPowerOfTwo (firstLength);
    RealFft first (n1), second (n2);

    std::vector<std::complex<float>> spectra;
    const auto append = [&spectra] (const std::vector<cd>& values) {
        for (const auto& v : values)
            spectra.emplace_back (float (v.real()), float (v.imag()));
    };
    const auto segment = [] (const Signal& x, int from, int count) {
        Signal s (std::size_t (count), 0.0);
        for (int i = 0; i < count && from + i < int (x.size()); ++i)
            s[std::size_t (i)] = x[std::size_t (from + i)];
        return s;
    };
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < layout.firstPartitions; ++p)
            for (int ch = 0; ch < channels; ++ch)
                append (first.forward (segment (early[std::size_t (s)][std::size_t (ch)], p * blockSize, blockSize)));
    for (int q = 0; q < layout.tailPartitions; ++q)
        for (int e = 0; e < 2; ++e)
            append (second.forward (segment (late[std::size_t (e)], q * firstLength, firstLength)));

    RD::TaggedBlockFields f;
    f.encoder = true;
    f.blockSize = blockSize;
    f.sampleRate = std::uint32_t (rate);
    f.channels = channels;
    f.bins = std::uint32_t (n1 / 2 + 1);
    f.partitionsOrEars = std::uint32_t (layout.firstPartitions);
    f.sources = 2;
    f.tailBins = std::uint32_t (n2 / 2 + 1);
    f.tailPartitions = std::uint32_t (layout.tailPartitions);
    f.tailRecordsPerPartition = 2;
    return RD::writeTaggedBlock (f, spectra);
}

/** The ears' responses to each loudspeaker of a block's content, decoded as the renderer does (a
    renderer of lower order than the data decodes the first of their channels only). */
std::array<std::array<Signal, 2>, 2> binauralResponses (const std::array<Field, 2>& early,
                                                        const std::array<Signal, 2>& late,
                                                        const Layout& layout,
                                                        DecoderSpectra& decoder,
                                                        int decoded = channels)
{
    std::array<std::array<Signal, 2>, 2> h;
    for (int s = 0; s < 2; ++s)
    {
        auto ears = decode (early[std::size_t (s)], decoder, 0, layout.firstLength(), decoded);
        for (int e = 0; e < 2; ++e)
        {
            auto& out = h[std::size_t (s)][std::size_t (e)];
            out.assign (std::size_t (layout.length()), 0.0);
            for (std::size_t i = 0; i < ears[std::size_t (e)].size() && i < out.size(); ++i)
                out[i] += ears[std::size_t (e)][i];
            for (std::size_t i = 0; i < late[std::size_t (e)].size() && std::size_t (layout.firstLength()) + i < out.size(); ++i)
                out[std::size_t (layout.firstLength()) + i] += late[std::size_t (e)][i];
        }
    }
    return h;
}

/** The responses weighted for loudness (zero phase), and the ratio of the output's loudness to
    the input's for uncorrelated stereo pink noise. */
double loudnessRatio (const std::array<std::array<Signal, 2>, 2>& h, double rate, std::array<std::array<Signal, 2>, 2>* weighted)
{
    const int size = nextPowerOfTwo (int (h[0][0].size()));
    RealFft fft (size);
    std::vector<double> weight (std::size_t (fft.bins()));
    double input = 0.0;
    for (int k = 0; k < fft.bins(); ++k)
    {
        weight[std::size_t (k)] = loudnessWeight (double (k) * rate / size);
        input += weight[std::size_t (k)];
    }
    double output = 0.0;
    for (int s = 0; s < 2; ++s)
        for (int e = 0; e < 2; ++e)
        {
            auto H = fft.forward (h[std::size_t (s)][std::size_t (e)]);
            for (std::size_t k = 0; k < H.size(); ++k)
            {
                output += weight[k] * std::norm (H[k]);
                H[k] *= std::sqrt (weight[k]);
            }
            if (weighted != nullptr)
                (*weighted)[std::size_t (s)][std::size_t (e)] = fft.inverse (H);
        }
    return output / (2.0 * input);
}

/** Loudness compensation of the roominess control: the gain in dB that keeps the loudness of the
    response when its decay time is scaled by u, as P0 u^2 + P2 u + P5 (no term in the diffuse
    gain, which is inaudible), exactly 0 dB at u = 1. */
std::array<float, 6> loudnessModel (const std::array<std::array<Signal, 2>, 2>& weighted, double t60, double rate)
{
    constexpr double k = 13.815510557964274; // ln 10^6
    const auto energy = [&] (double u) {
        const double a2 = std::exp (-2.0 * (k / (2.0 * u * t60) - k / (2.0 * t60)) / rate);
        double e = 0.0;
        for (const auto& speaker : weighted)
            for (const auto& ear : speaker)
            {
                double g = 1.0;
                for (auto v : ear)
                {
                    e += v * v * g;
                    g *= a2;
                }
            }
        return e;
    };
    const double reference = energy (1.0);
    // Least squares of c(u) = P0 (u^2 - 1) + P2 (u - 1) over the control's range of u.
    double s11 = 0, s12 = 0, s22 = 0, r1 = 0, r2 = 0;
    for (double u = 0.5; u <= 1.25 + 1e-9; u += 0.0625)
    {
        const double c = -10.0 * std::log10 (energy (u) / reference);
        const double x1 = u * u - 1.0, x2 = u - 1.0;
        s11 += x1 * x1;
        s12 += x1 * x2;
        s22 += x2 * x2;
        r1 += x1 * c;
        r2 += x2 * c;
    }
    const double det = s11 * s22 - s12 * s12;
    const float p0 = float ((r1 * s22 - r2 * s12) / det);
    const float p2 = float ((r2 * s11 - r1 * s12) / det);
    // Summed as the reader will, so that u = 1 gives exactly 0 dB.
    const float p5 = float (-(double (p0) + double (p2)));
    return { p0, 0.0f, p2, 0.0f, 0.0f, p5 };
}

void scale (Field& field, double g)
{
    for (auto& s : field)
        for (auto& v : s)
            v *= g;
}
} // namespace

//==============================================================================
bool readDecoder (const std::vector<std::uint8_t>& block, double sampleRate, Decoder& decoder, std::string& error)
{
    if (block.size() < 256 || std::memcmp (block.data(), "DEC", 3) != 0)
    {
        error = "not a decoder block";
        return false;
    }
    const auto* b = block.data();
    const auto length = RD::readU32 (b + RD::lengthOffset);
    if (std::size_t (length) + RD::checkedRegionOffset != block.size()
        || RD::checkValue (b + RD::checkedRegionOffset, length) != RD::readU32 (b + RD::checkValueOffset))
    {
        error = "the decoder block fails its check";
        return false;
    }
    const auto header = RD::readU32 (b + RD::headerLengthOffset);
    const auto blockSizeField = RD::readU32 (b + RD::blockSizeOffset);
    const auto channelCount = RD::readU32 (b + RD::channelCountOffset);
    const auto bins = RD::readU32 (b + RD::binCountOffset);
    const auto ears = RD::readU32 (b + RD::partitionsOrEarsOffset);
    const std::size_t start = RD::checkedRegionOffset + header;
    if (blockSizeField != blockSize || bins != blockSize + 65 || channelCount < channels || ears < 2
        || start + std::size_t (ears) * channelCount * bins * 8 > block.size())
    {
        error = "the decoder block is not an order-5 decoder for blocks of 64 samples";
        return false;
    }

    decoder.sampleRate = sampleRate;
    RealFft fft (2 * int (bins - 1));
    for (int e = 0; e < 2; ++e)
    {
        auto& filters = decoder.filters[std::size_t (e)];
        filters.clear();
        for (int ch = 0; ch < channels; ++ch)
        {
            std::vector<cd> spectrum (bins);
            for (std::uint32_t k = 0; k < bins; ++k)
            {
                float re, im;
                const auto* p = b + start + ((std::size_t (e) * channelCount + std::size_t (ch)) * bins + k) * 8;
                std::memcpy (&re, p, 4);
                std::memcpy (&im, p + 4, 4);
                spectrum[k] = cd (re, im);
            }
            auto taps = fft.inverse (spectrum);
            taps.resize (decoderTaps, 0.0);
            filters.push_back (taps);
        }
    }
    return true;
}

Layout directLayout (const Space& space, const PlaybackSystem& system, double rate)
{
    const auto a = arrivals (system);
    const double c = speedOfSound (space.temperature);
    const double earlyEnd = joinSample (space, system, rate) + 0.5 * crossfadeSeconds * rate + reflectionTaps + fractionTaps;

    Layout layout;
    layout.firstPartitions = std::max (2, nextPowerOfTwo (int (std::ceil (earlyEnd / blockSize))));
    const int first = layout.firstLength();

    const auto t60 = reverberationTimes (space);
    const double slowest = *std::max_element (t60.begin(), t60.end());
    // Until the slowest band has fallen by 65 dB, within what the prerendered convolution takes.
    const double wanted = preDelay + ((a.farthest - a.nearest) / c + slowest * 65.0 / 60.0) * rate + decoderTaps;
    const int longest = int ((longestResponseSeconds * rate - blockSize) / first);
    const int whole = std::min (longest, int (std::ceil (wanted / first)));
    layout.tailPartitions = std::max (1, whole - 1);
    return layout;
}

std::vector<std::vector<double>> earlyReflections (const Space& space,
                                                   const PlaybackSystem& system,
                                                   int loudspeaker,
                                                   double rate,
                                                   int* count)
{
    Field early (std::size_t (channels), Signal (std::size_t (directLayout (space, system, rate).firstLength()), 0.0));
    const int images = addImageSources (early, space, system, system.loudspeakers[std::size_t (loudspeaker)].position, rate);
    if (count != nullptr)
        *count = images;
    return early;
}

SystemData synthesise (const Space& space, const PlaybackSystem& system, const Decoder& decoder, std::uint32_t seed)
{
    const double rate = decoder.sampleRate;
    DecoderSpectra spectra (decoder);
    const auto layout = directLayout (space, system, rate);
    const int length = layout.length();
    const int first = layout.firstLength();
    const auto a = arrivals (system);

    // The reverberant field, shared by both loudspeakers, ending before the response does so that
    // the decoder's filters still fit.
    auto field = reverberantField (space, rate, length, a.nearest, seed);
    const int fieldEnd = length - decoderTaps;
    const int endFade = int (endFadeSeconds * rate);
    const auto shape = [&field] (const Signal& weight, int from, int to) {
        for (auto& s : field)
            for (int n = from; n < to; ++n)
                s[std::size_t (n)] *= weight[std::size_t (n - from)];
    };
    Signal fadeOut ((std::size_t) (length - (fieldEnd - endFade)));
    for (int n = fieldEnd - endFade; n < length; ++n)
    {
        const int left = fieldEnd - n;
        fadeOut[std::size_t (n - (fieldEnd - endFade))] = left <= 0 ? 0.0 : 0.5 - 0.5 * std::cos (pi * left / endFade);
    }
    shape (fadeOut, fieldEnd - endFade, length);

    // Direct block: early reflections, joined to the field at the mixing time, which lies inside
    // the first branch; after it the field is the same for both loudspeakers.
    const double join = joinSample (space, system, rate);
    const double halfFade = 0.5 * crossfadeSeconds * rate;
    Signal fadeIn ((std::size_t) first);
    for (int n = 0; n < first; ++n)
    {
        const double x = (n - (join - halfFade)) / (2.0 * halfFade);
        fadeIn[std::size_t (n)] = x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : std::sin (0.5 * pi * x);
    }

    // Everything a loudspeaker sends into the room passes its roll-off, whose ringing runs on past
    // the first branch; cut off there, it left the room a DC of its own. The tail, which both
    // loudspeakers share, is the roll-off of their mean first branch followed by the field, so
    // it carries on what they have in common exactly.
    SystemData out;
    std::array<Field, 2> early;
    for (int s = 0; s < 2; ++s)
    {
        auto& e = early[std::size_t (s)];
        e = earlyReflections (space, system, s, rate, &out.imageSources);
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < first; ++n)
                e[std::size_t (ch)][std::size_t (n)] += fadeIn[std::size_t (n)] * field[std::size_t (ch)][std::size_t (n)];
    }
    // What they do not share (the sides of the sound field, mostly) cannot ring on in the tail,
    // nor can the channels the lower renderer order drops from the first branch: each
    // loudspeaker's first branch gives back that DC as a slow swell over the branch.
    Signal swell ((std::size_t) first);
    double swellSum = 0.0;
    for (int n = 0; n < first; ++n)
        swellSum += swell[std::size_t (n)] = 0.5 - 0.5 * std::cos (2.0 * pi * (n + 0.5) / first);
    auto emitted = field;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& s = emitted[std::size_t (ch)];
        for (int n = 0; n < first; ++n)
            s[std::size_t (n)] = ch < reducedChannels
                                     ? 0.5 * (early[0][std::size_t (ch)][std::size_t (n)] + early[1][std::size_t (ch)][std::size_t (n)])
                                     : 0.0;
        applyRollOff (s, system.rollOff, rate);
        const double tailDc = std::accumulate (s.begin() + first, s.end(), 0.0);
        for (auto& e : early)
        {
            auto& x = e[std::size_t (ch)];
            applyRollOff (x, system.rollOff, rate);
            // Without a roll-off the loudspeakers reach down to DC, and so does the room.
            const double dc = system.rollOff.order > 0 ? std::accumulate (x.begin(), x.end(), tailDc) : 0.0;
            for (int n = 0; n < first; ++n)
                x[std::size_t (n)] -= dc * swell[std::size_t (n)] / swellSum;
        }
    }
    auto late = decode (emitted, spectra, first, length);
    emitted = {};
    for (auto& ear : late)
        ear.resize (std::size_t (length - first));

    // Diffuse block: the field from the direct sound on, in the shortest first branch.
    Layout diffuseLayout;
    diffuseLayout.firstPartitions = 2;
    diffuseLayout.tailPartitions = length / diffuseLayout.firstLength() - 1;
    const int onset = int (onsetSeconds * rate);
    Signal rise ((std::size_t) (preDelay + onset));
    for (int n = 0; n < preDelay + onset; ++n)
        rise[std::size_t (n)] = n <= preDelay ? 0.0 : std::sin (0.5 * pi * (n - preDelay) / onset);
    shape (rise, 0, preDelay + onset);
    for (auto& s : field)
        applyRollOff (s, system.rollOff, rate);
    std::array<Field, 2> diffuseEarly;
    for (auto& e : diffuseEarly)
    {
        e.assign (std::size_t (channels), Signal (std::size_t (diffuseLayout.firstLength()), 0.0));
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (field[std::size_t (ch)].begin(), diffuseLayout.firstLength(), e[std::size_t (ch)].begin());
    }
    auto diffuseLate = decode (field, spectra, diffuseLayout.firstLength(), length);
    for (auto& ear : diffuseLate)
        ear.resize (std::size_t (length - diffuseLayout.firstLength()));

    // Level: the target loudness, the same gain for both blocks, met halfway between the renderer
    // orders (the lower one decodes fewer channels of the first branch, and loses what the others
    // carried).
    auto h = binauralResponses (early, late, layout, spectra);
    const double full = 10.0 * std::log10 (loudnessRatio (h, rate, nullptr));
    const double reduced =
        10.0 * std::log10 (loudnessRatio (binauralResponses (early, late, layout, spectra, reducedChannels), rate, nullptr));
    const double g = std::pow (10.0, (targetLoudnessDb - 0.5 * (full + reduced)) / 20.0);
    out.normalisationDb = 20.0 * std::log10 (g);
    out.loudnessDb = full + out.normalisationDb;
    out.reducedOrderLoudnessDb = reduced + out.normalisationDb;
    for (int s = 0; s < 2; ++s)
    {
        scale (early[std::size_t (s)], g);
        scale (diffuseEarly[std::size_t (s)], g);
        for (auto& ear : h[std::size_t (s)])
            for (auto& v : ear)
                v *= g;
    }
    for (int e = 0; e < 2; ++e)
    {
        for (auto& v : late[std::size_t (e)])
            v *= g;
        for (auto& v : diffuseLate[std::size_t (e)])
            v *= g;
    }

    std::array<std::array<Signal, 2>, 2> weighted;
    loudnessRatio (h, rate, &weighted);
    out.reverberationTime = float (midReverberationTime (space));
    out.loudnessModel = loudnessModel (weighted, double (out.reverberationTime), rate);
    out.diffuseGainDb = float (diffuseGainDb);

    out.directLayout = layout;
    out.diffuseLayout = diffuseLayout;
    out.direct = encoderBlock (early, late, layout, rate);
    out.diffuse = encoderBlock (diffuseEarly, diffuseLate, diffuseLayout, rate);
    out.binaural = std::move (h);
    return out;
}

std::vector<double> energySpectrum (const Responses& h, int size)
{
    RealFft fft (size);
    std::vector<double> energy (std::size_t (fft.bins()), 0.0);
    for (const auto& loudspeaker : h)
        for (const auto& ear : loudspeaker)
        {
            const auto H = fft.forward (ear);
            for (std::size_t k = 0; k < H.size(); ++k)
                energy[k] += std::norm (H[k]);
        }
    return energy;
}

double againstOneKilohertzDb (const std::vector<double>& energy, int size, double rate, double frequency)
{
    const auto thirdOctave = [&] (double centre) {
        const double halfThird = std::pow (2.0, 1.0 / 6.0);
        const auto from = std::size_t (std::ceil (centre / halfThird * size / rate));
        const auto to = std::max (from + 1, std::size_t (std::ceil (centre * halfThird * size / rate)));
        return std::accumulate (energy.begin() + std::ptrdiff_t (from), energy.begin() + std::ptrdiff_t (to), 0.0) / double (to - from);
    };
    return 10.0 * std::log10 ((frequency > 0.0 ? thirdOctave (frequency) : energy[0]) / thirdOctave (1000.0));
}

double loudnessWeight (double f)
{
    if (f < 20.0 || f > 20000.0)
        return 0.0;
    // ITU-R BS.1770's two K-weighting stages as specified at 48 kHz, evaluated at f.
    const auto biquad = [f] (const double* b, const double* a) {
        const cd z = std::polar (1.0, -2.0 * pi * f / 48000.0);
        return std::norm ((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z));
    };
    static const double shelfB[] { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    static const double shelfA[] { 1.0, -1.69065929318241, 0.73248077421585 };
    static const double highPassB[] { 1.0, -2.0, 1.0 };
    static const double highPassA[] { 1.0, -1.99004745483398, 0.99007225036621 };
    return biquad (shelfB, shelfA) * biquad (highPassB, highPassA) * (1000.0 / f);
}
} // namespace RoomSynthesis

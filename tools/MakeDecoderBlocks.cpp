// Designs the built-in order-5 spherical-harmonic-to-binaural decoder from a measured
// head-related impulse-response set and writes it as a decoder block ("DEC").
//
//   auralith_make_decoder <set.mhr> <output.bin>
//
// Least squares over the measured directions (weighted by the surface each stands for) below
// the crossover, magnitude least squares above it, where an order-5 field cannot follow the
// ears' phase. The filters are cut to 128 taps so that they fit the renderer's frame extension.
// Encoding convention the decoder expects: ACN channel order, SN3D normalisation.

#include "dsp/SpatialAudioRoomData.h"
#include "tools/MhrReader.h"
#include "tools/SphericalHarmonics.h"

#include <complex>
#include <cstdio>
#include <fstream>
#include <vector>

namespace
{
constexpr int order = 5;
constexpr int channels = (order + 1) * (order + 1);
constexpr int blockSize = 64;
constexpr int transformSize = 2 * blockSize + 128;
constexpr int bins = transformSize / 2 + 1;
constexpr int taps = 128;
constexpr int fadeTaps = 16;
constexpr double crossoverHz = 3000.0;
// The set's ipsilateral responses start at sample 0; an order-5 fit of them smears before the
// onset, so every response is delayed to leave room for that.
constexpr int bulkDelay = 32;
// Above the crossover the phase is carried on from the previous bin with this group delay, which
// keeps the filters causal and compact instead of centred on sample 0.
constexpr double highBandGroupDelay = 40.0;
constexpr double regularisation = 1e-6;

using cd = std::complex<double>;

std::vector<cd> spectrum (const std::vector<double>& x)
{
    std::vector<cd> out (static_cast<std::size_t> (bins));
    for (int k = 0; k < bins; ++k)
        for (std::size_t n = 0; n < x.size(); ++n)
            out[std::size_t (k)] += x[n] * std::polar (1.0, -2.0 * M_PI * k * double (n) / transformSize);
    return out;
}

std::vector<double> impulseResponse (const std::vector<cd>& X)
{
    std::vector<double> x (static_cast<std::size_t> (transformSize), 0.0);
    for (int n = 0; n < transformSize; ++n)
    {
        double sum = X[0].real() + X[std::size_t (bins - 1)].real() * ((n % 2) ? -1.0 : 1.0);
        for (int k = 1; k < bins - 1; ++k)
            sum += 2.0 * (X[std::size_t (k)] * std::polar (1.0, 2.0 * M_PI * k * n / transformSize)).real();
        x[std::size_t (n)] = sum / transformSize;
    }
    return x;
}

/** Inverse of a symmetric positive definite matrix by Gauss-Jordan elimination. */
std::vector<double> invert (std::vector<double> a, int n)
{
    std::vector<double> inv (std::size_t (n * n), 0.0);
    for (int i = 0; i < n; ++i)
        inv[std::size_t (i * n + i)] = 1.0;
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs (a[std::size_t (r * n + col)]) > std::abs (a[std::size_t (pivot * n + col)]))
                pivot = r;
        for (int c = 0; c < n; ++c)
        {
            std::swap (a[std::size_t (col * n + c)], a[std::size_t (pivot * n + c)]);
            std::swap (inv[std::size_t (col * n + c)], inv[std::size_t (pivot * n + c)]);
        }
        const double p = a[std::size_t (col * n + col)];
        for (int c = 0; c < n; ++c)
        {
            a[std::size_t (col * n + c)] /= p;
            inv[std::size_t (col * n + c)] /= p;
        }
        for (int r = 0; r < n; ++r)
        {
            if (r == col)
                continue;
            const double f = a[std::size_t (r * n + col)];
            for (int c = 0; c < n; ++c)
            {
                a[std::size_t (r * n + c)] -= f * a[std::size_t (col * n + c)];
                inv[std::size_t (r * n + c)] -= f * inv[std::size_t (col * n + c)];
            }
        }
    }
    return inv;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <set.mhr> <output.bin>\n", argv[0]);
        return 2;
    }
    const auto set = MhrReader::read (argv[1]);
    if (set.measurements.empty())
    {
        std::fprintf (stderr, "cannot read %s as a MinPHR02 set\n", argv[1]);
        return 1;
    }
    const auto J = set.measurements.size();

    std::vector<std::vector<double>> Y;
    std::vector<double> weight;
    std::vector<std::vector<cd>> H[2];
    for (const auto& m : set.measurements)
    {
        Y.push_back (SphericalHarmonics::evaluate (order, m.azimuth, m.elevation));
        weight.push_back (m.ringArea);
        for (int e = 0; e < 2; ++e)
        {
            auto h = m.ear[e];
            h.insert (h.begin(), bulkDelay, 0.0);
            H[e].push_back (spectrum (h));
        }
    }

    // Normal equations of the weighted least-squares fit; the matrix is the same at every bin.
    std::vector<double> A (std::size_t (channels * channels), 0.0);
    for (std::size_t j = 0; j < J; ++j)
        for (int r = 0; r < channels; ++r)
            for (int c = 0; c < channels; ++c)
                A[std::size_t (r * channels + c)] += weight[j] * Y[j][std::size_t (r)] * Y[j][std::size_t (c)];
    double trace = 0.0;
    for (int i = 0; i < channels; ++i)
        trace += A[std::size_t (i * channels + i)];
    for (int i = 0; i < channels; ++i)
        A[std::size_t (i * channels + i)] += regularisation * trace / channels;
    const auto Ainv = invert (A, channels);

    std::vector<cd> spectra; // ear-major, then channel-major, as the block stores them
    double truncatedEnergy = 0.0, totalEnergy = 0.0;
    for (int e = 0; e < 2; ++e)
    {
        std::vector<std::vector<cd>> D (static_cast<std::size_t> (bins), std::vector<cd> (std::size_t (channels)));
        for (int k = 0; k < bins; ++k)
        {
            const double f = double (k) * set.sampleRate / transformSize;
            std::vector<cd> rhs (static_cast<std::size_t> (channels));
            for (std::size_t j = 0; j < J; ++j)
            {
                cd target = H[e][j][std::size_t (k)];
                if (f >= crossoverHz && k > 0)
                {
                    // Keep the measured magnitude; take the phase of the previous bin's fit.
                    cd estimate;
                    for (int c = 0; c < channels; ++c)
                        estimate += Y[j][std::size_t (c)] * D[std::size_t (k - 1)][std::size_t (c)];
                    target = std::polar (std::abs (target), std::arg (estimate) - 2.0 * M_PI * highBandGroupDelay / transformSize);
                }
                for (int c = 0; c < channels; ++c)
                    rhs[std::size_t (c)] += weight[j] * Y[j][std::size_t (c)] * target;
            }
            for (int r = 0; r < channels; ++r)
                for (int c = 0; c < channels; ++c)
                    D[std::size_t (k)][std::size_t (r)] += Ainv[std::size_t (r * channels + c)] * rhs[std::size_t (c)];
        }

        for (int c = 0; c < channels; ++c)
        {
            std::vector<cd> X (static_cast<std::size_t> (bins));
            for (int k = 0; k < bins; ++k)
                X[std::size_t (k)] = D[std::size_t (k)][std::size_t (c)];
            auto h = impulseResponse (X);
            for (int n = 0; n < transformSize; ++n)
            {
                totalEnergy += h[std::size_t (n)] * h[std::size_t (n)];
                double g = 1.0;
                if (n >= taps)
                    g = 0.0;
                else if (n >= taps - fadeTaps)
                    g = 0.5 * (1.0 + std::cos (M_PI * (n - (taps - fadeTaps) + 1) / (fadeTaps + 1)));
                truncatedEnergy += (1.0 - g * g) * h[std::size_t (n)] * h[std::size_t (n)];
                h[std::size_t (n)] *= g;
            }
            h.resize (std::size_t (taps));
            for (const auto& v : spectrum (h))
                spectra.push_back (v);
        }
    }

    std::vector<std::complex<float>> values;
    for (const auto& v : spectra)
        values.emplace_back (float (v.real()), float (v.imag()));
    SpatialAudioRoomData::TaggedBlockFields fields;
    fields.blockSize = blockSize;
    fields.sampleRate = set.sampleRate;
    fields.channels = channels;
    fields.bins = bins;
    fields.partitionsOrEars = 2;
    const auto block = SpatialAudioRoomData::writeTaggedBlock (fields, values);

    std::ofstream out (argv[2], std::ios::binary);
    out.write (reinterpret_cast<const char*> (block.data()), std::streamsize (block.size()));
    if (! out)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf ("%s: %u Hz, %zu directions, %zu bytes, energy cut by the %d-tap window: %.2e\n", argv[2], set.sampleRate, J, block.size(),
                 taps, truncatedEnergy / totalEnergy);
    return 0;
}

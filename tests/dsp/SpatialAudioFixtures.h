/*
 * Builds random rooms and decoders as time-domain responses, turns them into tagged blocks of
 * spectra, and computes by direct convolution what a renderer should make of them. Tests feed
 * encoderBlock and decoderBlock to the code under test and compare the result with earResponse or
 * expectedOutput for the same Room and Decoder. Both paths start from the same samples, so block
 * layout, partition sizes and tail offset must agree between them.
 */
#pragma once

#include "dsp/SpatialAudioRoomData.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

/** Synthetic rooms: time-domain responses that the tests turn into encoder and decoder blocks,
    and the direct convolution that the renderer's output must match. */
namespace SpatialAudioFixtures
{
using Signal = std::vector<float>;

/** Plain DFT of a real signal zero-padded to n, bins 0 ... n/2, in double precision. */
inline std::vector<std::complex<float>> realSpectrum (const Signal& x, std::size_t from, std::size_t count, int n)
{
    std::vector<std::complex<float>> out (std::size_t (n / 2 + 1));
    // An all-zero stretch returns early with a zero spectrum, which spares the slow double loop.
    // Samples past the end of x count as zeros.
    bool silent = true;
    for (std::size_t i = 0; i < count && from + i < x.size() && silent; ++i)
        silent = x[from + i] == 0.0f;
    if (silent)
        return out;
    for (int k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;
        for (std::size_t i = 0; i < count && from + i < x.size(); ++i)
        {
            // The phase uses i, not from + i, so each partition's spectrum starts at time zero and
            // its place in the response comes from its position in the block alone.
            const double a = -2.0 * M_PI * double (k) * double (i) / double (n);
            sum += double (x[from + i]) * std::complex<double> (std::cos (a), std::sin (a));
        }
        out[std::size_t (k)] = std::complex<float> (sum);
    }
    return out;
}

// 128 stays 128 and 129 becomes 256; zero and negative values give 1.
inline int nextPowerOfTwo (int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

inline Signal randomSignal (std::size_t length, std::mt19937& rng, float scale = 1.0f)
{
    std::uniform_real_distribution<float> dist (-scale, scale);
    Signal s (length);
    for (auto& v : s)
        v = dist (rng);
    return s;
}

struct Room
{
    int blockSize = 64;
    int firstPartitions = 2;
    int tailPartitions = 2;
    int channels = 4;
    int sources = 2;
    int tailEars = 2;
    std::vector<std::vector<Signal>> early; // [source][channel], firstPartitions * blockSize samples
    std::vector<Signal> tail;               // [ear], tailPartitions * firstPartitions * blockSize samples

    // A block of B samples through a B-sample partition and a 129-tap filter lasts 2B + 127
    // samples, so it fits this size without wrapping round. That is why decoder filters are
    // limited to 129 taps.
    int firstSize() const { return 2 * blockSize + 128; }
    int tailBlock() const { return firstPartitions * blockSize; }
    // Ten partitions of 192 samples make a tail block of 1920, rounded up to 2048 and doubled to
    // 4096.
    int tailSize() const { return 2 * nextPowerOfTwo (tailBlock()); }
};

struct Decoder
{
    int blockSize = 64;
    int channels = 16;
    std::vector<std::vector<Signal>> filters { 2 }; // [ear][channel], at most 129 taps
};

// All signals are drawn from one generator, early part first and then the tail, so changing the
// order or a length changes every signal after it. The tail is ten times quieter than the early
// part.
inline Room randomRoom (int blockSize, int p1, int p2, int channels, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    Room r;
    r.blockSize = blockSize;
    r.firstPartitions = p1;
    r.tailPartitions = p2;
    r.channels = channels;
    r.early.resize (2);
    for (auto& source : r.early)
        for (int c = 0; c < channels; ++c)
            source.push_back (randomSignal (std::size_t (p1 * blockSize), rng, 0.5f));
    for (int e = 0; e < 2; ++e)
        r.tail.push_back (randomSignal (std::size_t (p2 * p1 * blockSize), rng, 0.05f));
    return r;
}

inline Decoder randomDecoder (int blockSize, int channels, int taps, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    Decoder d;
    d.blockSize = blockSize;
    d.channels = channels;
    for (auto& ear : d.filters)
        for (int c = 0; c < channels; ++c)
            ear.push_back (randomSignal (std::size_t (taps), rng, 0.5f));
    return d;
}

inline std::vector<std::uint8_t> encoderBlock (const Room& r)
{
    const int n1 = r.firstSize(), n2 = r.tailSize();
    std::vector<std::complex<float>> spectra;
    // The order is part of the block layout: source, partition, channel, then the tail by
    // partition and ear. With 64, 2, 2 and 4 channels this makes 2 * 2 * 4 * 129 + 2 * 2 * 129 =
    // 2580 values.
    for (int s = 0; s < r.sources; ++s)
        for (int p = 0; p < r.firstPartitions; ++p)
            for (int c = 0; c < r.channels; ++c)
            {
                const auto x =
                    realSpectrum (r.early[std::size_t (s)][std::size_t (c)], std::size_t (p * r.blockSize), std::size_t (r.blockSize), n1);
                spectra.insert (spectra.end(), x.begin(), x.end());
            }
    for (int q = 0; q < r.tailPartitions; ++q)
        for (int e = 0; e < r.tailEars; ++e)
        {
            const auto x = realSpectrum (r.tail[std::size_t (e)], std::size_t (q * r.tailBlock()), std::size_t (r.tailBlock()), n2);
            spectra.insert (spectra.end(), x.begin(), x.end());
        }
    SpatialAudioRoomData::TaggedBlockFields f;
    f.encoder = true;
    f.blockSize = std::uint32_t (r.blockSize);
    f.sampleRate = 48000;
    f.channels = std::uint32_t (r.channels);
    f.bins = std::uint32_t (n1 / 2 + 1);
    f.partitionsOrEars = std::uint32_t (r.firstPartitions);
    f.sources = std::uint32_t (r.sources);
    f.tailBins = std::uint32_t (n2 / 2 + 1);
    f.tailPartitions = std::uint32_t (r.tailPartitions);
    f.tailRecordsPerPartition = std::uint32_t (r.tailEars);
    return SpatialAudioRoomData::writeTaggedBlock (f, spectra);
}

inline std::vector<std::uint8_t> decoderBlock (const Decoder& d)
{
    const int n1 = 2 * d.blockSize + 128;
    std::vector<std::complex<float>> spectra;
    for (const auto& ear : d.filters)
        for (const auto& filter : ear)
        {
            const auto x = realSpectrum (filter, 0, filter.size(), n1);
            spectra.insert (spectra.end(), x.begin(), x.end());
        }
    SpatialAudioRoomData::TaggedBlockFields f;
    f.blockSize = std::uint32_t (d.blockSize);
    f.sampleRate = 48000;
    f.channels = std::uint32_t (d.channels);
    f.bins = std::uint32_t (n1 / 2 + 1);
    // The same field that holds the partition count in an encoder block holds the number of ears
    // here.
    f.partitionsOrEars = std::uint32_t (d.filters.size());
    return SpatialAudioRoomData::writeTaggedBlock (f, spectra);
}

// Adds to what out already holds, so several paths can be summed, and drops whatever would land
// past its end. Zero input samples are skipped, which makes impulses cheap.
inline void addConvolution (Signal& out, const Signal& x, const Signal& h, std::size_t offset)
{
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (x[i] == 0.0f)
            continue;
        for (std::size_t k = 0; k < h.size() && i + k + offset < out.size(); ++k)
            out[i + k + offset] += x[i] * h[k];
    }
}

inline Signal convolve (const Signal& a, const Signal& b)
{
    Signal out (a.size() + b.size() - 1, 0.0f);
    addConvolution (out, a, b, 0);
    return out;
}

/** The binaural response of one loudspeaker for one ear, without the block latency:
    the early part decoded through the first `activeChannels` channels, then the tail. */
inline Signal earResponse (const Room& r, const Decoder& d, int source, int ear, int activeChannels)
{
    // For 64, 2 and 2 this is 128 * 3 + 256 = 640 samples. The tail ends at 384, so it is added
    // without a bounds check.
    Signal h (std::size_t (r.tailBlock() * (r.tailPartitions + 1) + 256), 0.0f);
    if (source < r.sources)
        for (int c = 0; c < activeChannels; ++c)
            addConvolution (h, r.early[std::size_t (source)][std::size_t (c)], d.filters[std::size_t (ear)][std::size_t (c)], 0);
    // The tail starts where the early partitions end, bypasses the decoder filters and is the same
    // for each loudspeaker.
    if (ear < r.tailEars)
        for (std::size_t i = 0; i < r.tail[std::size_t (ear)].size(); ++i)
            h[std::size_t (r.tailBlock()) + i] += r.tail[std::size_t (ear)][i];
    return h;
}

/** Expected output of the renderer for a stereo input: direct convolution plus the block latency. */
inline std::vector<Signal> expectedOutput (const Room& r, const Decoder& d, const Signal& left, const Signal& right, int activeChannels)
{
    // The output is as long as the left input, so anything that rings on after it is cut off.
    std::vector<Signal> out (2, Signal (left.size(), 0.0f));
    for (int e = 0; e < 2; ++e)
    {
        addConvolution (out[std::size_t (e)], left, earResponse (r, d, 0, e, activeChannels), std::size_t (r.blockSize));
        addConvolution (out[std::size_t (e)], right, earResponse (r, d, 1, e, activeChannels), std::size_t (r.blockSize));
    }
    return out;
}
} // namespace SpatialAudioFixtures

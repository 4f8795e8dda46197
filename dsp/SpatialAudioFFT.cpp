/*
 * Turns n real samples into n/2 + 1 complex bins and back by way of a complex transform of half
 * the length. The constructor builds the reordering table and two twiddle tables once, and the
 * transforms then only read them. Going forward, the samples pass through the radix stages, the
 * reordering and the split into bins; going back, the bins are joined first and then take the same
 * stages with the inverse flag set. The stages leave their output in reversed digit order, so the
 * reordering has to come before the split, which pairs bin k with bin m - k.
 */
#include "dsp/SpatialAudioFFT.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

namespace
{
void conjugate (float* data, int n)
{
    for (int i = 0; i < n; ++i)
        data[2 * i + 1] = -data[2 * i + 1];
}

// Multiplying the imaginary part by -scale does the closing conjugation and the scaling in one
// pass.
void conjugateAndScale (float* data, int n)
{
    const float scale = 1.0f / float (n);
    for (int i = 0; i < n; ++i)
    {
        data[2 * i] *= scale;
        data[2 * i + 1] *= -scale;
    }
}

inline void mulTwiddle (float& re, float& im, const float* w)
{
    // The new real part waits in r because the next line still needs the old one.
    const float r = re * w[0] - im * w[1];
    im = re * w[1] + im * w[0];
    re = r;
}
} // namespace

void Radix4FFT_DIF_Seq_f32 (float* x, float* w, int n, int inverse)
{
    if (inverse)
        conjugate (x, n);

    int stride = 1;
    // The stride is n / span, so a single table for length n serves each stage. For n = 256 the
    // spans are 256, 64 and 16 with strides 1, 4 and 16, and span 4 is left to the last stage. The
    // largest index, 3 * k * stride, stays below 3n/4 because k is below span / 4.
    for (int span = n; span > 4; span >>= 2, stride <<= 2)
    {
        const int q = span >> 2;
        for (int j = 0; j < n; j += span)
        {
            for (int k = 0; k < q; ++k)
            {
                float* a = x + 2 * (j + k);
                float* b = a + 2 * q;
                float* c = a + 4 * q;
                float* d = a + 6 * q;
                const float t0r = a[0] + c[0], t0i = a[1] + c[1];
                const float t1r = a[0] - c[0], t1i = a[1] - c[1];
                const float t2r = b[0] + d[0], t2i = b[1] + d[1];
                const float t3r = b[0] - d[0], t3i = b[1] - d[1];
                // y1 is t1 - i * t3 and y3 is t1 + i * t3. Multiplying by i only swaps the two
                // parts and flips a sign, so it costs no multiplication.
                float y1r = t1r + t3i, y1i = t1i - t3r;
                float y2r = t0r - t2r, y2i = t0i - t2i;
                float y3r = t1r - t3i, y3i = t1i + t3r;
                a[0] = t0r + t2r;
                a[1] = t0i + t2i;
                mulTwiddle (y1r, y1i, w + 2 * (k * stride));
                mulTwiddle (y2r, y2i, w + 2 * (2 * k * stride));
                mulTwiddle (y3r, y3i, w + 2 * (3 * k * stride));
                b[0] = y1r;
                b[1] = y1i;
                c[0] = y2r;
                c[1] = y2i;
                d[0] = y3r;
                d[1] = y3i;
            }
        }
    }

    // Last stage: plain radix-4 butterflies.
    for (int j = 0; j < n; j += 4)
    {
        // At span 4 the only k is 0, whose twiddle is 1, so this stage needs no table.
        float* a = x + 2 * j;
        const float t0r = a[0] + a[4], t0i = a[1] + a[5];
        const float t1r = a[0] - a[4], t1i = a[1] - a[5];
        const float t2r = a[2] + a[6], t2i = a[3] + a[7];
        const float t3r = a[2] - a[6], t3i = a[3] - a[7];
        a[0] = t0r + t2r;
        a[1] = t0i + t2i;
        a[2] = t1r + t3i;
        a[3] = t1i - t3r;
        a[4] = t0r - t2r;
        a[5] = t0i - t2i;
        a[6] = t1r - t3i;
        a[7] = t1i + t3r;
    }

    if (inverse)
        conjugateAndScale (x, n);
}

void Radix2FFT_DIF_Seq_f32 (float* x, float* w, int n, int inverse)
{
    if (inverse)
        conjugate (x, n);

    int stride = 1;
    // Unlike the radix-4 version, the loop runs down to span 2, where k is 0 and the twiddle is 1.
    // The index k * stride stays below n/2.
    for (int span = n; span >= 2; span >>= 1, stride <<= 1)
    {
        const int h = span >> 1;
        for (int j = 0; j < n; j += span)
        {
            for (int k = 0; k < h; ++k)
            {
                float* a = x + 2 * (j + k);
                float* b = a + 2 * h;
                const float ar = a[0], ai = a[1];
                float dr = ar - b[0], di = ai - b[1];
                a[0] = ar + b[0];
                a[1] = ai + b[1];
                mulTwiddle (dr, di, w + 2 * (k * stride));
                b[0] = dr;
                b[1] = di;
            }
        }
    }

    if (inverse)
        conjugateAndScale (x, n);
}

SpatialAudioRealTransform::SpatialAudioRealTransform (int size) : n (size), m (size / 2)
{
    assert (n >= 4 && (n & (n - 1)) == 0);
    // Radix 4 is chosen for these two lengths only; another power of four, such as m = 64, takes
    // the radix-2 stages. The permutation and the twiddle count below must follow the same choice.
    radixUsed = (m == 256 || m == 1024) ? 4 : 2;

    int bits = 0;
    while ((1 << bits) < m)
        ++bits;
    permutation.resize (std::size_t (m));
    for (int i = 0; i < m; ++i)
    {
        std::uint32_t r = 0;
        if (radixUsed == 4)
        {
            // Reverses the base-4 digits of i. For m = 256 there are four digits, and i = 1 gives
            // r = 1, 4, 16 and finally 64.
            for (int d = 0; d < bits / 2; ++d)
                r = (r << 2) | ((std::uint32_t (i) >> (2 * d)) & 3u);
        }
        else
        {
            // Reverses the bits of i. For m = 8, i = 3 (binary 011) becomes 6 (binary 110).
            for (int d = 0; d < bits; ++d)
                r = (r << 1) | ((std::uint32_t (i) >> d) & 1u);
        }
        permutation[std::size_t (i)] = r;
    }

    const int twiddleCount = radixUsed == 4 ? 3 * m / 4 : m / 2;
    twiddles.resize (std::size_t (2 * std::max (twiddleCount, 1)));
    for (int k = 0; k < twiddleCount; ++k)
    {
        const double a = 2.0 * M_PI * k / m;
        twiddles[std::size_t (2 * k)] = float (std::cos (a));
        twiddles[std::size_t (2 * k + 1)] = float (-std::sin (a));
    }

    splitTwiddles.resize (std::size_t (2 * m));
    for (int k = 0; k < m; ++k)
    {
        // The angle step is 2 pi / n, half the step of the stage twiddles, because n is 2m.
        const double a = 2.0 * M_PI * k / n;
        splitTwiddles[std::size_t (2 * k)] = float (std::sin (a));
        splitTwiddles[std::size_t (2 * k + 1)] = float (std::cos (a));
    }
}

void SpatialAudioRealTransform::complexTransform (float* data, bool inverse) const
{
    if (radixUsed == 4)
        Radix4FFT_DIF_Seq_f32 (data, twiddles.data(), m, inverse ? 1 : 0);
    else
        Radix2FFT_DIF_Seq_f32 (data, twiddles.data(), m, inverse ? 1 : 0);

    for (int i = 0; i < m; ++i)
    {
        const auto j = int (permutation[std::size_t (i)]);
        // Reversing digits twice gives the index back, so the entries form pairs. Swapping only
        // when j > i handles a pair once; without the test a second swap would undo the first.
        if (j > i)
        {
            std::swap (data[2 * i], data[2 * j]);
            std::swap (data[2 * i + 1], data[2 * j + 1]);
        }
    }
}

void SpatialAudioRealTransform::splitForward (const float* z, float* re, float* im, int stride) const
{
    // Bins 0 and m come from the sums of the even and odd samples. For the samples 1, 2, 3, 4,
    // z[0] is 4 and z[1] is 6, which gives 10 and -2. The output must not overlap z, which is
    // still read below.
    re[0] = z[0] + z[1];
    im[0] = 0.0f;
    re[stride * m] = z[0] - z[1];
    im[stride * m] = 0.0f;
    for (int k = 1; k < m; ++k)
    {
        const float zr = z[2 * k], zi = z[2 * k + 1];
        const float cr = z[2 * (m - k)], ci = -z[2 * (m - k) + 1];
        // e is the spectrum of the even samples. orr and oi hold i times the spectrum of the odd
        // ones, which explains the crossed parts when it is turned by the twiddle and added.
        const float er = 0.5f * (zr + cr), ei = 0.5f * (zi + ci);
        const float orr = 0.5f * (zr - cr), oi = 0.5f * (zi - ci);
        const float s = splitTwiddles[std::size_t (2 * k)], c = splitTwiddles[std::size_t (2 * k + 1)];
        re[stride * k] = er + (-s * orr + c * oi);
        im[stride * k] = ei + (-s * oi - c * orr);
    }
}

void SpatialAudioRealTransform::joinInverse (const float* re, const float* im, int stride, float* z) const
{
    // Undoes splitForward, with k = 0 pairing bins 0 and m. For the bins 10 and -2, er is 4 and dr
    // is 6, which restores z[0] = 4 and z[1] = 6.
    for (int k = 0; k < m; ++k)
    {
        const float xr = re[stride * k], xi = im[stride * k];
        const float cr = re[stride * (m - k)], ci = -im[stride * (m - k)];
        const float er = 0.5f * (xr + cr), ei = 0.5f * (xi + ci);
        const float dr = 0.5f * (xr - cr), di = 0.5f * (xi - ci);
        const float s = splitTwiddles[std::size_t (2 * k)], c = splitTwiddles[std::size_t (2 * k + 1)];
        const float orr = dr * c - di * s, oi = dr * s + di * c;
        z[2 * k] = er - oi;
        z[2 * k + 1] = ei + orr;
    }
}

void SpatialAudioRealTransform::forward (float* z, float* out) const
{
    complexTransform (z, false);
    splitForward (z, out, out + 1, 2);
}

void SpatialAudioRealTransform::inverse (const float* x, float* z) const
{
    joinInverse (x, x + 1, 2, z);
    complexTransform (z, true);
}

void SpatialAudioRealTransform::forwardSplit (float* z, float* re, float* im) const
{
    complexTransform (z, false);
    splitForward (z, re, im, 1);
}

void SpatialAudioRealTransform::inverseSplit (const float* re, const float* im, float* z) const
{
    joinInverse (re, im, 1, z);
    complexTransform (z, true);
}

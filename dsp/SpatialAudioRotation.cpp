/*
 * Turns yaw, pitch and roll into a rotation matrix for spherical-harmonic channels and applies it
 * to their spectra. Band l occupies channels l * l up to (l + 1) * (l + 1) - 1 and mixes only
 * within itself, so the matrix is a chain of square blocks on the diagonal. The constructor
 * tabulates the angle-independent factors; recomputeIfChanged then builds each block from the one
 * below it and the 3 x 3 block of band 1. Angles given to setAngles reach apply only after
 * recomputeIfChanged has run.
 */
#include "dsp/SpatialAudioRotation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Reads element (row a, column b) of a (2l+1)-square block with indices -l ... l.
inline float at (const float* block, int size, int a, int b)
{
    // The size alone gives the band: size 5 means l = 2, and element (-2, 1) is at index 0 * 5 + 3
    // = 3.
    const int l = (size - 1) / 2;
    return block[(a + l) * size + (b + l)];
}

inline float delta (int a, int b)
{
    return a == b ? 1.0f : 0.0f;
}
} // namespace

SpatialAudioRotation::SpatialAudioRotation (int o) : order (o), channels ((o + 1) * (o + 1))
{
    bandStart.resize (std::size_t (channels));
    bandEnd.resize (std::size_t (channels));
    for (int l = 0; l <= order; ++l)
        for (int c = l * l; c < (l + 1) * (l + 1); ++c)
        {
            // Channel 5 belongs to band 2, so its range is 4 to 9, end exclusive.
            bandStart[std::size_t (c)] = l * l;
            bandEnd[std::size_t (c)] = (l + 1) * (l + 1);
        }

    // Starts as the identity, which apply passes through unchanged.
    rotation.assign (std::size_t (channels * channels), 0.0f);
    for (int c = 0; c < channels; ++c)
        rotation[std::size_t (c * channels + c)] = 1.0f;

    u.resize (std::size_t (order + 1));
    v.resize (std::size_t (order + 1));
    w.resize (std::size_t (order + 1));
    work.resize (std::size_t (order + 1));
    for (int l = 0; l <= order; ++l)
    {
        const int size = 2 * l + 1;
        work[std::size_t (l)].assign (std::size_t (size * size), 0.0f);
        // Band 0 is constant and band 1 comes straight from the angles, so neither needs
        // recurrence factors.
        if (l < 2)
            continue;
        auto& U = u[std::size_t (l)];
        auto& Vt = v[std::size_t (l)];
        auto& Wt = w[std::size_t (l)];
        U.assign (std::size_t (size * size), 0.0f);
        Vt.assign (std::size_t (size * size), 0.0f);
        Wt.assign (std::size_t (size * size), 0.0f);
        for (int m = -l; m <= l; ++m)
            for (int n = -l; n <= l; ++n)
            {
                // At |n| = l the usual product would be zero, so the other denominator applies
                // there. For l = 2 it is 4 at n = 0 and 12 at n = 2.
                const double d = std::abs (n) < l ? double ((l + n) * (l - n)) : double ((2 * l) * (2 * l - 1));
                const int am = std::abs (m);
                const double d0 = m == 0 ? 1.0 : 0.0;
                const auto idx = std::size_t ((m + l) * size + (n + l));
                // U is zero at |m| = l, and W from |m| = l - 1 on. recomputeIfChanged relies on
                // these zeros to stay inside the smaller block. For l = 2 and m = n = 0 the
                // factors are U = 1, V = -0.5 and W = 0.
                U[idx] = float (std::sqrt (double ((l + m) * (l - m)) / d));
                Vt[idx] = float (0.5 * std::sqrt ((1.0 + d0) * double ((l + am) * (l + am - 1)) / d) * (1.0 - 2.0 * d0));
                Wt[idx] = float (-0.5 * std::sqrt (double ((l - am) * (l - am - 1)) / d) * (1.0 - d0));
            }
    }
}

void SpatialAudioRotation::setAngles (float newYaw, float newPitch, float newRoll)
{
    // Compares with the angle last accepted, not the one last passed, so a slow drift still
    // registers: from a held 10.0 degrees, 10.005 is ignored but 10.012 is taken. A NaN fails the
    // comparison and is ignored too.
    auto take = [this] (float& held, float value) {
        if (std::abs (held - value) > 0.01f)
        {
            held = value;
            changed = true;
        }
    };
    take (yaw, newYaw);
    take (pitch, newPitch);
    take (roll, newRoll);
}

float SpatialAudioRotation::coefficient (const std::vector<float>& table, int l, int m, int n) const
{
    return table[std::size_t ((m + l) * (2 * l + 1) + (n + l))];
}

// Combines row i of the band 1 block with row a of the previous band's block. That block has
// columns only from -(l - 1) to l - 1, so the outermost columns b = l and b = -l are built from
// its two edge columns. The row a must lie within the same limits.
float SpatialAudioRotation::P (int i, int l, int a, int b, const float* R1, const float* prev, int prevSize) const
{
    const float ri1 = at (R1, 3, i, 1), rim1 = at (R1, 3, i, -1), ri0 = at (R1, 3, i, 0);
    if (b == l)
        return ri1 * at (prev, prevSize, a, l - 1) - rim1 * at (prev, prevSize, a, -l + 1);
    if (b == -l)
        return ri1 * at (prev, prevSize, a, -l + 1) + rim1 * at (prev, prevSize, a, l - 1);
    return ri0 * at (prev, prevSize, a, b);
}

// Term weighted by the V factors; it reads rows one step nearer to the centre than m, so it stays
// inside the previous block even at |m| = l. At m = 1 and m = -1 one of the two products drops out
// and the other is scaled by the square root of 2.
float SpatialAudioRotation::V (int l, int m, int n, const float* R1, const float* prev, int prevSize) const
{
    if (m == 0)
        return P (1, l, 1, n, R1, prev, prevSize) + P (-1, l, -1, n, R1, prev, prevSize);
    if (m > 0)
    {
        const float d = delta (m, 1);
        return P (1, l, m - 1, n, R1, prev, prevSize) * std::sqrt (1.0f + d) - P (-1, l, -m + 1, n, R1, prev, prevSize) * (1.0f - d);
    }
    const float d = delta (m, -1);
    return P (1, l, m + 1, n, R1, prev, prevSize) * (1.0f - d) + P (-1, l, -m - 1, n, R1, prev, prevSize) * std::sqrt (1.0f + d);
}

// Counterpart of V that reads rows one step further out than m, so it may be called only where |m|
// is at most l - 2. The zero W factors exclude the other rows.
float SpatialAudioRotation::Wf (int l, int m, int n, const float* R1, const float* prev, int prevSize) const
{
    if (m == 0)
        return 0.0f;
    if (m > 0)
        return P (1, l, m + 1, n, R1, prev, prevSize) + P (-1, l, -m - 1, n, R1, prev, prevSize);
    return P (1, l, m - 1, n, R1, prev, prevSize) - P (-1, l, -m + 1, n, R1, prev, prevSize);
}

void SpatialAudioRotation::recomputeIfChanged()
{
    if (! changed)
        return;

    rotation[0] = 1.0f;
    if (order >= 1)
    {
        const double k = M_PI / 180.0;
        const double ca = std::cos (yaw * k), sa = std::sin (yaw * k);
        const double cb = std::cos (pitch * k), sb = std::sin (pitch * k);
        const double cg = std::cos (roll * k), sg = std::sin (roll * k);
        float* R1 = work[1].data();
        // Rows and columns run in the order -1, 0, 1. Zero angles give the identity; a yaw of 90
        // degrees alone gives, to rounding, the rows (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
        const double rows[9] = { cg * ca + sg * sb * sa,
                                 sg * cb,
                                 cg * sa - sg * sb * ca,
                                 -sg * ca + cg * sb * sa,
                                 cg * cb,
                                 -sg * sa - cg * sb * ca,
                                 -cb * sa,
                                 sb,
                                 cb * ca };
        for (int i = 0; i < 9; ++i)
            R1[i] = float (rows[i]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                rotation[std::size_t ((1 + r) * channels + 1 + c)] = R1[r * 3 + c];

        // Bands must be built in ascending order, because each reads the finished block of the
        // band below.
        for (int l = 2; l <= order; ++l)
        {
            const int size = 2 * l + 1;
            float* block = work[std::size_t (l)].data();
            const float* prev = work[std::size_t (l - 1)].data();
            std::memset (block, 0, sizeof (float) * std::size_t (size * size));
            for (int m = -l; m <= l; ++m)
                for (int n = -l; n <= l; ++n)
                {
                    const float cu = coefficient (u[std::size_t (l)], l, m, n);
                    const float cv = coefficient (v[std::size_t (l)], l, m, n);
                    const float cw = coefficient (w[std::size_t (l)], l, m, n);
                    float value = 0.0f;
                    // These zero tests are bounds checks as well as a saving: for l = 2 and m = 2
                    // the term would read row 2 of a 3 x 3 block whose rows end at 1.
                    if (cu != 0.0f)
                        value += cu * P (0, l, m, n, R1, prev, size - 2);
                    if (cv != 0.0f)
                        value += cv * V (l, m, n, R1, prev, size - 2);
                    if (cw != 0.0f)
                        value += cw * Wf (l, m, n, R1, prev, size - 2);
                    block[(m + l) * size + (n + l)] = value;
                }
            for (int r = 0; r < size; ++r)
                for (int c = 0; c < size; ++c)
                    rotation[std::size_t ((l * l + r) * channels + l * l + c)] = block[r * size + c];
        }
    }
    changed = false;
}

// Writes rotated rows while still reading the input rows of the same band, so in and out must not
// overlap. The gains are real, so real and imaginary parts are treated alike as one run of 2 *
// bins floats per channel; rowStride is the distance in floats between channels.
void SpatialAudioRotation::apply (const float* in, float* out, int active, int bins, int rowStride) const
{
    const int floats = 2 * bins;
    std::memcpy (out, in, sizeof (float) * std::size_t (floats));
    if (active <= 1)
        return;
    for (int r = 1; r < active && r < channels; ++r)
    {
        float* dst = out + std::size_t (r) * std::size_t (rowStride);
        const int first = bandStart[std::size_t (r)], end = bandEnd[std::size_t (r)];
        // A band that is only partly active cannot be rotated, as its sums need the absent
        // channels. With 6 active channels, rows 4 and 5 of band 2 are copied as they are.
        if (end > active)
        {
            std::memcpy (dst, in + std::size_t (r) * std::size_t (rowStride), sizeof (float) * std::size_t (floats));
            continue;
        }
        // The first non-zero term is assigned, so that the identity copies every value bit for bit.
        bool assigned = false;
        for (int c = first; c < end; ++c)
        {
            const float g = rotation[std::size_t (r * channels + c)];
            if (g == 0.0f)
                continue;
            const float* src = in + std::size_t (c) * std::size_t (rowStride);
            if (! assigned)
                for (int k = 0; k < floats; ++k)
                    dst[k] = g * src[k];
            else
                for (int k = 0; k < floats; ++k)
                    dst[k] += g * src[k];
            assigned = true;
        }
        // With no non-zero gain nothing has been written, and the row would keep its old contents.
        if (! assigned)
            std::memset (dst, 0, sizeof (float) * std::size_t (floats));
    }
}

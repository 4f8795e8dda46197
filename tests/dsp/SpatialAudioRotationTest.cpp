/*
 * Checks the rotation of sound-field spectra against results known by other means: the identity,
 * hand-written first-order matrices, energy per degree, the inverse rotation and spherical
 * harmonics evaluated at the turned direction. After setAngles, recomputeIfChanged brings the
 * matrix up to date and apply mixes the channel spectra with it, so the calls have to come in that
 * order. Spectra are stored channel after channel, with two floats per bin.
 */
#include "dsp/SpatialAudioRotation.h"

#include "tools/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
struct Angles
{
    float yaw, pitch, roll;
};

std::vector<float> randomField (int channels, int bins, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> f (std::size_t (channels * 2 * bins));
    for (auto& v : f)
        v = dist (rng);
    return f;
}

// Recomputes first so that the matrix matches the latest angles when it is applied. Channels lie 2
// * bins floats apart, which is the last argument of apply.
std::vector<float> rotate (SpatialAudioRotation& r, const std::vector<float>& field, int bins)
{
    std::vector<float> out (field.size());
    r.recomputeIfChanged();
    r.apply (field.data(), out.data(), r.getChannelCount(), bins, 2 * bins);
    return out;
}

// Sums the squares of the channels of degree l, which run from l * l up to but not including (l +
// 1) * (l + 1): degree 2 covers channels 4 to 8.
double bandEnergy (const std::vector<float>& f, int l, int bins)
{
    double e = 0.0;
    for (int c = l * l; c < (l + 1) * (l + 1); ++c)
        for (int k = 0; k < 2 * bins; ++k)
            e += double (f[std::size_t (c * 2 * bins + k)]) * f[std::size_t (c * 2 * bins + k)];
    return e;
}
} // namespace

TEST (SpatialAudioRotation, ZeroAnglesGiveTheExactIdentityAndBitIdenticalSpectra)
{
    for (int order : { 3, 5 })
    {
        SpatialAudioRotation r (order);
        // A new rotation counts as changed, so the first recompute builds the matrix even if no
        // angles were set.
        EXPECT_TRUE (r.isChanged());
        const auto field = randomField (r.getChannelCount(), 33, 1);
        const auto out = rotate (r, field, 33);
        EXPECT_FALSE (r.isChanged());
        for (int row = 0; row < r.getChannelCount(); ++row)
            for (int col = 0; col < r.getChannelCount(); ++col)
                ASSERT_EQ (r.matrix (row, col), row == col ? 1.0f : 0.0f) << row << "," << col;
        // Comparing bytes is stricter than comparing values, as it also tells -0 from 0.
        EXPECT_EQ (std::memcmp (out.data(), field.data(), sizeof (float) * field.size()), 0);
    }
}

TEST (SpatialAudioRotation, FirstOrderBlocksFollowTheAngleConventions)
{
    struct Case
    {
        Angles a;
        // Rows and columns stand for channels 1 to 3, which are Y, Z, X in this order. In the
        // first case the Y row reads { 0, 0, 1 }, so the new Y is the old X.
        float rows[3][3];
    };
    const Case cases[] = {
        { { 90, 0, 0 }, { { 0, 0, 1 }, { 0, 1, 0 }, { -1, 0, 0 } } }, // x moves into y
        { { 0, 90, 0 }, { { 1, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 } } },
    };
    for (const auto& c : cases)
    {
        SpatialAudioRotation r (3);
        r.setAngles (c.a.yaw, c.a.pitch, c.a.roll);
        r.recomputeIfChanged();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR (r.matrix (1 + i, 1 + j), c.rows[i][j], 1e-6f) << i << "," << j;
    }

    // A first-order field pointing along x, turned 90 degrees about the vertical axis, points along y.
    SpatialAudioRotation r (3);
    r.setAngles (90, 0, 0);
    std::vector<float> field (16 * 2, 0.0f);
    field[0] = 1.0f;     // W
    field[3 * 2] = 0.7f; // X (channel 3)
    const auto out = rotate (r, field, 1);
    EXPECT_NEAR (out[1 * 2], 0.7f, 1e-6f); // Y (channel 1)
    EXPECT_NEAR (out[3 * 2], 0.0f, 1e-6f);
    // Channel 0 has no direction and must come through exactly, hence no tolerance.
    EXPECT_EQ (out[0], 1.0f);
}

TEST (SpatialAudioRotation, KeepsEnergyPerOrderAndIsUndoneByTheInverseRotation)
{
    // The last set goes past 180 degrees, so angles beyond a half turn are covered too.
    const Angles angles[] = { { 30, 0, 0 }, { 17, -42, 63 }, { -120, 75, -10 }, { 200, 5, 91 } };
    for (int order : { 3, 5 })
        for (const auto& a : angles)
        {
            SpatialAudioRotation forward (order);
            forward.setAngles (a.yaw, a.pitch, a.roll);
            const int bins = 5;
            const auto field = randomField (forward.getChannelCount(), bins, 7);
            const auto turned = rotate (forward, field, bins);
            for (int l = 0; l <= order; ++l)
                EXPECT_NEAR (bandEnergy (turned, l, bins), bandEnergy (field, l, bins), 1e-4 * bandEnergy (field, l, bins))
                    << "order " << order << " degree " << l;

            // Each degree block is orthogonal, so its transpose undoes it.
            std::vector<float> back (field.size(), 0.0f);
            const int G = forward.getChannelCount();
            for (int row = 0; row < G; ++row)
                for (int col = 0; col < G; ++col)
                    for (int k = 0; k < 2 * bins; ++k)
                        back[std::size_t (row * 2 * bins + k)] += forward.matrix (col, row) * turned[std::size_t (col * 2 * bins + k)];
            for (std::size_t i = 0; i < field.size(); ++i)
                ASSERT_NEAR (back[i], field[i], 1e-4f) << "order " << order << " index " << i;
        }
}

TEST (SpatialAudioRotation, YawAndItsNegativeComposeToTheIdentity)
{
    SpatialAudioRotation there (5), back (5);
    there.setAngles (73, 0, 0);
    // Negating the angle inverts the rotation because only one axis is involved; with several axes
    // the order of the turns would have to be reversed as well.
    back.setAngles (-73, 0, 0);
    const auto field = randomField (36, 3, 9);
    const auto result = rotate (back, rotate (there, field, 3), 3);
    for (std::size_t i = 0; i < field.size(); ++i)
        ASSERT_NEAR (result[i], field[i], 1e-5f) << i;
}

TEST (SpatialAudioRotation, SmallAngleChangesAndFirstOrderDataAreIgnored)
{
    SpatialAudioRotation r (3);
    r.recomputeIfChanged();
    // Changes of up to 0.01 degrees are ignored here, while the 0.02 below counts.
    r.setAngles (0.005f, 0.0f, -0.01f);
    EXPECT_FALSE (r.isChanged());
    r.setAngles (0.02f, 0.0f, 0.0f);
    EXPECT_TRUE (r.isChanged());

    // An active channel count of 1 only copies the omni row.
    r.setAngles (90, 0, 0);
    r.recomputeIfChanged();
    std::vector<float> field { 0.5f, -0.25f }, out (2);
    r.apply (field.data(), out.data(), 1, 1, 2);
    EXPECT_EQ (out, field);
}

TEST (SpatialAudioRotation, TurnsAnEncodedPlaneWaveToTheRotatedDirection)
{
    // Rx(-roll) * Ry(pitch) * Rz(yaw) acting on (x, y, z).
    auto turn = [] (const Angles& a, double v[3]) {
        const double k = M_PI / 180.0;
        const double ca = std::cos (a.yaw * k), sa = std::sin (a.yaw * k);
        const double cb = std::cos (a.pitch * k), sb = std::sin (a.pitch * k);
        const double cg = std::cos (-a.roll * k), sg = std::sin (-a.roll * k);
        double x = ca * v[0] - sa * v[1], y = sa * v[0] + ca * v[1], z = v[2];
        // x2 and z2 both need the old x, so x is replaced only after both are computed.
        const double x2 = cb * x + sb * z, z2 = -sb * x + cb * z;
        x = x2;
        z = z2;
        const double y2 = cg * y - sg * z, z3 = sg * y + cg * z;
        v[0] = x;
        v[1] = y2;
        v[2] = z3;
    };
    const Angles angles[] = { { 40, 0, 0 }, { 0, 35, 0 }, { 0, 0, 50 }, { -70, 20, 110 } };
    for (const auto& a : angles)
    {
        SpatialAudioRotation r (5);
        r.setAngles (a.yaw, a.pitch, a.roll);
        r.recomputeIfChanged();
        const double az = 0.7, el = 0.3;
        const auto y = SphericalHarmonics::evaluate (5, az, el);
        // The direction as a unit vector; rotation keeps its length at 1, which keeps v[2] a valid
        // argument for asin below.
        double v[3] = { std::cos (az) * std::cos (el), std::sin (az) * std::cos (el), std::sin (el) };
        turn (a, v);
        // For a yaw of 40 degrees, 0.698 radians, the azimuth moves from 0.7 to 1.398 and the
        // elevation stays 0.3.
        const auto expected = SphericalHarmonics::evaluate (5, std::atan2 (v[1], v[0]), std::asin (v[2]));
        for (int row = 0; row < 36; ++row)
        {
            double sum = 0.0;
            // Rotating the coefficients of the old direction has to give the coefficients of the
            // new one.
            for (int col = 0; col < 36; ++col)
                sum += r.matrix (row, col) * y[std::size_t (col)];
            EXPECT_NEAR (sum, expected[std::size_t (row)], 1e-5)
                << "channel " << row << " yaw " << a.yaw << " pitch " << a.pitch << " roll " << a.roll;
        }
    }
}

#pragma once

#include <cmath>
#include <vector>

/** Real spherical harmonics in ACN channel order with SN3D normalisation and no Condon-Shortley
    phase (the AmbiX convention): channel l^2 + l + m; channels 1, 2, 3 are y, z, x. Azimuth is
    measured from x towards y, elevation from the horizontal plane towards z; both in radians. */
namespace SphericalHarmonics
{
inline std::vector<double> evaluate (int order, double azimuth, double elevation)
{
    const int channels = (order + 1) * (order + 1);
    std::vector<double> y (std::size_t (channels), 0.0);
    const double x = std::sin (elevation); // argument of the associated Legendre functions
    const double s = std::cos (elevation);

    // P[l][m] without the Condon-Shortley phase, by the standard recurrences.
    std::vector<std::vector<double>> P (std::size_t (order + 1), std::vector<double> (std::size_t (order + 1), 0.0));
    P[0][0] = 1.0;
    for (int m = 1; m <= order; ++m)
        P[std::size_t (m)][std::size_t (m)] = P[std::size_t (m - 1)][std::size_t (m - 1)] * (2 * m - 1) * s;
    for (int m = 0; m < order; ++m)
        P[std::size_t (m + 1)][std::size_t (m)] = x * (2 * m + 1) * P[std::size_t (m)][std::size_t (m)];
    for (int m = 0; m <= order; ++m)
        for (int l = m + 2; l <= order; ++l)
            P[std::size_t (l)][std::size_t (m)] =
                ((2 * l - 1) * x * P[std::size_t (l - 1)][std::size_t (m)] - (l + m - 1) * P[std::size_t (l - 2)][std::size_t (m)])
                / (l - m);

    for (int l = 0; l <= order; ++l)
        for (int m = -l; m <= l; ++m)
        {
            const int am = m < 0 ? -m : m;
            double ratio = 1.0; // (l - |m|)! / (l + |m|)!
            for (int k = l - am + 1; k <= l + am; ++k)
                ratio /= k;
            const double n = std::sqrt ((am == 0 ? 1.0 : 2.0) * ratio);
            const double trig = m >= 0 ? std::cos (am * azimuth) : std::sin (am * azimuth);
            y[std::size_t (l * l + l + m)] = n * P[std::size_t (l)][std::size_t (am)] * trig;
        }
    return y;
}
} // namespace SphericalHarmonics

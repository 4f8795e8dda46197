#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

/** Reader of the minimum-phase head-related impulse-response sets ("MinPHR02" .mhr files) that
    Debian's libopenal-data ships. One field, 16- or 24-bit coefficients, mono (one ear stored, the
    other by mirroring the azimuth) or stereo. */
namespace MhrReader
{
struct Measurement
{
    double azimuth = 0.0;       // radians, counter-clockwise from the front (towards the left ear)
    double elevation = 0.0;     // radians
    double ringArea = 0.0;      // share of the sphere's surface this direction stands for
    std::vector<double> ear[2]; // left, right: the propagation delay followed by the filter
};

struct Set
{
    std::uint32_t sampleRate = 0;
    std::vector<Measurement> measurements;
};

/** Returns an empty set when the file cannot be read or is not a supported MinPHR02 set. */
inline Set read (const std::string& path)
{
    Set set;
    std::ifstream file (path, std::ios::binary);
    const std::vector<std::uint8_t> b ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::size_t pos = 0;
    auto need = [&] (std::size_t n) { return pos + n <= b.size(); };
    auto u8 = [&]() { return b[pos++]; };
    if (! need (16) || std::string (b.begin(), b.begin() + 8) != "MinPHR02")
        return {};
    pos = 8;
    const std::uint32_t rate =
        std::uint32_t (b[8]) | (std::uint32_t (b[9]) << 8) | (std::uint32_t (b[10]) << 16) | (std::uint32_t (b[11]) << 24);
    pos = 12;
    const int sampleType = u8(), channelType = u8(), firSize = u8(), fields = u8();
    if (sampleType > 1 || channelType > 1 || fields != 1 || ! need (3))
        return {};
    pos += 2; // distance
    const int elevations = u8();
    if (elevations < 2 || ! need (std::size_t (elevations)))
        return {};
    std::vector<int> azimuths;
    for (int e = 0; e < elevations; ++e)
        azimuths.push_back (u8());

    const int channels = channelType == 1 ? 2 : 1;
    const int bytes = sampleType == 1 ? 3 : 2;
    std::size_t count = 0;
    for (int n : azimuths)
        count += std::size_t (n);
    if (! need (count * std::size_t (firSize * channels * bytes) + count * std::size_t (channels)))
        return {};

    std::vector<std::vector<double>> coefficients (count * std::size_t (channels));
    for (std::size_t i = 0; i < count; ++i)
        for (int k = 0; k < firSize; ++k)
            for (int ch = 0; ch < channels; ++ch)
            {
                std::int32_t v = 0;
                for (int byte = 0; byte < bytes; ++byte)
                    v |= std::int32_t (b[pos++]) << (8 * byte);
                const int shift = 32 - 8 * bytes; // sign extension
                v = std::int32_t (std::uint32_t (v) << shift) >> shift;
                coefficients[i * std::size_t (channels) + std::size_t (ch)].push_back (double (v) / double (1 << (8 * bytes - 1)));
            }
    std::vector<int> delays (count * std::size_t (channels));
    for (auto& d : delays)
        d = u8();

    // Index of the stored response for elevation ring e and a clockwise azimuth in degrees.
    std::vector<std::size_t> ringStart;
    std::size_t start = 0;
    for (int n : azimuths)
    {
        ringStart.push_back (start);
        start += std::size_t (n);
    }
    auto indexOf = [&] (int e, double clockwiseDegrees) {
        const int n = azimuths[std::size_t (e)];
        double a = std::fmod (clockwiseDegrees, 360.0);
        if (a < 0)
            a += 360.0;
        return ringStart[std::size_t (e)] + std::size_t (int (std::lround (a * n / 360.0)) % n);
    };
    auto response = [&] (std::size_t index, int ch) {
        const auto delay = static_cast<std::size_t> (delays[index * std::size_t (channels) + std::size_t (ch)]);
        std::vector<double> h (delay, 0.0);
        const auto& c = coefficients[index * std::size_t (channels) + std::size_t (ch)];
        h.insert (h.end(), c.begin(), c.end());
        return h;
    };

    set.sampleRate = rate;
    const double step = M_PI / (elevations - 1);
    for (int e = 0; e < elevations; ++e)
    {
        const double el = -M_PI / 2 + e * step;
        const double lo = std::max (-M_PI / 2, el - step / 2), hi = std::min (M_PI / 2, el + step / 2);
        const int n = azimuths[std::size_t (e)];
        for (int a = 0; a < n; ++a)
        {
            const double clockwise = 360.0 * a / n;
            Measurement m;
            m.azimuth = -clockwise * M_PI / 180.0;
            m.elevation = el;
            m.ringArea = (std::sin (hi) - std::sin (lo)) / (2.0 * n);
            const std::size_t index = ringStart[std::size_t (e)] + std::size_t (a);
            m.ear[0] = response (index, 0);
            // A mono set holds the left ear; the right ear is the left ear's response to the mirrored direction.
            m.ear[1] = channels == 2 ? response (index, 1) : response (indexOf (e, 360.0 - clockwise), 0);
            set.measurements.push_back (std::move (m));
        }
    }
    return set;
}
} // namespace MhrReader

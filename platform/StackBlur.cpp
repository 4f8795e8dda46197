#include "platform/StackBlur.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace StackBlur
{
namespace
{
/** Blurs `lanes` independent byte sequences of n samples each: sample i of
    lane k lies at start[i * step + k]. Lanes are adjacent bytes (the
    channels of a pixel, or a strip of a row), so the inner loops run over
    contiguous memory.

    The triangular kernel is two running box sums of r + 1 taps: the first
    looks back (a[m] = x[m - r] + … + x[m]), the second forward
    (y[i] = a[i] + … + a[i + r]), which together weigh x[i + d] by
    r + 1 - |d|. Each output costs two additions whatever the radius. */
void blurLanes (juce::uint8* start, int n, int step, int lanes, int r, std::vector<int>& a, std::vector<int>& sums)
{
    auto sample = [start, n, step] (int i) { return start + std::clamp (i, 0, n - 1) * step; };
    const auto row = [lanes, &a] (int m) { return a.data() + m * lanes; };

    const int lengthA = n + r;
    a.resize (size_t (lengthA * lanes));
    sums.resize (size_t (lanes));
    int* const sum = sums.data();

    const auto* first = sample (0);
    for (int k = 0; k < lanes; ++k)
        row (0)[k] = sum[k] = (r + 1) * first[k];
    for (int m = 1; m < lengthA; ++m)
    {
        const auto* in = sample (m);
        const auto* out = sample (m - r - 1);
        int* am = row (m);
        for (int k = 0; k < lanes; ++k)
            am[k] = sum[k] += in[k] - out[k];
    }

    // Dividing by (r + 1)^2 as a multiplication and a shift: exact for the
    // sums a byte picture gives (below 2^24) at every radius up to the cap.
    const int divisor = (r + 1) * (r + 1);
    const std::uint64_t reciprocal = (std::uint64_t (1) << 48) / std::uint64_t (divisor) + 1;
    std::fill (sum, sum + lanes, divisor / 2);
    for (int m = 0; m <= r; ++m)
        for (int k = 0; k < lanes; ++k)
            sum[k] += row (m)[k];

    for (int i = 0; i < n; ++i)
    {
        if (i > 0)
        {
            const int* add = row (i + r);
            const int* remove = row (i - 1);
            for (int k = 0; k < lanes; ++k)
                sum[k] += add[k] - remove[k];
        }
        auto* y = start + i * step;
        for (int k = 0; k < lanes; ++k)
            y[k] = juce::uint8 ((std::uint64_t (sum[k]) * reciprocal) >> 48);
    }
}
} // namespace

void applyStackBlur (juce::Image& image, int radius)
{
    if (! image.isValid() || radius < 1)
        return;
    radius = std::min (radius, maxRadius);

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    std::vector<int> scratch, sums;

    for (int y = 0; y < data.height; ++y)
        blurLanes (data.getLinePointer (y), data.width, data.pixelStride, data.pixelStride, radius, scratch, sums);

    // Columns in strips a cache line wide, so each row is read a line at a time.
    constexpr int strip = 64;
    const int rowBytes = data.width * data.pixelStride;
    for (int x = 0; x < rowBytes; x += strip)
        blurLanes (data.getLinePointer (0) + x, data.height, data.lineStride, std::min (strip, rowBytes - x), radius, scratch, sums);
}
} // namespace StackBlur

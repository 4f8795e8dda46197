#include "platform/StackBlur.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
juce::Image filled (juce::Image::PixelFormat format, int w, int h, juce::Colour colour)
{
    juce::Image image (format, w, h, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

/** The red channel (or the only channel) of every pixel, row by row. */
std::vector<int> levels (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::vector<int> v;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            v.push_back (image.getFormat() == juce::Image::SingleChannel ? *data.getPixelPointer (x, y)
                                                                         : data.getPixelColour (x, y).getRed());
    return v;
}

TEST (StackBlur, AUniformPictureStaysUniformUpToItsEdgesAndCorners)
{
    const std::tuple<juce::Image::PixelFormat, juce::Colour, int> cases[] = {
        { juce::Image::ARGB, juce::Colour (0xff204060), 10 },
        { juce::Image::ARGB, juce::Colour (0x801b1b1b), 10 }, // the popover's translucent frame colour
        { juce::Image::RGB, juce::Colour (0xffe8e8e8), 3 },
        { juce::Image::SingleChannel, juce::Colour (0x7f000000), 10 },
        { juce::Image::ARGB, juce::Colour (0xffabcdef), 40 },   // radius larger than the picture
        { juce::Image::ARGB, juce::Colour (0xfffefdfc), 1000 }, // beyond the largest radius
    };
    for (const auto& [format, colour, radius] : cases)
    {
        auto image = filled (format, 37, 23, colour);
        const auto before = image.createCopy();
        StackBlur::applyStackBlur (image, radius);
        for (const auto point : { juce::Point<int> (0, 0), { 36, 22 }, { 0, 22 }, { 18, 11 }, { 36, 0 } })
            EXPECT_EQ (image.getPixelAt (point.x, point.y), before.getPixelAt (point.x, point.y))
                << "format " << int (format) << " radius " << radius << " at " << point.toString();
    }
}

TEST (StackBlur, ASmallSquareSpreadsSymmetricallyAndNoFurtherThanTheRadius)
{
    // A single pixel would round to almost nothing at radius 10; a 5 x 5 square shows the spread.
    constexpr int size = 41, centre = 20, radius = 10;
    auto image = filled (juce::Image::SingleChannel, size, size, juce::Colours::transparentBlack);
    image.clear ({ centre - 2, centre - 2, 5, 5 }, juce::Colours::white);
    StackBlur::applyStackBlur (image, radius);
    const auto v = levels (image);
    auto at = [&v] (int x, int y) { return v[size_t (y * size + x)]; };

    for (int d = 0; d <= centre; ++d)
    {
        EXPECT_EQ (at (centre - d, centre), at (centre + d, centre)) << d;
        EXPECT_EQ (at (centre, centre - d), at (centre, centre + d)) << d;
        EXPECT_EQ (at (centre - d, centre - d), at (centre + d, centre + d)) << d;
        // Rows go first, so a transposed pixel may round the other way.
        EXPECT_NEAR (at (centre + d, centre), at (centre, centre + d), 1) << d;
    }
    EXPECT_GT (at (centre, centre), at (centre + 5, centre));
    EXPECT_GT (at (centre + 5, centre), at (centre + 10, centre));
    // The square reaches two pixels out, the kernel ten more: nothing beyond.
    EXPECT_GT (at (centre + 12, centre), 0);
    EXPECT_EQ (at (centre + 13, centre), 0);
    EXPECT_EQ (at (0, 0), 0);
}

TEST (StackBlur, ALevelStepRisesSteadilyAndMirrorsAboutTheStep)
{
    // Half black, half white along x: each column's level rises monotonically
    // and the outer columns, whose kernel reaches past the edge, stay as they were.
    auto image = filled (juce::Image::RGB, 60, 8, juce::Colours::black);
    image.clear ({ 30, 0, 30, 8 }, juce::Colours::white);
    StackBlur::applyStackBlur (image, 10);
    const auto v = levels (image);
    for (int x = 1; x < 60; ++x)
        EXPECT_LE (v[size_t (x - 1)], v[size_t (x)]) << x;
    EXPECT_EQ (v[0], 0);
    EXPECT_EQ (v[59], 255);
    // The step sits between columns 29 and 30, so the two sides mirror each other.
    for (int d = 0; d < 30; ++d)
        EXPECT_NEAR (v[size_t (29 - d)] + v[size_t (30 + d)], 255, 1) << d;
    // Every row alike.
    for (int y = 1; y < 8; ++y)
        EXPECT_TRUE (std::equal (v.begin(), v.begin() + 60, v.begin() + y * 60));
}

/** The blur written straight from its definition: rows then columns, each
    output the kernel-weighted sum of clamped neighbours, rounded to a byte. */
std::vector<int> directBlur (std::vector<int> v, int w, int h, int r)
{
    const int d = (r + 1) * (r + 1);
    auto pass = [&] (bool rows) {
        auto out = v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                int sum = 0;
                for (int k = -r; k <= r; ++k)
                {
                    const int sx = rows ? std::clamp (x + k, 0, w - 1) : x;
                    const int sy = rows ? y : std::clamp (y + k, 0, h - 1);
                    sum += (r + 1 - std::abs (k)) * v[size_t (sy * w + sx)];
                }
                out[size_t (y * w + x)] = (sum + d / 2) / d;
            }
        v = out;
    };
    pass (true);
    pass (false);
    return v;
}

TEST (StackBlur, MatchesTheKernelAppliedDirectlyOnNoise)
{
    constexpr int w = 29, h = 17;
    for (const int radius : { 1, 2, 5, 10, 20 })
    {
        auto image = filled (juce::Image::SingleChannel, w, h, juce::Colours::transparentBlack);
        std::vector<int> noise;
        {
            juce::Random random (radius);
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    noise.push_back (*data.getPixelPointer (x, y) = juce::uint8 (random.nextInt (256)));
        }
        StackBlur::applyStackBlur (image, radius);
        EXPECT_EQ (levels (image), directBlur (noise, w, h, radius)) << "radius " << radius;
    }
}

TEST (StackBlur, NothingToDoLeavesThePictureAlone)
{
    juce::Image none;
    StackBlur::applyStackBlur (none, 10);
    EXPECT_FALSE (none.isValid());

    auto image = filled (juce::Image::ARGB, 5, 5, juce::Colours::black);
    image.setPixelAt (2, 2, juce::Colours::white);
    for (const int radius : { 0, -3 })
    {
        StackBlur::applyStackBlur (image, radius);
        EXPECT_EQ (image.getPixelAt (2, 2), juce::Colours::white);
        EXPECT_EQ (image.getPixelAt (1, 2), juce::Colours::black);
    }

    auto single = filled (juce::Image::ARGB, 1, 1, juce::Colour (0xff336699));
    StackBlur::applyStackBlur (single, 10);
    EXPECT_EQ (single.getPixelAt (0, 0), juce::Colour (0xff336699));
}
} // namespace

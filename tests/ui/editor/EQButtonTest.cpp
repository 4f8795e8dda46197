#include "core/RoomcraftConstants.h"
#include "support/ui/UiTestSupport.h"
#include "ui/editor/CompensationGraph.h"
#include "ui/editor/EQButton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** A 122 x 28 output-EQ-sized button on a black two-frame picture, so that
    every lit pixel is the curve's ink. */
struct BlackButton
{
    BlackButton()
    {
        button.initWithMVImage ({ 0, 0 }, UiTest::handleTo (strip), 2);
        button.initCurves();
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (RoomcraftColours::morvekGreen));
        parent.setSize (200, 100);
        parent.addAndMakeVisible (button);
    }

    MRImage strip = UiTest::filmStrip (122, 28, { juce::Colours::black, juce::Colours::black });
    juce::Component parent;
    EQButton button { 9, nullptr, 2 };
};

/** The ink of one column, summed over its rows: a one-pixel line of colour c
    at alpha a over black sums to about c * a whatever rows it straddles. */
juce::Colour inkOfColumn (const juce::Image& image, int x)
{
    float r = 0, g = 0, b = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto p = image.getPixelAt (x, y);
        r += p.getFloatRed();
        g += p.getFloatGreen();
        b += p.getFloatBlue();
    }
    return juce::Colour::fromFloatRGBA (juce::jmin (1.0f, r), juce::jmin (1.0f, g), juce::jmin (1.0f, b), 1.0f);
}

juce::Colour paintedOn (juce::uint8 alpha, juce::uint32 argb)
{
    return juce::Colours::black.overlaidWith (juce::Colour (argb).withAlpha (alpha));
}

struct LookCase
{
    const char* name;
    bool on, down, disabled, parentDisabled;
    juce::Colour ink;
};
} // namespace

class EQButtonLook : public ::testing::TestWithParam<LookCase>
{
};

TEST_P (EQButtonLook, DrawsTheFlatLineInTheColourOfItsState)
{
    const auto& c = GetParam();
    BlackButton b;
    b.button.setToggleState (c.on, juce::dontSendNotification);
    b.button.setEnabled (! c.disabled);
    b.parent.setEnabled (! c.parentDisabled);

    juce::Image image (juce::Image::ARGB, 122, 28, true);
    {
        juce::Graphics g (image);
        b.button.paintButtonInternal (g, false, c.down);
    }
    UiTest::saveSnapshot (image, c.name);

    EXPECT_TRUE (UiTest::near (inkOfColumn (image, 60), c.ink, 6)) << inkOfColumn (image, 60).toString();
    // The flat line lies on the middle of the drawing area (3 + 22 / 2).
    EXPECT_EQ (image.getPixelAt (60, 5), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (60, 22), juce::Colours::black);
}

INSTANTIATE_TEST_SUITE_P (States,
                          EQButtonLook,
                          ::testing::Values (LookCase { "On", true, false, false, false, paintedOn (0xff, RoomcraftColours::morvekGreen) },
                                             LookCase { "Off", false, false, false, false, paintedOn (0xff, RoomcraftColours::settingsBorder) },
                                             LookCase { "OffHeldDown", false, true, false, false, paintedOn (0xff, RoomcraftColours::morvekGreen) },
                                             LookCase { "OnDisabled", true, false, true, false, paintedOn (0x80, RoomcraftColours::morvekGreen) },
                                             LookCase { "OffInDisabledPanel", false, false, false, true, paintedOn (0x80, RoomcraftColours::settingsBorder) }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (EQButtonCurve, IsClippedToTheFaceInsideTheFrame)
{
    BlackButton b;
    b.button.setToggleState (true, juce::dontSendNotification);
    // A curve that rises from -20 dB at the left edge to +20 dB at the right
    // one runs through every corner of the drawing area.
    for (int i = 0; i <= 40; ++i)
        b.button.responseCurve.dots.push_back ({ std::log10 (20.0) + 3.0 * i / 40.0, -20.0 + i });

    juce::Image image (juce::Image::ARGB, 122, 28, true);
    {
        juce::Graphics g (image);
        b.button.paintButtonInternal (g, false, false);
    }
    UiTest::saveSnapshot (image, "rising");

    const juce::Rectangle<int> clip (4, 4, 114, 20);
    int inkInside = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 122; ++x)
        {
            const bool lit = image.getPixelAt (x, y) != juce::Colours::black;
            if (clip.contains (x, y))
                inkInside += lit ? 1 : 0;
            else
                EXPECT_FALSE (lit) << "ink outside the face at " << x << ", " << y;
        }
    EXPECT_GT (inkInside, 100);
    // The line reaches the face's bottom-left and top-right corners.
    EXPECT_NE (image.getPixelAt (5, 23), juce::Colours::black);
    EXPECT_NE (image.getPixelAt (116, 4), juce::Colours::black);
}

//==============================================================================
TEST (CompensationGraphCurve, PlotsTheBufferAsBinsOfA48kTransform)
{
    CompensationGraph graph;
    FrequencyResponseGraph::Curve curve;

    // As created: 1023 points at 0 dB from bin 1 (23.4375 Hz) on.
    graph.fillCurve (curve);
    ASSERT_EQ (curve.dots.size(), 1023u);
    EXPECT_NEAR (curve.dots.front().logFrequency, std::log10 (23.4375), 1e-9);
    EXPECT_NEAR (curve.dots.back().logFrequency, std::log10 (1023.0 / 2048.0 * 48000.0), 1e-9);
    for (const auto& dot : curve.dots)
        ASSERT_EQ (dot.gainDb, 0.0);

    graph.responseBuffer.setSample (0, 5, 6.0f);
    graph.levelScale = 0.5f;
    graph.fillCurve (curve);
    EXPECT_DOUBLE_EQ (curve.dots[4].gainDb, 3.0);

    // Fewer than 8 values: no curve; none at all: the curve stays.
    graph.responseBuffer.setSize (1, 7);
    graph.fillCurve (curve);
    EXPECT_TRUE (curve.dots.empty());
    curve.dots.push_back ({ 2.0, 1.0 });
    graph.responseBuffer.setSize (1, 0);
    graph.fillCurve (curve);
    EXPECT_EQ (curve.dots.size(), 1u);
}

TEST (CompensationGraphCurve, ZeroBufferDrawsAFlatLineAtMidHeight)
{
    CompensationGraph graph;
    graph.setSize (202, 102);
    const auto image = UiTest::render (graph);
    UiTest::saveSnapshot (image, "flat");

    // The graph is inset by one pixel; 0 dB lies at its middle row.
    const auto green = juce::Colour (RoomcraftColours::morvekGreen);
    for (const int x : { 3, 100, 198 })
    {
        const auto mid = image.getPixelAt (x, 51);
        EXPECT_GT (mid.getGreen(), mid.getRed()) << x;
        EXPECT_GT ((int) mid.getGreen(), (int) green.getGreen() / 3) << x;
    }
}

/*
 * Checks a slider drawn from a track picture and a thumb picture. The pictures set the slider's
 * size, the thumb's size and the thumb radius in its look and feel; the value then gives the thumb
 * position, which painting and dragging have to agree on. Most tests use a slider without a
 * parameter, so that its range can be chosen freely, while one binds to a real parameter and
 * follows changes in both directions. The last test drags the thumb with the mouse in a window on
 * screen.
 */
#include "ui/kit/MVSlider.h"

#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour trackColour (0xff404040), thumbColour (0xffffff00);

/** A slider of range 0 to 256 whose thumb travels exactly 256 pixels, so a
    value is the thumb's unrounded position. */
struct TestSlider
{
    // The track is longer than the thumb by exactly 256 pixels: with a thumb of 12 it is 268 long,
    // so the thumb's start runs from 0 to 256. The parameter name matches nothing, which leaves
    // the slider unbound and lets setRange decide the range.
    explicit TestSlider (juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal, int thumbWidth = 12)
        : slider (processor.getPrivateTree(), "No such parameter", 40, style)
    {
        const bool horizontal = style == juce::Slider::LinearHorizontal;
        track = UiTest::filmStrip (horizontal ? 256 + thumbWidth : 36, horizontal ? 36 : 256 + thumbWidth, { trackColour });
        thumb = UiTest::filmStrip (thumbWidth, thumbWidth, { thumbColour });
        slider.setRange (0.0, 256.0);
        slider.initWithMVImage ({ 5, 7 }, UiTest::handleTo (track), UiTest::handleTo (thumb));
    }

    // The order of these members matters. The slider is built from the processor's tree, so the
    // processor has to exist first, and members are destroyed in reverse order, so the slider goes
    // before the processor and the pictures.
    RoomcraftAudioProcessor processor;
    MRImage track, thumb;
    MVSlider slider;
};
} // namespace

TEST (PictureSlider, ThumbPositionRoundsHalvesToEvenAndMeetsTheEnds)
{
    struct Case
    {
        juce::Slider::SliderStyle style;
        double value;
        juce::Point<int> thumb;
    };
    const Case cases[] = {
        { juce::Slider::LinearHorizontal, 0.0, { 0, 0 } },
        { juce::Slider::LinearHorizontal, 0.5, { 0, 0 } },
        { juce::Slider::LinearHorizontal, 1.5, { 2, 0 } },
        { juce::Slider::LinearHorizontal, 2.5, { 2, 0 } },
        { juce::Slider::LinearHorizontal, 3.5, { 4, 0 } },
        { juce::Slider::LinearHorizontal, 3.6, { 4, 0 } },
        { juce::Slider::LinearHorizontal, 128.0, { 128, 0 } },
        { juce::Slider::LinearHorizontal, 256.0, { 256, 0 } },
        // Vertical: the maximum is at the top.
        { juce::Slider::LinearVertical, 0.0, { 0, 256 } },
        { juce::Slider::LinearVertical, 0.5, { 0, 256 } },
        { juce::Slider::LinearVertical, 1.5, { 0, 254 } },
        { juce::Slider::LinearVertical, 255.5, { 0, 0 } },
        { juce::Slider::LinearVertical, 256.0, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        TestSlider test (c.style);
        test.slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (test.slider.getThumbPosition(), c.thumb) << c.value;
    }

    TestSlider offset;
    offset.slider.thumbOffset = 2;
    offset.slider.setValue (128.0, juce::dontSendNotification);
    EXPECT_EQ (offset.slider.getThumbPosition(), juce::Point<int> (128, 2)) << "the offset moves the thumb across the track";
}

// The radius is half the thumb size in whole pixels, so an odd 13 gives 6. JUCE's stock slider
// layout insets the track by this radius, which ties the range of mouse positions to the thumb
// that is drawn.
TEST (PictureSlider, PicturesSetSizeThumbSizeAndThumbRadius)
{
    TestSlider bitmaps (juce::Slider::LinearHorizontal, 13);
    EXPECT_EQ (bitmaps.slider.getBounds(), juce::Rectangle<int> (5, 7, 269, 36));
    EXPECT_EQ (bitmaps.slider.getThumbSize(), 13);
    EXPECT_EQ (bitmaps.slider.getCustomLookAndFeel().thumbRadius, 6);
    // Asks through the slider's active look and feel, which shows that the custom one is really
    // installed and not just filled in.
    EXPECT_EQ (bitmaps.slider.getLookAndFeel().getSliderThumbRadius (bitmaps.slider), 6);

    RoomcraftAudioProcessor processor;
    MVSlider vectors (processor.getPrivateTree(), "Balance", 41, juce::Slider::LinearHorizontal);
    EXPECT_EQ (vectors.getCustomLookAndFeel().thumbRadius, 12) << "before any thumb";
    vectors.initWithMVImage (
        { 20, 56 },
        UiTest::handleToSvg (
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="238.6" height="36.9" viewBox="0 0 238.6 36.9"><rect width="238.6" height="36.9" fill="#333"/></svg>)"),
        UiTest::handleToSvg (
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="12.8" height="36" viewBox="0 0 12.8 36"><rect width="12.8" height="36" fill="#fff"/></svg>)"));
    EXPECT_EQ (vectors.getBounds(), juce::Rectangle<int> (20, 56, 238, 36)) << "content area, truncated";
    // The drawing's width of 12.8 is cut to 12, not rounded to 13.
    EXPECT_EQ (vectors.getThumbSize(), 12);
    EXPECT_EQ (vectors.getCustomLookAndFeel().thumbRadius, 6);
}

// A bound slider takes its range from the parameter, here -1 to 1, without a call to setRange. An
// unknown name gives a working slider that is not bound but still carries the name as its
// component ID.
TEST (PictureSlider, BoundSliderFollowsItsParameter)
{
    RoomcraftAudioProcessor processor;
    auto& tree = processor.getPrivateTree();
    MVSlider slider (tree, "Balance", 41, juce::Slider::LinearHorizontal);
    EXPECT_TRUE (slider.isBoundToParameter());
    EXPECT_EQ (slider.getComponentID(), "Balance");
    EXPECT_EQ (slider.getMinimum(), -1.0);
    EXPECT_EQ (slider.getMaximum(), 1.0);

    setPlainValue (tree, "Balance", 0.25f);
    EXPECT_NEAR (slider.getValue(), 0.25, 1e-4);
    // The synchronous notification tells listeners before setValue returns, so the parameter can
    // be read on the next line without running the message loop.
    slider.setValue (-0.5, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (tree, "Balance"), -0.5f, 1e-4f);

    MVSlider unbound (tree, "No such parameter", 42, juce::Slider::LinearHorizontal);
    EXPECT_FALSE (unbound.isBoundToParameter());
    EXPECT_EQ (unbound.getComponentID(), "No such parameter");
}

TEST (PictureSlider, PaintsTrackAndThumbOnlyWithBothPictures)
{
    TestSlider test;
    test.slider.setValue (64.0, juce::dontSendNotification);
    auto image = UiTest::render (test.slider);
    UiTest::saveSnapshot (image, "at-64");
    // At value 64 the thumb covers x 64 to 75 and y 0 to 11. The points at x 63, x 77 and y 20 lie
    // just outside it and must show the track.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 70, 6), thumbColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 63, 6), trackColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 77, 6), trackColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 70, 20), trackColour));

    const auto image2x = UiTest::render (test.slider, 2.0f);
    // The coordinates stay those of the component; the scale passed along leads to the matching
    // pixel of the larger image.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image2x, 70, 6, 2.0f), thumbColour));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image2x, 77, 6, 2.0f), trackColour));

    // Disabled: everything at half opacity.
    test.slider.setEnabled (false);
    image = UiTest::render (test.slider);
    UiTest::saveSnapshot (image, "disabled");
    // This point has the thumb over the track. Drawn at half opacity one after the other they
    // would add up to an alpha of about 191, so 128 shows that the two are faded together as one
    // picture.
    EXPECT_NEAR (UiTest::pixelAt (image, 70, 6).getAlpha(), 128, 2);
    EXPECT_NEAR (UiTest::pixelAt (image, 20, 20).getAlpha(), 128, 2);

    // A thumb picture of width 0: only the track.
    MRImage empty;
    // Enabled again first, because the half opacity would otherwise spoil the colour comparison
    // below.
    test.slider.setEnabled (true);
    test.slider.initWithMVImage ({ 5, 7 }, UiTest::handleTo (test.track), UiTest::handleTo (empty));
    EXPECT_EQ (test.slider.getThumbSize(), 0);
    image = UiTest::render (test.slider);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 2, 6), trackColour));

    // No thumb picture at all: nothing, not even the track.
    MVSlider noThumb (test.processor.getPrivateTree(), "Balance", 43, juce::Slider::LinearHorizontal);
    noThumb.initWithMVImage ({}, UiTest::handleTo (test.track), nullptr);
    image = UiTest::render (noThumb);
    EXPECT_EQ (UiTest::pixelAt (image, 20, 20).getAlpha(), 0);
}

//==============================================================================
class PictureSliderOnScreen : public OnScreenTest
{
};

// The thumb starts at 64 and is grabbed at its centre, x 70. Moving the mouse to 110, 170 and 220
// should bring the thumb's start to 104, 164 and 214, with one pixel allowed for rounding. A wrong
// thumb radius or a jump on pressing would show up as a growing or constant distance.
TEST_F (PictureSliderOnScreen, DraggedThumbStaysUnderTheMouse)
{
    TestSlider test;
    test.slider.setValue (64.0, juce::dontSendNotification);
    const OnScreenWindow window (test.slider);
    ASSERT_TRUE (window.isReady());

    // Grab the drawn thumb at its centre and move the mouse along the track.
    const auto grab = test.slider.getThumbPosition() + juce::Point<int> (6, 6);
    ASSERT_TRUE (UserMouse::moveTo (test.slider, grab));
    ASSERT_TRUE (UserMouse::press ([&] { return test.slider.isMouseButtonDown(); }));
    for (const auto x : { grab.x + 40, grab.x + 100, grab.x + 150 })
    {
        ASSERT_TRUE (UserMouse::moveTo (test.slider, { x, grab.y }));
        // The slider may handle a mouse move some time after it is sent, so the test waits for the
        // position instead of reading it at once.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return std::abs (test.slider.getThumbPosition().x + 6 - x) <= 1; }))
            << "thumb centre at " << test.slider.getThumbPosition().x + 6 << ", mouse at " << x;
    }
    ASSERT_TRUE (UserMouse::release ([&] { return ! test.slider.isMouseButtonDown(); }));
    UiTest::saveSnapshot (UiTest::render (test.slider), "after-drag");

    // Past the end the thumb stops at the end of the track.
    ASSERT_TRUE (UserMouse::press ([&] { return test.slider.isMouseButtonDown(); }));
    // The last pixel is x 267, which would put the thumb's start at 261. That is beyond its
    // travel, so the value has to stop at exactly 256.
    ASSERT_TRUE (UserMouse::moveTo (test.slider, { test.slider.getWidth() - 1, grab.y }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return test.slider.getValue() == 256.0; }));
    ASSERT_TRUE (UserMouse::release ([&] { return ! test.slider.isMouseButtonDown(); }));
    EXPECT_EQ (test.slider.getThumbPosition().x, 256);
}

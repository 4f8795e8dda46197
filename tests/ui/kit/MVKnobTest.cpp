/*
 * Checks a rotary volume knob through its text conversions, its link to a processor parameter and
 * a value label, the pixels it draws, and its response to mouse drags and wheel turns. For the
 * drawing tests, TestKnob supplies a knob over a black picture, onCircle turns an angle and radius
 * into a pixel, and pointerDegrees and ringAt sample such pixels to read the value back from a
 * rendered image. The knob keeps a pointer to its picture, so the picture, like the processor
 * behind a bound knob, is created before the knob and outlives it.
 */
#include "ui/kit/MVKnob.h"

#include "BinaryData.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// An even size puts the centre at 70.0, on the border between pixels 69 and 70.
constexpr int faceSize = 140;
// Pointer and positive ring use separate channels, red and green, over black, so one channel is
// enough to find either. The negative part of the ring is expected in the pointer's red.
const juce::Colour face = juce::Colours::black, pointer = juce::Colour (0xffff0000), positive = juce::Colour (0xff00ff00);

/** A volume knob over a plain black face, of range -24 to +24, drawn in
    colours a pixel tells apart. */
struct TestKnob
{
    TestKnob()
    {
        knob.setRange (-24.0, 24.0);
        knob.InitWithMRImage ({ 0, 0 }, &picture, 1);
        knob.pointerColour = pointer;
        knob.positiveColour = positive;
    }

    // Must stay above knob: members are destroyed in reverse order, and the knob points to this
    // picture.
    MRImage picture = UiTest::filmStrip (faceSize, faceSize, { face });
    MVVolumeKnob knob { "dB", 5 };
};

// Angles run clockwise because y grows downwards. Subtracting 0.5 turns a position into the index
// of the pixel whose centre is nearest: 45 degrees at radius 58 gives 70 + 41.01 - 0.5 = 110.51,
// so pixel (111, 111).
juce::Point<int> onCircle (float degrees, float radius)
{
    const auto radians = juce::degreesToRadians (degrees);
    return { juce::roundToInt ((float) faceSize / 2.0f + radius * std::cos (radians) - 0.5f),
             juce::roundToInt ((float) faceSize / 2.0f + radius * std::sin (radians) - 0.5f) };
}

/** The direction, in whole degrees clockwise from three o'clock, in which the
    pointer crosses a circle inside the ring. */
int pointerDegrees (const juce::Image& image)
{
    // Stays -1 when no sampled pixel has any red, which fails the comparison with an expected
    // angle.
    int best = -1, bestRed = 0;
    for (int degrees = 0; degrees < 360; ++degrees)
    {
        // Radius 35 lies well inside the ring, so a red negative ring is not mistaken for the
        // pointer.
        const auto at = onCircle ((float) degrees, 35.0f);
        const int red = image.getPixelAt (at.x, at.y).getRed();
        // The strict comparison keeps the first of equally red directions, so a wide pointer gives
        // its leading edge; the caller allows 2 degrees for this.
        if (red > bestRed)
        {
            bestRed = red;
            best = degrees;
        }
    }
    return best;
}

/** The colour of the middle of the ring band (radii 0.9 r to r) in one direction. */
juce::Colour ringAt (const juce::Image& image, float degrees)
{
    const auto at = onCircle (degrees, 58.0f);
    return image.getPixelAt (at.x, at.y);
}
} // namespace

TEST (VolumeKnob, ValueTextIsWholeDecibelsTruncatedTowardZero)
{
    const MVVolumeKnob knob ("dB", 1);
    // Values between -1 and 1 must give a plain "0 dB" with no sign, so -0.4 may not become "-0
    // dB". Rounding instead of truncating would turn 3.7 into "+4 dB".
    const std::pair<double, const char*> cases[] = {
        { 3.7, "+3 dB" },  { -2.5, "-2 dB" },  { 0.9, "0 dB" },   { 0.4, "0 dB" },    { -0.4, "0 dB" },    { 1.0, "+1 dB" },
        { 0.999, "0 dB" }, { -0.999, "0 dB" }, { -1.0, "-1 dB" }, { 24.0, "+24 dB" }, { -24.0, "-24 dB" }, { 0.0, "0 dB" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (knob.valueToTextCstm (value), text) << value;

    const MVVolumeKnob percent ("%", 2);
    EXPECT_EQ (percent.valueToTextCstm (50.2), "+50 %");
}

TEST (VolumeKnob, TypedTextIsReadWithoutTheSuffixAndLimitedToTheRange)
{
    MVVolumeKnob knob ("dB", 1);
    knob.setRange (-24.0, 24.0);
    // No accepted text in the table yields 2, so getting 2 back shows that the current value was
    // kept.
    knob.setValue (2.0, juce::dontSendNotification);

    struct Case
    {
        const char* text;
        bool ok;
        double value; // the current value (2) when ok is false
    };
    // Spaces are ignored even after the sign, as in "- 3", and reading stops at the first
    // character that does not fit, so "6,5" gives 6. Infinity is limited to 24, while "nan" and
    // the overflowing "1e999" are refused.
    const Case cases[] = {
        { "+6 dB", true, 6.0 }, { "6dB", true, 6.0 },   { " 6", true, 6.0 },   { "6", true, 6.0 },      { "-3.5 dB", true, -3.5 },
        { "- 3", true, -3.0 },  { "6 d B", true, 6.0 }, { "1e1", true, 10.0 }, { "6,5", true, 6.0 },    { "4.5x", true, 4.5 },
        { "99", true, 24.0 },   { "-99", true, -24.0 }, { "inf", true, 24.0 }, { "abc", false, 2.0 },   { "", false, 2.0 },
        { "dB", false, 2.0 },   { "+-3", false, 2.0 },  { "nan", false, 2.0 }, { "1e999", false, 2.0 }, { ".", false, 2.0 },
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected result, so a conversion that never writes ok
        // fails.
        bool ok = ! c.ok;
        EXPECT_EQ (knob.valueFromTextCstm (c.text, ok), c.value) << c.text;
        EXPECT_EQ (ok, c.ok) << c.text;
        EXPECT_EQ (knob.getValueFromText (c.text), c.value) << "the slider's own conversion: " << c.text;
    }
}

TEST (VolumeKnob, BoundKnobFollowsItsParameterWithTheKnobsOwnTexts)
{
    RoomcraftAudioProcessor processor;
    auto& tree = processor.getPublicTree();
    MVVolumeKnob knob (tree, "Volume", "dB", 12);

    EXPECT_TRUE (knob.isBoundToParameter());
    EXPECT_EQ (knob.getComponentID(), "Volume");
    EXPECT_EQ (knob.getMinimum(), -24.0);
    EXPECT_EQ (knob.getMaximum(), 24.0);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getTextFromValue (3.7), "+3 dB") << "the attachment's text conversion is replaced";
    EXPECT_EQ (knob.getValueFromText ("-6 dB"), -6.0);

    setPlainValue (tree, "Volume", 7.5f);
    // The parameter works in floats, so the value may come back slightly off; hence the tolerance.
    EXPECT_NEAR (knob.getValue(), 7.5, 1e-4);
    knob.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (tree, "Volume"), -3.0f, 1e-4f);

    // An unknown parameter name must leave a knob that is unbound but still carries the name as
    // its component ID.
    MVVolumeKnob unknown (tree, "No such parameter", "dB", 13);
    EXPECT_FALSE (unknown.isBoundToParameter());
    EXPECT_EQ (unknown.getComponentID(), "No such parameter");
}

TEST (VolumeKnob, ValueLabelShowsTheValueAndSetsWhatTheUserTypes)
{
    TestKnob test;
    auto& knob = test.knob;
    knob.setValue (3.2, juce::dontSendNotification);

    juce::Label shown, editable;
    knob.assignValueLabel (&shown);
    EXPECT_EQ (shown.getText(), "+3 dB");

    // Editable by double click only, which is enough for the label to count as editable.
    editable.setEditable (false, true);
    knob.assignValueLabel (&editable);
    EXPECT_EQ (editable.getText(), "+3 dB");

    knob.setValue (-5.5, juce::sendNotificationSync);
    UiTest::dispatchPending(); // value objects tell their listeners asynchronously
    EXPECT_EQ (editable.getText(), "-5 dB") << "the label follows the value";

    struct Case
    {
        const char* typed;
        double value;
        const char* shown;
    };
    // The order matters, since each row starts from the value the last one left: "abc" is refused
    // and keeps the 6 set before it. "-7.0" leaves the value at -7, yet the label must still be
    // rewritten as "-7 dB".
    const Case cases[] = {
        { "+6 dB", 6.0, "+6 dB" }, { "abc", 6.0, "+6 dB" }, { "99", 24.0, "+24 dB" }, { " -7", -7.0, "-7 dB" }, { "-7.0", -7.0, "-7 dB" },
    };
    for (const auto& c : cases)
    {
        editable.setText (c.typed, juce::sendNotificationSync);
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return knob.getValue() == c.value; })) << c.typed;
        // When the value does not change, the wait above can end at once, so the label's
        // correction may still be queued.
        UiTest::dispatchPending();
        EXPECT_EQ (editable.getText(), c.shown) << "what the label shows after typing " << c.typed;
    }

    // A label that cannot be edited never sets the value.
    shown.setText ("12", juce::sendNotificationSync);
    // Gives a wrongly accepted 12 the time to arrive before the value is checked.
    UiTest::dispatchPending();
    EXPECT_EQ (knob.getValue(), -7.0);
}

TEST (VolumeKnob, PointerAndRingShowTheValue)
{
    struct Case
    {
        double value;
        int pointerDegrees;
        std::vector<float> positiveAt, negativeAt, bareAt;
    };
    // Angles clockwise from three o'clock: 135 is the lower left, 270 straight up, 45 the lower right.
    const Case cases[] = {
        { -24.0, 135, {}, { 180.0f, 250.0f }, { 290.0f, 20.0f } }, { -12.0, 203, {}, { 215.0f, 260.0f }, { 190.0f, 285.0f } },
        { 0.0, 270, {}, {}, { 200.0f, 265.0f, 275.0f, 340.0f } },  { 0.05, 270, {}, {}, { 265.0f, 275.0f } },
        { 12.0, 338, { 280.0f, 330.0f }, {}, { 260.0f, 350.0f } }, { 24.0, 45, { 300.0f, 20.0f }, {}, { 60.0f, 260.0f } },
    };

    for (const auto& c : cases)
    {
        // A new knob for each case, so nothing carries over from the previous value.
        TestKnob test;
        test.knob.setValue (c.value, juce::dontSendNotification);
        const auto image = UiTest::render (test.knob);
        UiTest::saveSnapshot (image, "value " + juce::String (c.value));

        EXPECT_NEAR (pointerDegrees (image), c.pointerDegrees, 2) << c.value;
        for (const auto degrees : c.positiveAt)
            EXPECT_TRUE (UiTest::near (ringAt (image, degrees), positive, 40)) << c.value << " at " << degrees;
        for (const auto degrees : c.negativeAt)
            EXPECT_TRUE (UiTest::near (ringAt (image, degrees), pointer, 40)) << c.value << " at " << degrees;
        for (const auto degrees : c.bareAt)
            EXPECT_TRUE (UiTest::near (ringAt (image, degrees), face, 40)) << c.value << " at " << degrees;
    }

    // Just above +0.1 a thin ring starts at the top and reaches a little clockwise.
    TestKnob thin;
    // 0.2 dB is only 1.125 degrees, about one pixel along the ring at radius 58. A single sample
    // could miss it, so a small block at the top is searched for its strongest green.
    thin.knob.setValue (0.2, juce::dontSendNotification);
    const auto image = UiTest::render (thin.knob);
    int green = 0;
    for (int x = 69; x <= 72; ++x)
        for (int y = 10; y <= 15; ++y)
            green = juce::jmax (green, (int) image.getPixelAt (x, y).getGreen());
    EXPECT_GT (green, 60) << "a thin ring at the top";
    EXPECT_TRUE (UiTest::near (ringAt (image, 280.0f), face, 10));
    EXPECT_TRUE (UiTest::near (ringAt (image, 260.0f), face, 10));
}

TEST (VolumeKnob, KnobWithoutAPictureDrawsNothing)
{
    MVVolumeKnob knob ("dB", 1);
    knob.setRange (-24.0, 24.0);
    knob.setValue (12.0, juce::dontSendNotification);
    // With no picture to set the bounds, the size must be given by hand, or there would be no area
    // to inspect.
    knob.setSize (faceSize, faceSize);
    const auto image = UiTest::render (knob);
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST (VolumeKnob, PictureSetsTheSizeOfOneFrame)
{
    struct Case
    {
        std::map<float, std::pair<int, int>> bitmaps; // scale -> pixel size
        int frames;
        juce::Rectangle<int> bounds;
    };
    // Pixel size divided by scale gives the size on screen, and frames are stacked vertically: 40
    // x 60 at scale 2 is 20 x 30, and with two frames 20 x 15. Where the bitmaps disagree, the
    // lowest scale decides: 10 x 15 at 0.5 gives 20 x 30, not the 40 x 60 of the other. No bitmap
    // gives an empty size at the same position.
    const Case cases[] = {
        { { { 1.0f, { 132, 132 } }, { 2.0f, { 264, 264 } } }, 1, { 60, 43, 132, 132 } },
        { { { 2.0f, { 40, 60 } } }, 1, { 60, 43, 20, 30 } },
        { { { 2.0f, { 40, 60 } } }, 2, { 60, 43, 20, 15 } },
        { { { 0.5f, { 10, 15 } }, { 2.0f, { 80, 120 } } }, 1, { 60, 43, 20, 30 } },
        { {}, 1, { 60, 43, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        MRImage picture;
        for (const auto& [scale, size] : c.bitmaps)
        {
            juce::Image image (juce::Image::ARGB, size.first, size.second, true);
            picture.addImageForScale (scale, image);
        }
        MVVolumeKnob knob ("dB", 1);
        knob.InitWithMRImage ({ 60, 43 }, &picture, c.frames);
        EXPECT_EQ (knob.getBounds(), c.bounds);
        // The very same address must come back, so the knob refers to the caller's picture and
        // holds no copy.
        EXPECT_EQ (knob.getImage(), &picture);
    }
}

TEST (VolumeKnob, SnapshotsWithTheProductsPicture)
{
    // The store is declared before the knob because the knob is given a bitmap obtained from it.
    MRImagesContainer store (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    const auto face = store.getMVImageByName ("ROOMCRAFT_gain_wheel_png");
    ASSERT_NE (face, nullptr);

    MVVolumeKnob knob ("dB", 1);
    knob.setRange (-24.0, 24.0, 0.1);
    knob.InitWithMRImage ({ 60, 43 }, face->bitmap, 1);
    ASSERT_EQ (knob.getBounds(), juce::Rectangle<int> (60, 43, 132, 132));
    knob.pointerColour = juce::Colours::black; // as the meters panel sets it

    // These images are saved for viewing and no pixel is compared; 0.2 is included for its very
    // thin ring.
    for (const auto value : { -24.0, -9.0, 0.0, 0.2, 6.0, 24.0 })
    {
        knob.setValue (value, juce::dontSendNotification);
        UiTest::saveSnapshot (UiTest::render (knob, 2.0f), knob.valueToTextCstm (value) + " at " + juce::String (value));
    }
}

//==============================================================================
class VolumeKnobOnScreen : public OnScreenTest
{
};

TEST_F (VolumeKnobOnScreen, DragAndWheelStepTheBoundParameter)
{
    RoomcraftAudioProcessor processor;
    auto& tree = processor.getPublicTree();
    auto picture = UiTest::filmStrip (132, 132, { juce::Colour (0xff505050) });
    MVVolumeKnob knob (tree, "Volume", "dB", 12);
    knob.InitWithMRImage ({ 0, 0 }, &picture, 1);

    const OnScreenWindow window (knob);
    ASSERT_TRUE (window.isReady());
    // The drag is measured from the current value, so the sum below holds only if the knob starts
    // at 0.
    ASSERT_EQ (knob.getValue(), 0.0);

    // A drag of 250 pixels covers the whole range, up or to the right raising the value.
    ASSERT_TRUE (UserMouse::moveTo (knob, { 66, 100 }));
    ASSERT_TRUE (UserMouse::press ([&] { return knob.isMouseButtonDown(); }));
    ASSERT_TRUE (UserMouse::moveTo (knob, { 66, 75 }));
    ASSERT_TRUE (UserMouse::moveTo (knob, { 66, 50 }));
    ASSERT_TRUE (UserMouse::release ([&] { return ! knob.isMouseButtonDown(); }));
    // 50 pixels up out of 250 is a fifth of the 48 dB range, or 9.6 dB.
    EXPECT_NEAR (knob.getValue(), 9.6, 0.25);
    EXPECT_NEAR (plainValue (tree, "Volume"), (float) knob.getValue(), 1e-4f);
    UiTest::saveSnapshot (UiTest::render (knob), "after-drag");

    // Each wheel notch moves by the same step, in the parameter's 0.1 dB grid.
    const auto notch = [&] (const char* button) {
        const auto before = knob.getValue();
        EXPECT_TRUE (UserMouse::xdotool ({ "click", button }));
        EXPECT_TRUE (UiTest::pumpUntil ([&] { return knob.getValue() != before; }));
        return knob.getValue() - before;
    };
    const auto start = knob.getValue();
    const auto up = notch ("4");
    EXPECT_GT (up, 0.0);
    // Snapping to the grid can make two equal turns differ by one 0.1 step, which 0.11 allows.
    EXPECT_NEAR (notch ("4"), up, 0.11);
    EXPECT_LT (notch ("5"), 0.0);
    EXPECT_LT (notch ("5"), 0.0);
    EXPECT_NEAR (knob.getValue(), start, 0.11);
    // remainder gives the signed distance to the nearest multiple, so a value a hair below a grid
    // point gives almost 0, where fmod would give almost 0.1.
    EXPECT_NEAR (std::remainder (knob.getValue(), 0.1), 0.0, 1e-4) << "on the parameter's grid";

    // At the top the wheel stops at the maximum instead of wrapping round.
    for (int i = 0; i < 40 && knob.getValue() < 24.0; ++i)
        notch ("4");
    EXPECT_EQ (knob.getValue(), 24.0);
    // Sent without notch, because at the maximum this turn must change nothing.
    EXPECT_TRUE (UserMouse::xdotool ({ "click", "4" }));
    notch ("5");
    EXPECT_NEAR (knob.getValue(), 24.0 - up, 0.11) << "one notch below the maximum, not near the minimum";
    UiTest::saveSnapshot (UiTest::render (knob), "at-maximum");
}

/*
 * Checks that a seven-band EQ curve turns drags, wheel turns, double clicks and typed text into
 * band values, and places its handles, labels and value boxes from those values. CurveFixture
 * joins the curve to a target EQ and logs the band numbers reported, so a test can follow one edit
 * from the handle to the curve's band and on to the target. The tests before the last one send
 * made-up events through HandlePointer or call handlers and the timer callback directly, without
 * waiting. The last one moves the real pointer, so its results come through the message loop and
 * have to be awaited.
 */
#include "core/RoomcraftConstants.h"
#include "support/ui/HandlePointer.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"
#include "ui/editor/EQ5BandsResponseCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int graphWidth = 954, graphHeight = 200; // as the EQ dialogs place it

/** A curve at the dialogs' size over an EQ of the given bands, with the
    band changes it reports. */
struct CurveFixture
{
    // Takes at most seven entries, as they are copied by position into the seven-band target
    // before the curve is built on it. An entry of {} leaves its band at the defaults and serves
    // to reach a later index. onBandChanged is set last, so the log starts empty whatever happens
    // during construction. The callback captures this, so a fixture has to stay at the address
    // where it was built.
    explicit CurveFixture (std::initializer_list<morvek::EQBandParams> bands = {})
    {
        size_t i = 0;
        for (const auto& b : bands)
            target.bands[i++] = b;
        // Builds a fresh EQ from the parameters handed in and does not read target, so the
        // computed response depends on p alone.
        curve = std::make_unique<EQ5BandsResponseCurve> (target, [] (FrequencyResponseGraph::Curve& c, const EQ5BandsResponseCurve::Parameters& p) {
            morvek::ParametricEQ<7> eq;
            eq.bands = p.bands;
            response::fillResponseCurves (&c, eq, p.sampleRate);
        });
        curve->setBounds (0, 0, graphWidth, graphHeight);
        curve->onBandChanged = [this] (int band) { changes.push_back (band); };
    }

    ControlPoint& handle (int band) { return *curve->points[(size_t) band]; }
    ControlPointInfoTip& box (int band) { return *curve->infoTips[(size_t) band]; }
    // Reaches the EQ held by the curve. Tests compare it with the same band of target after an
    // edit, to see that the change arrived in both.
    morvek::EQBandParams& band (int i) { return curve->curveEQ.bands[(size_t) i]; }

    // Declared before the curve that is built on it, so it is destroyed after the curve.
    morvek::ParametricEQ<7> target;
    std::unique_ptr<EQ5BandsResponseCurve> curve;
    std::vector<int> changes;
};

using Pointer = HandlePointer;

// The result is in the parent's coordinates, so a handle centred on { 0, 0 } marks the graph's top
// left corner although part of the handle lies outside the graph.
juce::Point<int> centreOf (const juce::Component& c)
{
    return c.getBounds().getCentre();
}

// The tests below use type 8 for a peak, and 3 and 9 for the shelves labelled LSF and HSF.
morvek::EQBandParams bandOf (float frequency, float gain, float q, int type, bool enabled = true)
{
    morvek::EQBandParams b;
    b.frequency = frequency;
    b.gainDb = gain;
    b.Q = q;
    b.type = type;
    b.enabled = enabled;
    return b;
}

const juce::ModifierKeys command (juce::ModifierKeys::commandModifier);
} // namespace

// Three decades, 20 Hz to 20 kHz, span the 954 pixels of width, and 40 dB span the 200 pixels of
// height, so 1 dB is 5 pixels. For 200 Hz and +10 dB that gives x = log10 (200 / 20) / 3 * 954 =
// 318 and y = (20 - 10) * 5 = 50.
TEST (EQResponseCurve, BandsSitWhereTheirFrequencyAndGainSayAndDraggingReadsThemBack)
{
    struct Case
    {
        float frequency, gain;
        juce::Point<int> centre;
    };
    // The edges and the middle of the 954 x 200 graph; sqrt (20 * 20000) Hz is
    // halfway along the logarithmic axis.
    const Case cases[] = {
        { 20.0f, -20.0f, { 0, 200 } },     { 20000.0f, 20.0f, { 954, 0 } }, { 632.456f, 0.0f, { 477, 100 } },
        { 20.0f, 20.0f, { 0, 0 } },        { 20000.0f, -20.0f, { 954, 200 } }, { 200.0f, 10.0f, { 318, 50 } },
        { 2000.0f, -10.0f, { 636, 150 } },
    };
    for (const auto& c : cases)
    {
        CurveFixture f ({ {}, {}, bandOf (c.frequency, c.gain, 1.0f, 8) });
        EXPECT_EQ (centreOf (f.handle (2)), c.centre) << c.frequency << " Hz, " << c.gain << " dB";

        // A drag that ends on that point gives the values back.
        CurveFixture g;
        Pointer pointer (g.handle (2));
        // Pressing at the centre matters: the pointer and the handle's centre then coincide, so
        // the point dragged to is also where the centre has to end.
        pointer.pressCentre();
        pointer.dragTo (c.centre.toFloat());
        EXPECT_EQ (centreOf (g.handle (2)), c.centre);
        // One pixel is 3 / 954, about 0.0031 decades, so a tolerance of 0.001 does not let a drag
        // that is one pixel off pass.
        EXPECT_NEAR (std::log10 (g.band (2).frequency), std::log10 (c.frequency), 1e-3) << c.frequency;
        EXPECT_NEAR (g.band (2).gainDb, c.gain, 1e-3) << c.gain;
        pointer.release();
    }
}

TEST (EQResponseCurve, DraggingPastTheEdgesStopsWithTheCentreOnTheEdge)
{
    struct Case
    {
        juce::Point<float> by;
        float frequency, gain;
    };
    // Screen y grows downwards, so +5000 pixels ends at -20 dB and -5000 at +20 dB. Both are far
    // more than the graph's size, so the limits are reached from any starting point.
    const Case cases[] = {
        { { 5000.0f, 5000.0f }, 20000.0f, -20.0f },
        { { -5000.0f, -5000.0f }, 20.0f, 20.0f },
        { { 5000.0f, -5000.0f }, 20000.0f, 20.0f },
        { { -5000.0f, 5000.0f }, 20.0f, -20.0f },
    };
    for (const auto& c : cases)
    {
        CurveFixture f;
        Pointer pointer (f.handle (3));
        pointer.pressCentre();
        pointer.dragBy (c.by.x, c.by.y);

        const auto centre = centreOf (f.handle (3));
        // These two checks accept either edge of an axis. Which edge it was follows from the
        // frequency and gain compared next.
        EXPECT_TRUE (centre.x == 0 || centre.x == graphWidth) << centre.toString();
        EXPECT_TRUE (centre.y == 0 || centre.y == graphHeight) << centre.toString();
        EXPECT_FLOAT_EQ (f.band (3).frequency, c.frequency);
        EXPECT_FLOAT_EQ (f.band (3).gainDb, c.gain);
        EXPECT_EQ (f.target.bands[3], f.band (3)) << "the dialog's EQ takes the band";
        EXPECT_EQ (f.box (3).freqField.getText(), juce::String ((int) c.frequency) + " Hz");
        pointer.release();
        EXPECT_FLOAT_EQ (f.band (3).frequency, c.frequency) << "mouse up snaps to the values, it does not change them";
    }
}

// Each case starts at Q 1. 50 pixels up give 1 + 0.5 = 1.5 and 30 down give 1 - 0.3 = 0.7. 5000 up
// would be 51 and is held at 2 or 10, and 5000 down would be -49 and is held at 0.1.
TEST (EQResponseCurve, CommandDragChangesQWithinTheLimitsOfTheBand)
{
    struct Case
    {
        int band;
        float dy;
        float q;
    };
    // Shelves (the first and last handles) stop at 2, the peaks at 10, all at 0.1;
    // one pixel up is 0.01 more.
    const Case cases[] = {
        { 0, -5000.0f, 2.0f },  { 6, -5000.0f, 2.0f }, { 3, -5000.0f, 10.0f }, { 1, -5000.0f, 10.0f },
        { 0, 5000.0f, 0.1f },   { 3, 5000.0f, 0.1f },  { 3, -50.0f, 1.5f },    { 6, 30.0f, 0.7f },
    };
    for (const auto& c : cases)
    {
        CurveFixture f;
        // Set before the copy and the press, so that the expected values can be counted from a
        // round 1 instead of the default 0.707.
        f.band (c.band).Q = 1.0f;
        const auto before = f.band (c.band);
        const auto where = centreOf (f.handle (c.band));
        Pointer pointer (f.handle (c.band));
        pointer.pressCentre (command);
        EXPECT_TRUE (f.handle (c.band).qDragMode);
        EXPECT_TRUE (f.changes.empty()) << "pressing with Cmd changes nothing yet";
        pointer.dragBy (0.0f, c.dy, command);

        EXPECT_NEAR (f.band (c.band).Q, c.q, 1e-4) << "band " << c.band << ", " << c.dy << " px";
        EXPECT_EQ (f.band (c.band).frequency, before.frequency);
        EXPECT_EQ (f.band (c.band).gainDb, before.gainDb);
        EXPECT_EQ (centreOf (f.handle (c.band)), where) << "a Q drag does not move the handle";
        EXPECT_FLOAT_EQ (f.target.bands[(size_t) c.band].Q, f.band (c.band).Q);
        // Looks at the last entry alone, because the number of reports made during one drag is not
        // part of what is tested here.
        EXPECT_EQ (f.changes.back(), c.band);
        pointer.release();
    }
}

// The offsets given to dragBy count from the press point, not from the previous call. Repeating {
// 40, 0 } with Cmd therefore leaves the pointer where it is and changes nothing but the modifier,
// which isolates the switch itself.
TEST (EQResponseCurve, CommandSwitchesBetweenMovingAndQInTheMiddleOfADrag)
{
    CurveFixture f;
    auto& handle = f.handle (3);
    const auto start = centreOf (handle);
    Pointer pointer (handle);
    pointer.pressCentre();
    pointer.dragBy (40.0f, 0.0f);
    EXPECT_EQ (centreOf (handle), start + juce::Point<int> (40, 0));

    // Cmd down: Q from here on, measured from where the switch happened.
    pointer.dragBy (40.0f, 0.0f, command);
    EXPECT_TRUE (handle.qDragMode);
    EXPECT_FALSE (handle.dragging);
    pointer.dragBy (40.0f, -30.0f, command);
    // The pointer is 30 pixels above the place of the switch, and the 40 pixels moved sideways
    // before it do not count: 0.707 + 30 * 0.01 = 1.007.
    EXPECT_NEAR (f.band (3).Q, 0.707f + 0.3f, 1e-4);
    EXPECT_EQ (centreOf (handle), start + juce::Point<int> (40, 0)) << "a Q drag does not move the handle";

    // Cmd up: moving again, by the pointer's steps from here.
    pointer.dragBy (50.0f, -30.0f);
    EXPECT_TRUE (handle.dragging);
    EXPECT_EQ (centreOf (handle), start + juce::Point<int> (40, 0)) << "the switch itself moves nothing";
    // The switch back happened at { 50, -30 }, so going to { 60, -20 } is a step of { 10, 10 }.
    // Added to the centre left at start + { 40, 0 }, it gives start + { 50, 10 }. Q keeps the
    // 1.007 of the Q drag.
    pointer.dragBy (60.0f, -20.0f);
    EXPECT_EQ (centreOf (handle), start + juce::Point<int> (50, 10));
    EXPECT_NEAR (f.band (3).Q, 1.007f, 1e-4);

    // A step that would take the centre off the graph is refused.
    pointer.dragBy (60.0f, 5000.0f);
    EXPECT_EQ (centreOf (handle), start + juce::Point<int> (50, 10));
    pointer.release();
    EXPECT_FALSE (handle.dragging || handle.qDragMode);
}

TEST (EQResponseCurve, ModifierKeysBlockDoubleClickAndWheel)
{
    // Except on macOS, JUCE gives commandModifier the same value as ctrlModifier, so the last
    // entry repeats the second there.
    const juce::ModifierKeys modifiers[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                                             juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier };
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;

    for (const auto mods : modifiers)
    {
        // Gain and Q differ from the 0 dB and Q 1 that a double click sets, so a gesture that
        // slipped through would show in the comparison.
        CurveFixture f ({ {}, bandOf (300.0f, 6.0f, 3.0f, 8) });
        Pointer pointer (f.handle (1));
        const auto at = centreOf (f.handle (1)).toFloat();
        f.handle (1).mouseDoubleClick (pointer.event (at, mods, 2));
        f.handle (1).mouseWheelMove (pointer.event (at, mods), wheel);
        EXPECT_EQ (f.band (1), bandOf (300.0f, 6.0f, 3.0f, 8)) << mods.getRawFlags();
        EXPECT_TRUE (f.changes.empty());
    }

    CurveFixture f ({ {}, bandOf (300.0f, 6.0f, 3.0f, 8) });
    Pointer pointer (f.handle (1));
    const auto at = centreOf (f.handle (1)).toFloat();
    // The wheel adds its deltaY to Q: 3 + 0.5 = 3.5.
    f.handle (1).mouseWheelMove (pointer.event (at, {}), wheel);
    EXPECT_FLOAT_EQ (f.band (1).Q, 3.5f);
    // deltaY stays at +0.5 and just the flag changes, so the drop back to 3 comes from isReversed
    // alone.
    wheel.isReversed = true;
    f.handle (1).mouseWheelMove (pointer.event (at, {}), wheel);
    EXPECT_FLOAT_EQ (f.band (1).Q, 3.0f) << "a reversed wheel turns the other way";
    wheel.isReversed = false;
    wheel.deltaY = -100.0f;
    f.handle (1).mouseWheelMove (pointer.event (at, {}), wheel);
    EXPECT_FLOAT_EQ (f.band (1).Q, 0.1f);

    f.handle (1).mouseDoubleClick (pointer.event (at, {}, 2));
    EXPECT_EQ (f.band (1), bandOf (300.0f, 0.0f, 1.0f, 8)) << "double click keeps the frequency, sets 0 dB and Q 1";
    EXPECT_EQ (f.box (1).gainField.getText(), "0.0 dB");
    EXPECT_EQ (f.box (1).qField.getText(), "1.00 Q");
    EXPECT_EQ (f.target.bands[1], f.band (1));
    // Three wheel turns and one double click, each reported once.
    EXPECT_EQ (f.changes, (std::vector<int> { 1, 1, 1, 1 }));
}

// The three fields fail differently. Unreadable text leaves frequency and Q as they were, while an
// empty or "nan" gain becomes 0 dB. Readable numbers are held to 20 to 20000 Hz, -20 to +20 dB and
// the Q range of the band's type, so "-100" Hz ends at 20.
TEST (EQResponseCurve, TypedValuesAreReadLenientlyAndClamped)
{
    struct Case
    {
        const char *frequency, *gain, *q;
        int type;
        float expectedFrequency, expectedGain, expectedQ;
    };
    // The band starts at 1000 Hz, +3 dB, Q 0.5.
    const Case cases[] = {
        { "abc", "5", "", 8, 1000.0f, 5.0f, 0.5f },         // letters keep the frequency, the gain still applies
        { "abc", "", "x", 8, 1000.0f, 0.0f, 0.5f },          // an empty gain is 0 dB
        { "50000", "3 dB", "0.05", 8, 20000.0f, 3.0f, 0.1f }, // clamped to the top, Q floor
        { "10 Hz", "-30", "15", 8, 20.0f, -20.0f, 10.0f },    // a peak takes Q up to 10
        { "2000", "25.5", "15", 3, 2000.0f, 20.0f, 2.0f },    // a shelf only up to 2
        { "250.6", "-3.5dB", "1.25 Q", 9, 250.6f, -3.5f, 1.25f },
        { "-100", "nan", "nan", 8, 20.0f, 0.0f, 0.5f },       // nothing that is not a number reaches the band
    };
    for (const auto& c : cases)
    {
        // Band 4 is a middle handle in all cases, so the lower Q limit in the case with type 3
        // comes from the type and not from the handle's position.
        CurveFixture f ({ {}, {}, {}, {}, bandOf (1000.0f, 3.0f, 0.5f, c.type) });
        auto& box = f.box (4);
        // The false suppresses the text change message, so nothing is applied before
        // applyTypedValues is called.
        box.freqField.setText (c.frequency, false);
        box.gainField.setText (c.gain, false);
        box.qField.setText (c.q, false);
        box.applyTypedValues();

        const auto& b = f.band (4);
        EXPECT_FLOAT_EQ (b.frequency, c.expectedFrequency) << c.frequency;
        EXPECT_FLOAT_EQ (b.gainDb, c.expectedGain) << c.gain;
        EXPECT_FLOAT_EQ (b.Q, c.expectedQ) << c.q << " on type " << c.type;
        EXPECT_EQ (b.type, c.type);
        // Three fields are applied in one go and give a single report.
        EXPECT_EQ (f.changes, std::vector<int> { 4 });
        EXPECT_EQ (f.target.bands[4], b);
        const auto centre = centreOf (f.handle (4));
        // 1.30103 is log10 (20), the left edge, and 3 is the number of decades. For 250.6 Hz:
        // (2.39898 - 1.30103) / 3 * 954 = 349.1, so the centre is at 349.
        EXPECT_EQ (centre.x, juce::roundToInt ((std::log10 (b.frequency) - 1.30103) / 3.0 * graphWidth));
    }
}

// Calls the fields' callbacks directly, so no window or keyboard focus is needed. The typed 7 has
// to survive the loss of focus, because Return in a different field reads it afterwards.
TEST (EQResponseCurve, ReturnAppliesTheBoxAndLeavingAFieldDoesNot)
{
    CurveFixture f;
    auto& box = f.box (2);
    f.handle (2).showInfoTip();
    box.update();
    EXPECT_EQ (box.freqField.getText(), "1000 Hz");
    EXPECT_EQ (box.gainField.getText(), "0.0 dB");
    EXPECT_EQ (box.qField.getText(), "0.71 Q");

    box.gainField.setText ("7", false);
    box.gainField.onFocusLost();
    EXPECT_FLOAT_EQ (f.band (2).gainDb, 0.0f) << "leaving without Return applies nothing";
    EXPECT_EQ (box.gainField.getText(), "7") << "the typed text stays until the next refresh";

    box.qField.onReturnKey(); // Return in any field applies all three
    EXPECT_FLOAT_EQ (f.band (2).gainDb, 7.0f);
    EXPECT_EQ (box.gainField.getText(), "7.0 dB") << "the box shows the clamped values";
}

// The box is 70 x 63 and goes to the right of and below the handle where it fits. At 16000 Hz and
// -15 dB the handle's centre is at about { 923, 175 }: 923 + 70 is beyond 954 and 175 + 63 beyond
// 200, so the box goes left and above. At 1000 Hz and 0 dB, about { 540, 100 }, both fit.
TEST (EQResponseCurve, TheValueBoxOpensAwayFromTheRightAndBottomEdges)
{
    struct Case
    {
        float frequency, gain;
        bool left, above;
    };
    const Case cases[] = {
        { 1000.0f, 0.0f, false, false },
        { 20000.0f, 0.0f, true, false },
        { 1000.0f, -20.0f, false, true },
        { 16000.0f, -15.0f, true, true },
        { 20.0f, 20.0f, false, false },
    };
    for (const auto& c : cases)
    {
        CurveFixture f ({ {}, {}, {}, {}, {}, bandOf (c.frequency, c.gain, 1.0f, 8) });
        f.handle (5).showInfoTip();
        const auto h = f.handle (5).getBounds();
        const auto b = f.box (5).getBounds();
        EXPECT_TRUE (f.box (5).isVisible());
        EXPECT_EQ (b.getX(), c.left ? h.getX() - 70 : h.getRight()) << c.frequency << " Hz";
        EXPECT_EQ (b.getY(), c.above ? h.getY() - 63 : h.getBottom()) << c.gain << " dB";
        EXPECT_EQ (b.getWidth(), 70);
        EXPECT_EQ (b.getHeight(), 63);
    }
}

TEST (EQResponseCurve, EnteringAHandleLeavesOnlyItsBoxAndTheTimerHidesIt)
{
    CurveFixture f;
    Pointer one (f.handle (1)), two (f.handle (2));
    f.handle (1).mouseEnter (one.event (centreOf (f.handle (1)).toFloat(), {}));
    EXPECT_TRUE (f.box (1).isVisible());
    EXPECT_TRUE (f.box (1).mouseOverPoint);
    f.handle (2).mouseEnter (two.event (centreOf (f.handle (2)).toFloat(), {}));
    EXPECT_FALSE (f.box (1).isVisible()) << "only one box after entering a handle";
    EXPECT_TRUE (f.box (2).isVisible());

    // Called by hand instead of waiting for the timer. With the pointer still on the handle the
    // callback must keep the box; after mouseExit the same call hides it and stops the timer.
    f.box (2).timerCallback();
    EXPECT_TRUE (f.box (2).isVisible()) << "kept while the pointer is on the handle";
    f.handle (2).mouseExit (two.event ({ -50.0f, -50.0f }, {}));
    EXPECT_TRUE (f.box (2).isHideTimerRunning());
    f.box (2).timerCallback();
    EXPECT_FALSE (f.box (2).isVisible());
    EXPECT_FALSE (f.box (2).isHideTimerRunning());
}

// At 0 dB the handle is at y = 100 and its label is centred 10 pixels above. At 19 dB the handle
// is at y = 5, where a label above would be centred at -5, outside the graph, so it goes below.
TEST (EQResponseCurve, LabelsFollowTheirHandlesAndDropBelowNearTheTop)
{
    CurveFixture f ({ bandOf (100.0f, 0.0f, 1.0f, 3), {}, {}, {}, {}, {}, bandOf (10000.0f, 19.0f, 1.0f, 9) });
    const auto low = centreOf (f.handle (0)), high = centreOf (f.handle (6));
    EXPECT_EQ (f.curve->bandLabels[0].getText(), "LSF");
    EXPECT_EQ (f.curve->bandLabels[6].getText(), "HSF");
    EXPECT_EQ (centreOf (f.curve->bandLabels[0]), low - juce::Point<int> (0, 10));
    EXPECT_EQ (centreOf (f.curve->bandLabels[6]), high + juce::Point<int> (0, 10));
}

TEST (EQResponseCurve, TheDisabledStyleGreysTheDrawingAndKeepsTheHandlesWorking)
{
    CurveFixture f ({ bandOf (100.0f, 6.0f, 1.0f, 3), bandOf (250.0f, -6.0f, 2.0f, 8), bandOf (1000.0f, 8.0f, 4.0f, 8, false),
                      bandOf (3000.0f, -4.0f, 1.0f, 8), bandOf (6000.0f, 3.0f, 1.0f, 8), {}, bandOf (12000.0f, -8.0f, 1.0f, 9) });
    f.curve->setEnabledStyle (true);
    auto picture = UiTest::render (*f.curve, 2.0f);
    UiTest::saveSnapshot (picture, "enabled");
    // Captures picture by reference, so after the second render the same call reads the disabled
    // drawing. The point lies 4 pixels right of the centre, in the curve's coordinates, with the
    // scale of 2 passed along.
    const auto ring = [&] (int band) {
        const auto c = centreOf (f.handle (band));
        return UiTest::pixelAt (picture, c.x + 4, c.y, 2.0f).withAlpha (1.0f); // the ring's colour, whatever its coverage
    };
    EXPECT_TRUE (UiTest::near (ring (1), juce::Colour (RoomcraftColours::morvekGreen), 40)) << ring (1).toDisplayString (true);
    EXPECT_TRUE (UiTest::near (ring (2), juce::Colour (RoomcraftColours::textDisabledClr), 40)) << "a band switched off has a grey ring: " << ring (2).toDisplayString (true);

    f.curve->setEnabledStyle (false);
    EXPECT_EQ (f.curve->curveColour, juce::Colour (RoomcraftColours::EQcurveDisabledCurveFill));
    EXPECT_EQ (f.box (1).freqField.findColour (juce::TextEditor::textColourId), juce::Colour (RoomcraftColours::textDimmedClr));
    picture = UiTest::render (*f.curve, 2.0f);
    UiTest::saveSnapshot (picture, "disabled");
    EXPECT_FALSE (UiTest::near (ring (1), juce::Colour (RoomcraftColours::morvekGreen), 40));

    Pointer pointer (f.handle (1));
    pointer.pressCentre();
    pointer.dragBy (0.0f, -20.0f);
    // 20 pixels up are 4 dB at 5 pixels per dB: -6 + 4 = -2.
    EXPECT_FLOAT_EQ (f.band (1).gainDb, -2.0f) << "the handles keep working";
    pointer.release();
}

//==============================================================================
// The same handles under the real pointer and keyboard of the test's own display.
class EQResponseCurveOnScreen : public OnScreenTest
{
protected:
    /** Moves the held pointer in small steps to a point of the curve. */
    static bool dragTo (EQ5BandsResponseCurve& curve, juce::Point<int> target)
    {
        const auto screen = curve.localPointToGlobal (target);
        const auto from = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
        for (int step = 1; step <= 8; ++step)
        {
            // Multiplying before dividing makes the last step land exactly on the target. With
            // whole numbers, -30 / 8 * 8 would stop at -24.
            const auto p = from + (screen - from) * step / 8;
            if (! UserMouse::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }))
                return false;
            // Lets JUCE see a step before the next is sent. The result is not checked, so a step
            // that is not seen in time does not end the drag.
            UiTest::pumpUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == p; }, 5.0);
        }
        return true;
    }
};

TEST_F (EQResponseCurveOnScreen, AUserDragsAHandleAndCommandDragsItsQ)
{
    // Apart, so that the pointer finds the one it is after.
    CurveFixture f ({ bandOf (100.0f, 0.0f, 1.0f, 3), bandOf (250.0f, 0.0f, 1.0f, 8), bandOf (500.0f, 0.0f, 1.0f, 8), bandOf (1000.0f, 0.0f, 1.0f, 8),
                      bandOf (2000.0f, 0.0f, 1.0f, 8), bandOf (4000.0f, 0.0f, 1.0f, 8), bandOf (10000.0f, 0.0f, 1.0f, 9) });
    const OnScreenWindow window (*f.curve);
    ASSERT_TRUE (window.isReady());
    auto& handle = f.handle (3);
    const auto start = centreOf (handle);

    // The target of the drag is a fixed point of the curve, so a press one pixel off would change
    // the drag's length by one pixel, which is 0.2 dB and far over the tolerance of 0.01.
    ASSERT_TRUE (UserMouse::moveTo (handle, { 12, 12 }));
    EXPECT_TRUE (UiTest::pumpUntil ([&] { return f.box (3).isVisible(); })) << "entering a handle shows its values";
    ASSERT_TRUE (UserMouse::press ([&] { return handle.dragging; }));
    ASSERT_TRUE (dragTo (*f.curve, start + juce::Point<int> (0, -40)));
    ASSERT_TRUE (UserMouse::release ([&] { return ! handle.dragging; }));
    // 40 pixels up at 5 pixels per dB are 8 dB.
    EXPECT_NEAR (f.band (3).gainDb, 8.0f, 0.01f);
    EXPECT_EQ (f.target.bands[3], f.band (3));
    UiTest::saveSnapshot (UiTest::render (*f.curve), "dragged");

    const auto q = f.band (3).Q;
    ASSERT_TRUE (UserMouse::moveTo (handle, { 12, 12 }));
    // xdotool works on X11, where JUCE's command modifier is the Ctrl key.
    ASSERT_TRUE (UserMouse::xdotool ({ "keydown", "ctrl" }));
    ASSERT_TRUE (UserMouse::press ([&] { return handle.qDragMode; }));
    // The centre is read again, as the first drag moved the handle 40 pixels up from start.
    ASSERT_TRUE (dragTo (*f.curve, centreOf (handle) + juce::Point<int> (0, -30)));
    ASSERT_TRUE (UserMouse::release ([&] { return ! handle.qDragMode; }));
    // Ctrl is let go after the button, since releasing it during the drag would switch the handle
    // back to moving.
    ASSERT_TRUE (UserMouse::xdotool ({ "keyup", "ctrl" }));
    EXPECT_NEAR (f.band (3).Q, q + 0.3f, 1e-3f);
    EXPECT_NEAR (f.band (3).gainDb, 8.0f, 0.01f) << "Ctrl drags Q, not the handle";
    UiTest::saveSnapshot (UiTest::render (*f.curve), "q-raised");
}

/*
 * Renders colour and picture panels off screen and compares single pixels with expected colours,
 * then checks how a hover watcher reports the pointer. Panels are set up through public fields,
 * drawn by UiTest::render at scale 1 or 2 and probed with UiTest::pixelAt in the panel's own
 * coordinates, so one set of points serves both scales. Hover is tested twice: first by calling
 * the notifications directly, which pins down their order and count, then with a pointer moved
 * over a window on screen, where the test has to wait for events to arrive.
 */
#include "ui/kit/MVBackgroundComponents.h"

#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour face (0xff3070c0);
// Alpha 0x40 is about a quarter. Nothing lies behind the panel in the rendered image, so where an
// edge shape shows alone the pixel keeps this translucent colour.
const juce::Colour lightEdge (0x40ffffff), darkEdge (0x40000000);
} // namespace

TEST (ColourPanel, FillsColourGradientBevelOrNothing)
{
    struct Probe
    {
        int x, y;
        juce::Colour expected;
    };
    struct Case
    {
        const char* what;
        // No case sets both flags, so the table leaves open which of them wins.
        bool useColour, useGradient;
        juce::Colour colour;
        int cornerRadius, bevel;
        // The bevel probes sit where a single shape is visible. With a bevel of 3 the face covers
        // columns 3 to 56, so column 58 shows just the light shape (6 to 59) and column 1 just the
        // dark one (0 to 53).
        std::vector<Probe> probes;
    };
    const auto none = juce::Colours::transparentBlack;
    // A 60 x 40 panel. With a bevel of 3 the three 54 x 34 shapes lie at (6, 6)
    // (light), (0, 0) (dark) and (3, 3) (the face).
    const Case cases[] = {
        { "plain colour", true, false, face, 0, 0, { { 0, 0, face }, { 59, 39, face } } },
        { "a bevel needs rounded corners", true, false, face, 0, 3, { { 0, 0, face }, { 59, 39, face } } },
        { "a transparent colour paints nothing", true, false, none, 0, 0, { { 30, 20, none } } },
        { "both flags cleared paint nothing", false, false, face, 6, 3, { { 30, 20, none } } },
        { "rounded", true, false, face, 8, 0, { { 0, 0, none }, { 30, 20, face }, { 30, 0, face } } },
        { "rounded and bevelled", true, false, face, 6, 3, { { 30, 20, face }, { 58, 20, lightEdge }, { 1, 20, darkEdge } } },
        { "gradient", false, true, face, 0, 0, { { 0, 20, juce::Colours::red }, { 59, 20, juce::Colours::blue } } },
        { "bevelled gradient",
          false,
          true,
          face,
          6,
          3,
          { { 58, 20, lightEdge }, { 1, 20, darkEdge }, { 30, 20, juce::Colour (0xff800080) } } },
    };

    for (const auto& c : cases)
    {
        MVComponentWithBackgroundClr panel;
        panel.setSize (60, 40);
        panel.useColour = c.useColour;
        panel.useGradient = c.useGradient;
        panel.backgroundColour = c.colour;
        // Runs across the panel's width, so column 30 is half red and half blue, the 0x800080 of
        // the bevelled case. Columns 0 and 59 miss pure red and pure blue by about 2 levels, which
        // the 14 passed to near absorbs.
        panel.gradient = juce::ColourGradient (juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 60.0f, 0.0f, false);
        panel.cornerRadius = c.cornerRadius;
        panel.bevel = c.bevel;

        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto image = UiTest::render (panel, scale);
            for (const auto& probe : c.probes)
            {
                const auto pixel = UiTest::pixelAt (image, probe.x, probe.y, scale);
                EXPECT_TRUE (UiTest::near (pixel, probe.expected, 14))
                    << c.what << " at (" << probe.x << ", " << probe.y << "), scale " << scale << ": " << pixel.toDisplayString (true);
            }
        }
        UiTest::saveSnapshot (UiTest::render (panel, 2.0f), c.what);
    }
}

TEST (PicturePanel, ShowsThePartOfThePictureTheTranslationSelects)
{
    // Green where x >= 100 and y >= 40, red elsewhere; the 2x twin in blue and yellow.
    MRImage picture;
    // Each scale has its own pair of colours, so a pixel tells both which part of the picture was
    // shown and which of the two images it came from.
    for (const auto& [scale, outside, inside] :
         { std::make_tuple (1, juce::Colours::red, juce::Colours::lime), std::make_tuple (2, juce::Colours::blue, juce::Colours::yellow) })
    {
        juce::Image image (juce::Image::ARGB, 300 * scale, 200 * scale, true);
        juce::Graphics g (image);
        g.fillAll (outside);
        g.setColour (inside);
        // Drawn in image pixels, hence the factor: at scale 2 the corner moves from (100, 40) to
        // (200, 80), which is the same place in the picture.
        g.fillRect (100 * scale, 40 * scale, 200 * scale, 160 * scale);
        picture.addImageForScale ((float) scale, image);
    }

    MVComponentWithBackgroundImg panel (UiTest::handleTo (picture));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 200)) << "the panel takes the picture's size";
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (UiTest::render (panel), 0, 0), juce::Colours::red));

    panel.setSize (50, 50);
    // For a bitmap the transform leads from panel to picture: panel point (0, 0) shows picture
    // point (100, 40) and (49, 49) shows (149, 89), both inside the green area. The opposite
    // reading would push the picture out of this 50 x 50 panel.
    panel.transform = juce::AffineTransform::translation (100.0f, 40.0f);
    const auto shownAt1x = UiTest::render (panel);
    const auto shownAt2x = UiTest::render (panel, 2.0f);
    for (const auto& [x, y] : { std::make_pair (0, 0), std::make_pair (49, 49) })
    {
        EXPECT_TRUE (UiTest::near (UiTest::pixelAt (shownAt1x, x, y), juce::Colours::lime)) << x << ", " << y;
        EXPECT_TRUE (UiTest::near (UiTest::pixelAt (shownAt2x, x, y, 2.0f), juce::Colours::yellow)) << x << ", " << y;
    }

    // A new picture resizes the panel in place; an empty one keeps its size.
    MRImage small = UiTest::filmStrip (12, 8, { juce::Colours::white });
    // Moved off the origin first; otherwise a resize that also reset the position would go
    // unnoticed.
    panel.setTopLeftPosition (7, 9);
    panel.setBackgroundImage (UiTest::handleTo (small));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (7, 9, 12, 8));
    panel.setBackgroundImage (nullptr);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (7, 9, 12, 8));
    EXPECT_EQ (UiTest::pixelAt (UiTest::render (panel), 5, 5).getAlpha(), 0) << "no picture, nothing drawn";

    // A vector drawing takes its size from its bounding box and is drawn with the transform.
    MVComponentWithBackgroundImg vector (
        UiTest::handleToSvg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\"><rect x=\"10\" "
                             "width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>"));
    // The rectangle fills just the right half of the drawing, so a width of 20 shows that the
    // empty left half counts towards the size.
    EXPECT_EQ (vector.getBounds(), juce::Rectangle<int> (0, 0, 20, 10));
    // Here the transform moves the drawing itself, the reverse of the bitmap case: the green
    // columns 10 to 19 land on 0 to 9, so (2, 5) turns green.
    vector.transform = juce::AffineTransform::translation (-10.0f, 0.0f);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (UiTest::render (vector), 2, 5), juce::Colours::lime));
}

namespace
{
using HoverPanel = ComponentHoverWatcher<MVComponentWithBackgroundClr>;

/** Exposes the notifications, to call them without a mouse. */
struct NotifiableHoverPanel : public HoverPanel
{
    using HoverPanel::notifyEntered;
    using HoverPanel::notifyExited;
};
} // namespace

// Repeats each notification to show that just a change of state is passed on: four calls leave
// three entries, with the panel's own function ahead of the listener.
TEST (HoverWatcher, NotifiesOncePerChangeAndStopsWhenDeleted)
{
    auto panel = std::make_unique<NotifiableHoverPanel>();
    std::vector<std::string> calls;
    panel->onEnter = [&] (HoverPanel* p) { calls.push_back (p == panel.get() ? "enter" : "enter from elsewhere"); };
    panel->onExit = [&] (HoverPanel*) { calls.push_back ("exit"); };
    // The exit function is left empty on purpose: notifyExited has to pass over it, and the
    // expected list holds no listener entry for the exit.
    HoverPanel::Listener listener { [&] (HoverPanel*) { calls.push_back ("listener enter"); }, nullptr };
    panel->addListener (&listener);

    panel->notifyEntered();
    panel->notifyEntered();
    panel->notifyExited();
    panel->notifyExited();
    EXPECT_EQ (calls, (std::vector<std::string> { "enter", "listener enter", "exit" }));

    // Deleted by its own enter function: no listener hears of it.
    calls.clear();
    // The last state was "exited", so this enter counts as a change. The listener is still
    // registered, so the lack of its entry shows that notifyEntered stops once the panel is gone.
    panel->onEnter = [&] (HoverPanel*) {
        calls.push_back ("enter");
        panel.reset();
    };
    panel->notifyEntered();
    EXPECT_EQ (calls, (std::vector<std::string> { "enter" }));
}

//==============================================================================
class HoverWatcherOnScreen : public OnScreenTest
{
};

TEST_F (HoverWatcherOnScreen, MovingBetweenChildrenIsNoExit)
{
    juce::Component window;
    window.setSize (400, 300);
    HoverPanel watcher;
    // In window coordinates the watcher spans (50, 50) to (250, 200), the child (70, 70) to (170,
    // 150) and the grandchild (80, 80) to (120, 110). Each level leaves a margin where the pointer
    // can rest on the parent alone.
    watcher.setBounds (50, 50, 200, 150);
    MVComponentWithBackgroundClr child, grandchild;
    child.setBounds (20, 20, 100, 80);
    grandchild.setBounds (10, 10, 40, 30);
    child.addAndMakeVisible (grandchild);
    watcher.addAndMakeVisible (child);
    window.addAndMakeVisible (watcher);
    for (auto* panel : std::initializer_list<MVComponentWithBackgroundClr*> { &watcher, &child, &grandchild })
        panel->useColour = true;
    watcher.backgroundColour = juce::Colours::darkgrey;
    child.backgroundColour = juce::Colours::grey;
    grandchild.backgroundColour = juce::Colours::lightgrey;

    int enters = 0, exits = 0, listenerEnters = 0, listenerExits = 0;
    watcher.onEnter = [&] (HoverPanel*) { ++enters; };
    watcher.onExit = [&] (HoverPanel*) { ++exits; };
    HoverPanel::Listener listener { [&] (HoverPanel*) { ++listenerEnters; }, [&] (HoverPanel*) { ++listenerExits; } };
    watcher.addListener (&listener);

    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    // Start outside the watcher, whatever placing the window did.
    ASSERT_TRUE (UserMouse::moveTo (window, { 10, 10 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return UserMouse::componentUnderMouse() == &window; }));
    EXPECT_FALSE (watcher.isHovered());
    // Anything counted while the window appeared would spoil the exact totals below.
    enters = exits = listenerEnters = listenerExits = 0;

    // Into the watcher, down through its children and back out to it.
    struct Step
    {
        juce::Component* target;
        juce::Point<int> at;
    };
    // Points are relative to their target and avoid its children: (80, 60) in the child lies
    // beyond the grandchild's far corner (50, 40), and (180, 130) in the watcher lies beyond the
    // child's (120, 100).
    const Step steps[] = { { &watcher, { 5, 5 } },
                           { &child, { 5, 5 } },
                           { &grandchild, { 20, 15 } },
                           { &child, { 80, 60 } },
                           { &watcher, { 180, 130 } } };
    for (const auto& step : steps)
    {
        ASSERT_TRUE (UserMouse::moveTo (*step.target, step.at));
        // Waits until the pointer is seen over the target; checking the counters sooner could miss
        // a wrong exit still on its way.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return UserMouse::componentUnderMouse() == step.target; }));
        EXPECT_EQ (enters, 1);
        EXPECT_EQ (exits, 0);
        EXPECT_TRUE (watcher.isHovered());
    }
    UiTest::saveSnapshot (UiTest::render (window), "hovered");

    ASSERT_TRUE (UserMouse::moveTo (window, { 390, 290 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return exits > 0; }));
    EXPECT_EQ (enters, 1);
    EXPECT_EQ (exits, 1);
    EXPECT_EQ (listenerEnters, 1);
    EXPECT_EQ (listenerExits, 1);
    EXPECT_FALSE (watcher.isHovered());

    // Straight from outside onto a child: one enter.
    ASSERT_TRUE (UserMouse::moveTo (grandchild, { 5, 5 }));
    // The counters run on from the first pass, so the second visit is complete at 2 enters and 2
    // exits.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return enters == 2; }));
    ASSERT_TRUE (UserMouse::moveTo (window, { 390, 290 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return exits == 2; }));
    // The listener was declared after the watcher and is destroyed before it, so it leaves the
    // watcher's list first.
    watcher.removeListener (&listener);
}

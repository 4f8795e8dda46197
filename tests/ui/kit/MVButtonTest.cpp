/*
 * Checks buttons that draw one frame of a vertical picture strip with a text on top, choosing
 * frame, text and text colour from the toggle state, the mouse state and the number of frames.
 * Each frame has its own colour, so a pixel near the corner identifies it, while the text is
 * judged by its width and its strongest pixel. Most tests set the state by hand and render off
 * screen; others bind a button to a processor parameter and click it, or press it with the pointer
 * in a window on screen.
 */
#include "ui/kit/MVButton.h"

#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
constexpr int frameWidth = 200, frameHeight = 40;
const juce::Colour onTextColour = juce::Colours::white, offTextColour = juce::Colours::black;

/** Where the text drew: how many columns it covers and its most saturated
    pixel, found as the pixels that differ from the frame's colour. */
struct Ink
{
    int columns = 0;
    // Stays at the default transparent black if no pixel differs from the background.
    juce::Colour strongest;
};

// Largest difference in a single channel, from 0 to 255; white against black gives 255. Alpha is
// ignored, so black on transparent black measures 0, and a test that looks for text on an empty
// background needs a lighter text colour.
int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

// Walks the image column by column. A column counts once however many of its pixels are inked,
// which makes the count a measure of text width, independent of height.
Ink inkOver (const juce::Image& image, juce::Colour background)
{
    Ink ink;
    int strongest = 0;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        bool inked = false;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto pixel = image.getPixelAt (x, y);
            const auto d = distance (pixel, background);
            // The threshold drops the faint rims of smoothed letters, which would widen the text.
            // The strongest pixel below is tracked without a threshold.
            inked = inked || d > 60;
            if (d > strongest)
            {
                strongest = d;
                ink.strongest = pixel;
            }
        }
        ink.columns += inked ? 1 : 0;
    }
    return ink;
}

// The kinds differ while pressed: with six frames, an untoggled kick button jumps to the "on +
// pressed" frame 5, whereas an on/off button stays among the off frames and shows 2.
enum class Kind
{
    kick,
    onOff
};

// Failure messages print these as numbers: 0 away, 1 over, 2 pressed.
enum class Mouse
{
    away,
    over,
    pressed
};

// Builds either kind with the same number, texts and colours, so a difference in a test's result
// comes from the kind, the frame count or the state. The frame count is passed on unchecked, which
// lets tests hand in unusable ones.
std::unique_ptr<MVButton> makeButton (Kind kind, std::shared_ptr<MVImage> image, int frames)
{
    std::unique_ptr<MVButton> button;
    if (kind == Kind::kick)
        button = std::make_unique<MVKickButton> (7, std::move (image), frames);
    else
        button = std::make_unique<MVOnOffButton> (7, std::move (image), frames);

    // A narrow on-text and a wide off-text tell by their width which one was drawn.
    button->setTexts ("I", "MMMMMMMMMM");
    // Opposite extremes, so that even a text pixel blended with the frame is usually nearer to the
    // right one.
    button->setColour (juce::TextButton::textColourOnId, onTextColour);
    button->setColour (juce::TextButton::textColourOffId, offTextColour);
    return button;
}

// Sets the button's state directly, so the drawing can be tested without a window or a pointer.
void setMouse (juce::Button& button, Mouse mouse)
{
    button.setState (mouse == Mouse::away   ? juce::Button::buttonNormal
                     : mouse == Mouse::over ? juce::Button::buttonOver
                                            : juce::Button::buttonDown);
}
} // namespace

// Goes through frame counts, kinds, toggle and mouse states, and checks three things for each: the
// frame by its colour, the text by its width and the text colour by its strongest pixel.
TEST (FilmStripButtons, EveryStateShowsItsFrameTextAndColour)
{
    struct Case
    {
        int frames;
        Kind kind;
        bool toggled;
        Mouse mouse;
        int frame;
        bool onText;
        // Separate from onText because the two don't always agree: a six-frame on/off button that
        // is off and pressed draws its off-text in the on-colour.
        bool lit;
    };
    // clang-format off
    const Case cases[] = {
        // six frames: 0 off, 1 off + over, 2 off + pressed, 3 on, 4 on + over, 5 on + pressed
        { 6, Kind::kick,  false, Mouse::away,    0, false, false },
        { 6, Kind::kick,  false, Mouse::over,    1, false, false },
        { 6, Kind::kick,  false, Mouse::pressed, 5, true,  true  },
        { 6, Kind::kick,  true,  Mouse::away,    3, true,  true  },
        { 6, Kind::kick,  true,  Mouse::over,    4, true,  true  },
        { 6, Kind::kick,  true,  Mouse::pressed, 5, true,  true  },
        { 6, Kind::onOff, false, Mouse::away,    0, false, false },
        { 6, Kind::onOff, false, Mouse::over,    1, false, false },
        { 6, Kind::onOff, false, Mouse::pressed, 2, false, true  },
        { 6, Kind::onOff, true,  Mouse::away,    3, true,  true  },
        { 6, Kind::onOff, true,  Mouse::over,    4, true,  true  },
        { 6, Kind::onOff, true,  Mouse::pressed, 5, true,  true  },
        // four frames: 0 off, 1 off + over, 2 on, 3 on + over; always the off-text
        { 4, Kind::kick,  false, Mouse::away,    0, false, false },
        { 4, Kind::kick,  false, Mouse::over,    1, false, false },
        { 4, Kind::kick,  false, Mouse::pressed, 3, false, true  },
        { 4, Kind::kick,  true,  Mouse::away,    2, false, true  },
        { 4, Kind::kick,  true,  Mouse::over,    3, false, true  },
        { 4, Kind::onOff, false, Mouse::away,    0, false, false },
        { 4, Kind::onOff, false, Mouse::pressed, 1, false, false },
        { 4, Kind::onOff, true,  Mouse::away,    2, false, true  },
        { 4, Kind::onOff, true,  Mouse::over,    3, false, true  },
        // two frames: 0 off, 1 on (or pressed)
        { 2, Kind::kick,  false, Mouse::away,    0, false, false },
        { 2, Kind::kick,  false, Mouse::over,    0, false, false },
        { 2, Kind::kick,  false, Mouse::pressed, 1, true,  true  },
        { 2, Kind::kick,  true,  Mouse::away,    1, true,  true  },
        { 2, Kind::onOff, false, Mouse::over,    0, false, false },
        { 2, Kind::onOff, false, Mouse::pressed, 1, true,  true  },
        { 2, Kind::onOff, true,  Mouse::away,    1, true,  true  },
        // one frame: the same in every state, off-text, unlit
        { 1, Kind::kick,  false, Mouse::pressed, 0, false, false },
        { 1, Kind::kick,  true,  Mouse::away,    0, false, false },
        { 1, Kind::onOff, true,  Mouse::pressed, 0, false, false },
    };
    // clang-format on

    const auto& colours = UiTest::frameColours();
    for (const auto& c : cases)
    {
        // Takes the first c.frames colours, so frame n has colour n. Six frames make a strip 240
        // high, yet the button must come out 40 high, the height of one frame.
        auto strip = UiTest::filmStrip (frameWidth, frameHeight, { colours.begin(), colours.begin() + c.frames });
        auto button = makeButton (c.kind, UiTest::handleTo (strip), c.frames);
        ASSERT_EQ (button->getBounds(), juce::Rectangle<int> (0, 0, frameWidth, frameHeight));
        button->setToggleState (c.toggled, juce::dontSendNotification);
        setMouse (*button, c.mouse);

        const auto what = juce::String (c.frames) + " frames, " + (c.kind == Kind::kick ? "kick" : "on/off") + ", toggle "
                          + (c.toggled ? "on" : "off") + ", mouse " + juce::String ((int) c.mouse);
        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto image = UiTest::render (*button, scale);
            // Point (2, 2) is in the corner, away from the text, so it shows the bare frame.
            EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 2, 2, scale), colours[(size_t) c.frame]))
                << what << " at scale " << scale << ": expected frame " << c.frame;

            // The limit of 20 columns is counted in image pixels and would not hold at scale 2,
            // where the text is twice as wide.
            if (scale == 1.0f)
            {
                const auto ink = inkOver (image, colours[(size_t) c.frame]);
                // A lone "I" covers a few columns and ten Ms cover far more than 20, so the width
                // tells the texts apart without reading them.
                EXPECT_EQ (ink.columns < 20, c.onText) << what << ": " << ink.columns << " columns of text";
                const auto toLit = distance (ink.strongest, onTextColour), toUnlit = distance (ink.strongest, offTextColour);
                // Asks which colour is nearer instead of testing for equality, since smoothing
                // blends text with frame: a grey of 200 is 55 from white and 200 from black, and
                // counts as lit.
                EXPECT_EQ (toLit < toUnlit, c.lit) << what << ": text pixel " << ink.strongest.toDisplayString (false);
            }
        }
    }
}

// Strips of 1, 2, 4 or 6 frames have a layout; the counts here have none, which shows as layout -1
// and an empty rendering for either kind.
TEST (FilmStripButtons, UnusableFrameCountsDrawNothing)
{
    auto strip = UiTest::filmStrip (frameWidth, frameHeight, UiTest::frameColours());
    for (const auto frames : { 0, 3, 5, 7, -2 })
    {
        for (const auto kind : { Kind::kick, Kind::onOff })
        {
            auto button = makeButton (kind, UiTest::handleTo (strip), frames);
            EXPECT_EQ (button->getFrameLayout(), -1);
            // The size taken from the picture depends on the frame count, and with 0 it is the
            // whole strip, so a fixed size gives each count the same area to draw in.
            button->setSize (frameWidth, frameHeight);
            setMouse (*button, Mouse::pressed);
            const auto image = UiTest::render (*button);
            EXPECT_EQ (inkOver (image, juce::Colours::transparentBlack).columns, 0) << frames << " frames draw nothing";
        }
    }
}

TEST (FilmStripButtons, DisabledButtonsKeepTheirFrameAndHalveTheTextAlpha)
{
    auto strip = UiTest::filmStrip (frameWidth, frameHeight, { juce::Colours::black });
    juce::Component parent;
    auto button = makeButton (Kind::kick, UiTest::handleTo (strip), 1);
    parent.addAndMakeVisible (*button);

    // With one frame the button uses the off-text and the off-colour in every state, so this
    // colour alone matters. makeButton's black would vanish on the black frame.
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // Measured instead of assumed to be 255, as thin letters may never reach full white. On black,
    // half the alpha gives half the red value: 255 would drop to about 127.
    const auto enabledWhite = inkOver (UiTest::render (*button), juce::Colours::black).strongest;

    // The second round disables just the parent: a JUCE component counts as disabled when one of
    // its parents is, and the button has to look the same then.
    for (auto* disabled : std::initializer_list<juce::Component*> { button.get(), &parent })
    {
        disabled->setEnabled (false);
        const auto image = UiTest::render (*button);
        EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 2, 2), juce::Colours::black)) << "the frame is drawn unchanged";
        const auto dimmed = inkOver (image, juce::Colours::black).strongest;
        EXPECT_NEAR (dimmed.getRed(), enabledWhite.getRed() / 2, 12) << "alpha halved";
        // Enabled again so that the rounds don't mix and the second one tests the parent alone.
        disabled->setEnabled (true);
    }
}

TEST (FilmStripButtons, SizeComesFromOneFrameOfThePicture)
{
    MRImage only2x;
    juce::Image big (juce::Image::ARGB, 40, 60, true);
    only2x.addImageForScale (2.0f, big);
    MVKickButton button (1, UiTest::handleTo (only2x), 2);
    // At scale 2 the 40 x 60 pixels stand for a picture of 20 x 30, and two frames share the
    // height: 30 / 2 = 15.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 20, 15));

    // A vector strip is sized by its content area: the height divided as a
    // float, then truncated.
    const auto pencil = UiTest::handleToSvg ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"14\" height=\"29\" viewBox=\"0 0 14 "
                                             "29\"><rect width=\"14\" height=\"29\"/></svg>");
    button.initWithMVImage ({ 5, 7 }, pencil, 2);
    // 29 / 2 = 14.5, cut down to 14. The point passed in becomes the top left corner.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (5, 7, 14, 14));

    // No picture: the bounds stay as they are, and only the text is drawn.
    MVOnOffButton bare (2, nullptr, 2);
    EXPECT_EQ (bare.getBounds(), juce::Rectangle<int>());
    bare.setBounds (10, 10, 100, 30);
    // Without a picture the position is ignored as well: the button stays at (10, 10) instead of
    // moving to (0, 0).
    bare.initWithMVImage ({ 0, 0 }, nullptr, 2);
    EXPECT_EQ (bare.getBounds(), juce::Rectangle<int> (10, 10, 100, 30));
    bare.setTexts ("Text");
    // White, because inkOver ignores alpha and would not see black text on an empty background.
    bare.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    EXPECT_GT (inkOver (UiTest::render (bare), juce::Colours::transparentBlack).columns, 0);

    // A frame count of zero cannot divide the picture: the whole picture sizes it.
    MVKickButton none (3, UiTest::handleTo (only2x), 0);
    EXPECT_EQ (none.getBounds(), juce::Rectangle<int> (0, 0, 20, 30));
}

TEST (FilmStripButtons, VectorStripsShowTheirFrame)
{
    const auto svg =
        juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"40\" viewBox=\"0 0 20 40\">")
        + "<rect y=\"0\" width=\"20\" height=\"20\" fill=\"#ff0000\"/><rect y=\"20\" width=\"20\" height=\"20\" fill=\"#0000ff\"/></svg>";
    MVOnOffButton button (4, UiTest::handleToSvg (svg), 2);
    // Two 20 x 20 squares are stacked in the drawing, and the button takes the size of one.
    ASSERT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (UiTest::render (button), 10, 10), juce::Colours::red));
    button.setToggleState (true, juce::dontSendNotification);
    // Frame 1 begins at y = 20 in the drawing, so the button's point (10, 10) shows the drawing at
    // y = 30, inside the blue square.
    for (const auto scale : { 1.0f, 2.0f })
        EXPECT_TRUE (UiTest::near (UiTest::pixelAt (UiTest::render (button, scale), 10, 10, scale), juce::Colours::blue)) << scale;
}

TEST (FilmStripButtons, TextsAndJustification)
{
    MVKickButton button (5, nullptr, 2);
    EXPECT_EQ (button.getTextJustification(), 36);
    // A single text serves both states, until a second argument gives the off state its own.
    button.setTexts ("Both");
    EXPECT_EQ (button.getOnText(), "Both");
    EXPECT_EQ (button.getOffText(), "Both");
    button.setTexts ("On", "Off");
    EXPECT_EQ (button.getOffText(), "Off");
}

TEST (FilmStripButtons, TheTextKeepsClearOfItsInsets)
{
    MVKickButton button (5, nullptr, 2);
    button.setSize (120, 30);
    button.setTexts ("Options");
    // Left-justified, so the first inked column depends on the inset and not on the width of the
    // word.
    button.setTextJustification (juce::Justification::centredLeft);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // The outer loop runs over columns, so the first hit is the leftmost one. A blank image
    // returns its width, here 120, which fails the upper limits below and can't pass for
    // well-placed text.
    const auto firstInkedColumn = [&button] {
        const auto image = UiTest::render (button);
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 64)
                    return x;
        return image.getWidth();
    };
    EXPECT_LT (firstInkedColumn(), 6);
    // Moves the left edge of the text area to 18. The upper limit of 24 grants the same 6 columns
    // of slack as without insets, so text pushed too far fails too.
    button.setTextInsets ({ 0, 18, 0, 0 });
    EXPECT_GE (firstInkedColumn(), 18);
    EXPECT_LT (firstInkedColumn(), 24);
}

class BoundFilmStripButtons : public FreshHomeTest
{
protected:
    // As a member it is built after the FreshHomeTest base and before SetUp runs. Each test has
    // its own processor, so no parameter value carries over.
    RoomcraftAudioProcessor processor;
};

TEST_F (BoundFilmStripButtons, FollowAndWriteTheirParameter)
{
    auto& tree = processor.getPublicTree();
    auto* headroom = tree.getParameter ("Safe headroom");
    // An unknown name gives a null pointer, and the lines below use the parameter directly.
    ASSERT_NE (headroom, nullptr);
    auto strip = UiTest::filmStrip (30, 10, { juce::Colours::black, juce::Colours::white });

    MVOnOffButton bound (tree, "Safe headroom", 8, UiTest::handleTo (strip), 2);
    EXPECT_TRUE (bound.isBoundToParameter());
    EXPECT_EQ (bound.getComponentID(), "Safe headroom");
    EXPECT_EQ (bound.getBounds(), juce::Rectangle<int> (0, 0, 30, 10));

    // The value is normalised, with 1 as on. The button is checked right after without a wait, so
    // the change has to reach it within this call.
    headroom->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (bound.getToggleState()) << "the button follows the parameter";

    juce::Component window;
    window.addAndMakeVisible (bound);
    // Finds the button by the number 8 from its constructor, starting at the parent, which is why
    // it was added to a window first. It was on, so the click turns it off and sends 0 to the
    // parameter.
    UiTest::click (window, 8);
    EXPECT_FALSE (bound.getToggleState());
    EXPECT_EQ (headroom->getValue(), 0.0f) << "a click writes the parameter";

    // A name the tree doesn't know still gives a working button with that component ID; it just
    // has no link, so the parameter must still read 0 after this one is switched on.
    MVOnOffButton unbound (tree, "No such parameter", 9, UiTest::handleTo (strip), 2);
    EXPECT_FALSE (unbound.isBoundToParameter());
    EXPECT_EQ (unbound.getComponentID(), "No such parameter");
    window.addAndMakeVisible (unbound);
    UiTest::click (window, 9);
    EXPECT_TRUE (unbound.getToggleState()) << "an unbound on/off button still toggles";
    EXPECT_EQ (headroom->getValue(), 0.0f);

    MVKickButton kick (10, UiTest::handleTo (strip), 2);
    window.addAndMakeVisible (kick);
    UiTest::click (window, 10);
    EXPECT_FALSE (kick.getToggleState()) << "a kick button only changes when its owner sets it";
}

//==============================================================================
class FilmStripButtonsOnScreen : public OnScreenTest
{
protected:
    /** The frame the button shows, by the colour of its corner. */
    int shownFrame (juce::Component& button)
    {
        // Renders the button anew on each call, so the result follows its current state and can be
        // polled in pumpUntil.
        const auto pixel = UiTest::pixelAt (UiTest::render (button), 2, 2);
        const auto& colours = UiTest::frameColours();
        // The first colour near enough wins, which needs frame colours that are clearly apart.
        for (size_t i = 0; i < colours.size(); ++i)
            if (UiTest::near (pixel, colours[i]))
                return (int) i;
        // Matches no frame number, so a blank or wrongly coloured button fails the comparison.
        return -1;
    }

    MRImage strip = UiTest::filmStrip (frameWidth, frameHeight, UiTest::frameColours());
};

TEST_F (FilmStripButtonsOnScreen, AKickButtonHoveredPressedAndReleased)
{
    // Declared before the button, so it outlives the button it listens to.
    UiTest::RecordingControlsListener listener;
    juce::Component window;
    window.setSize (260, 100);
    MVKickButton button (41, UiTest::handleTo (strip), 6);
    button.setTopLeftPosition (30, 30);
    button.setTexts ("Download");
    window.addAndMakeVisible (button);
    button.addListener (&listener);

    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    // The middle of the 200 x 40 button. The window leaves about 30 around it, so the later move
    // to (5, 5) is clearly outside.
    ASSERT_TRUE (UserMouse::moveTo (button, { 100, 20 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return button.isOver(); }));
    EXPECT_EQ (shownFrame (button), 1) << "mouse over";
    UiTest::saveSnapshot (UiTest::render (window), "1-hover");

    ASSERT_TRUE (UserMouse::press ([&] { return button.isDown(); }));
    EXPECT_EQ (shownFrame (button), 5) << "pressed";
    UiTest::saveSnapshot (UiTest::render (window), "2-pressed");

    // True once the latest action recorded for button 41 is the click; the empty check comes first
    // because back() needs an element.
    const auto clicked = [&] {
        return ! listener.actionsOf (41).empty() && listener.actionsOf (41).back() == ControlAction::buttonClicked;
    };
    // Either sign will do, the recorded click or the button coming up, so the wait doesn't depend
    // on which is seen first.
    ASSERT_TRUE (UserMouse::release ([&] { return clicked() || ! button.isDown(); }));
    // Back to "off + over" and not an on frame, because a click does not toggle a kick button.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return shownFrame (button) == 1; })) << "released over the button";

    const auto actions = listener.actionsOf (41);
    // Clicks are counted exactly, while state changes need just one entry, since hovering,
    // pressing and releasing can each report one.
    EXPECT_EQ (std::count (actions.begin(), actions.end(), ControlAction::buttonClicked), 1);
    EXPECT_NE (std::find (actions.begin(), actions.end(), ControlAction::buttonStateChanged), actions.end());

    ASSERT_TRUE (UserMouse::moveTo (window, { 5, 5 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return shownFrame (button) == 0; })) << "mouse gone";
}

// The counterpart to the kick button: pressing shows frame 2, still off, and the release switches
// the toggle and leads to frame 4.
TEST_F (FilmStripButtonsOnScreen, AnOnOffButtonPressedAndReleasedToggles)
{
    juce::Component window;
    window.setSize (260, 100);
    MVOnOffButton button (42, UiTest::handleTo (strip), 6);
    button.setTopLeftPosition (30, 30);
    window.addAndMakeVisible (button);

    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    ASSERT_TRUE (UserMouse::moveTo (button, { 100, 20 }));
    ASSERT_TRUE (UserMouse::press ([&] { return button.isDown(); }));
    EXPECT_EQ (shownFrame (button), 2) << "off and pressed";
    // Waits for the toggle and not for the button to come up, as the toggle is what the release is
    // meant to change.
    ASSERT_TRUE (UserMouse::release ([&] { return button.getToggleState(); }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return shownFrame (button) == 4; })) << "on, mouse over";
    UiTest::saveSnapshot (UiTest::render (window), "on-hover");
}

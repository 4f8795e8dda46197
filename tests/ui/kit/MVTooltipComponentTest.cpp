/*
 * Checks the strip that shows the tip of the component under the mouse. Most tests call
 * updateFor() by hand, one call per tick, and read the label straight afterwards, so neither timer
 * nor mouse is involved. Where only the choice of tip matters, getTipFor() is asked directly, and
 * the look is checked from rendered pixels. The on-screen test at the end moves the mouse over two
 * windows and waits for the line's own timer to react.
 */
#include "ui/kit/MVTooltipComponent.h"

#include "core/RoomcraftConstants.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
struct Control : public juce::Component,
                 public juce::SettableTooltipClient
{
    explicit Control (const juce::String& tip) { setTooltip (tip); }
};

/** A window with a tooltip line along its bottom and a few controls. */
struct Window : public juce::Component
{
    Window()
    {
        setSize (300, 100);
        // The braced list needs one common pointer type, so only the Control members go through
        // the loop; plain is a bare juce::Component and is added on its own.
        for (auto* c : { &alpha, &alsoAlpha, &silent })
            addAndMakeVisible (c);
        addAndMakeVisible (plain);
        alpha.setBounds (10, 10, 60, 30);
        alsoAlpha.setBounds (80, 10, 60, 30);
        silent.setBounds (150, 10, 60, 30);
        plain.setBounds (220, 10, 60, 30);
        addAndMakeVisible (line);
        // 76 + 24 = 100 puts the line flush with the bottom edge, clear of the controls, which end
        // at y = 40.
        line.setBounds (0, 76, 300, 24);
    }

    // alpha and alsoAlpha share a tip so that a move between two components with equal text can be
    // tested. silent is a tooltip client with an empty tip, whereas plain is no client at all;
    // both must give an empty line.
    Control alpha { "Alpha" }, alsoAlpha { "Alpha" }, silent { {} };
    juce::Component plain;
    MVTooltipComponent line;
};
} // namespace

TEST (TooltipLine, ShowsTheTipOfWhateverIsUnderTheMouseTickByTick)
{
    Window window;
    const auto text = [&] { return window.line.getLabel().getText(); };
    EXPECT_EQ (text(), "");

    struct Step
    {
        juce::Component* under;
        juce::String shown;
    };
    // Each step starts from the text the previous one left, so the order matters: staying put,
    // moving to an equal tip, clearing through an empty tip, a non-client and no component, and
    // coming back to "Alpha" in between so that each clearing is a real change.
    const Step steps[] = {
        { &window.alpha, "Alpha" }, { &window.alpha, "Alpha" }, { &window.alsoAlpha, "Alpha" }, { &window.silent, "" },
        { &window.alpha, "Alpha" }, { &window.plain, "" },      { &window.alpha, "Alpha" },     { nullptr, "" },
        { &window.line, "" },
    };
    for (const auto& step : steps)
    {
        window.line.updateFor (step.under, { 1.0f, 1.0f });
        EXPECT_EQ (text(), step.shown) << (step.under != nullptr ? step.under->getName() : "nothing");
    }

    // A tip that changes under a resting mouse shows at the next tick.
    window.line.updateFor (&window.alpha, {});
    // Component and position are the same in both calls, so the new text appears only if the tip
    // is read again on each tick.
    window.alpha.setTooltip ("Beta");
    window.line.updateFor (&window.alpha, {});
    EXPECT_EQ (text(), "Beta");

    // A control destroyed after it was shown simply counts as none.
    {
        // The inner block destroys this control while the line still shows its tip. The next
        // update must then clear the text without touching the dead component.
        Control brief ("Brief");
        window.addAndMakeVisible (brief);
        window.line.updateFor (&brief, {});
        EXPECT_EQ (text(), "Brief");
    }
    window.line.updateFor (nullptr, {});
    EXPECT_EQ (text(), "");
}

TEST (TooltipLine, AModalComponentHidesTheTipsOutsideIt)
{
    Window window;
    juce::Component dialog;
    Control inside ("Inside");
    dialog.addAndMakeVisible (inside);
    window.addAndMakeVisible (dialog);

    // While the dialog is modal, alpha lies outside it and is blocked, but inside is its child and
    // keeps its tip.
    dialog.enterModalState (false);
    EXPECT_EQ (window.line.getTipFor (window.alpha), "");
    EXPECT_EQ (window.line.getTipFor (inside), "Inside");
    dialog.exitModalState (0);
    // JUCE finishes a modal state through a posted message, so the queue is run before the tips
    // are asked for again.
    UiTest::dispatchPending();
    EXPECT_EQ (window.line.getTipFor (window.alpha), "Alpha");
    EXPECT_EQ (window.line.getTipFor (window.plain), "") << "not a tooltip client";
}

TEST (TooltipLine, OnceDisabledItStaysEmpty)
{
    Window window;
    window.line.updateFor (&window.alpha, {});
    ASSERT_EQ (window.line.getLabel().getText(), "Alpha");

    window.line.disableTooltips (false);
    EXPECT_TRUE (window.line.areTooltipsDisabled()) << "whatever the argument";
    // The text goes at once, before any further update.
    EXPECT_EQ (window.line.getLabel().getText(), "");
    // The list type is spelled out because Control pointers and nullptr have no common type to
    // deduce. The nullptr before the last alpha checks that leaving and re-entering a control does
    // not bring tips back.
    for (auto* under : std::initializer_list<juce::Component*> { &window.alsoAlpha, &window.alpha, nullptr, &window.alpha })
    {
        window.line.updateFor (under, {});
        EXPECT_EQ (window.line.getLabel().getText(), "");
    }

    const auto image = UiTest::render (window.line);
    // (150, 12) is the centre of the 300 by 24 strip.
    EXPECT_EQ (UiTest::pixelAt (image, 150, 12), juce::Colours::black) << "still painted black";
}

TEST (TooltipLine, ABlackStripWithALightGreyTwelvePointLabel)
{
    Window window;
    auto& label = window.line.getLabel();
    EXPECT_EQ (label.getBounds(), window.line.getLocalBounds());
    EXPECT_EQ (label.getFont().getTypefaceName(), RoomcraftFonts::helveticaFamily);
    EXPECT_EQ (label.findColour (juce::Label::textColourId).getARGB(), RoomcraftColours::textLightGrey);
    EXPECT_FALSE (label.isEditable());
    EXPECT_FALSE (label.getWantsKeyboardFocus());
    // An opaque component promises JUCE that it fills its whole area, since nothing behind it is
    // drawn first.
    EXPECT_TRUE (window.line.isOpaque());

    // Drawn under the product look-and-feel, as in the editor.
    RoomcraftLookAndFeel lookAndFeel;
    window.setLookAndFeel (&lookAndFeel);
    window.line.updateFor (&window.alpha, {});
    const auto image = UiTest::render (window.line);
    UiTest::saveSnapshot (image, "alpha");
    // The top right corner lies far from the short text at the left, so it shows the bare
    // background.
    EXPECT_EQ (UiTest::pixelAt (image, 290, 2), juce::Colours::black);
    bool light = false;
    // One bright pixel in the left 60 columns is enough, which keeps the check independent of
    // exact glyph shapes and smoothing.
    for (int x = 0; x < 60 && ! light; ++x)
        for (int y = 0; y < 24 && ! light; ++y)
            light = image.getPixelAt (x, y).getBrightness() > 0.6f;
    EXPECT_TRUE (light) << "the tip is drawn";
    // The look-and-feel was declared after the window and is destroyed before it, so it must be
    // detached here.
    window.setLookAndFeel (nullptr);
}

//==============================================================================
class TooltipLineOnScreen : public OnScreenTest
{
};

TEST_F (TooltipLineOnScreen, FollowsTheRealMouseInItsOwnWindowOnly)
{
    Window window;
    Window other;
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());
    const OnScreenWindow otherShown (other, { 400, 40 });
    ASSERT_TRUE (otherShown.isReady());

    // The line's own timer picks the control up.
    ASSERT_TRUE (UserMouse::moveTo (window.alpha, { 30, 15 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return window.line.getLabel().getText() == "Alpha"; }));
    ASSERT_TRUE (UserMouse::moveTo (window.silent, { 30, 15 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return window.line.getLabel().getText().isEmpty(); }));
    ASSERT_TRUE (UserMouse::moveTo (window.alpha, { 30, 15 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return window.line.getLabel().getText() == "Alpha"; }));

    // Over another window (whose own line follows) this line keeps its text.
    ASSERT_TRUE (UserMouse::moveTo (other.silent, { 30, 15 }));
    // Handing over the foreign control directly tests the rule without depending on when the timer
    // fires.
    window.line.updateFor (&other.silent, {});
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return other.line.getLabel().getText().isEmpty(); }));
    // Seeing the other line change to "Alpha" and back proves that ticks have run in the meantime,
    // so the final check on the first line is not simply made too early.
    ASSERT_TRUE (UserMouse::moveTo (other.alpha, { 30, 15 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return other.line.getLabel().getText() == "Alpha"; }));
    ASSERT_TRUE (UserMouse::moveTo (other.silent, { 30, 15 }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return other.line.getLabel().getText().isEmpty(); }));
    EXPECT_EQ (window.line.getLabel().getText(), "Alpha");
}

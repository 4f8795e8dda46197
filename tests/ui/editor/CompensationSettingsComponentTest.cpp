#include "platform/StackBlur.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;

namespace
{
class CompensationPopoverOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        TestHome::clear();
    }
};

bool clickOn (juce::Component& c, juce::Point<int> local, const std::function<bool()>& until)
{
    return UserMouse::moveTo (c, local) && UserMouse::press ([] { return true; }) && UserMouse::release (until);
}

/** Drags a slider from 10 % to 90 % of its width with the real mouse. */
bool dragAcross (juce::Slider& slider)
{
    const auto y = slider.getHeight() / 2;
    return UserMouse::moveTo (slider, { slider.getWidth() / 10, y }) && UserMouse::press ([] { return true; })
           && UserMouse::moveTo (slider, { slider.getWidth() * 9 / 10, y })
           && UserMouse::release ([&slider] { return ! slider.isMouseButtonDown(); });
}
} // namespace

TEST_F (CompensationPopoverOnScreen, OpensFromItsButtonAndClosesOnAReleaseOutside)
{
    EditorOnProcessor f;
    auto& editor = f.openEditor();
    auto& popover = editor.compensationPopover;
    auto& trigger = *editor.bottomBar.compensationSettingsButton;
    const OnScreenWindow window (editor);
    ASSERT_TRUE (window.isReady());

    // The release of the click that opens it does not start a fade.
    ASSERT_TRUE (clickOn (trigger, trigger.getLocalBounds().getCentre(), [&] { return popover.isVisible(); }));
    UiTest::dispatchPending();
    EXPECT_FALSE (popover.isTimerRunning());
    EXPECT_EQ (boundsInWindow (popover, editor), juce::Rectangle<int> (10, 520, 470, 86));

    // Dragging the sliders moves the processor's compensation mix and balance.
    const auto mixBefore = f.processor().getPrivateParameterDenormalizedValue (RoomcraftParamDefines::kCompensationMix);
    const auto balanceBefore = f.processor().getPrivateParameterDenormalizedValue (RoomcraftParamDefines::kBalance);
    ASSERT_TRUE (dragAcross (popover.compensationMixSlider));
    ASSERT_TRUE (dragAcross (popover.balanceSlider));
    UiTest::dispatchPending();
    EXPECT_TRUE (popover.isVisible());
    EXPECT_FALSE (popover.isTimerRunning());

    f.tick();
    // The first tick in a fresh home may bring up a notice over the whole
    // window; the bar stays reachable.
    editor.smallDialog.setVisible (false);
    const auto mix = f.processor().getPrivateParameterDenormalizedValue (RoomcraftParamDefines::kCompensationMix);
    const auto balance = f.processor().getPrivateParameterDenormalizedValue (RoomcraftParamDefines::kBalance);
    EXPECT_NE (mix, mixBefore);
    EXPECT_NE (balance, balanceBefore);
    EXPECT_NEAR (popover.compensationMixSlider.getValue(), mix, 0.01);
    EXPECT_NEAR (popover.balanceSlider.getValue(), balance, 0.01);
    EXPECT_TRUE (editor.bottomBar.modifiedMarker.isVisible());
    f.snapshot ("open");

    // A click on its button hides it at once, without a fade.
    ASSERT_TRUE (clickOn (trigger, trigger.getLocalBounds().getCentre(), [&] { return ! popover.isVisible(); }));
    EXPECT_FALSE (popover.isTimerRunning());
    EXPECT_EQ (popover.getAlpha(), 1.0f);

    // Shown again, a release anywhere else in the window fades it out.
    ASSERT_TRUE (clickOn (trigger, trigger.getLocalBounds().getCentre(), [&] { return popover.isVisible(); }));
    ASSERT_TRUE (clickOn (editor.topBar->productLogo, { 4, 4 }, [&] { return popover.isTimerRunning() || ! popover.isVisible(); }));
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return ! popover.isVisible(); }));
    EXPECT_EQ (popover.getAlpha(), 1.0f);
}

//==============================================================================
class CompensationPopover : public FreshHomeTest
{
};

TEST_F (CompensationPopover, BackdropIsTheBlurredWindowBehindItWithoutItself)
{
    EditorOnProcessor f;
    auto& editor = f.openEditor();
    auto& popover = editor.compensationPopover;
    const auto area = popover.getBounds();
    auto* parent = popover.getParentComponent();
    ASSERT_NE (parent, nullptr);

    auto expected = parent->createComponentSnapshot (area, true, 1.0f);
    StackBlur::applyStackBlur (expected, 10);

    popover.setVisible (true);
    const auto window = f.snapshot ("shown");
    ASSERT_TRUE (popover.backdrop.isValid());
    EXPECT_EQ (popover.backdrop.getBounds(), juce::Rectangle<int> (0, 0, area.getWidth(), area.getHeight()));
    EXPECT_EQ (popover.getBounds(), area);
    for (const auto& p : { juce::Point<int> (2, 2), juce::Point<int> (235, 43), juce::Point<int> (467, 83) })
        EXPECT_TRUE (UiTest::near (popover.backdrop.getPixelAt (p.x, p.y), expected.getPixelAt (p.x, p.y), 3)) << p.toString();

    // A paint caused by the snapshot's own moves draws the picture it has.
    const auto kept = popover.backdrop;
    popover.snapshotTaken = true;
    UiTest::render (popover);
    EXPECT_TRUE (popover.backdrop.getPixelData() == kept.getPixelData());
    EXPECT_FALSE (popover.snapshotTaken);
    juce::ignoreUnused (window);
}

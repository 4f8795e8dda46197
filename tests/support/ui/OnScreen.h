#pragma once

#include "support/ui/TestDisplay.h"
#include "support/ui/UiTestSupport.h"

#include <vector>

/** Components on the test's own X display, worked with the real mouse, as a
    user would (xdotool through the X test extension). Only in suites whose
    name ends in "OnScreen" (see TestDisplay.h), derived from OnScreenTest. */

/** Fails a test at once when the display is missing. */
class OnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

/** Puts a component on the desktop as a window of its own without a frame,
    at a screen position, and takes it off again. */
class OnScreenWindow
{
public:
    explicit OnScreenWindow (juce::Component& content, juce::Point<int> screenTopLeft = { 40, 40 });
    ~OnScreenWindow();

    /** True once the window is mapped and takes the mouse. */
    bool isReady() const noexcept { return ready; }

private:
    juce::Component& content;
    bool ready = false;
};

/** The real mouse pointer. Every operation returns once JUCE has handled
    the resulting events (or fails the test). */
namespace UserMouse
{
/** Moves the pointer over a point of a component (local coordinates) and
    waits until JUCE sees the pointer over that component or one of its children. */
bool moveTo (juce::Component& component, juce::Point<int> local);

/** Moves the pointer to a screen point that no window of the test covers. */
bool moveAway();

/** Presses or releases the left button where the pointer is; waits until
    JUCE has handled it and the given condition holds. */
bool press (const std::function<bool()>& untilCondition);
bool release (const std::function<bool()>& untilCondition);

/** Runs xdotool with the arguments on the test's display; true on success. */
bool xdotool (const juce::StringArray& arguments);

/** The component JUCE sees under the pointer. */
juce::Component* componentUnderMouse();
} // namespace UserMouse

/** The pop-up menus on the test's display, worked with the real mouse. */
namespace UserMenu
{
/** The menu windows on screen, the outermost first, then each sub-menu. */
std::vector<juce::Component*> openWindows();

/** Clicks the combo box as a user does and returns once its menu is on
    screen and the button is up again. */
bool open (juce::ComboBox& box);

/** The entries of a menu window, separators included, in menu order. */
std::vector<juce::Component*> entriesOf (juce::Component& menuWindow);

/** Moves the pointer onto an entry and waits until the menu highlights it. */
bool hover (juce::Component& entry);

/** Clicks an entry; the click lands once the menu accepts clicks (it ignores
    a release in its first 250 ms, so that the click that opened it chooses
    nothing). Returns once the condition holds. */
bool click (juce::Component& entry, const std::function<bool()>& untilCondition);

/** The open menu windows painted where they are on screen, over black. */
juce::Image snapshot();
} // namespace UserMenu

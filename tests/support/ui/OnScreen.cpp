#include "support/ui/OnScreen.h"

void OnScreenTest::SetUp()
{
    ASSERT_TRUE (TestDisplay::isRunning()) << "on-screen tests need their own X display: run them through the test main, "
                                              "which starts Xvfb for suites whose name ends in \""
                                           << TestDisplay::onScreenSuiteSuffix << "\"";
    ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "JUCE did not open " << TestDisplay::name();
}

OnScreenWindow::OnScreenWindow (juce::Component& c, juce::Point<int> screenTopLeft) : content (c)
{
    content.setTopLeftPosition (screenTopLeft);
    content.setVisible (true);
    content.addToDesktop (juce::ComponentPeer::windowIgnoresKeyPresses);

    // Mapped and taking the mouse once the pointer over it reaches JUCE.
    ready = UserMouse::moveTo (content, content.getLocalBounds().getCentre());
    EXPECT_TRUE (ready) << "the window never took the mouse";
}

OnScreenWindow::~OnScreenWindow()
{
    UserMouse::moveAway();
    content.removeFromDesktop();
    UiTest::dispatchPending();
}

namespace UserMouse
{
bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "xdotool could not be started (is the package xdotool installed?)";
        return false;
    }

    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (20000) || process.getExitCode() != 0)
    {
        ADD_FAILURE() << "xdotool " << arguments.joinIntoString (" ") << " failed: " << output;
        return false;
    }
    return true;
}

juce::Component* componentUnderMouse()
{
    return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
}

bool moveTo (juce::Component& component, juce::Point<int> local)
{
    const auto isOver = [&component] {
        auto* under = componentUnderMouse();
        return under != nullptr && (under == &component || component.isParentOf (under));
    };

    // A window that is not mapped yet misses the motion: move again, one pixel
    // apart, until JUCE sees it (each try waits for the events it produces).
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const auto screen = component.localPointToGlobal (local) + juce::Point<int> (attempt % 2, 0);
        if (! xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) }))
            return false;

        if (UiTest::pumpUntil (isOver, 0.2))
            return true;
    }
    return false;
}

bool moveAway()
{
    return xdotool ({ "mousemove", "1270", "790" }) && UiTest::pumpUntil ([] { return componentUnderMouse() == nullptr; }, 5.0);
}

bool press (const std::function<bool()>& untilCondition)
{
    return xdotool ({ "mousedown", "1" }) && UiTest::pumpUntil (untilCondition);
}

bool release (const std::function<bool()>& untilCondition)
{
    return xdotool ({ "mouseup", "1" }) && UiTest::pumpUntil (untilCondition);
}
} // namespace UserMouse

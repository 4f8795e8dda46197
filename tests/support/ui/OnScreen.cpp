#include "support/ui/OnScreen.h"

#include <map>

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
    // The target may go while the events are handled (a menu entry whose
    // menu closes): that is a failure, not something to read after.
    const juce::Component::SafePointer<juce::Component> target (&component);
    const auto isOver = [&target] {
        auto* under = componentUnderMouse();
        return target == nullptr || (under != nullptr && (under == target.getComponent() || target->isParentOf (under)));
    };

    // A window that is not mapped yet misses the motion: move again, one pixel
    // apart, until JUCE sees it (each try waits for the events it produces).
    for (int attempt = 0; attempt < 50 && target != nullptr; ++attempt)
    {
        const auto screen = target->localPointToGlobal (local) + juce::Point<int> (attempt % 2, 0);
        if (! xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) }))
            return false;

        if (UiTest::pumpUntil (isOver, 0.2))
            return target != nullptr;
    }
    return false;
}

bool moveAway()
{
    return xdotool ({ "mousemove", "1270", "790" }) && UiTest::pumpUntil ([] { return componentUnderMouse() == nullptr; }, 5.0);
}

namespace
{
/** JUCE has handled the press or release: its button state and the mouse
    source both say so. A caller's condition alone may hold earlier (a
    component reports its button up while the pointer's target is a child
    of it), and an event still queued is then handled after the next step.
    A pop-up menu polls the button state as the pointer moves onto it: a
    release still queued then reads as a press over the menu, and its late
    arrival as a click on whatever entry lies under the pointer. */
bool buttonSeen (bool down)
{
    return juce::ModifierKeys::currentModifiers.isLeftButtonDown() == down
           && juce::Desktop::getInstance().getMainMouseSource().isDragging() == down;
}
} // namespace

bool press (const std::function<bool()>& untilCondition)
{
    return xdotool ({ "mousedown", "1" }) && UiTest::pumpUntil ([&] { return buttonSeen (true) && untilCondition(); });
}

bool release (const std::function<bool()>& untilCondition)
{
    return xdotool ({ "mouseup", "1" }) && UiTest::pumpUntil ([&] { return buttonSeen (false) && untilCondition(); });
}
} // namespace UserMouse

namespace UserMenu
{
namespace
{
/** The name JUCE gives its menu windows. */
constexpr const char* menuWindowName = "menu";

/** The menu takes a release as a choice only this long after it opened. */
constexpr juce::uint32 menuClickGuardMs = 250;

std::map<juce::Component*, juce::uint32>& openingTimes()
{
    static std::map<juce::Component*, juce::uint32> times;
    return times;
}

juce::uint32 openedAt (juce::Component& window)
{
    auto& times = openingTimes();
    const auto found = times.find (&window);
    if (found != times.end())
        return found->second;

    // First seen now: it opened no later than this.
    return times[&window] = juce::Time::getMillisecondCounter();
}
} // namespace

std::vector<juce::Component*> openWindows()
{
    std::vector<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == menuWindowName && c->isVisible())
            windows.push_back (c);

    // Sub-menus open later, so they lie further to the front.
    return windows;
}

bool open (juce::ComboBox& box)
{
    openingTimes().clear();
    if (! UserMouse::moveTo (box, box.getLocalBounds().getCentre()))
        return false;

    if (! UserMouse::press ([] { return ! openWindows().empty(); }))
        return false;

    openedAt (*openWindows().front());
    // The pointer's target is the box's label, so the box counts its children.
    return UserMouse::release ([&box] { return ! box.isMouseButtonDown (true); }) && ! openWindows().empty();
}

std::vector<juce::Component*> entriesOf (juce::Component& menuWindow)
{
    std::vector<juce::Component*> entries;
    for (auto* child : menuWindow.getChildren())
        entries.push_back (child);
    return entries;
}

bool hover (juce::Component& entry)
{
    auto* window = entry.getParentComponent();
    if (window != nullptr)
        openedAt (*window);
    return UserMouse::moveTo (entry, entry.getLocalBounds().getCentre());
}

bool click (juce::Component& entry, const std::function<bool()>& untilCondition)
{
    const juce::Component::SafePointer<juce::Component> target (&entry);
    auto* window = entry.getParentComponent();
    if (window == nullptr || ! hover (entry))
        return false;

    const auto acceptsClicks = openedAt (*window) + menuClickGuardMs + 50;
    if (! UiTest::pumpUntil ([acceptsClicks] { return juce::Time::getMillisecondCounter() > acceptsClicks; }) || target == nullptr)
        return false;

    return UserMouse::press ([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }) && UserMouse::release (untilCondition);
}

juce::Image snapshot()
{
    const auto windows = openWindows();
    juce::Rectangle<int> area;
    for (auto* window : windows)
        area = area.isEmpty() ? window->getScreenBounds() : area.getUnion (window->getScreenBounds());

    juce::Image image (juce::Image::ARGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    for (auto* window : windows)
    {
        const auto bounds = window->getScreenBounds();
        g.drawImageAt (UiTest::render (*window), bounds.getX() - area.getX(), bounds.getY() - area.getY());
    }
    return image;
}
} // namespace UserMenu

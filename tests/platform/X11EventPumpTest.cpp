/*
 * Checks that a click already moved from the X connection's socket into Xlib's own queue still
 * reaches a button, although the socket no longer signals it.
 */
#include "platform/X11EventPump.h"
#include "support/ui/OnScreen.h"
#include "support/ui/X11ReadAhead.h"

#include <gtest/gtest.h>

namespace
{
class X11EventPumpOnScreen : public OnScreenTest
{
};
} // namespace

TEST_F (X11EventPumpOnScreen, AClickReadIntoXlibsQueueStillReachesTheButton)
{
    juce::TextButton button ("Press");
    button.setSize (120, 40);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    OnScreenWindow window (button);
    ASSERT_TRUE (window.isReady());
    // The release is judged where the real pointer is.
    ASSERT_TRUE (UserMouse::moveTo (button, { 60, 20 }));

    juce::SharedResourcePointer<X11EventPump> pump;
    sendClickReadAheadOfTheSocket (button, { 60, 20 });
    // A click is a press and a release, hence at least two events.
    ASSERT_GE (X11EventPump::eventsWaitingInQueue(), 2) << "the click did not wait in Xlib's queue, so this shows nothing";

    // Stops at exactly one click, or fails after ten seconds.
    EXPECT_TRUE (UiTest::pumpUntil ([&clicks] { return clicks == 1; }, 10.0)) << "the click waited unread";
    EXPECT_EQ (X11EventPump::eventsWaitingInQueue(), 0);
}

// Sends a component's window a synthetic left click through JUCE's own X connection and leaves
// both events in Xlib's queue, already read from the socket. The component must be on the desktop,
// since its peer supplies the window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/ui/X11ReadAhead.h"

void sendClickReadAheadOfTheSocket (juce::Component& component, juce::Point<int> local)
{
    auto* x = juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* peer = component.getPeer();
    jassert (display != nullptr && peer != nullptr);
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto inWindow = peer->getComponent().getLocalPoint (&component, local);
    const auto onScreen = component.localPointToGlobal (local);

    juce::XWindowSystemUtilities::ScopedXLock lock;

    for (const auto type : { ButtonPress, ButtonRelease })
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = x->xDefaultRootWindow (display);
        event.xbutton.time = CurrentTime;
        event.xbutton.x = inWindow.x;
        event.xbutton.y = inWindow.y;
        event.xbutton.x_root = onScreen.x;
        event.xbutton.y_root = onScreen.y;
        // X reports the buttons held before the event, so only the release carries Button1Mask.
        event.xbutton.state = type == ButtonPress ? 0 : Button1Mask;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        x->xSendEvent (display, window, False, NoEventMask, &event);
    }

    // Waiting for the server's reply also reads the two events sent back, which Xlib queues in
    // memory without dispatching them.
    x->xSync (display, False);
}

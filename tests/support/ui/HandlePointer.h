#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A pointer working one draggable component (a band handle) as the framework
    reports it, without a display: each event's position is in the
    component's own coordinates at the moment of the event, with the press
    point beside it. Points are given in the parent's coordinates. */
class HandlePointer
{
public:
    explicit HandlePointer (juce::Component& h) : handle (h) {}

    void press (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        pressedAt = at;
        handle.mouseDown (event (at, mods));
    }
    void pressCentre (juce::ModifierKeys mods = {}) { press (handle.getBounds().getCentre().toFloat(), mods); }
    void dragTo (juce::Point<float> at, juce::ModifierKeys mods = {}) { handle.mouseDrag (event (at, mods)); }
    void dragBy (float dx, float dy, juce::ModifierKeys mods = {}) { dragTo (pressedAt + juce::Point<float> (dx, dy), mods); }
    void release() { handle.mouseUp (event (pressedAt, {})); }

    /** Press, drag by (dx, dy) and release. */
    void drag (float dx, float dy, juce::ModifierKeys mods = {})
    {
        pressCentre (mods);
        dragBy (dx, dy, mods);
        release();
    }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1) const
    {
        const auto origin = handle.getPosition().toFloat();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at - origin, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &handle,
                                 &handle, now, pressedAt - origin, now, clicks, at != pressedAt);
    }

private:
    juce::Component& handle;
    juce::Point<float> pressedAt;
};

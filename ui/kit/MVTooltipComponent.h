#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A tooltip line built into a window: a black strip whose label shows, at
    once and without a pop-up, the tooltip of the control under the mouse.
    The owner adds it as a child and sets its bounds.

    It rides on the framework tooltip window only for its desktop-wide mouse
    listening and its timer (ticking every 123 ms where the mouse can hover);
    the window's own delayed pop-up is never used. */
class MVTooltipComponent : public juce::TooltipWindow
{
public:
    MVTooltipComponent();

    /** Empties the line and stops it for good: there is no way back, whatever
        the argument. */
    void disableTooltips (bool shouldDisable);

    bool areTooltipsDisabled() const noexcept { return disabled; }

    float getDesktopScaleFactor() const override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The tip of a tooltip client that no modal component blocks, else empty.
        Unlike the framework's version, the program need not be in front and
        the mouse buttons may be down. */
    juce::String getTipFor (juce::Component& component) override;

    /** One tick given what lies under the mouse: the line follows
        componentUnderMouse (null for none) unless that lies in another window. */
    void updateFor (juce::Component* componentUnderMouse, juce::Point<float> mouseScreenPosition);

    const juce::Label& getLabel() const noexcept { return label; }

private:
    void timerCallback() override;

    juce::Point<float> lastMousePosition;
    juce::Component::SafePointer<juce::Component> lastComponent;
    juce::String lastTip;
    juce::Label label;
    bool disabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVTooltipComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The product's main look-and-feel: the three embedded typefaces chosen by
    family and style, the product palette on buttons, labels, hyperlinks,
    scroll bars and alert windows, a scroll bar of its own, fixed text-button
    and label fonts, and alert windows that take the look-and-feel of the
    component they belong to. Its owner takes it off its components before
    destroying it. Message thread only. */
class RoomcraftLookAndFeel : public juce::LookAndFeel_V4
{
public:
    RoomcraftLookAndFeel();
    ~RoomcraftLookAndFeel() override;

    /** A rounded track with a gradient rim and a rounded thumb, lighter while
        the mouse is over the bar. */
    void drawScrollbar (juce::Graphics& g,
                        juce::ScrollBar& scrollbar,
                        int x,
                        int y,
                        int width,
                        int height,
                        bool isScrollbarVertical,
                        int thumbStartPosition,
                        int thumbSize,
                        bool isMouseOver,
                        bool isMouseDown) override;

    /** "Helvetica Now Text" (exactly) gets the bold face when its style holds
        the word "Bold" in any case, else the regular face; every other family
        gets Inter. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    /** Regular "Helvetica Now Text" at 12 points, whatever the button. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    /** Built as the framework builds it, then given the look-and-feel of the
        associated component (its own, a parent's or the default). */
    juce::AlertWindow* createAlertWindow (const juce::String& title,
                                          const juce::String& message,
                                          const juce::String& button1,
                                          const juce::String& button2,
                                          const juce::String& button3,
                                          juce::MessageBoxIconType iconType,
                                          int numButtons,
                                          juce::Component* associatedComponent) override;

    /** The label font's size in points, on the typeface chosen for it; other
        attributes of the label's font are dropped. */
    juce::Font getLabelFont (juce::Label& label) override;

    /** The thumb colour drawn while the mouse is over a scroll bar. */
    static juce::Colour hoveredThumbColour (juce::Colour thumb);

    juce::Typeface::Ptr helveticaRegularTypeface;
    juce::Typeface::Ptr helveticaBoldTypeface;
    juce::Typeface::Ptr interTypeface;
};

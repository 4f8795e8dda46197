#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Two small look-and-feels that give every font the embedded Inter face and
    differ only in their label font and label text colour. */

/** Labels in a bold font 12 high whatever their own font, in the accent green. */
class RoomcraftLookAndFeelFont2 : public juce::LookAndFeel_V4
{
public:
    RoomcraftLookAndFeelFont2();
    ~RoomcraftLookAndFeelFont2() override;

    /** Inter, whatever the family, style and size. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getLabelFont (juce::Label& label) override;

    juce::Typeface::Ptr interTypeface;
};

/** Labels in their own font, in light grey. */
class RoomcraftLookAndFeelLabelFont : public juce::LookAndFeel_V4
{
public:
    RoomcraftLookAndFeelLabelFont();
    ~RoomcraftLookAndFeelLabelFont() override;

    /** Inter, whatever the family, style and size. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getLabelFont (juce::Label& label) override;

    juce::Typeface::Ptr interTypeface;
};

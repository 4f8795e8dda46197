#pragma once

#include "ui/kit/MVComboBox.h"

/** The product's look-and-feel for kit combo boxes and their pop-ups: the kit
    drawing in the product palette, with the combo text and the pop-up items in
    the embedded regular "Helvetica Now Text" at 12 points. Base of the preset
    selector's and the product menus' look-and-feels; its owner keeps it alive
    as long as the boxes that use it, or resets them first. */
class RoomcraftComboBoxLookAndFeel : public MVComboBox::MVComboBoxLookAndFeel
{
public:
    RoomcraftComboBoxLookAndFeel();
    ~RoomcraftComboBoxLookAndFeel() override;

    /** Regular "Helvetica Now Text" at a point height of 12. */
    juce::Font getPopupMenuFont() override;

    /** The pop-up menu font, whatever the box. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    /** For boxes that open through the framework's own path: one column at
        least as wide as the box, items as high as its label, the selected
        item highlighted first but not scrolled to. */
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;

    juce::Typeface::Ptr helveticaRegularTypeface;
};

/** The product's combo look for menus whose picture carries the look: an
    empty text box, and the framework's label drawing except that a disabled
    menu keeps its text at full strength. */
class RoomcraftPlainLabelComboBoxLookAndFeel : public RoomcraftComboBoxLookAndFeel
{
public:
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
};

/*
 * Checks the fonts, colours and pop-up options that the combo box look-and-feel hands out, by
 * asking it directly without opening a menu or painting.
 */
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"

#include "ui/kit/RoomcraftFonts.h"

#include <gtest/gtest.h>

TEST (ProductComboLookAndFeel, TextAndMenuInRegularHelveticaAtTwelvePoints)
{
    RoomcraftComboBoxLookAndFeel lookAndFeel;
    // Asserted first, because the loop compares font pointers with this one and two nulls would
    // match.
    ASSERT_NE (lookAndFeel.helveticaRegularTypeface, nullptr);

    // Sizes from 40 by 10 to 600 by 90 show that the text stays at 12 points instead of scaling
    // with the box.
    for (const auto& size :
         { juce::Rectangle<int> (0, 0, 40, 10), juce::Rectangle<int> (0, 0, 244, 28), juce::Rectangle<int> (0, 0, 600, 90) })
    {
        MVComboBox box (1);
        box.setBounds (size);
        for (const auto& font : { lookAndFeel.getPopupMenuFont(), lookAndFeel.getComboBoxFont (box) })
        {
            EXPECT_EQ (font.getTypefaceName(), RoomcraftFonts::helveticaFamily);
            EXPECT_EQ (font.getTypefaceStyle(), "Regular");
            // The tolerance absorbs rounding in the conversion between font height and points.
            EXPECT_NEAR (font.getHeightInPoints(), 12.0f, 0.01f) << size.toString();
            EXPECT_EQ (font.getTypefacePtr(), lookAndFeel.helveticaRegularTypeface) << "the embedded face itself";
        }
    }

    // The kit's typeface rule still gives Inter for every font asked by name.
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (12.0f))->getName(), "Inter");
}

TEST (ProductComboLookAndFeel, TheProductPalette)
{
    RoomcraftComboBoxLookAndFeel lookAndFeel;
    // Values are ARGB, so the menu background's leading fc (252 of 255) makes it very slightly
    // translucent; the others are fully opaque.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::PopupMenu::backgroundColourId, 0xfc161616 }, { juce::PopupMenu::highlightedBackgroundColourId, 0xff383838 },
        { juce::PopupMenu::textColourId, 0xffd9d9d9 },       { juce::ComboBox::textColourId, 0xffd9d9d9 },
        { juce::Label::textColourId, 0xffd9d9d9 },           { MVComboBox::MVComboBoxLookAndFeel::tickedItemTextColourId, 0xff96be0d },
    };
    // The id is printed in hex on failure, the form in which JUCE declares its colour ids.
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << std::hex << id;
}

TEST (ProductComboLookAndFeel, PopupOptionsForTheFrameworksOwnOpening)
{
    RoomcraftComboBoxLookAndFeel lookAndFeel;
    // A plain JUCE box is used because the framework's own showPopup() asks the look-and-feel for
    // these options.
    juce::ComboBox box;
    box.addItem ("One", 1);
    box.addItem ("Two", 2);
    box.setSelectedId (2, juce::dontSendNotification);
    box.setBounds (0, 0, 160, 24);
    juce::Label label;
    // The label differs from the 160 by 24 box so that the sources can be told apart: the minimum
    // width of 160 comes from the box, the item height of 22 from the label.
    label.setSize (150, 22);

    const auto options = lookAndFeel.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getTargetComponent(), &box);
    EXPECT_EQ (options.getInitiallySelectedItemId(), 2);
    EXPECT_EQ (options.getMinimumWidth(), 160);
    EXPECT_EQ (options.getMaximumNumColumns(), 1);
    EXPECT_EQ (options.getStandardItemHeight(), 22);
    // 0 means that no item is forced into view, although item 2 is still the one initially
    // selected.
    EXPECT_EQ (options.getItemThatMustBeVisible(), 0) << "not scrolled to the selection";
}

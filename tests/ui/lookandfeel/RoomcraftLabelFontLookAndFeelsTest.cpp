/*
 * Checks two label look-and-feels that draw text in the same embedded face but differ in label
 * font and text colour. A shared template tests the face for both, including its re-creation after
 * the pointer is emptied. The second test asks each one for a label's font, then renders the label
 * and reads the text colour back from the pixels.
 */
#include "ui/lookandfeel/RoomcraftLabelFontLookAndFeels.h"

#include "core/RoomcraftConstants.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
template <typename LookAndFeel>
void everyFontIsInter (LookAndFeel& lookAndFeel)
{
    ASSERT_NE (lookAndFeel.interTypeface, nullptr);
    EXPECT_EQ (lookAndFeel.interTypeface->getName(), "Inter");
    // These ask for another family, for the default font and for a system font, in different sizes
    // and weights; the answer has to be the same face object each time.
    for (const auto& font :
         { juce::Font ("Helvetica Now Text", 14.0f, juce::Font::bold), juce::Font (12.0f), juce::Font ("Courier", 30.0f, 0) })
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (font), lookAndFeel.interTypeface) << font.getTypefaceName();

    // An emptied face is made again and kept.
    lookAndFeel.interTypeface = nullptr;
    const auto again = lookAndFeel.getTypefaceForFont (juce::Font (12.0f));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again, lookAndFeel.interTypeface);
}

/** The text colour a label draws with, by its most saturated or brightest ink. */
juce::Colour inkOf (juce::Label& label)
{
    const auto image = UiTest::render (label);
    // Starts as transparent black and keeps the first pixel with the highest alpha, which lies
    // inside a letter and not on its softened edge. This works only while the label's background
    // is less opaque than its text. A blank picture gives transparent black.
    juce::Colour ink;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > ink.getAlpha())
                ink = image.getPixelAt (x, y);
    return ink;
}
} // namespace

TEST (LabelFontLookAndFeels, BothDrawEveryFontInInter)
{
    RoomcraftLookAndFeelFont2 font2;
    everyFontIsInter (font2);
    RoomcraftLookAndFeelLabelFont labelFont;
    everyFontIsInter (labelFont);
}

TEST (LabelFontLookAndFeels, LabelFontsAndColours)
{
    RoomcraftLookAndFeelFont2 font2;
    RoomcraftLookAndFeelLabelFont labelFont;
    juce::Label label ({}, "Headphones");
    label.setSize (140, 30);
    label.setFont (juce::Font (20.0f));

    // The label asks for a plain font of height 20, and this look-and-feel answers with bold 12
    // regardless. The other one, below, hands the label's own font back.
    const auto bold = font2.getLabelFont (label);
    EXPECT_TRUE (bold.isBold());
    EXPECT_FLOAT_EQ (bold.getHeight(), 12.0f);
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());

    const auto own = labelFont.getLabelFont (label);
    EXPECT_EQ (own, label.getFont());
    EXPECT_FALSE (own.isBold());
    EXPECT_FLOAT_EQ (own.getHeight(), 20.0f);

    const std::pair<juce::LookAndFeel*, juce::uint32> colours[] = { { &font2, RoomcraftColours::morvekGreen },
                                                                    { &labelFont, RoomcraftColours::textLightGrey } };
    for (const auto& [lookAndFeel, argb] : colours)
    {
        EXPECT_EQ (lookAndFeel->findColour (juce::Label::textColourId).getARGB(), argb);
        label.setLookAndFeel (lookAndFeel);
        // The tolerance leaves room for letter pixels that blending keeps from reaching the pure
        // colour.
        EXPECT_TRUE (UiTest::near (inkOf (label), juce::Colour (argb), 30)) << std::hex << argb;
        UiTest::saveSnapshot (UiTest::render (label), juce::String::toHexString ((int) argb));
    }
    label.setLookAndFeel (nullptr);
}

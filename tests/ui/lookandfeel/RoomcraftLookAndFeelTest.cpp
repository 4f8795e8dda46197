/*
 * Pins down what the product look-and-feel decides: the typeface for a font, label and button
 * fonts, the palette, scroll bar drawing and the look of alert windows. Faces are compared as
 * pointers with the ones the look-and-feel holds, so a face that merely has the right name does
 * not pass. Drawing is checked by reading single pixels from rendered images. The alert window
 * test needs real components in a parent tree and therefore uses the on-screen fixture.
 */
#include "ui/lookandfeel/RoomcraftLookAndFeel.h"

#include "core/RoomcraftConstants.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftLabelFontLookAndFeels.h"

#include <gtest/gtest.h>

TEST (ProductLookAndFeel, ChoosesTheTypefaceByExactFamilyAndTheWordBold)
{
    RoomcraftLookAndFeel lookAndFeel;
    const auto regular = lookAndFeel.helveticaRegularTypeface, bold = lookAndFeel.helveticaBoldTypeface, inter = lookAndFeel.interTypeface;
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    ASSERT_NE (inter, nullptr);

    struct Case
    {
        const char* family;
        const char* style;
        juce::Typeface::Ptr expected;
    };
    // The family has to match exactly, capitals included; any other name gets the Inter face.
    // Within the family, "bold" counts in any case but only as a whole word: the hyphen in
    // "Extra-Bold" ends a word, while "Semibold" and "Boldface" contain no separate "bold" and
    // stay regular.
    const Case cases[] = {
        { "Helvetica Now Text", "Bold", bold },
        { "Helvetica Now Text", "Bold Italic", bold },
        { "Helvetica Now Text", "BOLD", bold },
        { "Helvetica Now Text", "Extra-Bold", bold },
        { "Helvetica Now Text", "Semibold", regular },
        { "Helvetica Now Text", "Regular", regular },
        { "Helvetica Now Text", "Italic", regular },
        { "Helvetica Now Text", "Boldface", regular },
        { "helvetica now text", "Bold", inter },
        { "Helvetica", "Bold", inter },
        { "Inter", "Regular", inter },
        { "<Sans-Serif>", "Regular", inter },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (c.family, c.style, 12.0f)), c.expected) << c.family << " / " << c.style;

    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (14.0f)), inter) << "the default font";
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (RoomcraftFonts::BoldHelvetica_n (16.0f)), bold) << "the product font factory";
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (bold)), bold) << "a font made from a face maps back onto it";
}

TEST (ProductLookAndFeel, LabelsKeepTheirSizeInPointsOnTheChosenFace)
{
    RoomcraftLookAndFeel lookAndFeel;
    struct Case
    {
        juce::Font labelFont;
        juce::Typeface::Ptr face;
    };
    // Carries an underline, extra letter spacing and a narrowed width. The label font must come
    // back without them, since only the size and the choice of face are taken over.
    auto decorated = juce::Font (20.0f, juce::Font::underlined);
    decorated.setExtraKerningFactor (0.2f);
    decorated.setHorizontalScale (0.8f);
    const Case cases[] = {
        { juce::Font (20.0f), lookAndFeel.interTypeface },
        { RoomcraftFonts::RegularHelvetica_n (14.0f), lookAndFeel.helveticaRegularTypeface },
        { RoomcraftFonts::BoldHelvetica_n (16.0f), lookAndFeel.helveticaBoldTypeface },
        { decorated, lookAndFeel.interTypeface },
    };
    for (const auto& c : cases)
    {
        juce::Label label;
        label.setFont (c.labelFont);
        const auto font = lookAndFeel.getLabelFont (label);
        EXPECT_EQ (font.getTypefacePtr(), c.face) << c.labelFont.toString();
        // Compared in points and not by getHeight, because the ratio between the two depends on
        // the typeface, and the label's own font may resolve to another face than the one
        // returned.
        EXPECT_NEAR (font.getHeightInPoints(), c.labelFont.getHeightInPoints(), 0.01f) << c.labelFont.toString();
        EXPECT_FALSE (font.isUnderlined());
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
        EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
    }
}

TEST (ProductLookAndFeel, TextButtonsAreRegularHelveticaAtTwelvePoints)
{
    RoomcraftLookAndFeel lookAndFeel;
    // A low, a usual and a tall button must give the same 12 points, so the text size may not be
    // derived from the height passed in.
    for (const auto height : { 10, 28, 100 })
    {
        juce::TextButton button ("Save");
        button.setSize (80, height);
        const auto font = lookAndFeel.getTextButtonFont (button, height);
        EXPECT_EQ (font.getTypefacePtr(), lookAndFeel.helveticaRegularTypeface);
        EXPECT_EQ (font.getTypefaceName(), "Helvetica Now Text");
        EXPECT_NEAR (font.getHeightInPoints(), 12.0f, 0.01f) << height;
    }
}

TEST (ProductLookAndFeel, ThePalette)
{
    RoomcraftLookAndFeel lookAndFeel;
    // The values are written out instead of taken from the product's constants, so a change to a
    // constant shows up here. Switched-on button text and links share one green, and switched-off
    // button text and labels share one grey.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::TextButton::textColourOnId, 0xff96be0d },
        { juce::TextButton::textColourOffId, 0xffd9d9d9 },
        { juce::TextButton::buttonColourId, 0xff595959 },
        { juce::ScrollBar::thumbColourId, 0xff999999 },
        { juce::Label::textColourId, 0xffd9d9d9 },
        { juce::HyperlinkButton::textColourId, 0xff96be0d },
        { juce::AlertWindow::backgroundColourId, 0xff414141 },
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << std::hex << id;
}

TEST (ProductLookAndFeel, ScrollBarTrackAndThumbLighterUnderTheMouse)
{
    RoomcraftLookAndFeel lookAndFeel;
    // Both results fit a step of one fifth towards 255: 0x99 is 153, a fifth of the missing 102 is
    // 20.4, and the sum is cut to 173, which is 0xad. Black goes from 0 to 51, which is 0x33.
    EXPECT_EQ (RoomcraftLookAndFeel::hoveredThumbColour (juce::Colour (0xff999999)), juce::Colour (0xffadadad)) << "153 becomes 173";
    EXPECT_EQ (RoomcraftLookAndFeel::hoveredThumbColour (juce::Colour (0x80000000)).getARGB(), 0x80333333u) << "alpha unchanged";

    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&lookAndFeel);
    // Draws a vertical bar 100 pixels long whose thumb starts at 20 and is 30 long, so it ends at
    // 50. Row 35 is its middle and row 80 is bare track; column 6 is the centre of a bar 12 wide.
    // The image starts transparent, which makes the alpha of the rim measurable.
    const auto draw = [&] (int width, bool over) {
        juce::Image image (juce::Image::ARGB, width, 100, true);
        juce::Graphics g (image);
        lookAndFeel.drawScrollbar (g, bar, 0, 0, width, 100, true, 20, 30, over, false);
        return image;
    };

    const auto rest = draw (12, false), hovered = draw (12, true);
    EXPECT_TRUE (UiTest::near (rest.getPixelAt (6, 35), juce::Colour (0xff999999)));
    EXPECT_TRUE (UiTest::near (hovered.getPixelAt (6, 35), juce::Colour (0xffadadad)));
    EXPECT_TRUE (UiTest::near (rest.getPixelAt (6, 80), juce::Colours::black)) << "the track below the thumb";
    EXPECT_TRUE (UiTest::near (rest.getPixelAt (6, 21), juce::Colours::black)) << "the thumb starts 2 pixels in";
    EXPECT_GT (rest.getPixelAt (0, 50).getAlpha(), 0) << "the rim";
    EXPECT_LT (rest.getPixelAt (0, 50).getAlpha(), 0xff);
    UiTest::saveSnapshot (hovered, "hovered");

    // Three pixels wide: rim and track, no thumb.
    const auto narrow = draw (3, true);
    // Sampled in the row where the thumb would be and with the mouse over the bar, so a thumb of
    // either colour would show.
    EXPECT_TRUE (UiTest::near (narrow.getPixelAt (1, 35), juce::Colours::black));

    // Horizontal: the same across.
    juce::Image across (juce::Image::ARGB, 100, 12, true);
    {
        // The inner block ends the Graphics before the pixels are read.
        juce::Graphics g (across);
        lookAndFeel.drawScrollbar (g, bar, 0, 0, 100, 12, false, 20, 30, false, true);
    }
    EXPECT_TRUE (UiTest::near (across.getPixelAt (35, 6), juce::Colour (0xff999999))) << "pressing changes nothing";
    bar.setLookAndFeel (nullptr);
}

//==============================================================================
class ProductLookAndFeelOnScreen : public OnScreenTest
{
};

TEST_F (ProductLookAndFeelOnScreen, AlertWindowsTakeTheLookAndFeelOfTheirComponent)
{
    RoomcraftLookAndFeel product;
    RoomcraftLookAndFeelLabelFont other;
    // The button sits in the panel and the panel in the editor, while loose sits directly in the
    // editor. Button and loose have no look-and-feel of their own and take that of the nearest
    // parent that has one.
    juce::Component editor, panel, button, loose;
    editor.setLookAndFeel (&product);
    panel.setLookAndFeel (&other);
    editor.addAndMakeVisible (panel);
    panel.addAndMakeVisible (button);
    editor.addAndMakeVisible (loose);

    struct Case
    {
        juce::Component* associated;
        juce::LookAndFeel* expected;
    };
    // The window is always created through the product look-and-feel, yet the associated component
    // decides what it wears. Without a component it falls back to JUCE's default, which is not the
    // product one here.
    const Case cases[] = { { &button, &other },
                           { &loose, &product },
                           { &panel, &other },
                           { nullptr, &juce::LookAndFeel::getDefaultLookAndFeel() } };
    for (const auto& c : cases)
    {
        std::unique_ptr<juce::AlertWindow> window (
            product.createAlertWindow ("Title", "Message", "OK", {}, {}, juce::MessageBoxIconType::NoIcon, 1, c.associated));
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (&window->getLookAndFeel(), c.expected);
        EXPECT_EQ (window->getNumButtons(), 1);
    }

    // Under the product look-and-feel the window is drawn in its grey.
    std::unique_ptr<juce::AlertWindow> window (product.createAlertWindow ("Update available", "A new version is ready.", "OK", {}, {},
                                                                          juce::MessageBoxIconType::NoIcon, 1, &loose));
    const auto image = UiTest::render (*window);
    UiTest::saveSnapshot (image, "alert");
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 6, image.getHeight() / 2), juce::Colour (0xff414141)));
    window.reset();

    panel.setLookAndFeel (nullptr);
    editor.setLookAndFeel (nullptr);
}

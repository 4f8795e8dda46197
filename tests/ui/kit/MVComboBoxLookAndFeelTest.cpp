/*
 * Draws the kit combo box's menu parts into off-screen images and judges the pixels. Item carries
 * the arguments of one menu entry, draw paints it on a transparent image, and inkColumns and
 * strongestInk then tell where the ink lies and what colour it has. Tests on these helpers pin the
 * separator, highlight, text position, ticked colour and sub-menu arrow; others check the palette,
 * the panel, ideal sizes and the label's place in a real box. Expected positions are tied to fixed
 * entry sizes such as 200 by 20, so a changed margin or font height shows up here.
 */
#include "core/RoomcraftConstants.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/MVComboBox.h"

#include <gtest/gtest.h>

namespace
{
using LookAndFeel = MVComboBox::MVComboBoxLookAndFeel;

// The defaults describe a plain enabled entry, so a test sets just the fields it is about.
struct Item
{
    juce::Rectangle<int> area { 0, 0, 200, 20 };
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    juce::String text;
    const juce::Drawable* icon = nullptr;
};

/** One pop-up entry drawn by the look-and-feel onto a transparent image. */
juce::Image draw (LookAndFeel& lookAndFeel, const Item& item)
{
    // Sized to the area's right and bottom edges, not its width and height, so an area away from
    // the origin would still fit. The final true clears the image, which lets any later ink stand
    // out.
    juce::Image image (juce::Image::ARGB, item.area.getRight(), item.area.getBottom(), true);
    juce::Graphics g (image);
    lookAndFeel.drawPopupMenuItem (g, item.area, item.separator, item.active, item.highlighted, item.ticked, item.subMenu, item.text, {},
                                   item.icon, nullptr);
    return image;
}

bool differs (juce::Colour pixel, juce::Colour background)
{
    // Antialiasing leaves faint pixels at the edges of glyphs; a tolerance of 40 keeps those close
    // to the background from counting as ink.
    return ! UiTest::near (pixel, background, 40);
}

/** The columns, within area (the whole image without one), where anything
    differs from the background; empty when nothing does. */
juce::Range<int> inkColumns (const juce::Image& image, juce::Colour background, juce::Rectangle<int> area = {})
{
    area = area.isEmpty() ? image.getBounds() : area;
    int first = -1, last = -1;
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (differs (image.getPixelAt (x, y), background))
            {
                // Columns are scanned from left to right, so the first hit fixes the start and
                // each later hit moves the end.
                first = first < 0 ? x : first;
                last = x;
            }
    // The end is exclusive: ink in columns 3 to 7 gives the range 3 to 8, length 5. Without ink
    // the range is 0 to 0.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

/** The pixel within area that lies furthest from the background. */
juce::Colour strongestInk (const juce::Image& image, juce::Colour background, juce::Rectangle<int> area = {})
{
    area = area.isEmpty() ? image.getBounds() : area;
    juce::Colour strongest = background;
    int best = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            // The sum of the four channel differences, alpha included, so ink on a transparent
            // background counts by its opacity too.
            const auto d = std::abs (p.getRed() - background.getRed()) + std::abs (p.getGreen() - background.getGreen())
                           + std::abs (p.getBlue() - background.getBlue()) + std::abs (p.getAlpha() - background.getAlpha());
            // Strictly greater: of equally strong pixels the first stays, and an area without ink
            // returns the background itself.
            if (d > best)
            {
                best = d;
                strongest = p;
            }
        }
    return strongest;
}

const juce::Colour clear = juce::Colours::transparentBlack;
const juce::Colour highlight { RoomcraftColours::menuHighlightedItem };
} // namespace

TEST (KitComboLookAndFeel, SetsThePaletteAndTheInterFace)
{
    LookAndFeel lookAndFeel;
    const std::pair<int, juce::uint32> colours[] = {
        { juce::PopupMenu::backgroundColourId, 0xfc161616 }, { juce::PopupMenu::highlightedBackgroundColourId, 0xff383838 },
        { juce::PopupMenu::textColourId, 0xffd9d9d9 },       { juce::ComboBox::textColourId, 0xffd9d9d9 },
        { juce::Label::textColourId, 0xffd9d9d9 },           { LookAndFeel::tickedItemTextColourId, 0xff96be0d },
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << std::hex << id;
    EXPECT_EQ (LookAndFeel::tickedItemTextColourId, 0x0aa00000);

    const auto inter = lookAndFeel.getCustomFont();
    ASSERT_NE (inter, nullptr);
    EXPECT_EQ (inter->getName(), "Inter");
    EXPECT_EQ (lookAndFeel.getCustomFont(), inter) << "made once";
    for (const auto& font :
         { juce::Font (15.0f), juce::Font ("Helvetica Now Text", 12.0f, juce::Font::bold), juce::Font ("Whatever", 9.0f, 0) })
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (font), inter) << font.getTypefaceName();

    juce::ComboBox box;
    const auto font = lookAndFeel.getComboBoxFont (box);
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (font.getHeight(), 15.0f);
    EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);
}

TEST (KitComboLookAndFeel, PopupPanelIsARoundedDarkPanelWithALightOutline)
{
    LookAndFeel lookAndFeel;
    juce::Image image (juce::Image::ARGB, 120, 60, true);
    {
        // The inner scope ends the drawing context before the pixels are read.
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackground (g, 120, 60);
    }
    EXPECT_TRUE (UiTest::near (image.getPixelAt (60, 30), juce::Colour (0xff222222)));
    // A line one pixel thick centred on the edge of the inset rectangle
    // shares its light between the outer two rows and columns.
    for (const auto& edge : { juce::Point<int> (1, 30), juce::Point<int> (60, 1), juce::Point<int> (118, 30), juce::Point<int> (60, 58) })
        EXPECT_GT (image.getPixelAt (edge.x, edge.y).getBrightness(), juce::Colour (0xff222222).getBrightness() + 0.1f) << edge.toString();
    EXPECT_TRUE (UiTest::near (image.getPixelAt (2, 30), juce::Colour (0xff222222), 4)) << "the fill inside the line";
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x40) << "a rounded corner";
    UiTest::saveSnapshot (image, "panel");
}

TEST (KitComboLookAndFeel, SeparatorIsOneFaintLineAcrossTheMiddle)
{
    LookAndFeel lookAndFeel;
    Item separator;
    separator.area = { 0, 0, 200, 10 };
    separator.separator = true;
    const auto image = draw (lookAndFeel, separator);

    const auto line = juce::Colour (RoomcraftColours::textLightGrey).withAlpha ((juce::uint8) 0x4c);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // An entry 10 high has its line in row 5, and 10 pixels stay free at each end: 200 -
            // 10 = 190 is the first column past it.
            const bool onLine = y == 5 && x >= 10 && x < 190;
            ASSERT_TRUE (UiTest::near (image.getPixelAt (x, y), onLine ? line : clear, 3)) << x << ", " << y;
        }

    // Degenerate areas draw nothing wider than nothing.
    separator.area = { 0, 0, 15, 10 };
    // With a width of 15 the line would run from 10 to 5, a negative length.
    EXPECT_EQ (inkColumns (draw (lookAndFeel, separator), clear).getLength(), 0);
}

TEST (KitComboLookAndFeel, HighlightIsARoundedBarInsideTheItem)
{
    LookAndFeel lookAndFeel;
    Item item;
    item.highlighted = true;
    const auto image = draw (lookAndFeel, item);
    UiTest::saveSnapshot (image, "highlight");

    // One pixel and whether the bar should cover it. The right edge is 5 + 190 = 195 and the
    // bottom 1 + 18 = 19, both exclusive, so 194 and 18 are the last pixels inside. (5, 1) lies in
    // the rectangle but is cut off by the rounded corner.
    struct Probe
    {
        int x, y;
        bool inside;
    };
    // The bar is (5, 1, 190, 18) with corners of 4.
    const Probe probes[] = { { 100, 10, true }, { 5, 10, true },   { 194, 10, true }, { 4, 10, false },   { 195, 10, false },
                             { 100, 1, true },  { 100, 18, true }, { 100, 0, false }, { 100, 19, false }, { 5, 1, false } };
    for (const auto& p : probes)
        EXPECT_EQ (UiTest::near (image.getPixelAt (p.x, p.y), highlight, 10), p.inside) << p.x << ", " << p.y;

    item.active = false;
    item.text = "Disabled";
    const auto disabled = draw (lookAndFeel, item);
    // 195 / 2 is 97 in whole numbers. Row 2 lies inside the bar but near its top edge, so the
    // probe looks for the fill and not for the text.
    EXPECT_FALSE (UiTest::near (disabled.getPixelAt (195 / 2, 2), highlight, 10)) << "an inactive item is never highlighted";
    EXPECT_LE (strongestInk (disabled, clear).getAlpha(), 0x80) << "and its text is half transparent";
}

TEST (KitComboLookAndFeel, TextStartsAfterTheMarginAndHalfAFontHeightWithoutATickColumn)
{
    LookAndFeel lookAndFeel;
    Item item;
    item.text = "H";
    const auto start = inkColumns (draw (lookAndFeel, item), clear).getStart();
    // 1 (inset) + 5 (margin) + 7 (18 / 1.3 / 2, rounded); the glyph's own side bearing adds a pixel or two.
    EXPECT_GE (start, 13);
    EXPECT_LE (start, 15);

    // An icon takes a column as wide as the font is high (14) before that.
    const auto icon = juce::Drawable::createFromSVG (*juce::parseXML (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\" fill=\"#0000ff\"/></svg>"));
    item.icon = icon.get();
    const auto withIcon = draw (lookAndFeel, item);
    const auto iconInk = inkColumns (withIcon, clear);
    EXPECT_GE (iconInk.getStart(), 6) << "the icon sits in its column";
    EXPECT_LE (iconInk.getStart(), 8);
    // The search starts at column 20, past the icon's column (6 to 20), so that the blue square is
    // not taken for text.
    EXPECT_GE (inkColumns (withIcon, clear, { 20, 0, 180, 20 }).getStart(), start + 14);
}

TEST (KitComboLookAndFeel, TheTickedItemIsGreenAndNoTickMarkIsDrawn)
{
    LookAndFeel lookAndFeel;
    const auto green = juce::Colour (RoomcraftColours::morvekGreen);
    for (const bool highlighted : { false, true })
    {
        Item item;
        item.text = "Selected";
        item.ticked = true;
        item.highlighted = highlighted;
        const auto background = highlighted ? highlight : clear;
        const auto image = draw (lookAndFeel, item);
        // Stays clear of the bar's rim and rounded corners, which would otherwise count as ink
        // against the highlight colour.
        const juce::Rectangle<int> insideTheBar { 7, 3, 185, 14 };
        EXPECT_TRUE (UiTest::near (strongestInk (image, background, insideTheBar).withAlpha ((juce::uint8) 255), green, 40))
            << "highlighted " << highlighted;
        // Column 13 is where text starts without a tick column, so ink before it would be a tick
        // mark.
        EXPECT_GE (inkColumns (image, background, insideTheBar).getStart(), 13) << "nothing drawn where a tick would go";
        UiTest::saveSnapshot (image, highlighted ? "ticked-highlighted" : "ticked");
    }

    Item plain;
    plain.text = "Other";
    EXPECT_TRUE (UiTest::near (strongestInk (draw (lookAndFeel, plain), clear), juce::Colour (RoomcraftColours::textLightGrey), 40));
}

TEST (KitComboLookAndFeel, ASubMenuEntryEndsInAnArrow)
{
    LookAndFeel lookAndFeel;
    Item item;
    item.subMenu = true;
    const auto arrow = inkColumns (draw (lookAndFeel, item), clear);
    ASSERT_GT (arrow.getLength(), 0);
    // Right of the text area: the margin (6) and an arrow strip as wide as
    // 0.6 of the font's ascent leave it well inside the last 25 pixels.
    EXPECT_GE (arrow.getStart(), 175);
    EXPECT_LE (arrow.getEnd(), 194);

    item.subMenu = false;
    EXPECT_EQ (inkColumns (draw (lookAndFeel, item), clear).getLength(), 0);

    // A text too long for the item stops before the arrow.
    item.subMenu = true;
    item.text = juce::String::repeatedString ("W", 40);
    const auto withText = draw (lookAndFeel, item);
    UiTest::saveSnapshot (withText, "sub-menu-long-text");
    item.subMenu = false;
    // The arrow would itself be the rightmost ink, so the limit of 191 is measured on an entry
    // drawn without it.
    EXPECT_LT (inkColumns (draw (lookAndFeel, item), clear).getEnd(), 194 - 3);
}

TEST (KitComboLookAndFeel, IdealSizes)
{
    LookAndFeel lookAndFeel;
    const auto font17 = lookAndFeel.getPopupMenuFont();
    auto font10 = font17;
    // A standard height limits the font to that height / 1.3, so 13 gives a font of 10.
    font10.setHeight (13.0f / 1.3f);

    // standardHeight is the entry height asked for, with 0 for none. Of the text cases, 30 would
    // allow a font of about 23 and leaves the menu font as it is, while 13 shrinks it to 10. The
    // resulting height is 20 in all three.
    struct Case
    {
        juce::String text;
        bool separator;
        int standardHeight;
        int width, height;
    };
    const Case cases[] = {
        { {}, true, 0, 50, 10 },
        { {}, true, 30, 50, 6 },
        { "Spaces", false, 0, font17.getStringWidth ("Spaces") + 20, 20 },
        { "Spaces", false, 30, font17.getStringWidth ("Spaces") + 20, 20 },
        { "Spaces", false, 13, font10.getStringWidth ("Spaces") + 20, 20 },
    };
    for (const auto& c : cases)
    {
        // -1 is no possible result, so an output that was left unset is noticed.
        int width = -1, height = -1;
        lookAndFeel.getIdealPopupMenuItemSize (c.text, c.separator, c.standardHeight, width, height);
        EXPECT_EQ (width, c.width) << c.text << " " << c.standardHeight;
        EXPECT_EQ (height, c.height) << c.text << " " << c.standardHeight;
    }
}

TEST (KitComboLookAndFeel, PlacesTheLabelInsideTheBoxOrAtTheOwnersBounds)
{
    MVComboBox box (1);
    box.setBounds (0, 0, 100, 20);
    auto* label = dynamic_cast<MVComboBox::CustomComboBoxLabel*> (box.getChildComponent (0));
    ASSERT_NE (label, nullptr) << "the kit label";
    // The label leaves a rim of one pixel: 100 - 2 = 98 wide, 20 - 2 = 18 high.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (1, 1, 98, 18));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 15.0f);

    box.ownLookAndFeel.useCustomTextBounds = true;
    box.ownLookAndFeel.customTextBounds = { 0, 0, 100, 18 };
    // Setting the two fields moves nothing by itself; the label is placed again when the box is
    // laid out.
    box.resized();
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 100, 18));

    box.ownLookAndFeel.useCustomTextBounds = false;
    box.setSize (1, 1);
    // 1 - 2 would be negative, so width and height stop at 0 while the position stays.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (1, 1, 0, 0));

    // The label's own look-and-feel draws it, or nothing.
    box.setSize (100, 20);
    box.addItem ("WWWW", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    EXPECT_GT (inkColumns (UiTest::render (box), clear).getLength(), 0);
    box.labelLookAndFeel->drawingEnabled = false;
    EXPECT_EQ (inkColumns (UiTest::render (box), clear).getLength(), 0);
}

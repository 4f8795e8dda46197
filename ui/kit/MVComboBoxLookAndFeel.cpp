/*
 * Draws a combo box and its popup menu from pictures, colours and one embedded typeface. The
 * constructor fills the colour table that the popup methods later read back through findColour,
 * and loads the typeface that getTypefaceForFont then hands out. For the closed box, drawComboBox
 * picks one frame of a vertical picture strip from the mouse and popup state, while the text sits
 * in a separate label that createComboBoxTextBox makes and positionComboBoxText places. Boxes that
 * are not an MVComboBox get no picture and the stock label.
 */
#include "core/RoomcraftConstants.h"
#include "ui/kit/MVComboBox.h"
#include "ui/kit/MVPaintHelper.h"
#include "ui/kit/RoomcraftFonts.h"

namespace
{
constexpr juce::uint32 popupPanelFill = 0xff222222;
constexpr juce::uint32 popupPanelOutline = 0xff7c7c7c;
constexpr float popupCornerSize = 5.0f;
} // namespace

MVComboBox::MVComboBoxLookAndFeel::MVComboBoxLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (RoomcraftColours::menuBackground));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (RoomcraftColours::menuHighlightedItem));
    setColour (juce::PopupMenu::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    setColour (juce::ComboBox::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    setDefaultSansSerifTypeface (getCustomFont());
    setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    setColour (tickedItemTextColourId, juce::Colour (RoomcraftColours::morvekGreen));
}

MVComboBox::MVComboBoxLookAndFeel::~MVComboBoxLookAndFeel() = default;

juce::Typeface::Ptr MVComboBox::MVComboBoxLookAndFeel::getCustomFont()
{
    // The typeface is created on the first request, which comes from the constructor, and kept for
    // later ones. If creation yields null, nothing is cached and the next call tries again.
    if (customTypeface == nullptr)
        customTypeface = RoomcraftFonts::createEmbeddedTypeface (RoomcraftFonts::interRegularResource);

    return customTypeface;
}

juce::Typeface::Ptr MVComboBox::MVComboBoxLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The requested font's name and style are not looked at: while the embedded typeface is
    // available, a bold or differently named font gets the same face.
    if (auto custom = getCustomFont())
        return custom;

    // The framework needs a typeface for every font.
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void MVComboBox::MVComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (popupPanelFill));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, popupCornerSize);
    g.setColour (juce::Colour (popupPanelOutline));
    // The one-pixel inset keeps the whole stroke inside the panel, since a line of thickness 1
    // reaches half a pixel to either side of its path.
    g.drawRoundedRectangle (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f, popupCornerSize, 1.0f);
}

void MVComboBox::MVComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g,
                                                           const juce::Rectangle<int>& area,
                                                           bool isSeparator,
                                                           bool isActive,
                                                           bool isHighlighted,
                                                           bool isTicked,
                                                           bool hasSubMenu,
                                                           const juce::String& text,
                                                           const juce::String& shortcutKeyText,
                                                           const juce::Drawable* icon,
                                                           const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        const auto halfHeight = juce::jmax (0, area.getHeight()) / 2;
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.fillRect (area.getX() + 10, area.getY() + halfHeight, juce::jmax (0, area.getWidth() - 20), 1);
        return;
    }

    const auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    // An inactive item gets no highlight even under the mouse; it takes the other branch and is
    // drawn at half opacity. A colour passed by the caller applies only to rows that are not
    // highlighted.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (r.reduced (4, 0).toFloat(), 4.0f);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // Caps the font so that it fits the row. A row 22 high leaves 20 after the one-pixel
    // reduction, so fonts above about 15.4 are shrunk to that. The same limit sizes the icon and
    // the gap before the text.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);
    g.setFont (font);

    if (icon != nullptr)
    {
        // From here on r is used up from both ends: icon and gap on the left, arrow and margin on
        // the right. The jmin calls keep each cut within the width that is left, so the text gets
        // what remains.
        const auto iconWidth = juce::jmin (juce::roundToInt (maxFontHeight), r.getWidth());
        icon->drawWithin (g, r.removeFromLeft (iconWidth).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    // No tick column: the ticked item shows by its colour alone.
    r.removeFromLeft (juce::jmin (juce::roundToInt (maxFontHeight * 0.5f), r.getWidth()));

    // Must follow the highlight and inactive colours, because it replaces both: a ticked row keeps
    // its tick colour when highlighted or disabled. Arrow, text and shortcut below are all drawn
    // in whichever colour is current here.
    if (isTicked)
        g.setColour (findColour (tickedItemTextColourId));

    if (hasSubMenu)
    {
        // The arrow is sized from the unreduced menu font, not from the font capped to the row
        // height above.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto arrowStrip = r.removeFromRight (juce::jmin ((int) arrowH, r.getWidth()));
        const auto x = (float) arrowStrip.getX() - 2.0f;
        const auto cy = (float) (r.getY() + r.getHeight() / 2);

        juce::Path arrow;
        arrow.startNewSubPath (x, cy - arrowH * 0.5f);
        arrow.lineTo (x + arrowH * 0.5f, cy);
        arrow.lineTo (x, cy + arrowH * 0.5f);
        g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    r.removeFromRight (juce::jmin (3, r.getWidth()));
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut is right-aligned in the same rectangle as the text, at three quarters of
        // the row's font height.
        auto shortcutFont = font.withHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r.toFloat(), juce::Justification::centredRight, true);
    }
}

void MVComboBox::MVComboBoxLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text,
                                                                   bool isSeparator,
                                                                   int standardMenuItemHeight,
                                                                   int& idealWidth,
                                                                   int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 5 : 10;
        return;
    }

    auto font = getPopupMenuFont();
    // The cap affects only the measured width. The height of a normal item is a fixed 20 whatever
    // the standard height is, whereas a separator takes a fifth of it, for example 4 for 20.
    if (standardMenuItemHeight > 0 && font.getHeight() > (float) standardMenuItemHeight / 1.3f)
        font.setHeight ((float) standardMenuItemHeight / 1.3f);

    idealHeight = 20;
    idealWidth = font.getStringWidth (text) + 20;
}

void MVComboBox::MVComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& comboBox)
{
    auto* box = dynamic_cast<MVComboBox*> (&comboBox);
    // A frameLayout of -1 leaves the box unpainted, so only its child components show.
    if (box == nullptr || box->frameLayout == -1)
        return;

    const bool down = box->isMouseButtonDown();
    // Passing true counts the children too, so the box still reads as hovered while the mouse is
    // over its text label.
    const bool over = box->isMouseOver (true);
    const bool open = box->isPopupActive();

    int frame = 0;
    // The layout tells which frames the strip offers. Layout 1 uses 0 and 1; layout 2 uses 0, 1
    // and 3, with pressed and open sharing 3; layout 3 uses 0, 1, 4 and 5, where pressed wins over
    // open and open over hover. Other values stay on frame 0.
    switch (box->frameLayout)
    {
        case 1: frame = (down || open) ? 1 : 0; break;
        case 2: frame = (down || open) ? 3 : (over ? 1 : 0); break;
        case 3: frame = down ? 5 : (open ? 4 : (over ? 1 : 0)); break;
        default: break;
    }

    const auto& picture = box->image;
    if (picture == nullptr)
        return;

    const auto width = box->getWidth(), height = box->getHeight();
    if (picture->kind == MVImage::vectorDrawable)
    {
        // The whole strip is shifted up so that the chosen frame lands on the box: frame 3 of a
        // box 24 high moves it by -72. The bitmap branch instead reads from y = 72 in the strip.
        // Both take the box height as the frame height.
        if (picture->drawable != nullptr)
            picture->drawable->draw (g, 1.0f, juce::AffineTransform::translation (0.0f, (float) (-frame * height)));
    }
    else
    {
        MVPaintHelper::paintMRImageWithScaleFactor (g, picture->bitmap, { 0, 0, width, height }, { 0, frame * height, width, height });
    }
}

juce::Font MVComboBox::MVComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (15.0f);
}

juce::Label* MVComboBox::MVComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* kitBox = dynamic_cast<MVComboBox*> (&box);
    if (kitBox == nullptr)
        return juce::LookAndFeel_V4::createComboBoxTextBox (box);

    // The combo box takes ownership of the returned label. The look-and-feel set on it stays with
    // kitBox, as setLookAndFeel does not take ownership.
    auto* label = new CustomComboBoxLabel();
    label->setLookAndFeel (kitBox->labelLookAndFeel.get());
    return label;
}

void MVComboBox::MVComboBoxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Without custom bounds the label leaves a one-pixel border, so a 100 by 24 box gets a 98 by
    // 22 label.
    label.setBounds (useCustomTextBounds
                         ? customTextBounds
                         : juce::Rectangle<int> (1, 1, juce::jmax (0, box.getWidth() - 2), juce::jmax (0, box.getHeight() - 2)));
    label.setFont (getComboBoxFont (box));
}

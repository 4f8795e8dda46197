/*
 * Builds two look-and-feels on shared helpers: setUp loads the Inter face and installs it with the
 * label colour at construction, and interIn hands it out for each font lookup. Each object keeps
 * its own typeface reference, which the lookup may refill if loading failed earlier.
 */
#include "ui/lookandfeel/RoomcraftLabelFontLookAndFeels.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

namespace
{
/** The Inter face held in slot, made again when it is empty; the framework
    default when it cannot be made, as every font needs a typeface. */
juce::Typeface::Ptr interIn (juce::Typeface::Ptr& slot, juce::LookAndFeel_V4& lookAndFeel, const juce::Font& font)
{
    if (slot == nullptr)
        slot = RoomcraftFonts::createEmbeddedTypeface (RoomcraftFonts::interRegularResource);

    // The base class is named outright because a plain virtual call would land back in the
    // override that called this helper and recurse without end. The slot stays empty on failure,
    // so the next lookup tries again.
    return slot != nullptr ? slot : lookAndFeel.juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void setUp (juce::LookAndFeel_V4& lookAndFeel, juce::Typeface::Ptr& interTypeface, juce::uint32 labelTextColour)
{
    interTypeface = RoomcraftFonts::createEmbeddedTypeface (RoomcraftFonts::interRegularResource);
    lookAndFeel.setDefaultSansSerifTypeface (interTypeface);
    lookAndFeel.setColour (juce::Label::textColourId, juce::Colour (labelTextColour));
}
} // namespace

RoomcraftLookAndFeelFont2::RoomcraftLookAndFeelFont2()
{
    setUp (*this, interTypeface, RoomcraftColours::morvekGreen);
}

RoomcraftLookAndFeelFont2::~RoomcraftLookAndFeelFont2() = default;

juce::Typeface::Ptr RoomcraftLookAndFeelFont2::getTypefaceForFont (const juce::Font& font)
{
    return interIn (interTypeface, *this, font);
}

juce::Font RoomcraftLookAndFeelFont2::getLabelFont (juce::Label&)
{
    return juce::Font (12.0f, juce::Font::bold);
}

RoomcraftLookAndFeelLabelFont::RoomcraftLookAndFeelLabelFont()
{
    setUp (*this, interTypeface, RoomcraftColours::textLightGrey);
}

RoomcraftLookAndFeelLabelFont::~RoomcraftLookAndFeelLabelFont() = default;

juce::Typeface::Ptr RoomcraftLookAndFeelLabelFont::getTypefaceForFont (const juce::Font& font)
{
    return interIn (interTypeface, *this, font);
}

juce::Font RoomcraftLookAndFeelLabelFont::getLabelFont (juce::Label& label)
{
    // Only the label's size and style matter here, since getTypefaceForFont swaps the face later.
    return label.getFont();
}

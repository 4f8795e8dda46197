/*
 * Checks fonts at two levels: the factory functions that give a font by point height, and the
 * typefaces built from embedded resources. Factory fonts are tried first without and then with a
 * product look-and-feel as JUCE's default, because that default decides which typeface a family
 * name resolves to. The embedded faces are loaded by resource name, so their built-in family and
 * style names can be compared with the strings the code asks for.
 */
#include "ui/kit/RoomcraftFonts.h"

#include "ui/lookandfeel/RoomcraftLookAndFeel.h"

#include <gtest/gtest.h>

TEST (ProductFonts, HelveticaNowTextAtAPointHeight)
{
    struct Case
    {
        juce::Font font;
        bool bold;
        float points;
    };
    const Case cases[] = {
        { RoomcraftFonts::BoldHelvetica_n (16.0f), true, 16.0f },
        { RoomcraftFonts::RegularHelvetica_n (12.0f), false, 12.0f },
        { RoomcraftFonts::RegularHelvetica_n (9.5f), false, 9.5f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefaceName(), "Helvetica Now Text");
        EXPECT_EQ (c.font.isBold(), c.bold);
        EXPECT_FALSE (c.font.isItalic());
        EXPECT_NEAR (c.font.getHeightInPoints(), c.points, 0.01f);
    }

    // Under the product look-and-feel the family is the embedded face.
    RoomcraftLookAndFeel lookAndFeel;
    // JUCE keeps this as a global pointer to a local object, so it has to be set back to null
    // before lookAndFeel goes out of scope, or later tests would use a dead object.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const auto bold = RoomcraftFonts::BoldHelvetica_n (16.0f);
    // Compares typeface pointers, so an installed system font of the same name would not pass.
    EXPECT_EQ (bold.getTypefacePtr(), lookAndFeel.helveticaBoldTypeface);
    EXPECT_NEAR (bold.getHeightInPoints(), 16.0f, 0.01f);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (ProductFonts, EmbeddedTypefacesCarryTheFamiliesTheCodeAsksFor)
{
    struct Case
    {
        const char* resource;
        const char* family;
        const char* style;
    };
    const Case cases[] = {
        { RoomcraftFonts::helveticaRegularResource, "Helvetica Now Text", "Regular" },
        { RoomcraftFonts::helveticaBoldResource, "Helvetica Now Text", "Bold" },
        { RoomcraftFonts::interRegularResource, "Inter", "Regular" },
    };
    for (const auto& c : cases)
    {
        const auto typeface = RoomcraftFonts::createEmbeddedTypeface (c.resource);
        // An ASSERT, because the lines after it dereference the typeface.
        ASSERT_NE (typeface, nullptr) << c.resource;
        EXPECT_EQ (typeface->getName(), c.family);
        EXPECT_EQ (typeface->getStyle(), c.style);
        EXPECT_GT (typeface->getStringWidth ("Spaces"), 0.0f) << c.resource << " has glyphs";
        const juce::Font font (typeface);
        EXPECT_EQ (font.getTypefaceName(), c.family) << "a font made from it keeps the family";
        EXPECT_EQ (RoomcraftFonts::createEmbeddedTypeface (c.resource), typeface) << "made once and shared";
    }

    EXPECT_EQ (RoomcraftFonts::createEmbeddedTypeface ("NoSuchFont_ttf"), nullptr);
    EXPECT_EQ (RoomcraftFonts::createEmbeddedTypeface ("DEC_nh999_default_VST_48000_bin"), nullptr) << "bytes that are no font";
}

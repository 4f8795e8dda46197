#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The product's text fonts, in the logical family "Helvetica Now Text". The
    product look-and-feel maps that family onto the embedded regular and bold
    faces; these functions only name it and load nothing. */
namespace RoomcraftFonts
{
inline constexpr const char* helveticaFamily = "Helvetica Now Text";

/** Regular and bold "Helvetica Now Text" whose point height is pointHeight. */
juce::Font RegularHelvetica_n (float pointHeight);
juce::Font BoldHelvetica_n (float pointHeight);

/** The embedded font resources. */
inline constexpr const char* interRegularResource = "InterRegular_ttf";
inline constexpr const char* helveticaRegularResource = "HelveticaNowTextRegular_ttf";
inline constexpr const char* helveticaBoldResource = "HelveticaNowTextBold_ttf";

/** The typeface of an embedded font resource, made once per process and
    shared by every look-and-feel that asks (the framework copies and parses
    the font's bytes for each typeface it makes); null when the resource is
    missing or its bytes are no font. The two Helvetica resources hold another
    family's glyphs: their typefaces are named "Helvetica Now Text" (style as
    in the file), so that a font made from them keeps the family the code
    asks for and maps back onto the same face. */
juce::Typeface::Ptr createEmbeddedTypeface (const char* resourceName);
} // namespace RoomcraftFonts

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The product's text fonts, in the logical family "Helvetica Now Text" on
    the embedded regular and bold faces. A font that names the family alone
    is looked up through the process's default look-and-feel, which in a host
    or the standalone wrapper is not the product's and finds no such face:
    text would then be drawn in a stand-in face whose metrics are zero (no
    descent, so descenders are cut and underlines have no thickness). These
    fonts therefore carry the face itself. */
namespace RoomcraftFonts
{
inline constexpr const char* helveticaFamily = "Helvetica Now Text";

/** Regular and bold "Helvetica Now Text" whose point height is pointHeight,
    on the embedded face (by family name alone when it cannot be read). */
juce::Font RegularHelvetica_n (float pointHeight);
juce::Font BoldHelvetica_n (float pointHeight);

/** The same font underlined, on the same face: the framework's withStyle
    drops the face and looks the family up again. */
juce::Font underlined (juce::Font font);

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

/** The embedded regular or bold "Helvetica Now Text" face, made once for the
    whole process and shared; null when its resource cannot be read. */
juce::Typeface::Ptr helveticaTypeface (bool bold);
} // namespace RoomcraftFonts

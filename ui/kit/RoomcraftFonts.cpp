/*
 * Makes the product's fonts from font files embedded in the binary. The public font functions go
 * through helvetica and helveticaTypeface to createEmbeddedTypeface, which looks in a
 * process-wide, mutex-guarded map and calls makeEmbeddedTypeface only for a resource it has not
 * met. The bytes are checked before the framework parses them and the result is checked after; the
 * two Helvetica faces are then wrapped to carry the family name. When no face results, a font
 * names the family alone.
 */
#include "ui/kit/RoomcraftFonts.h"

#include "BinaryData.h"

#include <map>
#include <mutex>

namespace RoomcraftFonts
{
namespace
{
/** TrueType, OpenType (CFF) or a font collection. */
bool hasFontFileSignature (const char* data)
{
    // Reads four bytes without a length check, so the caller must have made sure that they exist.
    const auto tag = juce::ByteOrder::bigEndianInt (data);
    return tag == 0x00010000 || tag == juce::ByteOrder::bigEndianInt ("OTTO") || tag == juce::ByteOrder::bigEndianInt ("true")
           || tag == juce::ByteOrder::bigEndianInt ("ttcf");
}

// Only the bold bit of the style chooses the face; the remaining bits matter just in the fallback
// by family name.
juce::Font helvetica (float pointHeight, int style)
{
    const auto face = helveticaTypeface ((style & juce::Font::bold) != 0);
    if (face == nullptr)
        return juce::Font (helveticaFamily, pointHeight, style).withPointHeight (pointHeight);

    return juce::Font (face).withPointHeight (pointHeight);
}

/** The glyphs and metrics of one typeface under another family name. */
class RenamedTypeface : public juce::Typeface
{
public:
    // The base class is initialised before the member, so the style is read from glyphSource
    // before it is moved away. The glyph source must not be null.
    RenamedTypeface (const juce::String& family, juce::Typeface::Ptr glyphSource)
        : juce::Typeface (family, glyphSource->getStyle()), source (std::move (glyphSource))
    {
    }

    float getAscent() const override { return source->getAscent(); }
    float getDescent() const override { return source->getDescent(); }
    // Forwarded so that a point height gives the same size as it would with the source typeface.
    float getHeightToPointsFactor() const override { return source->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return source->getStringWidth (text); }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        source->getGlyphPositions (text, glyphs, xOffsets);
    }

    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override { return source->getOutlineForGlyph (glyphNumber, path); }

    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override
    {
        return source->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);
    }

    bool isSuitableForFont (const juce::Font& font) const override { return source->isSuitableForFont (font); }
    bool isHinted() const override { return source->isHinted(); }

private:
    juce::Typeface::Ptr source;
};
} // namespace

juce::Font RegularHelvetica_n (float pointHeight)
{
    return helvetica (pointHeight, juce::Font::plain);
}

juce::Font BoldHelvetica_n (float pointHeight)
{
    return helvetica (pointHeight, juce::Font::bold);
}

juce::Font underlined (juce::Font font)
{
    // The font was passed by value, so the caller's own font stays without the underline.
    font.setUnderline (true);
    return font;
}

namespace
{
/** The typefaces made so far, by resource name; released when the framework shuts down. */
class EmbeddedTypefaces : public juce::DeletedAtShutdown
{
public:
    // Resets the singleton's static pointer, which would otherwise dangle after the shutdown
    // deletion.
    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    std::mutex mutex;
    std::map<juce::String, juce::Typeface::Ptr> made;

    // With false, asking for the instance after it was deleted makes a new one instead of
    // returning null.
    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)

juce::Typeface::Ptr makeEmbeddedTypeface (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    // JUCE's FreeType wrapper crashes on bytes that are no font file at all.
    if (data == nullptr || size < 4 || ! hasFontFileSignature (data))
        return {};

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    // FreeType leaves the name empty when it cannot read the bytes.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};

    // As a juce::String the name is compared by its text; comparing the raw pointers would compare
    // addresses.
    const juce::String name (resourceName);
    if (name == helveticaRegularResource || name == helveticaBoldResource)
        return juce::Typeface::Ptr (new RenamedTypeface (helveticaFamily, std::move (typeface)));

    return typeface;
}
} // namespace

juce::Typeface::Ptr createEmbeddedTypeface (const char* resourceName)
{
    auto& shared = *EmbeddedTypefaces::getInstance();
    // Held while the typeface is made as well, so two threads asking for the same resource cannot
    // both parse it; the second waits and finds the entry.
    const std::lock_guard<std::mutex> guard (shared.mutex);
    auto& made = shared.made;
    const juce::String name (resourceName);
    if (const auto known = made.find (name); known != made.end())
        return known->second;

    // A null result is stored too, so a resource that failed once is not tried again and gives
    // null from the map.
    return made[name] = makeEmbeddedTypeface (resourceName);
}

juce::Typeface::Ptr helveticaTypeface (bool bold)
{
    return createEmbeddedTypeface (bold ? helveticaBoldResource : helveticaRegularResource);
}
} // namespace RoomcraftFonts

#pragma once

#include "support/TestFiles.h"

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <vector>

/** SVG drawings made to hurt the framework's reader, one of each shape the
    picture checks must refuse, and the largest drawing they accept. Small
    texts, built here: the tests, the package tests and the benchmarks share
    them. */
namespace HostileDrawings
{
inline std::string svg (const std::string& inner)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"40\">" + inner
           + "</svg>";
}

/** Clip paths nested without a cycle: each a group of ten shapes clipped by
    the one before, so the drawing grows ten times per level. */
inline std::string nestedClipPaths (int levels)
{
    std::string defs = "<clipPath id=\"c0\">" + repeated ("<rect width=\"4\" height=\"4\"/>", 10) + "</clipPath>";
    for (int level = 1; level <= levels; ++level)
        defs += "<clipPath id=\"c" + std::to_string (level) + "\"><g>"
                + repeated ("<rect width=\"4\" height=\"4\" clip-path=\"url(#c" + std::to_string (level - 1) + ")\"/>", 10)
                + "</g></clipPath>";
    return svg ("<defs>" + defs + "</defs><rect width=\"9\" height=\"9\" clip-path=\"url(#c" + std::to_string (levels) + ")\"/>");
}

/** A chain of "use" elements, each showing the next. */
inline std::string useChain (int length)
{
    std::string defs = "<path id=\"u" + std::to_string (length) + "\" d=\"M0 0L4 4\"/>";
    for (int i = length - 1; i >= 0; --i)
        defs += "<use id=\"u" + std::to_string (i) + "\" xlink:href=\"#u" + std::to_string (i + 1) + "\"/>";
    return svg ("<defs>" + defs + "</defs><use xlink:href=\"#u0\"/>");
}

inline std::string embeddedPng (const std::string& sizeAttributes)
{
    // A 1 x 1 PNG.
    return "<image " + sizeAttributes
           + " xlink:href=\"data:image/"
             "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==\"/>";
}

struct Drawing
{
    std::string name; ///< also a file name
    std::string text;
};

/** Test listings name a drawing by its file, not by its bytes. */
inline void PrintTo (const Drawing& drawing, std::ostream* out)
{
    *out << drawing.name;
}

/** One drawing of each shape that must be refused. */
inline std::vector<Drawing> refused()
{
    const std::string square = "<rect width=\"4\" height=\"4\"/>";
    return {
        // A clip path that clips its own content, directly and through what
        // the reader inherits (an ancestor, a "style" list, a class rule).
        { "ClipOfItself.svg",
          svg ("<defs><clipPath id=\"c\"><g><rect width=\"4\" height=\"4\" clip-path=\"url(#c)\"/></g></clipPath></defs>"
               "<rect width=\"9\" height=\"9\" clip-path=\"url(#c)\"/>") },
        { "ClipInherited.svg", svg ("<g clip-path=\"url(#c)\"><clipPath id=\"c\"><g>" + square + "</g></clipPath>" + square + "</g>") },
        { "ClipInStyle.svg", svg ("<clipPath id=\"c\"><g style=\"fill:#000; clip-path: url(#c)\">" + square
                                  + "</g></clipPath><g style=\"clip-path:url(#c)\">" + square + "</g>") },
        { "ClipInClassRule.svg", svg ("<style>.k { clip-path: url(#c) }</style><clipPath id=\"c\"><g class=\"k\">" + square
                                      + "</g></clipPath><g class=\"k\">" + square + "</g>") },
        { "ClipPair.svg",
          svg ("<clipPath id=\"a\"><g clip-path=\"url(#b)\">" + square + "</g></clipPath><clipPath id=\"b\"><g clip-path=\"url(#a)\">"
               + square + "</g></clipPath><rect width=\"9\" height=\"9\" clip-path=\"url(#a)\"/>") },
        { "MaskOfItself.svg",
          svg (
              "<mask id=\"m\"><rect width=\"4\" height=\"4\" mask=\"url(#m)\"/></mask><rect width=\"9\" height=\"9\" mask=\"url(#m)\"/>") },
        { "PatternFillOfItself.svg", svg ("<pattern id=\"p\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\" "
                                          "fill=\"url(#p)\"/></pattern><rect width=\"9\" height=\"9\" "
                                          "fill=\"url(#p)\"/>") },
        { "PatternStrokeOfItself.svg", svg ("<pattern id=\"p\" width=\"4\" height=\"4\"><path d=\"M0 0L4 4\" stroke=\"url( #p "
                                            ")\"/></pattern><path d=\"M0 0L9 9\" stroke=\"url(#p)\"/>") },
        { "GradientHrefCircle.svg", svg ("<defs><linearGradient id=\"a\" xlink:href=\"#b\"/><linearGradient id=\"b\" "
                                         "href=\"#a\"/></defs><rect width=\"9\" height=\"9\" "
                                         "fill=\"url(#a)\"/>") },
        { "PatternHrefOfItself.svg",
          svg ("<defs><pattern id=\"p\" xlink:href=\"#p\"/></defs><rect width=\"9\" height=\"9\" fill=\"url(#p)\"/>") },
        { "UseOfAnAncestor.svg", svg ("<g id=\"g\"><use xlink:href=\"#g\"/></g>") },
        { "UseCircle.svg",
          svg ("<defs><use id=\"u1\" xlink:href=\"#u2\"/><use id=\"u2\" xlink:href=\"#u1\"/></defs><use xlink:href=\"#u1\"/>") },
        // References that multiply, and chains deeper than the reader's stack allows.
        { "NestedClipPaths.svg", nestedClipPaths (7) },
        { "ManyUsesOfOneGroup.svg", svg ("<defs><g id=\"g\">" + repeated (square, 100) + "</g></defs>"
                                         + repeated ("<use xlink:href=\"#g\"/><g clip-path=\"url(#x)\"/>", 200)
                                         + "<clipPath id=\"x\"><use xlink:href=\"#g\"/></clipPath>") },
        { "UseChain.svg", useChain (200) },
        // Too many elements or path segments to build in bounded time.
        { "ManyGroups.svg", svg (repeated ("<g/>", 20000)) },
        { "LargeGroup.svg", svg ("<g>" + repeated ("<g/>", 300) + "</g>") },
        // Style text the reader reads again for every element below it.
        { "LongStyleList.svg", svg ("<rect style=\"" + repeated ("fill:#000;", 300) + "\"/>") },
        { "StylesReadOverAndOver.svg", svg ("<style>" + repeated (".a{fill:#000}", 3000) + "</style><g class=\"a\">"
                                            + repeated ("<g class=\"a\">" + repeated ("<rect/>", 200) + "</g>", 5) + "</g>") },
        { "LongPath.svg", svg ("<path stroke=\"#000\" d=\"M0 0" + repeated (" L1 1 2 2", 60000) + "\"/>") },
        { "LongPolyline.svg", svg ("<polyline stroke=\"#000\" points=\"" + repeated ("1,1 ", 120000) + "\"/>") },
        // Embedded bitmaps whose size the reader cannot lay out.
        { "ImageWidthZero.svg", svg (embeddedPng ("width=\"0\" height=\"2\"")) },
        { "ImageNegativeHeight.svg", svg (embeddedPng ("width=\"2\" height=\"-3\"")) },
        { "ImageNotANumber.svg", svg (embeddedPng ("width=\"nan\" height=\"2\"")) },
        { "ImageHuge.svg", svg (embeddedPng ("width=\"8000\" height=\"8000\"")) },
        { "ImageTooWide.svg", svg (embeddedPng ("width=\"9000\" height=\"1\"")) },
    };
}

/** A dash far shorter than its line: accepted, drawn solid. */
inline std::string tinyDash()
{
    return svg ("<line id=\"l\" x1=\"0\" y1=\"0\" x2=\"100000\" y2=\"0\" stroke=\"#000\" stroke-dasharray=\"0.000001\"/>");
}

/** The largest drawing the checks accept: nearly every element and path
    segment the budgets allow, in groups as large as allowed (the reader's
    time grows with the square of a group's children), stroked, half of them
    dashed. */
inline std::string largestAccepted()
{
    std::string groups;
    for (int g = 0; g < 38; ++g)
    {
        groups += "<g>";
        for (int i = 0; i < 256; ++i)
        {
            const auto y = std::to_string (i % 400);
            groups += "<path stroke=\"#000\" d=\"M0 " + y + "L10 " + y + " 20 " + y + " 30 " + y + "\""
                      + (i % 2 == 0 ? " stroke-dasharray=\"10 10\"" : "") + "/>";
        }
        groups += "</g>";
    }
    return svg (groups);
}

/** A black-and-white PNG of any size that stays small: one bit a pixel, all
    of them white, compressed. */
inline std::string plainPng (juce::uint32 width, juce::uint32 height)
{
    const auto bigEndian = [] (juce::uint32 value) {
        return std::string { (char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value };
    };
    const auto crc = [] (const std::string& bytes) {
        juce::uint32 c = 0xffffffffu;
        for (auto byte : bytes)
        {
            c ^= (juce::uint8) byte;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    const auto chunk = [&] (const std::string& type, const std::string& data) {
        return bigEndian ((juce::uint32) data.size()) + type + data + bigEndian (crc (type + data));
    };

    juce::MemoryOutputStream rows;
    {
        juce::GZIPCompressorOutputStream zlib (rows, 9);
        const std::string row (1 + (width + 7) / 8, '\0');
        for (juce::uint32 y = 0; y < height; ++y)
            zlib.write (row.data(), row.size());
    }
    const std::string header = bigEndian (width) + bigEndian (height) + std::string ("\x01\x00\x00\x00\x00", 5);
    return std::string ("\x89PNG\r\n\x1a\n", 8) + chunk ("IHDR", header)
           + chunk ("IDAT", std::string (static_cast<const char*> (rows.getData()), rows.getDataSize())) + chunk ("IEND", {});
}

inline std::string embedded (const std::string& png, const std::string& attributes)
{
    return "<image " + attributes + " xlink:href=\"data:image/png;base64," + juce::Base64::toBase64 (png.data(), png.size()).toStdString()
           + "\"/>";
}

/** One drawing of each kind that passes the drawing checks and yet costs far
    more to read or draw than it looks: curves drawn large, embedded bitmaps
    made large, huge text, coordinates beyond the int range, a number with a
    huge negative exponent, a style sheet read at every lookup. */
inline std::vector<Drawing> costly()
{
    const auto atTheLimit = embedded (plainPng (1, 1), "width=\"4096\" height=\"4096\"");
    return {
        { "LargeCurves.svg", svg (repeated ("<g>" + repeated ("<circle r=\"999999\" stroke=\"#000\"/>", 200) + "</g>", 8)) },
        { "BitmapOneWide.svg", svg (embedded (plainPng (1, 16384), "width=\"8192\"")) },
        { "BitmapWithoutSize.svg", svg (embedded (plainPng (16384, 4096), "")) },
        { "BitmapsAtTheLimit.svg", svg ("<g>" + repeated (atTheLimit, 64) + "</g>") },
        { "BitmapUsedOften.svg", svg ("<defs>" + atTheLimit.substr (0, 6) + " id=\"b\"" + atTheLimit.substr (6) + "</defs><g>"
                                      + repeated ("<use xlink:href=\"#b\"/>", 250) + "</g>") },
        { "HugeText.svg", svg ("<text x=\"0\" y=\"30\" font-size=\"9999\">" + repeated ("word ", 1000) + "</text>") },
        { "ScaledRectangle.svg", svg ("<g transform=\"scale(9999)\"><rect width=\"999999\" height=\"999999\"/></g>") },
        { "LongLines.svg", svg ("<path stroke=\"#000\" d=\"M0 0" + repeated (" l999999 1", 2000) + "\"/>") },
        { "NegativeExponent.svg", svg ("<circle r=\"1e-4294967266\"/>") },
        { "StyleSheet.svg", svg ("<style>" + repeated (".a{q:1}", 9000) + "</style>"
                                 + repeated ("<g>" + repeated ("<rect class=\"a\" width=\"1\" height=\"1\"/>", 150) + "</g>", 2)) },
    };
}
} // namespace HostileDrawings

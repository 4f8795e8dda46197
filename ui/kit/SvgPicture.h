#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace morvek
{
/** The largest drawing the reader takes, in bytes: product artwork is well under a megabyte. */
constexpr juce::int64 maxSvgBytes = (juce::int64) 4 << 20;

/** Reads an SVG picture from a file that may come from a package: the XML is
    size- and depth-checked before it is parsed, and embedded or linked
    bitmaps that do not pass the picture decoder are left out (the
    framework's SVG reader would hand them to its own bitmap loaders, and a
    linked name could point anywhere on disk). Null when refused, with the
    reason in whyRefused. */
std::unique_ptr<juce::Drawable> loadSvgPicture (const juce::File& file, juce::String* whyRefused = nullptr);

/** The same for SVG text already in memory. */
std::unique_ptr<juce::Drawable> parseSvgPicture (const juce::String& text, juce::String* whyRefused = nullptr);
} // namespace morvek

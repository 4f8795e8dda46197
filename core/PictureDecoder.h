#pragma once

#include <juce_graphics/juce_graphics.h>

namespace morvek
{
/** The largest picture the product accepts. */
struct PictureLimits
{
    int maxWidth = 16384;
    int maxHeight = 16384;
    juce::int64 maxPixels = (juce::int64) 64 << 20;
};

/** Decodes a PNG or JPEG picture; a null image when the data is not a picture
    or exceeds the limits, with the reason in whyRefused when given. */
juce::Image decodePicture (const void* data, size_t numBytes, juce::String* whyRefused = nullptr, const PictureLimits& limits = {});

/** The same for a picture file. */
juce::Image decodePictureFile (const juce::File& file, juce::String* whyRefused = nullptr, const PictureLimits& limits = {});
} // namespace morvek

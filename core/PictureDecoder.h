#pragma once

#include <juce_graphics/juce_graphics.h>

namespace morvek
{
/** The largest picture the decoders accept, checked from the file's header
    before any pixel memory is taken. */
struct PictureLimits
{
    int maxWidth = 16384;
    int maxHeight = 16384;
    juce::int64 maxPixels = (juce::int64) 64 << 20;
};

/** Decodes a PNG or JPEG from untrusted bytes on error-returning APIs; an invalid juce::Image when refused (whyRefused, optional, gets the
 * reason). Never crashes. */
juce::Image decodePicture (const void* data, size_t numBytes, juce::String* whyRefused = nullptr, const PictureLimits& limits = {});
juce::Image decodePictureFile (const juce::File& file, juce::String* whyRefused = nullptr, const PictureLimits& limits = {});

/** A PNG of the image, written for speed rather than size (what the product
    makes and reads back itself). Empty when it cannot be written. */
juce::MemoryBlock encodePngQuickly (const juce::Image& image);

/** Width and height as a PNG's or JPEG's header gives them, read without
    decoding a pixel; false when the bytes hold no such header. */
bool readPictureSize (const void* data, size_t numBytes, int& width, int& height);
} // namespace morvek

#include "core/PictureDecoder.h"

namespace morvek
{
namespace
{
juce::Image withinLimits (juce::Image image, juce::String* whyRefused, const PictureLimits& limits)
{
    if (! image.isValid())
    {
        if (whyRefused != nullptr)
            *whyRefused = "not a picture";
        return {};
    }

    if (image.getWidth() > limits.maxWidth || image.getHeight() > limits.maxHeight
        || (juce::int64) image.getWidth() * image.getHeight() > limits.maxPixels)
    {
        if (whyRefused != nullptr)
            *whyRefused = "too large";
        return {};
    }

    return image;
}
} // namespace

juce::Image decodePicture (const void* data, size_t numBytes, juce::String* whyRefused, const PictureLimits& limits)
{
    if (data == nullptr || numBytes == 0)
        return withinLimits ({}, whyRefused, limits);

    return withinLimits (juce::ImageFileFormat::loadFrom (data, numBytes), whyRefused, limits);
}

juce::Image decodePictureFile (const juce::File& file, juce::String* whyRefused, const PictureLimits& limits)
{
    return withinLimits (juce::ImageFileFormat::loadFrom (file), whyRefused, limits);
}
} // namespace morvek

#pragma once

#include "ui/kit/MRImagesContainer.h"

/** Draws a multi-resolution picture from the bitmap that suits the graphics
    context's physical pixel scale, so that 1x and 2x displays get their
    pixels one for one. Both draw nothing for a null or empty picture. */
namespace MVPaintHelper
{
/** Draws the part of the picture that lies under area (the picture aligned
    with the context's origin) into area. */
void paintMRImageWithScaleFactor (juce::Graphics& g, MRImage* picture, juce::Rectangle<int> area);

/** Draws the area source of the picture, in logical pixels, into a rectangle
    at the context's origin with the size of destination (a film-strip control
    passes one frame as source). */
void paintMRImageWithScaleFactor (juce::Graphics& g, MRImage* picture, juce::Rectangle<int> destination, juce::Rectangle<int> source);

/** Draws the whole picture at its logical size with its top-left corner at topLeft. */
void paintMRImageAt (juce::Graphics& g, MRImage* picture, juce::Point<int> topLeft);

/** The same for a handle: a bitmap as above, a vector drawing translated by topLeft. */
void paintMVImageAt (juce::Graphics& g, const MVImage& picture, juce::Point<int> topLeft);
} // namespace MVPaintHelper

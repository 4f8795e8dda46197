/*
 * Paints bitmap and vector pictures, with callers giving sizes in logical units. The bitmap
 * functions end in draw, which picks the image for the context's pixel scale and converts the
 * source area to that image's pixels. Null pictures and invalid images paint nothing.
 */
#include "ui/kit/MVPaintHelper.h"

namespace MVPaintHelper
{
namespace
{
void draw (juce::Graphics& g, MRImage* picture, juce::Rectangle<int> destination, juce::Rectangle<int> source)
{
    if (picture == nullptr)
        return;

    auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto image = picture->getImageForScale (scale);
    if (! image.isValid())
        return;

    // Copies scale after the image lookup, so any change made there counts. Results are truncated:
    // at scale 1.5, a logical 33 becomes 49.
    const auto physical = [scale] (int logical) { return (int) ((float) logical * scale); };
    g.drawImage (image, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(), physical (source.getX()),
                 physical (source.getY()), physical (source.getWidth()), physical (source.getHeight()));
}
} // namespace

void paintMRImageWithScaleFactor (juce::Graphics& g, MRImage* picture, juce::Rectangle<int> area)
{
    draw (g, picture, area, area);
}

void paintMRImageWithScaleFactor (juce::Graphics& g, MRImage* picture, juce::Rectangle<int> destination, juce::Rectangle<int> source)
{
    // Only the destination's size is used; its position is replaced by the origin.
    draw (g, picture, destination.withPosition (0, 0), source);
}

void paintMRImageAt (juce::Graphics& g, MRImage* picture, juce::Point<int> topLeft)
{
    if (picture == nullptr)
        return;

    const auto [width, height] = picture->getLogicalSize();
    // Restores the caller's origin on return, since setOrigin shifts everything drawn afterwards.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOrigin (topLeft);
    draw (g, picture, { width, height }, { width, height });
}

void paintMVImageAt (juce::Graphics& g, const MVImage& picture, juce::Point<int> topLeft)
{
    if (picture.kind == MVImage::vectorDrawable)
    {
        if (picture.drawable != nullptr)
            picture.drawable->draw (g, 1.0f, juce::AffineTransform::translation (topLeft.toFloat()));
        return;
    }

    paintMRImageAt (g, picture.bitmap, topLeft);
}
} // namespace MVPaintHelper

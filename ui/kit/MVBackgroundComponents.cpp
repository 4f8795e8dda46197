/*
 * Paints two kinds of panel. One fills its bounds with a colour or gradient, going through
 * paintPanel when the corners are rounded; the other holds a shared picture, takes its size from
 * it and draws the vector drawing or one window of the bitmap. Both read their public fields while
 * painting, so a field changed directly shows at the next repaint.
 */
#include "ui/kit/MVBackgroundComponents.h"

#include "ui/kit/MVPaintHelper.h"

namespace
{
/** The three shapes of a bevelled panel: a light edge offset down-right, a
    dark edge at the origin, then the face, so that the face appears raised. */
template <typename FillFace>
void paintPanel (juce::Graphics& g, juce::Rectangle<int> bounds, int cornerRadius, int bevel, FillFace&& fillFace)
{
    const auto width = bounds.getWidth(), height = bounds.getHeight();
    const auto radius = (float) cornerRadius;

    if (bevel >= 1)
    {
        // The three shapes share one size, small enough for the furthest offset to stay inside the
        // panel. At 100 x 40 with a bevel of 2 the face is 96 x 36: dark edge at 0,0, face at 2,2,
        // light edge at 4,4, ending exactly at 100,40.
        const auto face = juce::Rectangle<int> (juce::jmax (0, width - 2 * bevel), juce::jmax (0, height - 2 * bevel)).toFloat();
        g.setColour (juce::Colour (0x40ffffff));
        g.fillRoundedRectangle (face.translated ((float) (2 * bevel), (float) (2 * bevel)), radius);
        g.setColour (juce::Colour (0x40000000));
        g.fillRoundedRectangle (face, radius);
        // Only sets the fill, so it has to follow the edges, whose setColour calls would replace
        // it.
        fillFace();
        g.fillRoundedRectangle (face.translated ((float) bevel, (float) bevel), radius);
    }
    else
    {
        fillFace();
        g.fillRoundedRectangle (bounds.toFloat(), radius);
    }
}
} // namespace

void MVComponentWithBackgroundClr::paint (juce::Graphics& g)
{
    // The colour wins when both flags are set.
    if (useColour)
    {
        if (cornerRadius < 1)
        {
            if (! backgroundColour.isTransparent())
                g.fillAll (backgroundColour);
            return;
        }

        paintPanel (g, getLocalBounds(), cornerRadius, bevel, [&] { g.setColour (backgroundColour); });
    }
    else if (useGradient)
    {
        if (cornerRadius < 1)
        {
            g.setGradientFill (gradient);
            g.fillRect (getLocalBounds());
            return;
        }

        paintPanel (g, getLocalBounds(), cornerRadius, bevel, [&] { g.setGradientFill (gradient); });
    }
}

//==============================================================================
MVComponentWithBackgroundImg::MVComponentWithBackgroundImg (std::shared_ptr<MVImage> newImage)
{
    if (newImage != nullptr)
        setBackgroundImage (std::move (newImage));
}

void MVComponentWithBackgroundImg::setBackgroundImage (std::shared_ptr<MVImage> newImage)
{
    image = std::move (newImage);

    if (image != nullptr)
    {
        const auto [width, height] = image->getSize();
        setSize (juce::roundToInt (width), juce::roundToInt (height));
    }

    // setSize does nothing when the size is unchanged, so a new picture of the same size needs
    // this call to appear.
    repaint();
}

void MVComponentWithBackgroundImg::paint (juce::Graphics& g)
{
    if (image == nullptr)
        return;

    if (image->kind == MVImage::vectorDrawable)
    {
        if (image->drawable != nullptr)
            image->drawable->draw (g, 1.0f, transform);
        return;
    }

    const auto size = getLocalBounds();
    // For a bitmap only the translation counts, cut to whole numbers: with 0, 80 a 40 x 40 panel
    // asks for rows 80 to 119.
    const juce::Rectangle<int> source ((int) transform.mat02, (int) transform.mat12, size.getWidth(), size.getHeight());
    MVPaintHelper::paintMRImageWithScaleFactor (g, image->bitmap, size, source);
}

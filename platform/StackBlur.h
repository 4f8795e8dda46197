#pragma once

#include <juce_graphics/juce_graphics.h>

/** The stack blur behind the frosted panels and the large picture's backdrop:
    each pixel becomes a weighted mean of its neighbours within `radius`, with
    weights falling linearly from the centre (1, 2, … radius + 1, … 2, 1) along
    rows and then along columns. Pixels beyond the edge repeat the edge pixel,
    so a blurred picture does not darken towards its border.

    Works in place on ARGB (its premultiplied channels blurred alike), RGB and
    single-channel images. A radius below 1 or a null image leaves the image
    as it is; radii above maxRadius blur as maxRadius. Message thread or any
    worker: it allocates scratch rows. */
namespace StackBlur
{
constexpr int maxRadius = 254;

void applyStackBlur (juce::Image& image, int radius);
} // namespace StackBlur

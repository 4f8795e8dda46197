// Downloaded pictures: PNG and JPEG through the picture decoder; SVG through
// the picture worker's half (the drawing checks, the reader and the renderer,
// as the worker runs them) and then the product's half (the worker's answer
// read back and kept, the drawing made of it), drawn as a tile and as a
// background at 1x and 2x, so that faults of drawing are within reach too;
// and any input that looks like a worker's answer through the product's
// reader of answers.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "core/PictureDecoder.h"
#include "core/Utf8Text.h"
#include "ui/browser/GridButton.h"
#include "ui/kit/DownloadedDrawings.h"
#include "ui/kit/DrawingRendering.h"
#include "ui/kit/MVBackgroundComponents.h"

#include <cstring>

namespace
{
/** Small limits keep every accepted drawing quick to draw. */
DrawingRendering::Limits smallLimits()
{
    DrawingRendering::Limits limits;
    limits.maxSide = 1024;
    limits.maxLayerPixels = 1 << 18;
    return limits;
}

/** As the browser draws a tile and a panel its background, at 1x and 2x. */
void drawAsTileAndBackground (const std::shared_ptr<juce::Drawable>& drawable)
{
    auto picture = std::make_shared<MVImage>();
    picture->kind = MVImage::vectorDrawable;
    picture->drawable = drawable;
    if (const auto* rendered = dynamic_cast<const RenderedDrawing*> (drawable.get()))
        picture->showing = rendered->showInView();

    SpaceButton tile ({ GridButton::tileWidth, GridButton::tileHeight }, {}, picture, nullptr);
    MVComponentWithBackgroundImg background (picture);
    background.setSize (juce::jlimit (0, 1024, background.getWidth()), juce::jlimit (0, 1024, background.getHeight()));
    for (auto scale : { 1.0f, 2.0f })
    {
        tile.createComponentSnapshot (tile.getLocalBounds(), true, scale);
        if (! background.getBounds().isEmpty())
            background.createComponentSnapshot (background.getLocalBounds(), true, scale);
    }
}
} // namespace

AURALITH_FUZZ_TARGET (picture)
{
    morvek::PictureLimits limits;
    limits.maxWidth = 4096;
    limits.maxHeight = 4096;
    limits.maxPixels = 1 << 22;

    const auto image = morvek::decodePicture (data, size, nullptr, limits);
    if (image.isValid())
        image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1);

    const auto entry = FuzzFiles::scratchFolder ("picture").getChildFile ("entry");
    const auto answerMagic = "auralith-drawing";
    if (size > std::strlen (answerMagic) && std::memcmp (data, answerMagic, std::strlen (answerMagic)) == 0)
    {
        juce::String why;
        if (auto drawable = DownloadedDrawings::fromAnswer (data, size, entry, why, smallLimits()))
            drawAsTileAndBackground (drawable);
        entry.deleteRecursively();
    }

    if (size > 0 && data[0] == '<')
    {
        juce::String why;
        if (const auto rendering = DrawingRendering::render (morvek::stringFromUtf8OrEmpty (data, size), why, smallLimits()))
        {
            const auto answer = DrawingRendering::writeAnswer (*rendering);
            auto drawable = DownloadedDrawings::fromAnswer (answer.getData(), answer.getSize(), entry, why, smallLimits());
            // What the worker writes, the product takes.
            if (drawable == nullptr)
                std::abort();
            drawAsTileAndBackground (drawable);
            entry.deleteRecursively();
        }
    }
    return 0;
}

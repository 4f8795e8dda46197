#pragma once

#include "ui/kit/DrawingRendering.h"

#include <memory>
#include <utility>
#include <vector>

class ContentBitmap;

/** A drawing as the picture worker rendered it, in the store in place of the
    drawing: it has the drawing's content area, bounding box and drawn bounds,
    so that it is laid out, sized and placed as the drawing itself, and it
    draws the rendered layer of the scale it is drawn at (the next larger
    one, resampled, between scales). The pixels are PNG files of the cache,
    decoded when first drawn and kept while a view shows the drawing. */
class RenderedDrawing : public juce::DrawableComposite
{
public:
    using Bitmaps = std::vector<std::pair<DrawingRendering::Layer, std::shared_ptr<ContentBitmap>>>;

    /** bitmaps: the layers the layout calls for (DrawingRendering::layersFor), each with its picture. */
    RenderedDrawing (const DrawingRendering::Layout& layout, Bitmaps bitmaps);
    RenderedDrawing (const RenderedDrawing& other);

    std::unique_ptr<juce::Drawable> createCopy() const override;

    /** Something that keeps the pixels decoded while it lives (what a handle
        of a store holds for the view that shows the drawing). */
    std::shared_ptr<void> showInView() const;

    const Bitmaps& getBitmaps() const noexcept { return bitmaps; }

private:
    class Pixels;
    Bitmaps bitmaps;
};

/** Drawings (SVG files) of content that did not come with the product: never
    parsed or drawn in this process, but by the picture worker, once per
    content. */
namespace DownloadedDrawings
{
/** True for a file of the installed (factory) content, which is ours and is
    read in process. */
bool cameWithTheProduct (const juce::File& file);

/** The drawing of a file as a RenderedDrawing. Rendered by the picture worker
    the first time the content is met, then kept in the user's cache folder by
    the drawing's content hash and the worker's version, so that later starts
    start no worker. Null when refused, with the reason (a worker that
    crashed, ran out of its limits or wrote anything else is a refusal).
    Shared by every store of the process while the file is unchanged. Any
    thread; a file is prepared once at a time. */
std::shared_ptr<juce::Drawable> load (const juce::File& file, juce::String& whyRefused);

/** The product's half of rendering a drawing: the worker's answer read,
    checked and kept in a cache entry, and the drawing made from what was
    kept. Null when refused, with the reason (kept too). */
std::shared_ptr<juce::Drawable> fromAnswer (const void* answer,
                                            size_t numBytes,
                                            const juce::File& entry,
                                            juce::String& whyRefused,
                                            const DrawingRendering::Limits& limits = {});

/** load() for each file, several at once (as many as workers may run);
    each result with its reason when refused, in the files' order. */
std::vector<std::pair<std::shared_ptr<juce::Drawable>, juce::String>> loadAll (const std::vector<juce::File>& files);

/** Where the rendered drawings are kept: the user's cache folder
    ($XDG_CACHE_HOME, else ~/.cache), MORVEK / Auralith 2 / Drawings. */
juce::File cacheFolder();
} // namespace DownloadedDrawings

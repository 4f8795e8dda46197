#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>
#include <vector>

/** A drawing (SVG) that did not come with the product is read and drawn by the
    picture worker, a process of its own, never inside the product: the
    worker renders it at the scales the picture store draws at, and the
    product lays the result out and draws it as the drawing itself would be.
    This is what both sides share: the rendering (the worker's half) and the
    worker's answer, which the product reads as untrusted bytes. */
namespace DrawingRendering
{
/** The version of the rendering and of its answer. Results are kept by the
    drawing's content and this version; an answer of another one is refused. */
constexpr int version = 1;

/** How large a drawing may be drawn. */
struct Limits
{
    /** The largest side of one rendered bitmap, in pixels. */
    int maxSide = 8192;
    /** The pixels of one rendered bitmap: 16 MB of them at most. */
    juce::int64 maxLayerPixels = (juce::int64) 1 << 22;
};

/** Where the drawing lies and how it lays out: the drawable the product makes
    of it takes these from the drawing, so that it has the same size, the same
    content area and the same bounds wherever it is drawn. */
struct Layout
{
    /** The drawing's content area (its view box) and its bounding box. */
    juce::Rectangle<float> contentArea;
    juce::Parallelogram<float> boundingBox;
    /** What its parts cover, in its own coordinates; empty for a drawing that draws nothing. */
    juce::Rectangle<float> drawnBounds;
};

/** One bitmap of a rendered drawing: an area of the drawing (whole pixels of
    its own coordinates) at a scale. */
struct Layer
{
    float scale = 1.0f;
    juce::Rectangle<int> area;
    int width = 0, height = 0;
};

/** The bitmaps a drawing is rendered to, by ascending scale: for a panel's
    background, drawn pixel for pixel on a 1x or a 2x display, what it shows
    (the bounding box's area from the drawing's origin, with its content
    area) at 1x and 2x; for a tile, which fits the whole drawing into its
    size, the whole drawing at the power of two at or just above the scale
    that takes, on either display. Both sides work them out from the layout
    alone. Empty, with the reason, when the drawing is too large to draw. */
std::optional<std::vector<Layer>> layersFor (const Layout& layout, juce::String& whyRefused, const Limits& limits = {});

/** A rendered drawing: its layout and the image of each layer. */
struct Rendering
{
    Layout layout;
    std::vector<std::pair<Layer, juce::Image>> images;
};

/** The worker's half: reads the drawing with the checks the product applies
    to every drawing (morvek::parseSvgPicture), then draws every layer of it.
    Empty, with the reason, when it is refused. */
std::optional<Rendering> render (const juce::String& svgText, juce::String& whyRefused, const Limits& limits = {});

/** The answer the worker writes on its standard output: the layout, then each
    layer's image as PNG; or the reason it refused the drawing. */
juce::MemoryBlock writeAnswer (const Rendering& rendering);
juce::MemoryBlock writeRefusal (const juce::String& why);

/** An answer as the product reads it back: nothing in it is trusted. */
struct Answer
{
    bool refused = false;
    juce::String why;
    Layout layout;
    /** Each layer and its PNG's bytes (not decoded yet). */
    std::vector<std::pair<Layer, juce::MemoryBlock>> pictures;
};

/** Reads an answer: the version, every number in range, exactly the layers the
    layout calls for with their sizes, nothing after the end. Empty, with the
    reason, for anything else. */
std::optional<Answer> readAnswer (const void* data, size_t numBytes, juce::String& whyNotRead, const Limits& limits = {});

/** The layout and the pictures' sizes as text (kept beside the pictures), and
    read back under the same rules as an answer, without the PNG bytes. */
juce::String layoutText (const Answer& answer);
std::optional<Answer> readLayoutText (const juce::String& text, juce::String& whyNotRead, const Limits& limits = {});
} // namespace DrawingRendering

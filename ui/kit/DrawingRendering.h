#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>
#include <vector>

/** A drawing (SVG) that did not come with the product is read and drawn by the
    picture worker, a process of its own, never inside the product: the
    worker renders it at the display scales the picture store draws at, and
    the product lays the result out and draws it as the drawing itself would
    be. This is what both sides share: the rendering (the worker's half) and
    the worker's answer, which the product reads as untrusted bytes. */
namespace DrawingRendering
{
/** The version of the rendering and of its answer. Results are kept by the
    drawing's content and this version; an answer of another one is refused. */
constexpr int version = 1;

/** The display scales the store keeps bitmaps for, ascending. */
constexpr float scales[] = { 1.0f, 2.0f };

/** How large a drawing may be drawn, in logical (1x) pixels: product artwork
    is at most the size of the window's big picture. */
struct Limits
{
    int maxSide = 4096;
    juce::int64 maxArea = (juce::int64) 1 << 21;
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
    /** The area rendered, in whole pixels at 1x: what any view can show of
        the drawn bounds (a background shows its bounding box's area, a tile
        the whole drawing), so that nothing far outside it is drawn. */
    juce::Rectangle<int> renderedArea;
};

/** A rendered drawing: its layout and one image per scale of `scales`
    (none for a drawing that draws nothing). */
struct Rendering
{
    Layout layout;
    std::vector<std::pair<float, juce::Image>> images;
};

/** The worker's half: reads the drawing with the checks the product applies
    to every drawing (morvek::parseSvgPicture), then draws it at every scale
    into images that hold exactly its drawn bounds. Empty, with the reason,
    when it is refused. */
std::optional<Rendering> render (const juce::String& svgText, juce::String& whyRefused, const Limits& limits = {});

/** The answer the worker writes on its standard output: the layout, then each
    image as PNG; or the reason it refused the drawing. */
juce::MemoryBlock writeAnswer (const Rendering& rendering);
juce::MemoryBlock writeRefusal (const juce::String& why);

/** An answer as the product reads it back: nothing in it is trusted. */
struct Answer
{
    bool refused = false;
    juce::String why;
    Layout layout;
    /** Per scale of `scales`, ascending: the size the PNG must have and its bytes (not decoded yet). */
    struct Picture
    {
        float scale = 1.0f;
        int width = 0, height = 0;
        juce::MemoryBlock png;
    };
    std::vector<Picture> pictures;
};

/** Reads an answer: the version, every number in range, the pictures exactly
    those the layout calls for, nothing after the end. Empty, with the
    reason, for anything else. */
std::optional<Answer> readAnswer (const void* data, size_t numBytes, juce::String& whyNotRead);

/** The layout and the pictures' sizes as text (kept beside the pictures),
    and read back under the same rules as an answer, PNG bytes left out. */
juce::String layoutText (const Answer& answer);
std::optional<Answer> readLayoutText (const juce::String& text, juce::String& whyNotRead);
} // namespace DrawingRendering

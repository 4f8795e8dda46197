/*
 * Renders an SVG into a small set of bitmaps and carries them, with the drawing's geometry, in a
 * strict line format that holds the PNG bytes inline. render() parses the text, has layersFor()
 * work out the bitmaps from the geometry and draws each; writeAnswer() puts the result into bytes.
 * readAnswer() runs layersFor() again on the geometry it has read and accepts only pictures of
 * those sizes in that order, so both ends need the same limits and version. The layout text is the
 * same format without the PNG bytes and passes through the same reader. Failures give an empty
 * optional and a reason.
 */
#include "ui/kit/DrawingRendering.h"

#include "core/PictureDecoder.h"
#include "ui/kit/SvgPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace DrawingRendering
{
namespace
{
/** No coordinate the product reads back, and none the renderer is handed,
    comes near the range where the framework's integer geometry overflows. */
constexpr float maxCoordinate = 1.0e6f;
// writeRefusal() cuts a reason to this length and read() allows for it in its line limit; the two
// must stay in step.
constexpr int maxReasonLength = 200;
/** The browser's tiles, which fit a drawing into this size (logical pixels). */
constexpr juce::Point<int> tileSize { 168, 72 };
constexpr const char* magic = "auralith-drawing";

bool inRange (float value)
{
    return std::isfinite (value) && std::abs (value) <= maxCoordinate;
}

bool inRange (juce::Rectangle<float> r)
{
    // The far edges are checked as sums: x 900000 and width 200000 are each within range, but the
    // right edge at 1100000 is not.
    return inRange (r.getX()) && inRange (r.getY()) && inRange (r.getRight()) && inRange (r.getBottom());
}

bool inRange (const juce::Parallelogram<float>& p)
{
    for (const auto& point : { p.topLeft, p.topRight, p.bottomLeft })
        if (! inRange (point.x) || ! inRange (point.y))
            return false;
    return true;
}

juce::String layoutProblem (const Layout& layout)
{
    const auto& content = layout.contentArea;
    const auto& drawn = layout.drawnBounds;
    // A negative width or height is refused here, so that the code after it can take the
    // rectangles as properly ordered.
    if (! inRange (content) || ! inRange (layout.boundingBox) || ! inRange (drawn) || content.getWidth() < 0.0f
        || content.getHeight() < 0.0f || drawn.getWidth() < 0.0f || drawn.getHeight() < 0.0f)
        return "SVG laid out beyond the drawing range";
    return {};
}

/** Where the drawing's own coordinates go: its content area onto its bounding box. */
juce::AffineTransform placementOf (const Layout& layout)
{
    const auto& c = layout.contentArea;
    const auto& b = layout.boundingBox;
    // Three pairs of corners fix the transform. A content area of 100 x 50 at the origin and a box
    // of 200 x 100 at (10, 10) give a scale of 2 and a shift of 10.
    return juce::AffineTransform::fromTargetPoints (c.getTopLeft(), b.topLeft, c.getTopRight(), b.topRight, c.getBottomLeft(),
                                                    b.bottomLeft);
}

Layer layerOf (float scale, juce::Rectangle<int> area)
{
    // Rounds up so that a last part of a pixel is covered: 101 at scale 0.5 gives 51. The small
    // subtraction keeps a product a hair above a whole number from costing a further pixel. The
    // minimum of 1 means that an empty area shows in the layer's area, not in its width or height.
    const auto side = [scale] (int length) { return juce::jmax (1, (int) std::ceil ((double) length * scale - 1.0e-6)); };
    return { scale, area, side (area.getWidth()), side (area.getHeight()) };
}

juce::int64 pixelsOf (const Layer& layer)
{
    // Widened before multiplying: 50000 x 50000 would not fit an int.
    return (juce::int64) layer.width * layer.height;
}

/** Reaches the clip path the framework keeps for a drawable (it offers no getter). */
struct ClipPathOf : juce::Drawable
{
    // A derived class may name the protected member, and the pointer formed has the base class's
    // type, so it works on any Drawable. ClipPathOf itself is never instantiated.
    static constexpr std::unique_ptr<juce::Drawable> juce::Drawable::*member = &ClipPathOf::drawableClipPath;
};

/** The renderer turns coordinates into integers without range checks: every
    part, clip path and gradient must lie within range where it is drawn.
    The parts lie within the drawn bounds, which are checked already; clip
    paths and gradients do not count towards them. */
juce::String geometryProblem (const juce::Drawable& drawable, const juce::AffineTransform& toCanvas)
{
    // toCanvas takes this drawable's own coordinates to the bitmap. The drawable's own transform
    // must already be in it, as the recursion below sees to for children.
    if (const auto& clip = drawable.*ClipPathOf::member; clip != nullptr)
        if (! inRange (clip->getOutlineAsPath().getBoundsTransformed (toCanvas)))
            return "SVG with a clip path beyond the drawing range";

    if (const auto* shape = dynamic_cast<const juce::DrawableShape*> (&drawable))
        for (const auto* fill : { &shape->getFill(), &shape->getStrokeFill() })
            if (fill->isGradient())
            {
                // The gradient has a transform of its own, which applies before the one of the
                // shape.
                const auto t = fill->transform.followedBy (toCanvas);
                for (auto point : { fill->gradient->point1, fill->gradient->point2 })
                {
                    point.applyTransform (t);
                    if (! inRange (point.x) || ! inRange (point.y))
                        return "SVG with a gradient beyond the drawing range";
                }
            }

    for (auto* child : drawable.getChildren())
        if (const auto* part = dynamic_cast<const juce::Drawable*> (child))
        {
            // The child's transform comes first, then its parent's. A child scaled by 10 on a
            // canvas scaled by 2 puts 60000 at 1200000, which is refused although neither number
            // looks large.
            const auto t = part->getTransform().followedBy (toCanvas);
            if (! inRange (part->getDrawableBounds().transformedBy (t)))
                return "SVG with a part beyond the drawing range";
            if (const auto why = geometryProblem (*part, t); why.isNotEmpty())
                return why;
        }
    return {};
}

juce::String number (float value)
{
    char text[32];
    // Nine significant digits bring back the same float, so the reading side derives the same
    // layers: 0.1f is written as 0.100000001.
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    return text;
}

juce::String numbers (std::initializer_list<float> values)
{
    juce::String line;
    for (auto value : values)
        line << " " << number (value);
    return line;
}

void writeLayout (juce::MemoryOutputStream& out, const Layout& layout)
{
    const auto& c = layout.contentArea;
    const auto& b = layout.boundingBox;
    const auto& d = layout.drawnBounds;
    // The box is written as its top left, top right and bottom left corners, x before y; read()
    // takes the numbers by position.
    out << magic << " " << version << "\n"
        << "content" << numbers ({ c.getX(), c.getY(), c.getWidth(), c.getHeight() }) << "\n"
        << "box" << numbers ({ b.topLeft.x, b.topLeft.y, b.topRight.x, b.topRight.y, b.bottomLeft.x, b.bottomLeft.y }) << "\n"
        << "drawn" << numbers ({ d.getX(), d.getY(), d.getWidth(), d.getHeight() }) << "\n";
}

/** Reads the lines of an answer or a layout text, byte by byte under strict rules. */
class Reader
{
public:
    // Keeps pointers into the caller's bytes, which must outlive the reader.
    Reader (const void* data, size_t size) : bytes (static_cast<const char*> (data)), end (bytes + size) {}

    /** The next line's words; false unless it is printable text ended by a newline. */
    bool line (juce::StringArray& words, size_t maxLength = 256)
    {
        const auto* start = at;
        while (at < end && *at != '\n')
        {
            // Tabs, carriage returns and bytes outside ASCII fail the line. A line of exactly
            // maxLength characters passes, one more does not.
            if (*at < ' ' || *at > '~' || (size_t) (at - start) >= maxLength)
                return false;
            ++at;
        }
        if (at == end)
            return false;
        // Two spaces in a row make an empty word, so a line with doubled spaces fails the word
        // counts checked by the callers.
        words = juce::StringArray::fromTokens (juce::String (start, (size_t) (at - start)), " ", {});
        ++at;
        return true;
    }

    bool take (size_t count, juce::MemoryBlock& into)
    {
        // Compares with what is left instead of moving the pointer first, so a huge count cannot
        // carry it past the end.
        if ((size_t) (end - at) < count)
            return false;
        into.replaceAll (at, count);
        at += count;
        return true;
    }

    bool atEnd() const { return at == end; }

private:
    const char* bytes;
    // Starts from bytes, which must therefore be declared before it.
    const char* at = bytes;
    const char* end;
};

/** A number as this file writes one: sign, digits, point, exponent of at most two digits. */
bool readFloat (const juce::String& word, float& value)
{
    const auto text = word.toStdString();
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    size_t digits = 0;
    // Points are let through in any number here; the comparison with stop at the end turns away
    // "1.2.3", where strtof() halts at the second point.
    for (; i < text.size() && (std::isdigit ((unsigned char) text[i]) || text[i] == '.'); ++i)
        digits += text[i] != '.' ? 1 : 0;
    // At least one digit is required, so "-", "nan" and "inf" end here.
    if (digits == 0 || digits > 24)
        return false;
    if (i < text.size() && text[i] == 'e')
    {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        const auto first = i;
        while (i < text.size() && std::isdigit ((unsigned char) text[i]))
            ++i;
        // "1e100" is refused for its third exponent digit; "1e99" passes here, overflows a float
        // to infinity and fails inRange().
        if (i == first || i - first > 2)
            return false;
    }
    if (i != text.size())
        return false;

    char* stop = nullptr;
    value = std::strtof (text.c_str(), &stop);
    return stop == text.c_str() + text.size() && inRange (value);
}

bool readInt (const juce::String& word, int& value)
{
    const auto digits = word.startsWithChar ('-') ? word.substring (1) : word;
    // Eight digits stay well inside an int. A minus sign is let through; the callers' own
    // comparisons turn negative values away.
    if (digits.isEmpty() || digits.length() > 8 || ! digits.containsOnly ("0123456789"))
        return false;
    value = word.getIntValue();
    return true;
}

bool readFloats (const juce::StringArray& words, const char* name, float* values, int count)
{
    // The count must match exactly: "content" with four numbers is five words.
    if (words.size() != count + 1 || words[0] != name)
        return false;
    for (int i = 0; i < count; ++i)
        if (! readFloat (words[i + 1], values[i]))
            return false;
    return true;
}

/** Both forms: an answer (pictures carry their bytes) or a layout text (they do not). */
std::optional<Answer> read (const void* data, size_t size, bool withBytes, juce::String& why, const Limits& limits)
{
    const auto fail = [&why] (const juce::String& reason) {
        // What was read so far is dropped with the caller's local answer; only the reason gets
        // out.
        why = reason;
        return std::optional<Answer>();
    };

    Reader reader (data, size);
    juce::StringArray words;
    if (! reader.line (words) || words.size() != 2 || words[0] != magic)
        return fail ("not an answer of the picture worker");
    if (words[1] != juce::String (version))
        return fail ("an answer of another version of the picture worker");

    Answer answer;
    // A refusal is the longest line expected: "refused " and 200 characters make 208, under the
    // 264 allowed.
    if (! reader.line (words, 64 + maxReasonLength))
        return fail ("answer cut short");
    if (words[0] == "refused")
    {
        answer.refused = true;
        answer.why = words.joinIntoString (" ", 1);
        // A refusal has no "end" line; it must be the last thing in the data.
        return reader.atEnd() ? std::optional<Answer> (answer) : fail ("answer goes on after its end");
    }

    float c[4], b[6], d[4];
    if (! readFloats (words, "content", c, 4))
        return fail ("answer without a content area");
    if (! reader.line (words) || ! readFloats (words, "box", b, 6))
        return fail ("answer without a bounding box");
    if (! reader.line (words) || ! readFloats (words, "drawn", d, 4))
        return fail ("answer without drawn bounds");

    auto& layout = answer.layout;
    layout.contentArea = { c[0], c[1], c[2], c[3] };
    layout.boundingBox = juce::Parallelogram<float> ({ b[0], b[1] }, { b[2], b[3] }, { b[4], b[5] });
    layout.drawnBounds = { d[0], d[1], d[2], d[3] };
    juce::String refusal;
    // The number, order and sizes of the pictures follow from the layout and are not taken from
    // the text, which can only agree with them or be refused.
    const auto layers = layersFor (layout, refusal, limits);
    if (! layers.has_value())
        return fail ("answer with a layout out of range: " + refusal);

    for (const auto& layer : *layers)
    {
        int width = 0, height = 0, declaredBytes = 0;
        // An answer has four words, such as "picture 168 72 5120", the last being the PNG's
        // length; a layout text has the first three.
        if (! reader.line (words) || words.size() != (withBytes ? 4 : 3) || words[0] != "picture" || ! readInt (words[1], width)
            || ! readInt (words[2], height) || (withBytes && ! readInt (words[3], declaredBytes)))
            return fail ("answer without its picture at " + number (layer.scale) + "x");
        if (width != layer.width || height != layer.height)
            return fail ("answer with a picture of another size than its layout calls for");
        juce::MemoryBlock png;
        // A negative length turns into a huge size_t and take() refuses it. The bytes are copied
        // but not decoded here; that is left to the caller.
        if (withBytes && ! reader.take ((size_t) declaredBytes, png))
            return fail ("answer cut short");
        answer.pictures.emplace_back (layer, std::move (png));
    }

    // "end" follows the last PNG byte directly, as writeAnswer() puts no newline after a picture.
    if (! reader.line (words) || words.joinIntoString (" ") != "end" || ! reader.atEnd())
        return fail ("answer without its end");
    return answer;
}
} // namespace

// Depends on nothing but the layout and the limits, which lets both ends derive the same list. A
// change to the rules or the order here makes answers and kept layout texts written before it
// unreadable or wrongly matched, so it calls for a new version.
std::optional<std::vector<Layer>> layersFor (const Layout& layout, juce::String& whyRefused, const Limits& limits)
{
    if (whyRefused = layoutProblem (layout); whyRefused.isNotEmpty())
        return {};
    std::vector<Layer> layers;
    // A drawing that draws nothing is accepted with an empty list; a refusal is the empty
    // optional.
    if (layout.drawnBounds.isEmpty())
        return layers;

    const auto placement = placementOf (layout);
    // A singular placement has no inverse, which the next step needs.
    if (placement.isSingularity() || layout.contentArea.isEmpty())
    {
        whyRefused = "SVG whose bounding box is flat";
        return {};
    }
    const auto& box = layout.boundingBox;
    // Takes the box's size, set at the origin, back into the drawing's coordinates. With a content
    // area of 100 x 50 and a box of 200 x 100 at (10, 10), that is -5 to 95 across and -5 to 45
    // down; joined with the content area it reaches from (-5, -5) to (100, 50).
    const auto shown =
        juce::Rectangle<float> (box.getWidth(), box.getHeight()).transformedBy (placement.inverted()).getUnion (layout.contentArea);
    // A nearly flat placement can throw the inverse out of range. The window is then empty and the
    // two layers for backgrounds are left out, without refusing the drawing.
    const auto visible = inRange (shown) ? layout.drawnBounds.getIntersection (shown) : juce::Rectangle<float>();
    // Rounds outwards, so 0.4 to 10.2 becomes 0 to 11 and no drawn edge is cut.
    const auto window = visible.isEmpty() ? juce::Rectangle<int>() : visible.getSmallestIntegerContainer();
    const auto whole = layout.drawnBounds.getSmallestIntegerContainer();
    const auto fits = [&limits] (const Layer& layer) {
        return layer.width <= limits.maxSide && layer.height <= limits.maxSide && pixelsOf (layer) <= limits.maxLayerPixels;
    };
    const auto add = [&layers] (const Layer& layer) {
        // The window may equal the whole drawing, and the scale for a tile may come out as 1 or 2;
        // without this the same bitmap would be rendered and stored twice.
        for (const auto& held : layers)
            if (held.scale == layer.scale && held.area == layer.area)
                return;
        layers.push_back (layer);
    };

    // A background shows its bounding box's area from its origin, with its
    // content area, pixel for pixel on a 1x or a 2x display.
    for (auto scale : { 1.0f, 2.0f })
    {
        const auto layer = layerOf (scale, window);
        if (layer.area.isEmpty())
            continue;
        if (! fits (layer))
        {
            // Unlike the layers for tiles below, one of these that is too large refuses the whole
            // drawing.
            whyRefused = "SVG drawn over " + juce::String (layer.width) + " x " + juce::String (layer.height) + " pixels at "
                         + number (scale) + "x, more than a picture may cover";
            return {};
        }
        add (layer);
    }

    // A tile fits the whole drawing into its size: the whole drawing at the
    // power of two at or just above the scale that takes on either display,
    // left out where that would be too large (the tile then shows less).
    const auto fill = juce::jmax ((float) tileSize.x / (float) whole.getWidth(), (float) tileSize.y / (float) whole.getHeight());
    for (auto display : { 1.0f, 2.0f })
    {
        // The limits stop tiny or huge drawings from asking for extreme scales: a 1 x 1 drawing
        // would want 168 and gets 64.
        const auto wanted = juce::jlimit (1.0f / 64.0f, 64.0f, fill * display);
        // For a drawing of 400 x 100 the fill is 0.72, the larger of 0.42 and 0.72: a 1x display
        // wants 0.72 and gets 1, a 2x display wants 1.44 and gets 2. The small subtraction keeps
        // an exact power of two where it is, so 0.5 does not slip up to 1 through rounding.
        const auto layer = layerOf (std::exp2 (std::ceil (std::log2 (wanted) - 1.0e-4f)), whole);
        if (fits (layer))
            add (layer);
    }

    // The smallest scale first; of two layers of one scale the larger area,
    // so that a scale is taken from a layer that covers what it can.
    std::sort (layers.begin(), layers.end(), [] (const Layer& a, const Layer& b) {
        // RenderedDrawing::Pixels::paint takes the first layer whose scale is large enough, or
        // else the last, so this order decides which one is drawn.
        if (a.scale != b.scale)
            return a.scale < b.scale;
        return (juce::int64) a.area.getWidth() * a.area.getHeight() > (juce::int64) b.area.getWidth() * b.area.getHeight();
    });
    return layers;
}

std::optional<Rendering> render (const juce::String& svgText, juce::String& whyRefused, const Limits& limits)
{
    auto drawable = morvek::parseSvgPicture (svgText, &whyRefused);
    if (drawable == nullptr)
        return {};

    Rendering rendering;
    auto& layout = rendering.layout;
    if (const auto* composite = dynamic_cast<const juce::DrawableComposite*> (drawable.get()))
    {
        layout.contentArea = composite->getContentArea();
        layout.boundingBox = composite->getBoundingBox();
    }
    else
    {
        // Without a content area of its own the drawing gets its drawn bounds for both, which
        // makes the placement the identity.
        layout.contentArea = drawable->getDrawableBounds();
        layout.boundingBox = juce::Parallelogram<float> (layout.contentArea);
    }
    layout.drawnBounds = drawable->getDrawableBounds();

    // Comes before any bitmap is allocated, so that the limits bound the memory used.
    const auto layers = layersFor (layout, whyRefused, limits);
    if (! layers.has_value())
        return {};

    // Drawn in the drawing's own coordinates: the bounding box's placement is
    // the product's to apply.
    const auto placement = drawable->getTransform();
    if (placement.isSingularity())
    {
        whyRefused = "SVG whose bounding box is flat";
        return {};
    }
    // draw() applies the drawable's own transform before the one passed in; putting the inverse
    // first cancels it.
    const auto own = placement.inverted();
    for (const auto& layer : *layers)
    {
        const auto& area = layer.area;
        // Moves the area's corner to the bitmap's origin, then scales by the real ratio of pixels
        // to area, not by layer.scale: 101 units on 51 pixels give about 0.505 rather than 0.5, so
        // the bitmap is filled to its edge. paint() undoes the same ratio.
        const auto canvas = juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                .scaled ((float) layer.width / (float) area.getWidth(), (float) layer.height / (float) area.getHeight());
        // Repeated for each layer because the canvas differs: a clip path reaching 600000 passes
        // at 1x and fails at 2x, and that refuses the drawing as a whole.
        if (whyRefused = geometryProblem (*drawable, canvas); whyRefused.isNotEmpty())
            return {};

        // Cleared on creation, so whatever the drawing leaves bare stays transparent.
        juce::Image image (juce::Image::ARGB, layer.width, layer.height, true);
        {
            juce::Graphics g (image);
            drawable->draw (g, 1.0f, own.followedBy (canvas));
        }
        rendering.images.emplace_back (layer, image);
    }
    return rendering;
}

juce::MemoryBlock writeAnswer (const Rendering& rendering)
{
    juce::MemoryOutputStream out;
    writeLayout (out, rendering.layout);
    for (const auto& [layer, image] : rendering.images)
    {
        const auto png = morvek::encodePngQuickly (image);
        // The length must be given in advance: PNG data holds newlines, so the reader could not
        // find its end by lines.
        out << "picture " << image.getWidth() << " " << image.getHeight() << " " << (int) png.getSize() << "\n";
        out.write (png.getData(), png.getSize());
    }
    out << "end\n";
    return out.getMemoryBlock();
}

juce::MemoryBlock writeRefusal (const juce::String& why)
{
    // One line of plain text, whatever the reason held.
    juce::String line;
    // One character outside printable ASCII would make Reader::line() reject the whole answer and
    // lose the reason, so "café" is sent as "caf?". A newline in the reason would end the line
    // early.
    for (auto c : why.substring (0, maxReasonLength))
        line << (c >= ' ' && c <= '~' ? juce::String::charToString (c) : juce::String ("?"));
    juce::MemoryOutputStream out;
    out << magic << " " << version << "\nrefused " << line << "\n";
    return out.getMemoryBlock();
}

std::optional<Answer> readAnswer (const void* data, size_t numBytes, juce::String& whyNotRead, const Limits& limits)
{
    return read (data, numBytes, true, whyNotRead, limits);
}

juce::String layoutText (const Answer& answer)
{
    juce::MemoryOutputStream out;
    // The same heading as in an answer, with the sizes taken from the layers; the PNG bytes are
    // left for the caller to store.
    writeLayout (out, answer.layout);
    for (const auto& [layer, png] : answer.pictures)
        out << "picture " << layer.width << " " << layer.height << "\n";
    out << "end\n";
    return out.toString();
}

std::optional<Answer> readLayoutText (const juce::String& text, juce::String& whyNotRead, const Limits& limits)
{
    // The length excludes the terminating zero, which would otherwise count as data after the end.
    // Limits tighter than those the text was written under can make it unreadable, as the layers
    // are derived anew.
    return read (text.toRawUTF8(), text.getNumBytesAsUTF8(), false, whyNotRead, limits);
}
} // namespace DrawingRendering

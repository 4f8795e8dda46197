#include "ui/kit/DrawingRendering.h"

#include "ui/kit/SvgPicture.h"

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
constexpr int maxReasonLength = 200;
constexpr const char* magic = "auralith-drawing";

bool inRange (float value)
{
    return std::isfinite (value) && std::abs (value) <= maxCoordinate;
}

bool inRange (juce::Rectangle<float> r)
{
    return inRange (r.getX()) && inRange (r.getY()) && inRange (r.getRight()) && inRange (r.getBottom());
}

bool inRange (const juce::Parallelogram<float>& p)
{
    for (const auto& point : { p.topLeft, p.topRight, p.bottomLeft })
        if (! inRange (point.x) || ! inRange (point.y))
            return false;
    return true;
}

juce::String layoutProblem (const Layout& layout, const Limits& limits)
{
    const auto& content = layout.contentArea;
    const auto& drawn = layout.drawnBounds;
    if (! inRange (content) || ! inRange (layout.boundingBox) || ! inRange (drawn) || content.getWidth() < 0.0f
        || content.getHeight() < 0.0f || drawn.getWidth() < 0.0f || drawn.getHeight() < 0.0f)
        return "SVG laid out beyond the drawing range";

    const auto area = layout.renderedArea;
    if (area.getWidth() < 0 || area.getHeight() < 0 || (! area.isEmpty() && ! drawn.getSmallestIntegerContainer().contains (area)))
        return "SVG rendered outside what it draws";
    if (area.getWidth() > limits.maxSide || area.getHeight() > limits.maxSide
        || (juce::int64) area.getWidth() * area.getHeight() > limits.maxArea)
        return "SVG drawn over " + juce::String (area.getWidth()) + " x " + juce::String (area.getHeight())
               + " pixels, more than a picture may cover";
    return {};
}

/** Reaches the clip path the framework keeps for a drawable (it offers no getter). */
struct ClipPathOf : juce::Drawable
{
    static constexpr std::unique_ptr<juce::Drawable> juce::Drawable::* member = &ClipPathOf::drawableClipPath;
};

/** The renderer turns coordinates into integers without range checks: every
    part, clip path and gradient must lie within range where it is drawn.
    The parts lie within the drawn bounds, which are checked already; clip
    paths and gradients do not count towards them. */
juce::String geometryProblem (const juce::Drawable& drawable, const juce::AffineTransform& toCanvas)
{
    if (const auto& clip = drawable.*ClipPathOf::member; clip != nullptr)
        if (! inRange (clip->getOutlineAsPath().getBoundsTransformed (toCanvas)))
            return "SVG with a clip path beyond the drawing range";

    if (const auto* shape = dynamic_cast<const juce::DrawableShape*> (&drawable))
        for (const auto* fill : { &shape->getFill(), &shape->getStrokeFill() })
            if (fill->isGradient())
            {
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
    out << magic << " " << version << "\n"
        << "content" << numbers ({ c.getX(), c.getY(), c.getWidth(), c.getHeight() }) << "\n"
        << "box" << numbers ({ b.topLeft.x, b.topLeft.y, b.topRight.x, b.topRight.y, b.bottomLeft.x, b.bottomLeft.y }) << "\n"
        << "drawn" << numbers ({ d.getX(), d.getY(), d.getWidth(), d.getHeight() }) << "\n";
    const auto& r = layout.renderedArea;
    out << "rendered " << r.getX() << " " << r.getY() << " " << r.getWidth() << " " << r.getHeight() << "\n";
}

/** Reads the lines of an answer or a layout text, byte by byte under strict rules. */
class Reader
{
public:
    Reader (const void* data, size_t size) : bytes (static_cast<const char*> (data)), end (bytes + size) {}

    /** The next line's words; false unless it is printable text ended by a newline. */
    bool line (juce::StringArray& words, size_t maxLength = 256)
    {
        const auto* start = at;
        while (at < end && *at != '\n')
        {
            if (*at < ' ' || *at > '~' || (size_t) (at - start) >= maxLength)
                return false;
            ++at;
        }
        if (at == end)
            return false;
        words = juce::StringArray::fromTokens (juce::String (start, (size_t) (at - start)), " ", {});
        ++at;
        return true;
    }

    bool take (size_t count, juce::MemoryBlock& into)
    {
        if ((size_t) (end - at) < count)
            return false;
        into.replaceAll (at, count);
        at += count;
        return true;
    }

    bool atEnd() const { return at == end; }

private:
    const char* bytes;
    const char* at = bytes;
    const char* end;
};

/** A number as this file writes one: sign, digits, point, exponent of at most two digits. */
bool readFloat (const juce::String& word, float& value)
{
    const auto text = word.toStdString();
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    size_t digits = 0;
    for (; i < text.size() && (std::isdigit ((unsigned char) text[i]) || text[i] == '.'); ++i)
        digits += text[i] != '.' ? 1 : 0;
    if (digits == 0 || digits > 12)
        return false;
    if (i < text.size() && text[i] == 'e')
    {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        const auto first = i;
        while (i < text.size() && std::isdigit ((unsigned char) text[i]))
            ++i;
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
    if (digits.isEmpty() || digits.length() > 8 || ! digits.containsOnly ("0123456789"))
        return false;
    value = word.getIntValue();
    return true;
}

bool readFloats (const juce::StringArray& words, const char* name, float* values, int count)
{
    if (words.size() != count + 1 || words[0] != name)
        return false;
    for (int i = 0; i < count; ++i)
        if (! readFloat (words[i + 1], values[i]))
            return false;
    return true;
}

/** Both forms: an answer (pictures carry their bytes) or a layout text (they do not). */
std::optional<Answer> read (const void* data, size_t size, bool withBytes, juce::String& why)
{
    const auto fail = [&why] (const juce::String& reason) {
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
    if (! reader.line (words, 64 + maxReasonLength))
        return fail ("answer cut short");
    if (words[0] == "refused")
    {
        answer.refused = true;
        answer.why = words.joinIntoString (" ", 1);
        return reader.atEnd() ? std::optional<Answer> (answer) : fail ("answer goes on after its end");
    }

    float c[4], b[6], d[4];
    if (! readFloats (words, "content", c, 4))
        return fail ("answer without a content area");
    if (! reader.line (words) || ! readFloats (words, "box", b, 6))
        return fail ("answer without a bounding box");
    if (! reader.line (words) || ! readFloats (words, "drawn", d, 4))
        return fail ("answer without drawn bounds");
    int r[4];
    if (! reader.line (words) || words.size() != 5 || words[0] != "rendered" || ! readInt (words[1], r[0]) || ! readInt (words[2], r[1])
        || ! readInt (words[3], r[2]) || ! readInt (words[4], r[3]))
        return fail ("answer without its rendered area");

    auto& layout = answer.layout;
    layout.contentArea = { c[0], c[1], c[2], c[3] };
    layout.boundingBox = juce::Parallelogram<float> ({ b[0], b[1] }, { b[2], b[3] }, { b[4], b[5] });
    layout.drawnBounds = { d[0], d[1], d[2], d[3] };
    layout.renderedArea = { r[0], r[1], r[2], r[3] };
    if (const auto problem = layoutProblem (layout, {}); problem.isNotEmpty())
        return fail ("answer with a layout out of range");

    const auto area = layout.renderedArea;
    for (auto scale : scales)
    {
        if (area.isEmpty())
            break;
        Answer::Picture picture;
        picture.scale = scale;
        int declaredBytes = 0;
        if (! reader.line (words) || words.size() != (withBytes ? 5 : 4) || words[0] != "picture" || words[1] != number (scale)
            || ! readInt (words[2], picture.width) || ! readInt (words[3], picture.height)
            || (withBytes && ! readInt (words[4], declaredBytes)))
            return fail ("answer without its picture at " + number (scale) + "x");
        if (picture.width != juce::roundToInt ((float) area.getWidth() * scale)
            || picture.height != juce::roundToInt ((float) area.getHeight() * scale))
            return fail ("answer with a picture of another size than its layout");
        if (withBytes && ! reader.take ((size_t) declaredBytes, picture.png))
            return fail ("answer cut short");
        answer.pictures.push_back (std::move (picture));
    }

    if (! reader.line (words) || words.joinIntoString (" ") != "end" || ! reader.atEnd())
        return fail ("answer without its end");
    return answer;
}
} // namespace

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
        layout.contentArea = drawable->getDrawableBounds();
        layout.boundingBox = juce::Parallelogram<float> (layout.contentArea);
    }
    layout.drawnBounds = drawable->getDrawableBounds();
    if (whyRefused = layoutProblem (layout, limits); whyRefused.isNotEmpty())
        return {};

    // The bounding box's placement is the product's to apply: drawn in the
    // drawing's own coordinates.
    const auto placement = drawable->getTransform();
    if (placement.isSingularity())
    {
        whyRefused = "SVG whose bounding box is flat";
        return {};
    }
    const auto own = placement.inverted();

    // What a view can show: a background its bounding box's size from its
    // origin, a tile the whole drawing (scaled to fit, so the far parts of a
    // vast one come out smaller than a pixel). The rest is not rendered.
    const auto& box = layout.boundingBox;
    const auto shown = juce::Rectangle<float> (box.getWidth(), box.getHeight()).transformedBy (own).getUnion (layout.contentArea);
    if (const auto visible = layout.drawnBounds.getIntersection (shown); inRange (shown) && ! visible.isEmpty())
        layout.renderedArea = visible.getSmallestIntegerContainer();
    if (whyRefused = layoutProblem (layout, limits); whyRefused.isNotEmpty())
        return {};
    const auto area = layout.renderedArea;
    if (area.isEmpty())
        return rendering;

    for (auto scale : scales)
    {
        const auto canvas = juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale);
        if (whyRefused = geometryProblem (*drawable, canvas); whyRefused.isNotEmpty())
            return {};

        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) area.getWidth() * scale),
                           juce::roundToInt ((float) area.getHeight() * scale), true);
        {
            juce::Graphics g (image);
            drawable->draw (g, 1.0f, own.followedBy (canvas));
        }
        rendering.images.emplace_back (scale, image);
    }
    return rendering;
}

juce::MemoryBlock writeAnswer (const Rendering& rendering)
{
    juce::MemoryOutputStream out;
    writeLayout (out, rendering.layout);
    for (const auto& [scale, image] : rendering.images)
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        out << "picture " << number (scale) << " " << image.getWidth() << " " << image.getHeight() << " " << (int) png.getDataSize()
            << "\n";
        out.write (png.getData(), png.getDataSize());
    }
    out << "end\n";
    return out.getMemoryBlock();
}

juce::MemoryBlock writeRefusal (const juce::String& why)
{
    // One line of plain text, whatever the reason held.
    juce::String line;
    for (auto c : why.substring (0, maxReasonLength))
        line << (c >= ' ' && c <= '~' ? juce::String::charToString (c) : juce::String ("?"));
    juce::MemoryOutputStream out;
    out << magic << " " << version << "\nrefused " << line << "\n";
    return out.getMemoryBlock();
}

std::optional<Answer> readAnswer (const void* data, size_t numBytes, juce::String& whyNotRead)
{
    return read (data, numBytes, true, whyNotRead);
}

juce::String layoutText (const Answer& answer)
{
    juce::MemoryOutputStream out;
    writeLayout (out, answer.layout);
    for (const auto& picture : answer.pictures)
        out << "picture " << number (picture.scale) << " " << picture.width << " " << picture.height << "\n";
    out << "end\n";
    return out.toString();
}

std::optional<Answer> readLayoutText (const juce::String& text, juce::String& whyNotRead)
{
    return read (text.toRawUTF8(), text.getNumBytesAsUTF8(), false, whyNotRead);
}
} // namespace DrawingRendering

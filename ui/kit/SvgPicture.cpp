#include "ui/kit/SvgPicture.h"

#include "core/PictureDecoder.h"
#include "core/Utf8Text.h"
#include "core/XmlGuard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

namespace morvek
{
namespace
{
/** Product artwork is a few groups deep and well under a megabyte. The
    framework lays a drawable out in int pixels without overflow checks, so
    no number of a picture may reach ten million: at most six digits before
    the point (a run of digits inside a name counts too), and below 10^7 with
    its exponent. Artwork stays far below. */
const XmlLimits svgLimits { maxSvgBytes, 32, NumberLimits { 6, 7, true } };

std::unique_ptr<juce::Drawable> refuse (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;
    return nullptr;
}

/** An embedded PNG or JPEG that our decoder accepts, written again as a
    PNG of what it decoded to; null for anything else (a link to a file,
    another type, broken data). The framework's own loaders (on the system's
    libraries) read a picture to its end and stumble on broken data after
    the pixels, which our decoder never reads, so they only see the copy. */
juce::String checkedEmbeddedBitmap (const juce::XmlElement& element)
{
    const auto link = element.getStringAttribute ("xlink:href", element.getStringAttribute ("href"));
    if (! link.startsWith ("data:"))
        return {};

    const auto comma = link.indexOfChar (',');
    const auto header = link.substring (5, comma).trim();
    if (comma < 0 || ! header.endsWithIgnoreCase (";base64"))
        return {};

    const auto mime = header.upToFirstOccurrenceOf (";", false, false).trim();
    if (! mime.equalsIgnoreCase ("image/png") && ! mime.equalsIgnoreCase ("image/jpeg"))
        return {};

    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, link.substring (comma + 1).removeCharacters ("\t\n\r ")))
        return {};
    const auto picture = decodePicture (bytes.getData(), bytes.getDataSize());
    if (! picture.isValid())
        return {};

    juce::MemoryOutputStream copy;
    if (! juce::PNGImageFormat().writeImageToStream (picture, copy))
        return {};
    return "data:image/png;base64," + juce::Base64::toBase64 (copy.getData(), copy.getDataSize());
}

void removeUncheckedBitmaps (juce::XmlElement& parent)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->getTagNameWithoutNamespace().equalsIgnoreCase ("image"))
        {
            if (const auto copy = checkedEmbeddedBitmap (*child); copy.isNotEmpty())
            {
                child->removeAttribute ("href");
                child->setAttribute ("xlink:href", copy);
            }
            else
            {
                parent.removeChildElement (child, true);
            }
        }
        else
        {
            removeUncheckedBitmaps (*child);
        }
        child = next;
    }
}

/** Path data loses the separators and the horizontal or vertical line
    commands at its end. The framework's path reader steps one character past
    such a command whose number is missing, which at the end of the text is
    past its terminator; without a number the command draws nothing. */
void trimPathData (juce::XmlElement& element)
{
    if (element.hasAttribute ("d"))
    {
        // One pass from the end: trimming each kind in turn until nothing
        // changes takes time with the square of a long run of them.
        const auto data = element.getStringAttribute ("d");
        const auto start = data.getCharPointer();
        auto cut = start.findTerminatingNull();
        while (cut != start)
        {
            auto before = cut;
            const auto c = *--before;
            if (! juce::CharacterFunctions::isWhitespace (c) && c != ',' && c != 'H' && c != 'h' && c != 'V' && c != 'v')
                break;
            cut = before;
        }
        element.setAttribute ("d", juce::String (start, cut));
    }

    for (auto* child : element.getChildIterator())
        trimPathData (*child);
}

/** What a drawing may expand to through all its references (a clip path,
    gradient or "use" is built again at every place that refers to it). The
    framework's reader takes time that grows with the square of a group's
    children and with the segments it strokes, so these bounds keep every
    accepted drawing quick to build and small in memory; product artwork
    expands to a hundred or two elements and a few thousand path numbers. */
constexpr juce::int64 maxExpandedElements = 10000;
constexpr juce::int64 maxExpandedPathItems = 100000;
/** The reader fits a group's bounds to all its children again after adding
    each one, so its time grows with the square of a group's children. */
constexpr int maxChildrenPerElement = 256;
/** Nesting plus chains of references, as the reader recurses through them. */
constexpr int maxExpansionDepth = 64;
/** Dashes the framework cuts a drawing's outlines into, in all. */
constexpr double maxDashSegments = 20000.0;
/** An embedded bitmap is scaled to its element's size as it is read. */
constexpr double maxEmbeddedImageSide = 8192.0;
constexpr double maxEmbeddedImagePixels = 16.0 * 1024.0 * 1024.0;

juce::int64 countElements (const juce::XmlElement& element)
{
    juce::int64 count = 1;
    for (auto* child : element.getChildIterator())
        count += countElements (*child);
    return count;
}

bool isShapeTag (const juce::String& tag)
{
    for (const auto* shape : { "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "use" })
        if (tag == shape)
            return true;
    return false;
}

/** Numbers in path data or a point list, plus the close commands: at least
    one per segment the framework builds. */
juce::int64 countPathItems (const juce::String& data)
{
    juce::int64 items = 0;
    bool inNumber = false;
    for (auto p = data.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool numeric = (c >= '0' && c <= '9') || c == '.';
        if (numeric && ! inNumber)
            ++items;
        if (c == 'z' || c == 'Z')
            ++items;
        inNumber = numeric || ((c == 'e' || c == 'E') && inNumber);
    }
    return items;
}

/** The presentation attributes whose values the checks need: those that
    refer to other elements, and (last) the dash pattern. */
constexpr const char* styleAttributes[] = { "clip-path", "mask",         "fill",       "stroke",     "filter",
                                            "marker",    "marker-start", "marker-mid", "marker-end", "stroke-dasharray" };
constexpr size_t numStyleAttributes = std::size (styleAttributes);
constexpr size_t numReferringAttributes = numStyleAttributes - 1;

/** Product artwork's style sheets and "style" lists are a few hundred bytes. */
constexpr int maxStyleSheetChars = 64 * 1024;
constexpr int maxStyleListChars = 2048;
/** The reader looks each attribute of each element it builds up through the
    element's ancestors, reading every "style" list on the way and the whole
    style sheets for each one with a class. So the text on the way from an
    element to the root, times the elements built, is bounded. */
constexpr juce::int64 maxStyleTextRead = 20 * 1000 * 1000;
/** Values one class can take for one attribute from the style sheets. */
constexpr int maxClassRuleValues = 16;

/** A value from a list of "name: value;" pairs, as the reader finds it. */
juce::String fromStyleList (const juce::String& listText, const juce::String& nameText)
{
    // Bytes, not string indices (which count from the start each time).
    const auto list = listText.toStdString();
    const auto name = nameText.toStdString();
    const auto isIdentifierChar = [] (juce::juce_wchar c) { return juce::CharacterFunctions::isLetter (c) || c == '-'; };
    const auto characterAt = [&list] (size_t at) { return juce::CharPointer_UTF8 (list.c_str() + at).getAndAdvance(); };
    const auto characterBefore = [&] (size_t at) {
        do
            --at;
        while (at > 0 && (list[at] & 0xc0) == 0x80);
        return characterAt (at);
    };

    for (auto i = list.find (name); i != std::string::npos; i = list.find (name, i + 1))
    {
        if ((i == 0 || ! isIdentifierChar (characterBefore (i))) && ! isIdentifierChar (characterAt (i + name.size())))
        {
            const auto colon = list.find (':', i);
            if (colon == std::string::npos)
                return {};
            const auto end = list.find (';', colon);
            return juce::String::fromUTF8 (list.data() + colon + 1, (int) ((end == std::string::npos ? list.size() : end) - colon - 1))
                .trim();
        }
    }
    return {};
}

/** The style sheets' rules by class. The reader looks a class up as "." and
    the whole class attribute followed by a "{" (or by a "," and then the next
    "{"), anywhere in the sheets; here every word after any "." counts, with
    the rule block that follows it, so that nothing the reader could find is
    missed. */
class ClassRules
{
public:
    explicit ClassRules (const juce::String& sheetsText)
    {
        // Bytes, not string indices (which count from the start each time):
        // every character looked for is ASCII.
        const auto sheets = sheetsText.toStdString();
        const auto isDelimiter = [] (char c) {
            return c == ' ' || (c >= '\t' && c <= '\r') || c == '{' || c == '}' || c == ',' || c == '.' || c == ';';
        };

        std::vector<size_t> opens;
        for (auto open = sheets.find ('{'); open != std::string::npos; open = sheets.find ('{', open + 1))
        {
            opens.push_back (open);
            const auto close = sheets.find ('}', open);
            blocks.push_back (
                juce::String::fromUTF8 (sheets.data() + open + 1, (int) ((close == std::string::npos ? sheets.size() : close) - open - 1)));
        }

        for (auto dot = sheets.find ('.'); dot != std::string::npos; dot = sheets.find ('.', dot + 1))
        {
            auto end = dot + 1;
            while (end < sheets.size() && ! isDelimiter (sheets[end]))
                ++end;
            const auto block = (size_t) (std::lower_bound (opens.begin(), opens.end(), end) - opens.begin());
            if (end > dot + 1 && block < opens.size())
            {
                auto& list = byWord[juce::String::fromUTF8 (sheets.data() + dot + 1, (int) (end - dot - 1)).toLowerCase()];
                if (list.empty() || list.back() != block)
                    list.push_back (block);
            }
        }
    }

    /** Adds every value the rules of a class attribute give the named
        attribute; false when there are too many for artwork. */
    bool addValues (const juce::String& classes, const char* name, juce::StringArray& values) const
    {
        juce::StringArray words;
        words.addTokens (classes.toLowerCase(), " \t\r\n", {});
        for (const auto& word : words)
            if (const auto found = byWord.find (word); found != byWord.end())
                for (auto block : found->second)
                    if (const auto value = fromStyleList (blocks[block], name); value.isNotEmpty())
                    {
                        values.addIfNotAlreadyThere (value);
                        if (values.size() > maxClassRuleValues)
                            return false;
                    }
        return true;
    }

private:
    std::vector<juce::String> blocks;
    std::map<juce::String, std::vector<size_t>> byWord;
};

/** The reader's value of a presentation attribute at each element: its own
    attribute, else its "style" list, else (without a "style") a rule of the
    style sheets for its class, else the same at its parent. The reader
    inherits every attribute this way, a clip path included. */
class StyleLookup
{
public:
    /** Elements in document order, parents before their children. */
    StyleLookup (const std::vector<juce::XmlElement*>& elements, const std::vector<int>& parents, const ClassRules& rules)
        : values (elements.size())
    {
        for (size_t n = 0; n < elements.size(); ++n)
        {
            const auto& xml = *elements[n];
            const auto style = xml.getStringAttribute ("style");
            for (size_t k = 0; k < numStyleAttributes; ++k)
            {
                const auto* name = styleAttributes[k];
                auto& value = values[n][k];
                if (xml.hasAttribute (name))
                    value.add (xml.getStringAttribute (name));
                else if (style.isNotEmpty())
                    value.add (fromStyleList (style, name));
                else if (xml.hasAttribute ("class") && ! rules.addValues (xml.getStringAttribute ("class"), name, value))
                    tooManyRules = true;

                value.removeEmptyStrings (false);
                if (value.isEmpty() && ! xml.hasAttribute (name) && parents[n] >= 0)
                    value = values[(size_t) parents[n]][k];
            }
        }
    }

    /** Every value a referring attribute can take at an element. */
    const juce::StringArray& referring (size_t node, size_t k) const { return values[node][k]; }

    /** The dash pattern the reader takes (the first value found). */
    juce::String dashes (size_t node) const { return values[node][numReferringAttributes][0].trim(); }

    bool tooManyRules = false;

private:
    std::vector<std::array<juce::StringArray, numStyleAttributes>> values;
};

/** The ids a "url(...)" value can name, as the reader takes it (from the
    first "#" to the last ")") and as each "url(#id)" in it reads. */
void addUrlIds (const juce::String& value, juce::StringArray& ids)
{
    const auto trimmed = value.trim();
    if (trimmed.startsWithIgnoreCase ("url"))
        ids.add (trimmed.fromFirstOccurrenceOf ("#", false, false).upToLastOccurrenceOf (")", false, false).trim());

    for (int at = value.indexOfIgnoreCase ("url("); at >= 0; at = value.indexOfIgnoreCase (at + 1, "url("))
    {
        const auto hash = value.indexOfChar (at, '#');
        const auto close = value.indexOfChar (at, ')');
        if (hash >= 0 && (close < 0 || hash < close))
            ids.add (value.substring (hash + 1, close < 0 ? value.length() : close).trim());
    }
}

/** The drawing as the reader will expand it: every element, what it refers
    to and what it costs. Refuses reference cycles, expansion beyond the
    budgets and embedded bitmaps of unusable size; collects the dash
    patterns that are put back, within a bound, once the drawing is built. */
class DrawingCheck
{
public:
    explicit DrawingCheck (juce::XmlElement& root) { collect (root, -1); }

    juce::String problem()
    {
        if ((juce::int64) elements.size() > maxExpandedElements)
            return "SVG with more than " + juce::String (maxExpandedElements) + " elements";

        for (size_t i = 0; i < elements.size(); ++i)
        {
            if (elements[i]->getStringAttribute ("style").length() > maxStyleListChars)
                return "SVG with a style list longer than " + juce::String (maxStyleListChars) + " characters";
            if (const auto why = imageSizeProblem (*elements[i]); why.isNotEmpty())
                return why;
            if (elements[i]->getNumChildElements() > maxChildrenPerElement)
                return "SVG with more than " + juce::String (maxChildrenPerElement) + " elements in one group";
        }

        juce::String sheets;
        for (auto* e : elements)
            if (e->getTagNameWithoutNamespace().equalsIgnoreCase ("style"))
                sheets << e->getAllSubText() << "\n";
        if (sheets.length() > maxStyleSheetChars)
            return "SVG with style sheets larger than " + juce::String (maxStyleSheetChars) + " characters";
        const StyleLookup styles (elements, parents, ClassRules (sheets));
        if (styles.tooManyRules)
            return "SVG whose style rules give one class more than " + juce::String ((int) maxClassRuleValues) + " values";

        std::map<juce::String, std::vector<int>> byId;
        for (size_t i = 0; i < elements.size(); ++i)
            if (elements[i]->hasAttribute ("id"))
                byId[elements[i]->getStringAttribute ("id")].push_back ((int) i);

        // Steps: every child, and every element of every id referred to.
        juce::int64 references = 0;
        steps.resize (elements.size());
        for (size_t i = 0; i < elements.size(); ++i)
        {
            const auto& xml = *elements[i];
            juce::StringArray ids;
            for (const auto* attribute : { "xlink:href", "href" })
                if (const auto link = xml.getStringAttribute (attribute).trim(); link.startsWithChar ('#'))
                    ids.add (link.substring (1));
            if (i > 0)
                for (size_t k = 0; k < numReferringAttributes; ++k)
                    for (const auto& value : styles.referring (i, k))
                        addUrlIds (value, ids);
            ids.removeEmptyStrings();
            ids.removeDuplicates (false);

            for (const auto& id : ids)
                if (const auto found = byId.find (id); found != byId.end())
                {
                    references += (juce::int64) found->second.size();
                    if (references > maxExpandedElements)
                        return "SVG with more than " + juce::String (maxExpandedElements) + " references";
                    steps[i].insert (steps[i].end(), found->second.begin(), found->second.end());
                }

            if (i > 0 && isShapeTag (xml.getTagNameWithoutNamespace()))
                if (const auto dashes = styles.dashes (i); dashes.isNotEmpty())
                    dashed.push_back ({ (int) i, dashes });
        }
        for (size_t i = 0; i < elements.size(); ++i)
            for (auto* child : elements[i]->getChildIterator())
                steps[i].push_back (indexOf.at (child));

        juce::int64 expanded = 0;
        if (const auto why = expansionProblem (expanded); why.isNotEmpty())
            return why;

        // The style text on the way from each element to the root.
        std::vector<juce::int64> onTheWay (elements.size(), 0);
        juce::int64 longestWay = 0;
        for (size_t i = 0; i < elements.size(); ++i)
        {
            const auto& xml = *elements[i];
            const auto style = xml.getStringAttribute ("style").length();
            const juce::int64 own = style > 0 ? style : (xml.hasAttribute ("class") ? sheets.length() : 0);
            onTheWay[i] = own + (parents[i] >= 0 ? onTheWay[(size_t) parents[i]] : 0);
            longestWay = juce::jmax (longestWay, onTheWay[i]);
        }
        if (longestWay * expanded > maxStyleTextRead)
            return "SVG whose styles the reader would read more than " + juce::String (maxStyleTextRead) + " characters of";
        return {};
    }

    /** Shape elements whose outline is dashed, with their pattern. */
    std::vector<std::pair<int, juce::String>> dashed;
    std::vector<juce::XmlElement*> elements;

private:
    void collect (juce::XmlElement& element, int parent)
    {
        indexOf[&element] = (int) elements.size();
        elements.push_back (&element);
        parents.push_back (parent);
        const auto self = (int) elements.size() - 1;
        for (auto* child : element.getChildIterator())
            collect (*child, self);
    }

    /** The reader scales an embedded bitmap to its element's width and
        height (whole pixels, from 0 and up) and lays it out without overflow
        checks. */
    static juce::String imageSizeProblem (const juce::XmlElement& xml)
    {
        if (! xml.getTagNameWithoutNamespace().equalsIgnoreCase ("image"))
            return {};

        double size[2] = { 1.0, 1.0 };
        const char* names[2] = { "width", "height" };
        for (int k = 0; k < 2; ++k)
        {
            if (! xml.hasAttribute (names[k]))
                continue;
            size[k] = xml.getStringAttribute (names[k]).getDoubleValue();
            if (! std::isfinite (size[k]) || size[k] < 1.0 || size[k] > maxEmbeddedImageSide)
                return "SVG with an embedded bitmap of unusable size";
        }
        if (size[0] * size[1] > maxEmbeddedImagePixels)
            return "SVG with an embedded bitmap of unusable size";
        return {};
    }

    /** Depth-first over the steps: a step back onto the path being followed
        is a cycle; otherwise each element's expanded cost is its own plus
        that of every step, and must stay within the budgets. */
    juce::String expansionProblem (juce::int64& expanded)
    {
        struct Cost
        {
            juce::int64 elements = 0, items = 0;
            int depth = 0;
        };
        enum class Mark
        {
            unseen,
            onPath,
            done
        };
        std::vector<Mark> marks (elements.size(), Mark::unseen);
        std::vector<Cost> costs (elements.size());

        const auto ownItems = [&] (int node) {
            const auto& xml = *elements[(size_t) node];
            auto items = countPathItems (xml.getStringAttribute ("d")) + countPathItems (xml.getStringAttribute ("points")) + 1;
            for (auto* child : xml.getChildIterator())
                if (child->isTextElement())
                    items += child->getText().length();
            return items;
        };

        std::vector<std::pair<int, size_t>> path { { 0, 0 } };
        marks[0] = Mark::onPath;
        costs[0] = { 1, ownItems (0), 0 };
        while (! path.empty())
        {
            auto& [node, next] = path.back();
            const auto& targets = steps[(size_t) node];
            if (next == targets.size())
            {
                marks[(size_t) node] = Mark::done;
                const auto finished = costs[(size_t) node];
                path.pop_back();
                if (path.empty())
                    break;
                auto& into = costs[(size_t) path.back().first];
                into.elements += finished.elements;
                into.items += finished.items;
                into.depth = juce::jmax (into.depth, finished.depth + 1);
                if (into.elements > maxExpandedElements)
                    return "SVG that expands to more than " + juce::String (maxExpandedElements) + " elements";
                if (into.items > maxExpandedPathItems)
                    return "SVG that expands to more than " + juce::String (maxExpandedPathItems) + " path segments";
                if (into.depth > maxExpansionDepth)
                    return "SVG whose references nest deeper than " + juce::String (maxExpansionDepth) + " levels";
                continue;
            }

            const auto target = targets[next++];
            if (marks[(size_t) target] == Mark::onPath)
                return "SVG whose references go round in a circle";
            if (marks[(size_t) target] == Mark::done)
            {
                // Already costed: its whole expansion is added again here.
                auto& into = costs[(size_t) node];
                into.elements += costs[(size_t) target].elements;
                into.items += costs[(size_t) target].items;
                into.depth = juce::jmax (into.depth, costs[(size_t) target].depth + 1);
                if (into.elements > maxExpandedElements || into.items > maxExpandedPathItems)
                    return "SVG that expands beyond " + juce::String (maxExpandedElements) + " elements or "
                           + juce::String (maxExpandedPathItems) + " path segments";
                continue;
            }
            marks[(size_t) target] = Mark::onPath;
            costs[(size_t) target] = { 1, ownItems (target), 0 };
            path.push_back ({ target, 0 });
        }
        expanded = costs[0].elements;
        return {};
    }

    std::vector<int> parents;
    std::map<const juce::XmlElement*, int> indexOf;
    std::vector<std::vector<int>> steps;
};

/** The dash lengths the reader makes of a pattern (units, percentages of
    the drawing's width, zero-length dashes), read by the reader itself from
    a drawing with an empty path. */
juce::Array<float> dashLengthsOf (const juce::String& pattern, const juce::XmlElement& root)
{
    juce::XmlElement probe ("svg");
    for (const auto* name : { "width", "height", "viewBox" })
        if (root.hasAttribute (name))
            probe.setAttribute (name, root.getStringAttribute (name));
    auto* path = probe.createNewChildElement ("path");
    path->setAttribute ("d", "M0 0");
    path->setAttribute ("stroke-dasharray", pattern);

    if (auto drawable = juce::Drawable::createFromSVG (probe))
        for (auto* child : drawable->getChildren())
            if (auto* shape = dynamic_cast<juce::DrawableShape*> (child))
                return shape->getDashLengths();
    return {};
}

/** The start of ids that no text of the drawing mentions, so that nothing
    can refer to an element given one. Random, so a drawing cannot name them
    all in advance. */
juce::String unusedIdPrefix (const juce::String& text)
{
    juce::Random random;
    for (;;)
        if (const auto prefix = "dashed-" + juce::String::toHexString (random.nextInt64()) + "-"; ! text.contains (prefix))
            return prefix;
}

/** The framework cuts a dashed outline into pieces as it reads the drawing,
    however many the path's length over the pattern makes, so patterns are
    taken off before reading and put back afterwards where the built path
    shows the count to be within the bound; the others stay solid. */
class DashPatterns
{
public:
    DashPatterns (juce::XmlElement& root,
                  const juce::String& text,
                  const std::vector<juce::XmlElement*>& elements,
                  const std::vector<std::pair<int, juce::String>>& dashed)
    {
        std::map<juce::String, juce::Array<float>> lengthsOf;
        const auto prefix = unusedIdPrefix (text);
        int generated = 0;
        for (const auto& [node, pattern] : dashed)
        {
            auto& xml = *elements[(size_t) node];
            auto name = xml.getStringAttribute ("id");
            if (name.isEmpty())
            {
                name = prefix + juce::String (generated++);
                xml.setAttribute ("id", name);
            }
            if (lengthsOf.count (pattern) == 0)
                lengthsOf[pattern] = dashLengthsOf (pattern, root);
            if (byName.count (name) == 0 && ! lengthsOf[pattern].isEmpty())
                byName[name] = lengthsOf[pattern];
        }

        // Every shape draws solid while the framework reads it.
        for (auto* xml : elements)
            if (isShapeTag (xml->getTagNameWithoutNamespace()))
                xml->setAttribute ("stroke-dasharray", "none");
    }

    void putBack (juce::Component& drawable)
    {
        if (auto* shape = dynamic_cast<juce::DrawablePath*> (&drawable))
            if (const auto found = byName.find (shape->getName()); found != byName.end())
            {
                const auto& lengths = found->second;
                double period = 0.0;
                for (auto length : lengths)
                    period += (double) length;
                const auto pieces = (double) shape->getPath().getLength() / period * (double) lengths.size();
                if (period > 0.0 && std::isfinite (pieces) && cut + pieces <= maxDashSegments)
                {
                    cut += pieces;
                    shape->setDashLengths (lengths);
                }
            }

        for (auto* child : drawable.getChildren())
            putBack (*child);
    }

private:
    std::map<juce::String, juce::Array<float>> byName;
    double cut = 0.0;
};
} // namespace

std::unique_ptr<juce::Drawable> parseSvgPicture (const juce::String& text, juce::String* whyRefused)
{
    if (! holdsValidUtf8 (text))
        return refuse (whyRefused, "SVG text is not valid UTF-8");

    juce::String why;
    auto xml = parseXmlGuarded (text, svgLimits, &why);
    if (xml == nullptr)
        return refuse (whyRefused, "SVG refused: " + why);
    if (! xml->hasTagName ("svg"))
        return refuse (whyRefused, "not an SVG document");

    // Counted before the embedded bitmaps are decoded, each of which takes a while.
    if (countElements (*xml) > maxExpandedElements)
        return refuse (whyRefused, "SVG with more than " + juce::String (maxExpandedElements) + " elements");
    removeUncheckedBitmaps (*xml);
    trimPathData (*xml);

    DrawingCheck check (*xml);
    if (const auto problem = check.problem(); problem.isNotEmpty())
        return refuse (whyRefused, problem);
    DashPatterns dashes (*xml, text, check.elements, check.dashed);

    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable == nullptr)
        return refuse (whyRefused, "SVG without a picture");
    dashes.putBack (*drawable);
    return drawable;
}

std::unique_ptr<juce::Drawable> loadSvgPicture (const juce::File& file, juce::String* whyRefused)
{
    juce::String text, why;
    if (! readUtf8TextFile (file, svgLimits.maxBytes, text, &why))
        return refuse (whyRefused, "SVG refused: " + why);
    return parseSvgPicture (text, whyRefused);
}
} // namespace morvek

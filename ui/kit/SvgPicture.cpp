#include "ui/kit/SvgPicture.h"

#include "core/PictureDecoder.h"
#include "core/Utf8Text.h"
#include "core/XmlGuard.h"

#include <map>
#include <vector>

namespace morvek
{
namespace
{
/** Product artwork is a few groups deep and well under a megabyte. */
const XmlLimits svgLimits { (juce::int64) 4 << 20, 32 };

/** The framework lays a drawable out in int pixels without overflow checks,
    so no number of a picture may reach ten million: at most six digits before
    the point, and no positive exponent above six (a run of digits inside a
    name counts too). Artwork stays far below. */
bool holdsNumberTooLarge (const char* text, size_t size)
{
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

    const auto isHexDigit = [&] (char c) { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };

    for (size_t i = 0; i < size; ++i)
    {
        // A colour ("#e8e8e8") or a reference ("#cap") is read as hex digits or a name, never as
        // a number, so its letters must not make an exponent of its digits.
        if (text[i] == '#')
        {
            while (i + 1 < size && isHexDigit (text[i + 1]))
                ++i;
            continue;
        }

        if (! isDigit (text[i]) || (i > 0 && (isDigit (text[i - 1]) || text[i - 1] == '.')))
            continue;

        // A run of digits that starts a number (or its exponent).
        auto end = i;
        while (end < size && isDigit (text[end]))
            ++end;
        auto first = i;
        while (first + 1 < end && text[first] == '0')
            ++first;

        // An exponent follows a mantissa's digit or point, then "e", then maybe a sign.
        const auto markAt = [&] (size_t at) {
            return at > 0 && (text[at] == 'e' || text[at] == 'E') && (isDigit (text[at - 1]) || text[at - 1] == '.');
        };
        const bool signed_ = i > 1 && (text[i - 1] == '+' || text[i - 1] == '-') && markAt (i - 2);
        const bool exponent = (i > 0 && markAt (i - 1)) || signed_;
        if (signed_ && text[i - 1] == '-')
            continue;
        if (exponent ? (end - first > 1 || text[first] > '6') : end - first > 6)
            return true;
        i = end;
    }
    return false;
}

std::unique_ptr<juce::Drawable> refuse (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;
    return nullptr;
}

/** An embedded PNG or JPEG that our decoder accepts; anything else (a link to
    a file, another type, broken data) is not kept. */
bool isAcceptableEmbeddedBitmap (const juce::XmlElement& element)
{
    const auto link = element.getStringAttribute ("xlink:href", element.getStringAttribute ("href"));
    if (! link.startsWith ("data:"))
        return false;

    const auto comma = link.indexOfChar (',');
    const auto header = link.substring (5, comma).trim();
    if (comma < 0 || ! header.endsWithIgnoreCase (";base64"))
        return false;

    const auto mime = header.upToFirstOccurrenceOf (";", false, false).trim();
    if (! mime.equalsIgnoreCase ("image/png") && ! mime.equalsIgnoreCase ("image/jpeg"))
        return false;

    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, link.substring (comma + 1).removeCharacters ("\t\n\r ")))
        return false;
    return decodePicture (bytes.getData(), bytes.getDataSize()).isValid();
}

void removeUncheckedBitmaps (juce::XmlElement& parent)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->getTagNameWithoutNamespace().equalsIgnoreCase ("image") && ! isAcceptableEmbeddedBitmap (*child))
            parent.removeChildElement (child, true);
        else
            removeUncheckedBitmaps (*child);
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
        auto data = element.getStringAttribute ("d");
        for (;;)
        {
            const auto trimmed = data.trimEnd().trimCharactersAtEnd (",").trimCharactersAtEnd ("HhVv");
            if (trimmed == data)
                break;
            data = trimmed;
        }
        element.setAttribute ("d", data);
    }

    for (auto* child : element.getChildIterator())
        trimPathData (*child);
}

void collectUses (const juce::XmlElement& element, std::vector<const juce::XmlElement*>& uses)
{
    for (auto* child : element.getChildIterator())
    {
        // The reader's tests differ from place to place (letter case, a
        // namespace prefix): any of them counts here.
        if (child->getTagNameWithoutNamespace().equalsIgnoreCase ("use"))
            uses.push_back (child);
        collectUses (*child, uses);
    }
}

/** Whether "use" elements can refer round in a circle. The framework's SVG
    reader resolves a reference by trying each element with that id in turn
    (going on when one gives nothing) and follows a "use" it finds there, so
    every "use" that carries the id counts as a step, and the reader follows
    a circle until the stack ends. */
bool holdsUseCycle (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> uses;
    collectUses (root, uses);

    std::map<const juce::XmlElement*, std::vector<size_t>> steps;
    for (size_t i = 0; i < uses.size(); ++i)
    {
        const auto link = uses[i]->getStringAttribute ("xlink:href");
        if (! link.startsWithChar ('#'))
            continue;
        for (size_t j = 0; j < uses.size(); ++j)
            if (uses[j]->compareAttribute ("id", link.substring (1)))
                steps[uses[i]].push_back (j);
    }

    // Depth-first search for a step back onto the path being followed.
    enum class Mark { unseen, onPath, done };
    std::vector<Mark> marks (uses.size(), Mark::unseen);
    for (size_t start = 0; start < uses.size(); ++start)
    {
        if (marks[start] != Mark::unseen)
            continue;

        std::vector<std::pair<size_t, size_t>> path { { start, 0 } };
        marks[start] = Mark::onPath;
        while (! path.empty())
        {
            auto& [node, next] = path.back();
            const auto& targets = steps[uses[node]];
            if (next == targets.size())
            {
                marks[node] = Mark::done;
                path.pop_back();
                continue;
            }

            const auto target = targets[next++];
            if (marks[target] == Mark::onPath)
                return true;
            if (marks[target] == Mark::unseen)
            {
                marks[target] = Mark::onPath;
                path.push_back ({ target, 0 });
            }
        }
    }
    return false;
}
} // namespace

std::unique_ptr<juce::Drawable> parseSvgPicture (const juce::String& text, juce::String* whyRefused)
{
    if (! holdsValidUtf8 (text))
        return refuse (whyRefused, "SVG text is not valid UTF-8");
    if (holdsNumberTooLarge (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return refuse (whyRefused, "SVG with a number out of range");

    juce::String why;
    auto xml = parseXmlGuarded (text, svgLimits, &why);
    if (xml == nullptr)
        return refuse (whyRefused, "SVG refused: " + why);
    if (! xml->hasTagName ("svg"))
        return refuse (whyRefused, "not an SVG document");

    removeUncheckedBitmaps (*xml);
    trimPathData (*xml);
    if (holdsUseCycle (*xml))
        return refuse (whyRefused, "SVG whose references go round in a circle");

    auto drawable = juce::Drawable::createFromSVG (*xml);
    if (drawable == nullptr)
        return refuse (whyRefused, "SVG without a picture");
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

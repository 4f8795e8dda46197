#include "core/XmlGuard.h"

#include <cctype>
#include <cstring>

namespace morvek
{
namespace
{
std::unique_ptr<juce::XmlElement> refuse (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;
    return nullptr;
}

/** Walks the text the way the framework's XML reader does (the same tag,
    attribute, comment and error rules), without recursion, and measures how
    deeply its elements nest. Document type declarations and entities other
    than the predefined and numeric ones are refused: the reader expands them,
    and an expansion can hold markup of its own. */
class NestingScanner
{
public:
    explicit NestingScanner (const char* t) : p (t) {}

    /** The deepest nesting, or -1 when the text is refused outright. */
    int deepest()
    {
        if (std::strstr (p, "<!DOCTYPE") != nullptr || std::strstr (p, "<!ENTITY") != nullptr || ! entitiesArePlain())
            return -1;

        skipSpace();
        if (*p != '<' || head() != Head::opened)
            return 0;

        depth = maximum = 1;
        while (depth > 0 && *p != 0)
        {
            skipSpace();
            if (*p == 0)
                break;

            if (*p != '<')
            {
                skipText();
                continue;
            }

            if (p[1] == '/')
            {
                const auto* close = std::strchr (p, '>');
                p = close != nullptr ? close + 1 : p + std::strlen (p);
                --depth;
            }
            else if (std::strncmp (p, "<![CDATA[", 9) == 0)
            {
                const auto* end = std::strstr (p + 9, "]]>");
                p = end != nullptr ? end + 3 : p + std::strlen (p);
            }
            else
            {
                switch (head())
                {
                    case Head::opened: maximum = juce::jmax (maximum, ++depth); break;
                    case Head::missing: --depth; break;
                    case Head::closed: break;
                }
            }
        }
        return refused ? -1 : maximum;
    }

private:
    enum class Head
    {
        opened,
        closed,
        missing
    };

    /** The character at q, decoded as the reader decodes it. */
    static juce::juce_wchar at (const char* q) { return juce::CharPointer_UTF8 (q).operator*(); }

    /** Bytes of the character at q. */
    static int width (const char* q)
    {
        const auto lead = (unsigned char) *q;
        return lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    }

    /** The reader's white space: its own test, so the process locale counts alike. */
    static bool isSpace (const char* q) { return *q != 0 && juce::CharacterFunctions::isWhitespace (at (q)); }

    /** The reader's name characters: letters, digits and "_-:." below 160
        from its table, its letter-or-digit test above. */
    static bool isNameChar (const char* q)
    {
        const auto c = at (q);
        if (c < 160)
            return c < 128 && (std::isalnum ((int) c) || c == '_' || c == '-' || c == ':' || c == '.');
        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    void skipNameChars()
    {
        while (isNameChar (p))
            p += width (p);
    }

    bool entitiesArePlain() const
    {
        for (const auto* a = std::strchr (p, '&'); a != nullptr; a = std::strchr (a + 1, '&'))
        {
            const char* names[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };
            bool known = false;
            for (const auto* name : names)
                known = known || juce::CharacterFunctions::compareIgnoreCaseUpTo (juce::CharPointer_ASCII (a + 1), juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0;
            if (known)
                continue;

            if (a[1] != '#')
                return false;
            const bool hex = a[2] == 'x' || a[2] == 'X';
            const auto* digits = a + (hex ? 3 : 2);
            size_t count = 0;
            while (hex ? std::isxdigit ((unsigned char) digits[count]) : std::isdigit ((unsigned char) digits[count]))
                ++count;
            if (count == 0 || count > (hex ? 8u : 12u) || digits[count] != ';')
                return false;
        }
        return true;
    }

    /** White space, comments and processing instructions, as the reader skips
        them. Inside an element an instruction followed by text sends the reader
        round in circles for ever, so none is accepted there. */
    void skipSpace()
    {
        for (;;)
        {
            while (isSpace (p))
                p += width (p);

            const char* terminator = nullptr;
            if (std::strncmp (p, "<!--", 4) == 0)
                terminator = "-->";
            else if (p[0] == '<' && p[1] == '?')
                terminator = depth == 0 ? "?>" : nullptr;
            if (terminator == nullptr)
            {
                refused = refused || (depth > 0 && p[0] == '<' && p[1] == '?');
                return;
            }

            const auto* end = std::strstr (p + 2, terminator);
            p = end != nullptr ? end + std::strlen (terminator) : p + std::strlen (p);
        }
    }

    void skipText()
    {
        while (*p != 0 && *p != '<')
            ++p;
    }

    /** One start tag: whether it opened an element with children, closed
        itself, or had no name (which ends its parent). Where the reader gives
        up on a broken tag it keeps the element without children and reads on
        from there; it is counted as opened here, so that no misreading of a
        broken tag can make the count lower than the reader's nesting. */
    Head head()
    {
        ++p;
        if (! isNameChar (p))
        {
            skipSpace();
            if (! isNameChar (p))
                return Head::missing;
        }
        skipNameChars();

        for (;;)
        {
            skipSpace();
            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                return Head::closed;
            }
            if (*p == '>')
            {
                ++p;
                return Head::opened;
            }
            if (*p == 0)
                return Head::closed;
            if (! isNameChar (p))
                return Head::opened;

            skipNameChars();
            skipSpace();
            if (*p == 0)
                return Head::closed;
            if (*p != '=')
            {
                p += width (p);
                return Head::opened;
            }
            ++p;
            skipSpace();
            if (*p != '"' && *p != '\'')
                return Head::opened;

            const auto quote = *p++;
            const auto* end = std::strchr (p, quote);
            if (end == nullptr)
            {
                p += std::strlen (p);
                return Head::closed;
            }
            p = end + 1;
        }
    }

    const char* p;
    int depth = 0, maximum = 0;
    bool refused = false;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text, const XmlLimits& limits, juce::String* whyRefused)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > limits.maxBytes)
        return refuse (whyRefused, "larger than allowed");

    const auto depth = NestingScanner (text.toRawUTF8()).deepest();
    if (depth < 0)
        return refuse (whyRefused, "holds a document type, an entity or an instruction inside an element");
    if (depth > limits.maxDepth)
        return refuse (whyRefused, "nested deeper than allowed");

    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return refuse (whyRefused, "not well-formed XML");
    return xml;
}

std::unique_ptr<juce::XmlElement> parseXmlFileGuarded (const juce::File& file, const XmlLimits& limits, juce::String* whyRefused)
{
    if (! file.existsAsFile())
        return refuse (whyRefused, "file not found");
    if (file.getSize() > limits.maxBytes)
        return refuse (whyRefused, "larger than allowed");
    return parseXmlGuarded (file.loadFileAsString(), limits, whyRefused);
}
} // namespace morvek

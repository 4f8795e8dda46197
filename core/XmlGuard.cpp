#include "core/XmlGuard.h"

#include "core/Utf8Text.h"

#include <cstring>

namespace morvek
{
namespace
{
using Text = juce::String::CharPointerType;
using juce::juce_wchar;

// The framework's own rule for names of tags and attributes.
bool isIdentifierChar (juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Text endOfToken (Text p) noexcept
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

/** Every '&' must start one of the five predefined entities or a character
    reference that the parser reads up to its ';'. Any other reference the
    parser looks up in the document type and otherwise takes the text up to the
    next ';' as its value, which it parses again as markup when it starts with
    '<'; a malformed character reference swallows the characters after it. */
bool entityReferencesAreHarmless (Text p) noexcept
{
    static const char* const predefined[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };

    for (;;)
    {
        const auto c = p.getAndAdvance();
        if (c == 0)
            return true;
        if (c != '&')
            continue;

        bool known = false;
        for (const auto* name : predefined)
            known = known || p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0;
        if (known)
            continue;

        if (*p != '#')
            return false;
        ++p;

        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;

        int digits = 0;
        for (; *p != ';'; ++p)
        {
            const bool digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9');
            if (! digit || ++digits > (hex ? 8 : 12))
                return false;
        }
        if (! hex && digits == 0)
            return false;
    }
}

/** Walks the text as juce::XmlDocument does (same character functions, same
    order of tests) but keeps a count of open elements where the parser
    recurses. Entity references are known to be harmless here, so each one
    ends at its ';'. */
class NestingScanner
{
public:
    NestingScanner (const juce::String& text, int stopAboveDepth) : input (text.getCharPointer()), stopAbove (stopAboveDepth) {}

    /** The deepest nesting, or -1 when the parser would never finish. */
    int run()
    {
        if (! skipHeaderAndDocumentType())
            return 0; // the parser gives up before any element

        skipNextWhiteSpace();
        if (outOfData || *input != '<')
            return 0;

        if (startElement() != Start::withChildren)
            return deepest;

        for (int open = 1; open > 0 && deepest <= stopAbove;)
        {
            const auto beforeWhiteSpace = input;
            skipNextWhiteSpace();

            if (outOfData)
                return deepest;

            if (*input == '<')
            {
                const auto c1 = input[1];

                if (c1 == '/')
                {
                    const auto close = input.indexOf ((juce_wchar) '>');
                    if (close >= 0)
                        input += close + 1;
                    --open;
                    continue;
                }

                if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                {
                    input += 9;
                    if (! skipPast ("]]>"))
                        return deepest;
                    continue;
                }

                switch (startElement (open))
                {
                    case Start::none: --open; break; // ends the children of the element around it
                    case Start::childless: break;
                    case Start::withChildren: ++open; break;
                }
                continue;
            }

            // A run of character data, read again from before the white space.
            input = beforeWhiteSpace;
            if (! skipCharacterData())
                return deepest;

            // The white-space skip passes over processing instructions, the
            // character data does not: back at the same place, the parser loops forever.
            if (input == beforeWhiteSpace)
                return -1;
        }

        return deepest;
    }

private:
    enum class Start
    {
        none,
        childless,
        withChildren
    };

    /** To just after the next `marker`; false, not moving, when there is none. */
    bool skipPast (const char* marker) noexcept
    {
        const auto at = input.indexOf (juce::CharPointer_ASCII (marker));
        if (at < 0)
            return false;
        input += at + (int) std::strlen (marker);
        return true;
    }

    juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    void skipNextWhiteSpace() noexcept
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input == '<')
            {
                const bool comment = input[1] == '!' && input[2] == '-' && input[3] == '-';
                if (comment || input[1] == '?')
                {
                    input += comment ? 4 : 2;
                    if (! skipPast (comment ? "-->" : "?>"))
                    {
                        outOfData = true;
                        return;
                    }
                    continue;
                }
            }
            return;
        }
    }

    bool skipHeaderAndDocumentType() noexcept
    {
        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto end = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));
            if (end.isEmpty())
                return false;
            input = end + 2;
            skipNextWhiteSpace();
        }

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
        {
            input += 9;
            for (int n = 1; n > 0;)
            {
                const auto c = readNextChar();
                if (outOfData)
                    return false;
                if (c == '<')
                    ++n;
                else if (c == '>')
                    --n;
            }
        }
        return true;
    }

    void skipEntity() noexcept
    {
        while (*input != ';')
            ++input;
        ++input;
    }

    void readQuotedString() noexcept
    {
        const auto quote = readNextChar();

        while (! outOfData)
        {
            const auto c = readNextChar();
            if (c == quote)
                return;

            --input;

            if (c == '&')
            {
                skipEntity();
                continue;
            }

            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    /** At a '<' that opens an element, `open` elements deep: reads the tag as the
        parser does and tells whether its children follow. */
    Start startElement (int open = 0) noexcept
    {
        ++input;
        auto end = endOfToken (input);
        if (end == input)
        {
            skipNextWhiteSpace();
            end = endOfToken (input);
            if (end == input)
                return Start::none;
        }

        deepest = juce::jmax (deepest, open + 1);
        input = end;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Start::childless;
            }

            if (c == '>')
            {
                ++input;
                return Start::withChildren;
            }

            // Quotes open a value only after a name and '='; anywhere else the
            // tag ends without children and the rest is read as the parent's content.
            if (isIdentifierChar (c))
            {
                input = endOfToken (input);
                skipNextWhiteSpace();
                if (readNextChar() == '=')
                {
                    skipNextWhiteSpace();
                    const auto next = *input;
                    if (next == '"' || next == '\'')
                    {
                        readQuotedString();
                        continue;
                    }
                }
            }
            return Start::childless;
        }
    }

    /** False when the text ends (the parser then unwinds without recursing further). */
    bool skipCharacterData() noexcept
    {
        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    if (! skipPast ("-->"))
                        return false;
                    continue;
                }
                return true;
            }

            if (c == 0)
                return false;

            if (c == '&')
            {
                skipEntity();
                continue;
            }

            for (;; ++input)
            {
                const auto next = *input;
                if (next == '<' || next == '&')
                    break;
                if (next == 0)
                    return false;
            }
        }
    }

    Text input;
    const int stopAbove;
    bool outOfData = false;
    int deepest = 0;
};

void refuse (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;
}
} // namespace

int deepestXmlNesting (const juce::String& text, int stopAbove, juce::String* whyRefused)
{
    if (text.containsIgnoreCase ("<!ENTITY"))
    {
        refuse (whyRefused, "declares entities");
        return -1;
    }

    if (! entityReferencesAreHarmless (text.getCharPointer()))
    {
        refuse (whyRefused, "references entities other than the predefined ones");
        return -1;
    }

    const auto deepest = NestingScanner (text, stopAbove).run();
    if (deepest < 0)
        refuse (whyRefused, "holds markup the parser would never finish reading");
    return deepest;
}

std::unique_ptr<juce::XmlElement> parseXmlGuarded (const juce::String& text, const XmlLimits& limits, juce::String* whyRefused)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > limits.maxBytes)
    {
        refuse (whyRefused, "larger than " + juce::String (limits.maxBytes) + " bytes");
        return nullptr;
    }
    if (! holdsValidUtf8 (text))
    {
        refuse (whyRefused, "text is not valid UTF-8");
        return nullptr;
    }

    const auto deepest = deepestXmlNesting (text, limits.maxDepth, whyRefused);
    if (deepest < 0)
        return nullptr;
    if (deepest > limits.maxDepth)
    {
        refuse (whyRefused, "nested deeper than " + juce::String (limits.maxDepth) + " elements");
        return nullptr;
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();
    if (element == nullptr)
    {
        refuse (whyRefused, "does not parse: " + document.getLastParseError());
        return nullptr;
    }

    // On the parsed values: a character reference can spell any digit.
    if (const auto why = numberProblem (*element, limits.numbers); why.isNotEmpty())
    {
        refuse (whyRefused, "holds " + why);
        return nullptr;
    }
    return element;
}

std::unique_ptr<juce::XmlElement> parseXmlFileGuarded (const juce::File& file, const XmlLimits& limits, juce::String* whyRefused)
{
    if (! file.existsAsFile())
    {
        refuse (whyRefused, "no such file");
        return nullptr;
    }

    if (file.getSize() > limits.maxBytes)
    {
        refuse (whyRefused, "larger than " + juce::String (limits.maxBytes) + " bytes");
        return nullptr;
    }

    // Read here, not by the parser: a document read from a file may name further
    // files for the parser to read relative to it.
    return parseXmlGuarded (file.loadFileAsString(), limits, whyRefused);
}

std::unique_ptr<juce::XmlElement> parseXmlBinaryGuarded (const void* data,
                                                         int sizeInBytes,
                                                         const XmlLimits& limits,
                                                         juce::String* whyRefused)
{
    constexpr juce::uint32 magic = 0x21324356;
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magic)
    {
        refuse (whyRefused, "not the framework's binary XML form");
        return nullptr;
    }

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
    {
        refuse (whyRefused, "holds no text");
        return nullptr;
    }

    const auto available = juce::jmin (length, sizeInBytes - 8);
    if ((juce::int64) available > limits.maxBytes)
    {
        refuse (whyRefused, "larger than " + juce::String (limits.maxBytes) + " bytes");
        return nullptr;
    }

    // The text becomes a string only as valid UTF-8: the nesting scan walks
    // it as whole sequences and would read past the end of a cut one.
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto* end = static_cast<const char*> (std::memchr (text, 0, (size_t) available));
    const auto size = end != nullptr ? (size_t) (end - text) : (size_t) available;
    if (! isValidUtf8 (text, size))
    {
        refuse (whyRefused, "text is not valid UTF-8");
        return nullptr;
    }
    return parseXmlGuarded (juce::String::fromUTF8 (text, (int) size), limits, whyRefused);
}
} // namespace morvek

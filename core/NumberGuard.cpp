#include "core/NumberGuard.h"

#include <cstring>

namespace morvek
{
namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isExponentMark (char c) noexcept
{
    return c == 'e' || c == 'E';
}

/** Letters, digits and '_' (ASCII only: the framework may count other
    characters as white space before a number). */
bool isWordCharacter (char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/** The framework's readers take the most significant digits of an exponent
    into an int; nine of them always fit. */
constexpr size_t maxExponentDigits = 9;
const char* const largestInteger = "9223372036854775807";

/** A run of digits without its leading zeros. */
struct Digits
{
    const char* first = nullptr;
    size_t count = 0;

    Digits (const char* from, const char* to) noexcept
    {
        while (from != to && *from == '0')
            ++from;
        first = from;
        count = (size_t) (to - from);
    }

    bool fitsInt64() const noexcept
    {
        const auto largest = std::strlen (largestInteger);
        return count < largest || (count == largest && std::memcmp (first, largestInteger, largest) <= 0);
    }

    /** The value as getIntValue collects it: modulo 2^32. */
    juce::uint32 low32() const noexcept
    {
        juce::uint32 value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value * 10u + (juce::uint32) (first[i] - '0');
        return value;
    }

    /** Only for counts within maxExponentDigits. */
    juce::int64 value() const noexcept { return (juce::int64) low32(); }
};

/** Whether the digits at `at` follow an exponent mark that follows a mantissa:
    "1e", "2.E+", ".5e-". The framework reads them as an exponent wherever the
    mantissa began. */
bool followsExponentMark (const char* text, size_t at) noexcept
{
    if (at >= 1 && (text[at - 1] == '+' || text[at - 1] == '-'))
        --at;
    return at >= 2 && isExponentMark (text[at - 1]) && (isDigit (text[at - 2]) || text[at - 2] == '.');
}

juce::String exponentProblem (const Digits& exponent, bool negative, int mantissaDigits, const NumberLimits& limits)
{
    if (exponent.count > maxExponentDigits)
        return "a number with an exponent beyond nine digits";
    if (limits.maxMagnitudeDigits > 0 && ! negative && mantissaDigits + exponent.value() > limits.maxMagnitudeDigits)
        return "a number of " + juce::String (limits.maxMagnitudeDigits + 1) + " digits or more";
    return {};
}
} // namespace

juce::String numberProblem (const char* text, size_t size, const NumberLimits& limits)
{
    if (text == nullptr)
        return {};
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, size)))
        size = (size_t) (zero - text);

    for (size_t i = 0; i < size;)
    {
        const char c = text[i];

        if (limits.drawing && c == '#')
        {
            for (++i; i < size && isHexDigit (text[i]);)
                ++i;
            continue;
        }

        // Outside drawings, every reader starts at the start of a text, a field
        // or a token, never inside a word: "ab5e1234567890" is no number there.
        // The drawing reader starts a number right after a path command's letter.
        const bool mayStart = limits.drawing || i == 0 || ! isWordCharacter (text[i - 1]);
        if (! mayStart || (! isDigit (c) && ! (c == '.' && i + 1 < size && isDigit (text[i + 1]))))
        {
            ++i;
            continue;
        }

        const bool negative = i > 0 && text[i - 1] == '-';
        const bool orphanExponent = limits.drawing && isDigit (c) && followsExponentMark (text, i);

        const auto integerStart = i;
        while (i < size && isDigit (text[i]))
            ++i;
        const Digits integer (text + integerStart, text + i);

        // Digits after a mark whose mantissa was read before ("1e5e99"), or is
        // part of a name: the path reader may still take them as an exponent.
        if (orphanExponent)
        {
            if (const auto why = exponentProblem (integer, negative, 0, limits); why.isNotEmpty())
                return why;
            continue;
        }

        if (! integer.fitsInt64())
            return "a number beyond the 64-bit range";
        if (limits.maxIntegerDigits > 0 && integer.count > (size_t) limits.maxIntegerDigits)
            return "a number of more than " + juce::String (limits.maxIntegerDigits) + " digits before its point";
        if (negative && integer.low32() == 0x80000000u)
            return "a negative number that the 32-bit reader cannot negate";

        if (i < size && text[i] == '.')
            for (++i; i < size && isDigit (text[i]);)
                ++i;

        if (i + 1 < size && isExponentMark (text[i]))
        {
            auto at = i + 1;
            const bool negativeExponent = text[at] == '-';
            if (text[at] == '+' || text[at] == '-')
                ++at;
            if (at < size && isDigit (text[at]))
            {
                const auto exponentStart = at;
                while (at < size && isDigit (text[at]))
                    ++at;
                i = at;
                if (const auto why =
                        exponentProblem (Digits (text + exponentStart, text + at), negativeExponent, (int) integer.count, limits);
                    why.isNotEmpty())
                    return why;
            }
        }
    }
    return {};
}

juce::String numberProblem (const juce::String& text, const NumberLimits& limits)
{
    const auto* raw = text.getCharPointer().getAddress();
    return numberProblem (raw, std::strlen (raw), limits);
}

juce::String numberProblem (const juce::XmlElement& element, const NumberLimits& limits)
{
    if (element.isTextElement())
        return numberProblem (element.getText(), limits);

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto& value = element.getAttributeValue (i);
        // The drawing reader decodes an embedded bitmap from its link and never
        // reads a number there; Base64 is full of digit runs and "E"s.
        if (limits.drawing && element.getAttributeName (i).fromLastOccurrenceOf (":", false, false).equalsIgnoreCase ("href")
            && value.trimStart().startsWithIgnoreCase ("data:"))
            continue;
        if (auto why = numberProblem (value, limits); why.isNotEmpty())
            return why;
    }

    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (auto why = numberProblem (*child, limits); why.isNotEmpty())
            return why;
    return {};
}

juce::String numberProblem (const juce::var& value, const NumberLimits& limits)
{
    if (value.isString())
        return numberProblem (value.toString(), limits);

    if (const auto* list = value.getArray())
        for (const auto& item : *list)
            if (auto why = numberProblem (item, limits); why.isNotEmpty())
                return why;

    // The framework offers an object's properties only through a non-const
    // object; they are read here, never changed.
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (auto why = numberProblem (property.value, limits); why.isNotEmpty())
                return why;
    return {};
}
} // namespace morvek

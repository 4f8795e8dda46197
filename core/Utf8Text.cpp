/*
 * Checks bytes as UTF-8 before they are used as text. One validator walks the bytes sequence by
 * sequence, and the string conversion, the test of existing strings and the file reader all rest
 * on its answer.
 */
#include "core/Utf8Text.h"

#include "core/BoundedFile.h"

#include <cstring>

namespace morvek
{
bool isValidUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The lead byte gives the number of continuation bytes, the smallest value that needs this
        // length, and the top bits. E2 82 AC starts with 2 and becomes 0x82, then 0x20ac.
        int extra = 0;
        juce::uint32 lowest = 0, value = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            lowest = 0x80;
            value = lead & 0x1fu;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            lowest = 0x800;
            value = lead & 0x0fu;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            lowest = 0x10000;
            value = lead & 0x07u;
        }
        else
        {
            return false; // a continuation byte, an overlong two-byte lead, or beyond U+10FFFF
        }

        // Checked before any continuation byte is read: with two bytes left, a lead that needs two
        // more fails.
        if (numBytes - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];
            if ((next & 0xc0u) != 0x80u)
                return false;
            value = (value << 6) | (next & 0x3fu);
        }

        // E0 80 80 gives 0, below 0x800, so it is overlong; ED A0 80 gives the surrogate 0xd800;
        // F4 90 80 80 gives 0x110000.
        if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

juce::String stringFromUtf8OrEmpty (const void* data, size_t numBytes)
{
    // The length is passed on as an int, so larger sizes are refused before the cast. Callers
    // cannot tell refused bytes from empty input.
    if (numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max() || ! isValidUtf8 (data, numBytes))
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes);
}

bool holdsValidUtf8 (const juce::String& text) noexcept
{
    // The length comes from the terminator, so a cut last sequence counts as too short and is not
    // read past.
    const auto* raw = text.getCharPointer().getAddress();
    return isValidUtf8 (raw, std::strlen (raw));
}
} // namespace morvek

namespace morvek
{
bool readUtf8TextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text, juce::String* whyRefused)
{
    const auto refuse = [whyRefused] (const char* reason) {
        if (whyRefused != nullptr)
            *whyRefused = reason;
        return false;
    };

    juce::MemoryBlock bytes;
    if (const auto read = readFileBounded (file, maxBytes, bytes); read.failed())
    {
        if (whyRefused != nullptr)
            *whyRefused = read.getErrorMessage();
        return false;
    }

    auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }

    if (! isValidUtf8 (data, size))
        return refuse ("text is not valid UTF-8");

    // The caller's string is assigned only here, so a refusal leaves it unchanged.
    text = juce::String::fromUTF8 (data, (int) size);
    return true;
}
} // namespace morvek

/*
 * Turns bytes into Base64 text and back, and runs a Blowfish stage over whole 8-byte blocks. Both
 * Base64 encoders share encodeBytes; decoding goes through decodeChar, whose -1 stands for
 * anything outside the alphabet, "=" included. encipher and decipher mirror each other: both take
 * their key from makeCipher and read and write words in little-endian order, so a change to one
 * needs the same change in the other or stored files no longer open. The functions hold no state
 * and work on copies, leaving their input as it was.
 */
#include "core/MVEncryption.h"

#include <juce_cryptography/juce_cryptography.h>

namespace MVEncryption
{
namespace
{
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar (juce::uint8 c) noexcept
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

juce::MemoryBlock encodeBytes (const juce::uint8* data, size_t n)
{
    // Rounds up to whole groups of three: 4 bytes give 8 characters.
    juce::MemoryOutputStream out (4 * ((n + 2) / 3));

    for (size_t i = 0; i < n; i += 3)
    {
        // Missing bytes count as zero and their characters become "=". The single byte 77 gives
        // the indices 19 and 16, so "TQ==".
        const auto remaining = n - i;
        const juce::uint32 b0 = data[i];
        const juce::uint32 b1 = remaining > 1 ? data[i + 1] : 0;
        const juce::uint32 b2 = remaining > 2 ? data[i + 2] : 0;
        const auto group = (b0 << 16) | (b1 << 8) | b2;

        out.writeByte (alphabet[(group >> 18) & 63]);
        out.writeByte (alphabet[(group >> 12) & 63]);
        out.writeByte (remaining > 1 ? alphabet[(group >> 6) & 63] : '=');
        out.writeByte (remaining > 2 ? alphabet[group & 63] : '=');
    }

    return out.getMemoryBlock();
}

// Writes byte by byte, lowest first, so that the stored form does not depend on the machine's own
// byte order.
void writeLittleEndian (juce::uint8* dest, juce::uint32 value) noexcept
{
    for (int i = 0; i < 4; ++i)
        dest[i] = (juce::uint8) (value >> (8 * i));
}

juce::BlowFish makeCipher (const juce::String& keyText)
{
    // The cipher is keyed with the Base64 characters, not with the key text itself: 38 ASCII
    // characters become a key of 52 bytes.
    const auto key = Base64::encodeToString (keyText).toStdString();
    return juce::BlowFish (key.data(), (int) key.size());
}
} // namespace

juce::String Base64::encodeToString (const juce::String& text, Base64Type)
{
    const auto* utf8 = text.toRawUTF8(); // up to the first zero byte
    return encodeBytes (reinterpret_cast<const juce::uint8*> (utf8), std::strlen (utf8)).toString();
}

juce::MemoryBlock Base64::encodeToMemoryBlock (const juce::MemoryBlock& bytes, Base64Type)
{
    return encodeBytes (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
}

juce::MemoryBlock Base64::decodeToMemoryBlock (const juce::MemoryBlock& base64Text, Base64Type)
{
    const auto* in = static_cast<const juce::uint8*> (base64Text.getData());
    const auto n = base64Text.getSize();
    // Room for the largest possible result. The loop takes whole groups only, so one to three
    // characters left over at the end are ignored.
    juce::MemoryOutputStream out ((n / 4) * 3 + 3);

    // A zero byte ends the text, like any other character outside the alphabet.
    for (size_t i = 0; i + 4 <= n; i += 4)
    {
        const int c0 = decodeChar (in[i]);
        const int c1 = decodeChar (in[i + 1]);
        if (c0 < 0 || c1 < 0)
            break;

        // Two characters hold one whole byte: for "TQ==" 19 << 2 is 76, and 16 >> 4 adds 1, which
        // gives 77.
        const int c2 = decodeChar (in[i + 2]);
        if (c2 < 0)
        {
            if (in[i + 2] != '=')
                break;
            // A group padded after its first byte still leaves the groups after it to decode.
            out.writeByte ((char) ((c0 << 2) | (c1 >> 4)));
            continue;
        }

        // Three characters hold two bytes: "TWE=" has the indices 19, 22 and 4 and gives 77 and
        // 97.
        const int c3 = decodeChar (in[i + 3]);
        if (c3 < 0)
        {
            if (in[i + 3] == '=')
            {
                out.writeByte ((char) ((c0 << 2) | (c1 >> 4)));
                out.writeByte ((char) (((c1 & 15) << 4) | (c2 >> 2)));
                continue;
            }
            break;
        }

        out.writeByte ((char) ((c0 << 2) | (c1 >> 4)));
        out.writeByte ((char) (((c1 & 15) << 4) | (c2 >> 2)));
        out.writeByte ((char) (((c2 & 3) << 6) | c3));
    }

    return out.getMemoryBlock();
}

//==============================================================================
juce::MemoryBlock EncipheredForm::encipher (const juce::MemoryBlock& plain, const juce::String& keyText)
{
    const auto n = plain.getSize();
    // The pad is 1 to 8 bytes and is never left out: 13 bytes get 3 and become 16, while 16 bytes
    // get 8 and become 24. decipher relies on this, as it takes the last byte for a pad length
    // every time.
    const auto pad = 8 - (n % 8);

    juce::MemoryBlock block (plain);
    block.setSize (n + pad);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    std::fill (bytes + n, bytes + n + pad, (juce::uint8) pad);

    const auto cipher = makeCipher (keyText);
    for (size_t i = 0; i < block.getSize(); i += 8)
    {
        auto left = juce::ByteOrder::littleEndianInt (bytes + i);
        auto right = juce::ByteOrder::littleEndianInt (bytes + i + 4);
        cipher.encrypt (left, right);
        writeLittleEndian (bytes + i, left);
        writeLittleEndian (bytes + i + 4, right);
    }

    return block;
}

bool EncipheredForm::decipher (const juce::MemoryBlock& cipherText, const juce::String& keyText, juce::MemoryBlock& out)
{
    // encipher adds at least one byte, so even empty input gives 8 bytes and a length of 0 cannot
    // be its output.
    const auto n = cipherText.getSize();
    if (n == 0 || n % 8 != 0)
        return false;

    // The work is done in a copy; out is assigned only after the pad check has passed.
    juce::MemoryBlock block (cipherText);
    auto* bytes = static_cast<juce::uint8*> (block.getData());

    const auto cipher = makeCipher (keyText);
    for (size_t i = 0; i < n; i += 8)
    {
        auto left = juce::ByteOrder::littleEndianInt (bytes + i);
        auto right = juce::ByteOrder::littleEndianInt (bytes + i + 4);
        cipher.decrypt (left, right);
        writeLittleEndian (bytes + i, left);
        writeLittleEndian (bytes + i + 4, right);
    }

    // Only the last byte is checked; the other pad bytes are not compared.
    const auto pad = (size_t) bytes[n - 1];
    if (pad == 0 || pad > 8 || pad > n)
        return false;

    // Cuts the pad off again: 16 bytes that end in 3 leave 13.
    block.setSize (n - pad);
    out = std::move (block);
    return true;
}
} // namespace MVEncryption

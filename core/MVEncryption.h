#pragma once

#include <juce_core/juce_core.h>

namespace MVEncryption
{
/** Kept for callers that name a flavour; every operation uses the standard
    alphabet with "=" padding and no line breaks (RFC 4648, section 4). */
enum class Base64Type
{
    standard
};

struct Base64
{
    /** Base64 text of the text's UTF-8 bytes. */
    static juce::String encodeToString (const juce::String& text, Base64Type type = Base64Type::standard);

    /** The Base64 text of the bytes, as ASCII bytes. */
    static juce::MemoryBlock encodeToMemoryBlock (const juce::MemoryBlock& bytes, Base64Type type = Base64Type::standard);

    /** Decodes Base64 text. Decoding stops quietly at the first character that
        is neither in the alphabet nor a well-placed "=": the groups completed
        before it are the result. */
    static juce::MemoryBlock decodeToMemoryBlock (const juce::MemoryBlock& base64Text, Base64Type type = Base64Type::standard);
};

/** The cipher stage of the enciphered JSON form: RFC 2315 padding to whole
    8-byte blocks, then Blowfish in ECB mode with each block read as two
    little-endian 32-bit words. The key is the Base64 text of the key text. */
struct EncipheredForm
{
    static juce::MemoryBlock encipher (const juce::MemoryBlock& plain, const juce::String& keyText);

    /** False (and out untouched) when the length is not a positive multiple of
        8 or the last deciphered byte is not a valid pad length. */
    static bool decipher (const juce::MemoryBlock& cipher, const juce::String& keyText, juce::MemoryBlock& out);
};
} // namespace MVEncryption

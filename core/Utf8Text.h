#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Text from files, packages and the backend becomes a juce::String only as
    well-formed UTF-8: the framework walks a string's bytes assuming every
    sequence is whole, and reads past the end of one that is not. */
namespace morvek
{
/** Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
    no sequence cut short. A zero byte is valid. */
bool isValidUtf8 (const void* data, size_t numBytes) noexcept;

/** The bytes as a string, or the empty string when they are not valid UTF-8. */
juce::String stringFromUtf8OrEmpty (const void* data, size_t numBytes);

/** Whether a string that already exists holds well-formed UTF-8 (it may have
    been made from raw bytes without a check). */
bool holdsValidUtf8 (const juce::String& text) noexcept;
} // namespace morvek

namespace morvek
{
/** Reads a text file of at most maxBytes (a UTF-8 byte-order mark is
    skipped) only when its bytes are valid UTF-8; false otherwise, with the
    reason in whyRefused when given. */
bool readUtf8TextFile (const juce::File& file, juce::int64 maxBytes, juce::String& text, juce::String* whyRefused = nullptr);
} // namespace morvek

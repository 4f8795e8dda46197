#pragma once

#include <juce_core/juce_core.h>

/** A dotted version number as four bytes and their packed 32-bit value, so
    that versions compare as plain unsigned integers (greater is newer). */
struct PluginVersion
{
    juce::uint8 major = 0;
    juce::uint8 minor = 0;
    juce::uint8 patch = 0;
    juce::uint8 build = 0;
    juce::uint32 packed = 0;

    /** Takes three components (build 0) or four; any other count keeps the
        four bytes. Each component keeps only its low 8 bits. */
    PluginVersion& fromString (const juce::String& text);

    /** major.minor.patch; the build component is never shown. */
    juce::String toString (bool = false) const;

    void updatePacked() noexcept;

    bool operator== (const PluginVersion& other) const noexcept { return packed == other.packed; }
    bool operator!= (const PluginVersion& other) const noexcept { return packed != other.packed; }
    bool operator< (const PluginVersion& other) const noexcept { return packed < other.packed; }
    bool operator> (const PluginVersion& other) const noexcept { return packed > other.packed; }
    bool operator<= (const PluginVersion& other) const noexcept { return packed <= other.packed; }
    bool operator>= (const PluginVersion& other) const noexcept { return packed >= other.packed; }
};

/*
 * Parses dotted text into four version bytes and packs them into one number for the comparison
 * operators. Code that changes a byte directly must call updatePacked before comparing.
 */
#include "core/PluginVersion.h"

#include "core/RoomcraftUtilities.h"

namespace
{
// Only the low 8 bits of each component are kept (256 gives 0, -1 gives 255).
juce::uint8 readComponent (const juce::String& token) noexcept
{
    return (juce::uint8) (juce::uint64) RoomcraftUtilities::readLeadingInteger (token);
}
} // namespace

PluginVersion& PluginVersion::fromString (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ".", "\"");

    if (tokens.size() == 3 || tokens.size() == 4)
    {
        major = readComponent (tokens[0]);
        minor = readComponent (tokens[1]);
        patch = readComponent (tokens[2]);
        build = tokens.size() == 4 ? readComponent (tokens[3]) : (juce::uint8) 0;
    }

    // Runs for rejected text too, so packed matches the bytes whatever came in.
    updatePacked();
    return *this;
}

juce::String PluginVersion::toString (bool) const
{
    return juce::String ((int) major) + "." + juce::String ((int) minor) + "." + juce::String ((int) patch);
}

void PluginVersion::updatePacked() noexcept
{
    // The major byte is highest and so decides first: 2.0.3 gives 0x02000300.
    packed = ((juce::uint32) major << 24) | ((juce::uint32) minor << 16) | ((juce::uint32) patch << 8) | (juce::uint32) build;
}

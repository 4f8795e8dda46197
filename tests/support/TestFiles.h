#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Replaces the file's content with exactly these bytes; unlike
    File::replaceWithData, an empty content leaves an empty file, not none. */
inline void writeBytes (const juce::File& file, const std::string& content)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    out.write (content.data(), content.size());
}

/** The part written count times over, for hostile inputs built by the tests. */
inline std::string repeated (const std::string& part, int count)
{
    std::string text;
    text.reserve (part.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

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

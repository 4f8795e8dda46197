#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** Small helpers the targets share: inputs become files where the product
    reads files, and a first byte picks among the readers of one target. */
namespace FuzzFiles
{
/** A folder of the process's scratch home, created on first use. */
inline juce::File scratchFolder (const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fuzz").getChildFile (name);
    folder.createDirectory();
    return folder;
}

inline void write (const juce::File& file, const void* data, std::size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
}

/** The enciphered form of the bytes (taken as JSON text), as the product
    writes it: Base64, then the cipher with the configured key text. */
juce::MemoryBlock encipher (const void* data, std::size_t size);
} // namespace FuzzFiles

#pragma once

#include <juce_core/juce_core.h>

/** Files from content packages, the backend and other programs are read whole
    only within a size limit of their kind, checked before anything is read: a
    package may unpack to gigabytes, and one file of it must not make a reader
    take them. */
namespace morvek
{
/** The whole file when it holds at most maxBytes. The size is asked first,
    and no more than maxBytes + 1 bytes are read, so a file that grew in
    between is refused too. Fails, with `bytes` empty, with "file not found",
    "file larger than allowed" or "file could not be read". */
juce::Result readFileBounded (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);

/** The reason readFileBounded gives for a file beyond its limit. */
extern const char* const fileTooLarge;
} // namespace morvek

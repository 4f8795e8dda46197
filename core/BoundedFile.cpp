/*
 * Reads a whole file into memory under a byte limit, testing the size before opening and again on
 * what was read.
 */
#include "core/BoundedFile.h"

namespace morvek
{
const char* const fileTooLarge = "file larger than allowed";

juce::Result readFileBounded (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return juce::Result::fail ("file not found");
    if (file.getSize() > maxBytes)
        return juce::Result::fail (fileTooLarge);

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return juce::Result::fail ("file could not be read");
    // With maxBytes 10, a file grown to 50 yields 11 bytes, enough to show the excess.
    in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1);
    if ((juce::int64) bytes.getSize() > maxBytes)
    {
        bytes.reset();
        return juce::Result::fail (fileTooLarge);
    }
    return juce::Result::ok();
}
} // namespace morvek

/*
 * Judges by the last path component alone, whether or not it exists.
 */
#include "platform/HiddenFiles.h"

namespace HiddenFiles
{
bool isHidden (const juce::File& file)
{
    return file.getFileName().startsWithChar ('.');
}
} // namespace HiddenFiles

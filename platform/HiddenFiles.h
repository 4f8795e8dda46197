#pragma once

#include <juce_core/juce_core.h>

/** Whether a file or folder is hidden from the user. macOS keeps a hidden
    attribute; on Linux a name that starts with "." is hidden. */
namespace HiddenFiles
{
bool isHidden (const juce::File& file);
}

/*
 * Asks JUCE's host detection for the name of the running host.
 */
#include "backend/HostDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace HostDescription
{
juce::String hostName()
{
    return juce::PluginHostType().getHostDescription();
}
} // namespace HostDescription

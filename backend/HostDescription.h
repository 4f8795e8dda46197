#pragma once

#include <juce_core/juce_core.h>

/** The plug-in host as the framework recognises it. */
namespace HostDescription
{
/** The host's name, "Unknown" for a host the framework does not recognise
    (as in the standalone application). */
juce::String hostName();
} // namespace HostDescription

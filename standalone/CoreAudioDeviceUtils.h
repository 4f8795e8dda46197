#pragma once

#include "platform/SystemAudio.h"

#include <juce_core/juce_core.h>

/** Finding the system's audio devices by the UID the settings remember. */
namespace CoreAudioDeviceUtils
{
/** The device whose UID equals uid exactly (letter case counts); 0 when none does. */
AudioObjectID findDeviceByUID (const juce::String& uid);
} // namespace CoreAudioDeviceUtils

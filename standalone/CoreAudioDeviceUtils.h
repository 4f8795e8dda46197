#pragma once

#include "platform/SystemAudio.h"

#include <vector>

/** Finding the system's audio devices by the UID the settings remember. No
    state; callable from any thread. */
namespace CoreAudioDeviceUtils
{
/** Every device, in the order the system gives them; empty when the list cannot be read. */
std::vector<AudioObjectID> getAllDeviceIDs();

/** The device whose UID equals uid exactly (letter case counts); 0 when none does. */
AudioObjectID findDeviceByUID (const juce::String& uid);

/** A string property of an object; empty when it cannot be read. */
juce::String readString (AudioObjectID object, AudioObjectPropertySelector selector);

/** A fixed-size property of an object (global scope, main element); false when it cannot be read. */
template <typename T>
bool readValue (AudioObjectID object, AudioObjectPropertySelector selector, T& value)
{
    const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    T read {};
    auto size = (std::uint32_t) sizeof (T);
    if (SystemAudio::get().getPropertyData (object, address, size, &read) != kAudioHardwareNoError || size != sizeof (T))
        return false;
    value = read;
    return true;
}
} // namespace CoreAudioDeviceUtils

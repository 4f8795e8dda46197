/*
 * Asks SystemAudio for the device list in two steps, first its size and then its contents, and
 * resolves a UID by reading the UID of one listed device after another until one matches. Nothing
 * is cached, so a lookup sees the devices as they are at that moment. A failed read comes back as
 * an empty value, not as an error.
 */
#include "standalone/CoreAudioDeviceUtils.h"

namespace CoreAudioDeviceUtils
{
std::vector<AudioObjectID> getAllDeviceIDs()
{
    auto& system = SystemAudio::get();
    const AudioObjectPropertyAddress address { kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain };
    std::uint32_t size = 0;
    if (system.getPropertyDataSize (kAudioObjectSystemObject, address, size) != kAudioHardwareNoError || size == 0)
        return {};

    std::vector<AudioObjectID> ids (size / sizeof (AudioObjectID), kAudioObjectUnknown);
    // size goes in as the room in bytes and comes back as the bytes filled; counting whole IDs
    // keeps it within the vector.
    size = (std::uint32_t) (ids.size() * sizeof (AudioObjectID));
    if (system.getPropertyData (kAudioObjectSystemObject, address, size, ids.data()) != kAudioHardwareNoError)
        return {};
    // The list may have shrunk between the two reads.
    ids.resize (size / sizeof (AudioObjectID));
    return ids;
}

juce::String readString (AudioObjectID object, AudioObjectPropertySelector selector)
{
    const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    juce::String value;
    if (SystemAudio::get().getPropertyString (object, address, value) != kAudioHardwareNoError)
        return {};
    return value;
}

AudioObjectID findDeviceByUID (const juce::String& uid)
{
    // A device whose UID cannot be read reads as "": that names no device.
    if (uid.isEmpty())
        return kAudioObjectUnknown;
    for (auto id : getAllDeviceIDs())
        if (readString (id, kAudioDevicePropertyDeviceUID) == uid)
            return id;
    return kAudioObjectUnknown;
}
} // namespace CoreAudioDeviceUtils

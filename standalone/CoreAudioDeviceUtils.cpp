#include "standalone/CoreAudioDeviceUtils.h"

namespace CoreAudioDeviceUtils
{
AudioObjectID findDeviceByUID (const juce::String& uid)
{
    for (const auto& device : SystemAudio::get().getOutputDevices())
        if (device.uid == uid)
            return device.id;
    return 0;
}
} // namespace CoreAudioDeviceUtils

#include "platform/SystemAudio.h"

#include "platform/PulseSystemAudio.h"

#include <atomic>

TapDescription::TapDescription (std::vector<AudioObjectID> excludedProcesses, juce::String outputDeviceUID, int outputStream)
    : processes (std::move (excludedProcesses)),
      deviceUID (std::move (outputDeviceUID)),
      stream (outputStream),
      uuid (juce::Uuid().toDashedString().toUpperCase())
{
}

namespace
{
std::atomic<SystemAudio*> systemForTesting { nullptr };
} // namespace

SystemAudio& SystemAudio::get()
{
    if (auto* system = systemForTesting.load())
        return *system;
    // The user's sound server; while none answers, a system without devices.
    static PulseSystemAudio machine;
    return machine;
}

void SystemAudio::setForTesting (SystemAudio* system)
{
    systemForTesting = system;
}

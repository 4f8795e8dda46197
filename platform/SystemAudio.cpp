#include "platform/SystemAudio.h"

#include "platform/PipeWireSystemAudio.h"
#include "platform/PulseSystemAudio.h"

#include <atomic>
#include <memory>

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
    // The user's sound server: PipeWire's own graph where its native server
    // answers (and its library is there), otherwise through libpulse, which
    // also speaks to PipeWire's PulseAudio service. While none answers, a
    // system without devices that keeps looking for a PulseAudio server.
    static const auto machine = []() -> std::unique_ptr<SystemAudio> {
        if (auto native = PipeWireSystemAudio::connectIfAnswering())
            return native;
        return std::make_unique<PulseSystemAudio>();
    }();
    return *machine;
}

void SystemAudio::setForTesting (SystemAudio* system)
{
    systemForTesting = system;
}

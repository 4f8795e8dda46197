#include "platform/SystemAudio.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace
{
class MachineSystemAudio final : public SystemAudio
{
public:
    std::vector<OutputDevice> getOutputDevices() override
    {
        // Every output the framework's own device types find; the type's name
        // keeps equal device names of different types apart.
        std::vector<OutputDevice> devices;
        std::unique_ptr<juce::AudioIODeviceType> types[] = {
            std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()),
            std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()),
        };
        for (auto& type : types)
        {
            if (type == nullptr)
                continue;
            type->scanForDevices();
            for (const auto& name : type->getDeviceNames (false))
                devices.push_back ({ (AudioObjectID) devices.size() + 1, type->getTypeName() + ": " + name, name });
        }
        return devices;
    }

    int getCapturePermission() override { return 0; }

    juce::Result startCapture (const juce::String&, int, ProcessFunction, StreamFormat&) override
    {
        return juce::Result::fail ("System audio capture is not available on this system");
    }

    void setCaptureBufferSize (int) override {}
    void stopCapture() override {}
};

std::atomic<SystemAudio*> systemForTesting { nullptr };
} // namespace

SystemAudio& SystemAudio::get()
{
    if (auto* system = systemForTesting.load())
        return *system;
    static MachineSystemAudio machine;
    return machine;
}

void SystemAudio::setForTesting (SystemAudio* system)
{
    systemForTesting = system;
}

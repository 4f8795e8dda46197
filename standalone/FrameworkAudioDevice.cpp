#include "standalone/FrameworkAudioDevice.h"

namespace FrameworkAudioDevice
{
void playOnly (juce::AudioDeviceManager& manager)
{
    auto setup = manager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isEmpty())
        return;
    if (setup.inputDeviceName.isEmpty() && ! setup.useDefaultInputChannels && setup.inputChannels.isZero())
        return;
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    // Kept as the user's own choice, so the saved state starts it so too.
    manager.setAudioDeviceSetup (setup, true);
}
} // namespace FrameworkAudioDevice

#pragma once

#include "platform/SystemAudio.h"

/** Answers for the machine's audio system while it lives: a device list, a
    capture permission and, when the test allows it, a capture that the test
    drives by calling process itself. Records what the product asked of it. */
class SimulatedSystemAudio final : public SystemAudio
{
public:
    SimulatedSystemAudio() { SystemAudio::setForTesting (this); }
    ~SimulatedSystemAudio() override { SystemAudio::setForTesting (nullptr); }

    std::vector<OutputDevice> devices;
    int permission = 0;
    /** Refused, as on a machine without system capture, unless set. */
    bool captureAvailable = false;
    StreamFormat format { 48000.0, 256 };

    int captureStarts = 0;
    int captureStops = 0;
    juce::String captureDeviceUID;
    int capturePreferredBufferSize = -1;
    int requestedBufferSize = 0;
    /** The running capture's processing function; empty when none runs. */
    ProcessFunction process;
    /** Runs as a started capture returns, before the product goes on. */
    std::function<void()> onStarted;

    std::vector<OutputDevice> getOutputDevices() override { return devices; }
    int getCapturePermission() override { return permission; }

    juce::Result startCapture (const juce::String& deviceUID,
                               int preferredBufferSize,
                               ProcessFunction processToUse,
                               StreamFormat& formatOut) override
    {
        ++captureStarts;
        captureDeviceUID = deviceUID;
        capturePreferredBufferSize = preferredBufferSize;
        if (! captureAvailable)
            return juce::Result::fail ("simulated: no capture");
        process = std::move (processToUse);
        formatOut = format;
        if (onStarted)
            onStarted();
        return juce::Result::ok();
    }

    void setCaptureBufferSize (int frames) override { requestedBufferSize = frames; }

    void stopCapture() override
    {
        ++captureStops;
        process = nullptr;
    }
};

#include "standalone/CoreAudioTapBackend.h"

#include "standalone/CoreAudioDeviceUtils.h"

CoreAudioTapBackend::~CoreAudioTapBackend()
{
    stop();
    listeners.clear();
}

bool CoreAudioTapBackend::start (const juce::String& deviceUID, ChannelPair channels, ProcessFunction process)
{
    stop();
    channelPair = channels;
    setState (RoutingState::Starting);

    if (CoreAudioDeviceUtils::findDeviceByUID (deviceUID) == 0)
    {
        fail (RoutingState::Error, "Output device not found: " + deviceUID);
        return false;
    }

    SystemAudio::StreamFormat format;
    const auto result = SystemAudio::get().startCapture (deviceUID, preferredBufferSize, std::move (process), format);
    if (result.failed())
    {
        fail (RoutingState::Error, result.getErrorMessage());
        return false;
    }

    captureRunning = true;
    if (format.sampleRate > 0.0)
        sampleRate = format.sampleRate;
    if (format.bufferSize != 0)
        bufferSize = format.bufferSize;

    setState (RoutingState::Running);
    return true;
}

void CoreAudioTapBackend::stop()
{
    if (captureRunning)
    {
        SystemAudio::get().stopCapture();
        captureRunning = false;
    }
    setState (RoutingState::Stopped);
}

void CoreAudioTapBackend::fail (RoutingState newState, const juce::String& message)
{
    {
        const juce::SpinLock::ScopedLockType sl (errorLock);
        errorMessage = message;
    }
    setState (newState);
}

juce::String CoreAudioTapBackend::getErrorMessage() const
{
    const juce::SpinLock::ScopedLockType sl (errorLock);
    return errorMessage;
}

void CoreAudioTapBackend::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void CoreAudioTapBackend::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void CoreAudioTapBackend::setPreferredBufferSize (int frames)
{
    preferredBufferSize = frames;
    if (captureRunning)
        SystemAudio::get().setCaptureBufferSize (frames); // the device reports the size it takes
    else
        bufferSize = frames;
}

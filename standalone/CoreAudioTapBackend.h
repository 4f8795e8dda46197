#pragma once

#include "standalone/AudioRoutingBackend.h"

#include <juce_core/juce_core.h>

/** The system-wide audio path over the machine's capture of what every other
    process plays (platform/SystemAudio). Lives by value in the engine;
    everything here runs on the message thread. */
class CoreAudioTapBackend : public AudioRoutingBackend
{
public:
    CoreAudioTapBackend() = default;
    ~CoreAudioTapBackend() override;

    bool start (const juce::String& deviceUID, ChannelPair channels, ProcessFunction process) override;
    void stop() override;

    RoutingState getState() const override { return state; }
    juce::String getErrorMessage() const override;
    /** The running stream's rate; 44100 until routing first runs. */
    double getSampleRate() const override { return sampleRate; }
    /** The running stream's buffer size; 512 until routing first runs or a size is preferred. */
    int getBufferSize() const override { return bufferSize; }

    /** Adding a listener twice keeps one entry. */
    void addListener (Listener* listener) override;
    void removeListener (Listener* listener) override;

    /** Asks the running device for frames per buffer, or keeps them for the
        next start. Callers pass frames > 0. */
    void setPreferredBufferSize (int frames);

    /** The output channels routing was last started with. */
    ChannelPair getChannelPair() const noexcept { return channelPair; }

    bool isListening (Listener* listener) const { return listeners.contains (listener); }

private:
    void setState (RoutingState newState) { state = newState; }
    void fail (RoutingState newState, const juce::String& message);

    bool captureRunning = false;
    ChannelPair channelPair;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    int preferredBufferSize = 0;
    juce::SpinLock errorLock;
    RoutingState state = RoutingState::Stopped;
    juce::String errorMessage;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (CoreAudioTapBackend)
};

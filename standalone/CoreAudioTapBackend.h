#pragma once

#include "platform/SystemAudio.h"
#include "standalone/AudioRoutingBackend.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

/** The system-wide audio path over the machine's audio system: a process tap
    captures what every process but this one plays, a private aggregate device
    joins it with the chosen output device, and the device's I/O procedure
    hands each block to the processing function and writes the result to the
    output. Lives by value in the engine; everything but the I/O callback runs
    on the message thread. */
class CoreAudioTapBackend : public AudioRoutingBackend
{
public:
    CoreAudioTapBackend();
    /** Stops, then forgets its listeners; reports still queued do nothing. */
    ~CoreAudioTapBackend() override;

    bool start (const juce::String& deviceUID, ChannelPair channels, ProcessFunction process) override;
    void stop() override;

    RoutingState getState() const override { return state.load(); }
    juce::String getErrorMessage() const override;
    juce::String getBackendName() const override { return "Core Audio Tap"; }
    /** The running device's rate; 44100 until routing first runs. */
    double getSampleRate() const override { return sampleRate; }
    /** The running device's buffer size; 512 until routing first runs or a size is preferred. */
    int getBufferSize() const override { return bufferSize; }
    juce::Array<AudioDeviceInfo> getAvailableOutputDevices() const override;
    RoutingDiagnostics getDiagnostics() const override;

    /** Adding a listener twice keeps one entry. */
    void addListener (Listener* listener) override { listeners.add (listener); }
    void removeListener (Listener* listener) override { listeners.remove (listener); }
    bool isListening (Listener* listener) const { return listeners.contains (listener); }

    /** Asks the running device for frames per buffer (the size it takes
        arrives as a format change), or keeps them for the next start. Callers
        pass frames > 0. */
    void setPreferredBufferSize (int frames);

    /** The output channels routing was last started with. */
    ChannelPair getChannelPair() const noexcept { return channelPair; }

    /** Routing that ran ended by itself with Error because the audio service
        went away (it may come back), not because of its device; or a start
        failed because the service did not run. */
    bool lostAudioService() const noexcept { return serviceLost; }
    /** Routing that ran ended by itself with Error for a reason that may
        pass: the audio service went away, or the device stopped playing
        though it is still there. (A device that is gone waits for the user.) */
    bool lossMayPass() const noexcept { return serviceLost || stoppedPlaying; }

    /** The aggregate device's I/O procedure (real-time thread). */
    static OSStatus ioCallback (AudioObjectID device,
                                const AudioTimeStamp* now,
                                const AudioBufferList* inputData,
                                const AudioTimeStamp* inputTime,
                                AudioBufferList* outputData,
                                const AudioTimeStamp* outputTime,
                                void* clientData);

    /** The aggregate device's rate and buffer-size listener (the audio
        system's thread): only posts to the message thread. */
    static OSStatus streamFormatListenerProc (AudioObjectID object,
                                              std::uint32_t numberAddresses,
                                              const AudioObjectPropertyAddress* addresses,
                                              void* clientData);

    /** The aggregate device's DeviceIsAlive listener and the system's
        ServiceRestarted listener (the audio system's thread): only post to
        the message thread. */
    static OSStatus lossListenerProc (AudioObjectID object,
                                      std::uint32_t numberAddresses,
                                      const AudioObjectPropertyAddress* addresses,
                                      void* clientData);

    /** The largest block the I/O callback handles; longer buffers are cut. */
    static constexpr int maxFrames = 8192;

private:
    void setState (RoutingState newState);
    bool fail (RoutingState newState, const juce::String& message);
    void handleStreamFormatChange();
    /** The device or the service went away while routing ran: everything made
        for it goes and the state becomes Error with a text that says what. */
    void handleLoss (bool service);
    void releaseAll();
    void process (const AudioBufferList* input, AudioBufferList* output);
    void clearOutput (AudioBufferList* output);

    AudioObjectID tapID = kAudioObjectUnknown;
    AudioObjectID aggregateID = kAudioObjectUnknown;
    AudioDeviceIOProcID procID = nullptr;
    ChannelPair channelPair;
    ProcessFunction processFunction;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    int preferredBufferSize = 0;
    juce::String tapUUID;

    /** Written by the I/O callback, read by getDiagnostics: relaxed atomics. */
    struct Counters
    {
        std::atomic<int> callbackCount { 0 };
        std::atomic<int> inputBufferCount { 0 };
        std::atomic<int> firstInputBufferChannels { 0 };
        std::atomic<int> firstInputBufferFrames { 0 };
        std::atomic<int> outputBufferCount { 0 };
        std::atomic<int> firstOutputBufferChannels { 0 };
        std::atomic<int> nonZeroInputSamples { 0 };
        std::atomic<float> firstNonZeroInputSample { 0.0f };
        std::atomic<bool> signalSeen { false };
    } counters;

    std::atomic<bool> ioActive { false };
    /** Posted messages hold a weak reference and do nothing once it is gone. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    juce::SpinLock errorLock;
    std::atomic<RoutingState> state { RoutingState::Stopped };
    juce::String errorMessage;
    juce::ListenerList<Listener> listeners;
    bool formatListenersInstalled = false;
    bool lossListenersInstalled = false;
    /** The device routing runs on, for the texts that name it. */
    juce::String deviceUID, deviceName;
    bool serviceLost = false, stoppedPlaying = false;

    /** The callback's de-interleaved input and processed output: one device
        thread calls it, and these are made once, so it never allocates. */
    std::vector<float> deintL, deintR, processedL, processedR;

    JUCE_DECLARE_NON_COPYABLE (CoreAudioTapBackend)
};

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Where the system-wide audio path stands. 4 is not used. */
enum class RoutingState : int
{
    Stopped = 0,
    Starting = 1,
    Running = 2,
    Error = 3,
    PermissionDenied = 5
};

/** The output channels that receive the processed left and right signal. */
struct ChannelPair
{
    std::int32_t first = 0;
    std::int32_t second = 1;
};

/** An output device as the settings panel lists it. */
struct AudioDeviceInfo
{
    /** The device's UID: the same across launches; what the settings remember. */
    juce::String uid;
    juce::String name;
    /** Summed over all of the device's output streams. */
    int numOutputChannels = 0;
    /** 0 when it cannot be read. */
    double sampleRate = 0.0;
    /** The system's default output device. */
    bool isDefault = false;
};

/** What the I/O callback saw, for diagnosis. */
struct RoutingDiagnostics
{
    int callbackCount = 0;
    int inputBufferCount = 0;
    int firstInputBufferChannels = 0;
    int firstInputBufferFrames = 0;
    int outputBufferCount = 0;
    int firstOutputBufferChannels = 0;
    /** Non-zero input samples in the last callback, and the first of them. */
    int nonZeroInputSamples = 0;
    float firstNonZeroInputSample = 0.0f;
    /** Whether any non-zero input sample has been seen since construction. */
    bool signalSeen = false;
};

/** The system-wide audio path as the engine and the settings panel see it:
    capture everything other processes play, run it through a processing
    function, play the result on one output device. */
class AudioRoutingBackend
{
public:
    /** Reads numChannels input channels and fills as many output channels,
        numFrames samples each; called on the audio thread. */
    using ProcessFunction = std::function<void (const float* const* inputs, float* const* outputs, int numChannels, int numFrames)>;

    /** Called on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onDevicesChanged() = 0;
        virtual void onStateChanged (RoutingState state) = 0;
        virtual void onStreamFormatChanged() = 0;
    };

    virtual ~AudioRoutingBackend() = default;

    /** True when routing runs; otherwise the state and the error message say why not. */
    virtual bool start (const juce::String& deviceUID, ChannelPair channels, ProcessFunction process) = 0;
    /** Always safe; ends Stopped. */
    virtual void stop() = 0;
    virtual RoutingState getState() const = 0;
    virtual juce::String getErrorMessage() const = 0;
    virtual juce::String getBackendName() const = 0;
    virtual double getSampleRate() const = 0;
    virtual int getBufferSize() const = 0;
    virtual juce::Array<AudioDeviceInfo> getAvailableOutputDevices() const = 0;
    virtual RoutingDiagnostics getDiagnostics() const = 0;
    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;
};

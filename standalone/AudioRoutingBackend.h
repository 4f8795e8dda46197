#pragma once

#include "platform/SystemAudio.h"

#include <juce_core/juce_core.h>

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
    int first = 0;
    int second = 1;
};

/** The system-wide audio path as the engine and the settings panel see it:
    capture everything other processes play, run it through a processing
    function, play the result on one output device. */
class AudioRoutingBackend
{
public:
    using ProcessFunction = SystemAudio::ProcessFunction;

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
    virtual double getSampleRate() const = 0;
    virtual int getBufferSize() const = 0;
    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;
};

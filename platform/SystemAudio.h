#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** The number by which the audio system names a device; 0 names none. */
using AudioObjectID = std::uint32_t;

/** What the standalone application's system-wide engine needs of the
    machine's audio system: its output devices, the permission to capture what
    other processes play, and that capture itself.

    macOS answers these through Core Audio, a process tap and its privacy
    service. Linux has no process tap and no capture permission: the machine's
    answers list the output devices the framework finds, report the permission
    as granted (any process may read the audio server) and refuse to capture.
    Tests answer in the machine's place through setForTesting. */
class SystemAudio
{
public:
    struct OutputDevice
    {
        /** Never 0 for a listed device; valid while the device stays listed. */
        AudioObjectID id = 0;
        /** Stays the same across launches; what the settings remember. */
        juce::String uid;
        juce::String name;
    };

    /** Reads numChannels input channels and fills as many output channels,
        numFrames samples each; called on the audio thread. */
    using ProcessFunction = std::function<void (const float* const* inputs, float* const* outputs, int numChannels, int numFrames)>;

    struct StreamFormat
    {
        double sampleRate = 0.0;
        int bufferSize = 0;
    };

    virtual ~SystemAudio() = default;

    virtual std::vector<OutputDevice> getOutputDevices() = 0;

    /** The capture permission as it stands, without asking the user:
        0 granted, 1 denied, 2 not determined. */
    virtual int getCapturePermission() = 0;

    /** Starts capturing what every other process plays and plays it, through
        process, on the output device deviceUID. preferredBufferSize 0 leaves
        the device's own size. On success format holds the stream's rate and
        buffer size; a failure carries the reason. */
    virtual juce::Result startCapture (const juce::String& deviceUID,
                                       int preferredBufferSize,
                                       ProcessFunction process,
                                       StreamFormat& format) = 0;

    /** Asks the running capture's device for another buffer size. */
    virtual void setCaptureBufferSize (int frames) = 0;

    /** Ends the capture; process is not called after it returns. Safe when
        nothing runs. */
    virtual void stopCapture() = 0;

    /** The machine's answers, or those a test put in their place. */
    static SystemAudio& get();

    /** Test hook: system (not owned) answers until this is called with nullptr. */
    static void setForTesting (SystemAudio* system);
};

#pragma once

#include "standalone/AudioRoutingBackend.h"
#include "standalone/CoreAudioTapBackend.h"
#include "standalone/SystemWideSettingsHandler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>

class RoomcraftAudioProcessor;

/** The standalone application's audio path: routes what every other process
    plays through the processor and onto the output device the user chose.
    The processor creates one, in the standalone application only, and deletes
    it before anything else. Everything but the processing callback runs on
    the message thread. */
class MacSystemwideEngine : public AudioRoutingBackend::Listener,
                            private juce::Timer
{
public:
    /** Reports routing changes, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onSystemwideStateChanged (RoutingState state) = 0;
        virtual void onSystemwideDevicesChanged() = 0;
    };

    /** Loads "SystemWide.json" and hands a stored buffer size to the backend;
        starts nothing. */
    explicit MacSystemwideEngine (RoomcraftAudioProcessor* processor);

    /** Halts routing and gives the framework's own audio path back; the
        settings are not stored. */
    ~MacSystemwideEngine() override;

    /** Routes through the processor onto the output device deviceUID; the
        processed pair always goes to output channels 0 and 1, whatever channels
        says. On failure the framework's own audio path is back and the backend's
        state and error message tell why. On success the device and automatic
        connection are stored. */
    bool start (const juce::String& deviceUID, ChannelPair channels = {});

    /** The user's disconnect: routing halts, the framework's own audio path
        comes back, automatic connection is turned off and stored. */
    void stop();

    bool isRunning() const noexcept { return running.load(); }

    SystemWideSettingsHandler& getSettings() noexcept { return settings; }
    const SystemWideSettingsHandler& getSettings() const noexcept { return settings; }
    CoreAudioTapBackend& getBackend() noexcept { return backend; }
    const CoreAudioTapBackend& getBackend() const noexcept { return backend; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // Reports of the backend, on the message thread.
    void onDevicesChanged() override;
    void onStateChanged (RoutingState state) override;
    void onStreamFormatChanged() override;

    /** While routing waits for the audio service or the device to come back:
        the delay before the next try, in milliseconds; 0 when it does not wait. */
    int getReconnectDelay() const noexcept { return reconnectDelayMs; }

    /** Tries after a loss that may pass wait this long at first, then twice
        as long each time, up to the longest. */
    static constexpr int firstReconnectDelayMs = 250;
    static constexpr int longestReconnectDelayMs = 2000;
    /** A server that has just come back is not whole at once (its session
        manager makes its devices and links a moment later): for this long
        after a loss, a try that fails for another reason than a refused
        permission is followed by another. */
    static constexpr juce::uint32 settlingWindowMs = 30000;

private:
    /** Common opening of start, stop and destruction. */
    void haltRouting();
    /** Routing ended by itself (the backend reported Error while it ran):
        the framework's audio comes back or, when the loss may pass (the
        audio service went away, the device stopped playing) and automatic
        connection is on, routing is tried again as at launch. */
    void routingInterrupted();
    void resetMeters();
    void timerCallback() override;
    /** Prepares the processor for the backend's stream; the callback must be disabled. */
    void prepareProcessor();
    void processBlockBridge (const float* const* inputs, float* const* outputs, int numChannels, int numFrames);

    RoomcraftAudioProcessor* processor;
    CoreAudioTapBackend backend;
    SystemWideSettingsHandler settings;
    juce::AudioBuffer<float> workBuffer;
    std::atomic<bool> running { false };
    std::atomic<bool> callbackEnabled { false };
    /** The longest block handed to the processor: the size it was prepared for. */
    std::atomic<int> blockLimit { 1 };
    int reconnectDelayMs = 0;
    /** When routing was lost for a reason that may pass (millisecond counter). */
    juce::uint32 lostAtMs = 0;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (MacSystemwideEngine)
};

#include "standalone/FrameworkAudioDevice.h"

#include "support/PrivateSoundServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

// The framework's device as the standalone wrapper opens it (ALSA's default
// device, which PulseAudio's plug-in takes when a server answers), on a
// PulseAudio daemon of the test's own: it makes its stream once and keeps it.
namespace
{
struct CountingCallback : juce::AudioIODeviceCallback
{
    std::atomic<int> calls { 0 };
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int channels, int frames,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < channels; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], frames);
        ++calls;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

/** The playback streams made, in what `pactl subscribe` reported. */
int streamsMade (const juce::String& events)
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (events))
        count += line.startsWith ("Event 'new' on sink-input") ? 1 : 0;
    return count;
}
} // namespace

TEST (FrameworkAudioDevice, PlayingOnlyItMakesItsStreamOnceAndKeepsIt)
{
    PrivateSoundServer server ({ { "speakers", 2, 48000, "Speakers" } });
    ASSERT_TRUE (server.failure().isEmpty()) << server.failure();
    // ALSA's PulseAudio plug-in and pactl both find the server so.
    setenv ("PULSE_SERVER", server.address().toRawUTF8(), 1);

    juce::AudioDeviceManager manager;
    manager.setCurrentAudioDeviceType ("ALSA", false);
    ASSERT_TRUE (manager.initialise (2, 2, nullptr, true).isEmpty());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr) << "ALSA's default device opens";
    FrameworkAudioDevice::playOnly (manager);
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->getActiveInputChannels().isZero());
    EXPECT_FALSE (device->getActiveOutputChannels().isZero());
    EXPECT_TRUE (manager.getAudioDeviceSetup().inputDeviceName.isEmpty());

    // Its stream is there; over a few hundred blocks no other is made.
    juce::ChildProcess watcher;
    ASSERT_TRUE (watcher.start (juce::StringArray { "pactl", "subscribe" }, juce::ChildProcess::wantStdOut));
    CountingCallback callback;
    manager.addAudioCallback (&callback);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (callback.calls < 300 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    manager.removeAudioCallback (&callback);
    EXPECT_GE (callback.calls.load(), 300) << "the device plays";
    watcher.kill();
    EXPECT_EQ (streamsMade (watcher.readAllProcessOutput()), 0) << "no stream made anew";
    EXPECT_EQ (server.list ("sink-inputs").size(), 1);

    // Nothing to play on: nothing changes.
    juce::AudioDeviceManager closed;
    FrameworkAudioDevice::playOnly (closed);
    EXPECT_EQ (closed.getCurrentAudioDevice(), nullptr);
    manager.closeAudioDevice();
    unsetenv ("PULSE_SERVER");
}

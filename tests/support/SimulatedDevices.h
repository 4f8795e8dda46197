#pragma once

#include "platform/SimulatedSystemAudio.h"
#include "standalone/AudioRoutingBackend.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

/** A simulated machine with the devices most tests want: stereo speakers
    (the default), a USB converter with two stereo streams at 44.1 kHz, and a
    microphone that has no output; this process and one other play audio. */
inline void scriptCommonDevices (SimulatedSystemAudio& system)
{
    system.devices = {
        { 3, "speakers", "Speakers", { 2 }, 48000.0, { 16.0, 4096.0 } },
        { 4, "usb-dac", "USB DAC", { 2, 2 }, 44100.0, { 64.0, 512.0 } },
        { 5, "mic", "Microphone", {}, 48000.0, { 16.0, 4096.0 } },
    };
    system.defaultOutputDevice = 3;
    system.processes = { { 100, 4242 }, { 101, (std::int32_t) getpid() } };
}

/** A listed output device is what it should be. */
inline void expectDevice (const AudioDeviceInfo& device, const char* uid, const char* name, int channels, double rate, bool isDefault)
{
    EXPECT_EQ (device.uid, uid);
    EXPECT_EQ (device.name, name) << uid;
    EXPECT_EQ (device.numOutputChannels, channels) << uid;
    EXPECT_EQ (device.sampleRate, rate) << uid;
    EXPECT_EQ (device.isDefault, isDefault) << uid;
}

/** Every report of a routing backend, in order. */
struct RecordingRoutingListener : AudioRoutingBackend::Listener
{
    std::vector<RoutingState> states;
    int formatChanges = 0;
    int deviceChanges = 0;

    void onDevicesChanged() override { ++deviceChanges; }
    void onStateChanged (RoutingState state) override { states.push_back (state); }
    void onStreamFormatChanged() override { ++formatChanges; }

    /** Runs the message loop until count states have been reported. */
    bool awaitStates (size_t count)
    {
        return MessagePump::runUntil ([&] { return states.size() >= count; });
    }
};

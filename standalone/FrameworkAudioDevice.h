#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** The framework's own audio device in the standalone application. It only
    ever plays silence there (the system-wide engine is the application's
    audio path) and its input is muted, yet it must open once and stay open.
    Through ALSA's PulseAudio plug-in, a device that records and plays is run
    by a loop that waits for each input block before it writes the output:
    the output then runs a block from empty, every underrun makes the
    plug-in build its stream anew, and that happens dozens of times a second
    (a tenth of a core in the application, more in the server). With the
    output alone the loop waits for room in the output, as a player does. */
namespace FrameworkAudioDevice
{
/** Keeps the open device, or the one the manager last had, but without its
    input; does nothing when no output device is set up. */
void playOnly (juce::AudioDeviceManager& manager);
} // namespace FrameworkAudioDevice

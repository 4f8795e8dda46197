#pragma once

#include "standalone/MacSystemwideEngine.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

/** What the standalone application's "Audio" settings show and do, apart
    from the controls themselves: the output device list, the buffer sizes,
    the routing status, connecting and disconnecting, and launch at login. The
    settings panel's rows call these; everything here runs on the message
    thread, and every function taking an engine accepts none (the plug-in). */
namespace SystemAudioSettings
{
/** The device list behind the device combo box. */
struct DeviceChoice
{
    juce::Array<AudioDeviceInfo> devices;
    /** One text per device (item id = index + 1): its name, followed by
        " [DEFAULT]" for the default output device. An empty text adds no item;
        its id stays used. */
    juce::StringArray itemTexts;
    /** The item to select; 0 selects none. */
    int selectedId = 0;
};

/** The UID to keep selected when the list is refreshed: the selected
    device's, or, without a valid selection, the engine's stored device. */
juce::String rememberedDeviceUID (const juce::Array<AudioDeviceInfo>& shownDevices, int selectedIndex, const MacSystemwideEngine* engine);

/** The devices and the item to select: the remembered device, failing that
    the first default device, failing that the first item. */
DeviceChoice chooseDevice (const juce::Array<AudioDeviceInfo>& devices, const juce::String& rememberedUID);

/** The engine's output devices now; none without an engine. */
juce::Array<AudioDeviceInfo> availableDevices (const MacSystemwideEngine* engine);

/** The offered sizes of 32, 64, ... 2048 that lie within [minimum, maximum];
    just 512 when none does. */
juce::Array<int> bufferSizesWithin (double minimum, double maximum);

/** The sizes a device offers: from its buffer size range when it is found
    and has one, else all of 32 to 2048. */
juce::Array<int> bufferSizesForDevice (const juce::String& deviceUID);

/** The size to keep selected: the one shown selected, or without a valid
    selection the engine's current buffer size (0 without an engine). */
int currentBufferSize (const juce::Array<int>& shownSizes, int selectedIndex, const MacSystemwideEngine* engine);

/** The item id (index + 1) to select among sizes: that of current, else
    that of 512, else 1. */
int bufferSizeSelection (const juce::Array<int>& sizes, int current);

/** An item's text: "512 samples". */
juce::String bufferSizeText (int size);

/** The status row, the Connect button and the device combo box's enablement. */
struct Status
{
    juce::String connectCaption;
    bool connectEnabled = false;
    bool deviceChoiceEnabled = true;
    juce::String text;
};
Status describeStatus (const MacSystemwideEngine* engine, const juce::Array<AudioDeviceInfo>& shownDevices, int selectedIndex);

/** An information alert with one "OK" button. */
struct Alert
{
    juce::String title;
    juce::String message;
};

/** Starts routing onto the device; the alert to show when that fails. */
std::optional<Alert> startRoutingNow (MacSystemwideEngine* engine, const juce::String& deviceUID);

/** What is shown when the capture permission is refused. */
Alert permissionRequired();

/** The Connect button for a device: with the permission granted, starts at
    once; otherwise asks for it first. whenDone is called once on the message
    thread with the alert to show, if any (the caller checks that its
    component still exists). */
void connect (MacSystemwideEngine* engine, const juce::String& deviceUID, std::function<void (std::optional<Alert>)> whenDone);

/** The buffer-size combo box's choice: a size above 0 is asked of the
    (running) device and stored. */
void chooseBufferSize (MacSystemwideEngine* engine, int size);

/** Whether the launch-at-login switch starts on. */
bool launchAtLoginEnabled();

/** The switch was flipped to on: the state it must show afterwards, and the
    alert when the change failed (the switch then goes back to off). */
struct LaunchAtLoginResult
{
    bool switchOn = false;
    std::optional<Alert> alert;
};
LaunchAtLoginResult setLaunchAtLogin (bool on);
} // namespace SystemAudioSettings

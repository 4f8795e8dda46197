/*
 * Turns the engine, the Core Audio devices and the login item into plain values that a settings
 * panel can show, and carries out the panel's choices. The functions keep no state: the caller
 * holds the shown lists and passes them back with the selected index. For a refresh, the
 * remembered UID or size is taken from the old list first, then the new list is built and the item
 * id chosen from it. Failures come back as an optional Alert for the caller to show.
 */
#include "ui/editor/SystemAudioSettings.h"

#include "platform/LoginItem.h"
#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/SystemAudioPermission.h"

namespace SystemAudioSettings
{
namespace
{
// In ascending order, which the lists built from it keep. fallbackSize has to be one of these, or
// bufferSizeSelection() could not find it in a full list.
constexpr int offeredSizes[] = { 32, 64, 128, 256, 512, 1024, 2048 };
constexpr int fallbackSize = 512;

// Also turns down -1, which a JUCE combo box gives when nothing is selected.
bool validIndex (int index, int size)
{
    return index >= 0 && index < size;
}
} // namespace

// The index belongs to the list passed with it, so call this before that list is replaced. A UID
// survives a refresh in which devices change places; an index would not.
juce::String rememberedDeviceUID (const juce::Array<AudioDeviceInfo>& shownDevices, int selectedIndex, const MacSystemwideEngine* engine)
{
    if (validIndex (selectedIndex, shownDevices.size()))
        return shownDevices.getReference (selectedIndex).uid;
    return engine != nullptr ? engine->getSettings().getTapDeviceUID() : juce::String();
}

DeviceChoice chooseDevice (const juce::Array<AudioDeviceInfo>& devices, const juce::String& rememberedUID)
{
    DeviceChoice choice;
    choice.devices = devices;
    // Ids start at 1, so 0 can mean "not found yet" and the first match wins. For A, B (default)
    // and C, remembering C selects 3, remembering an unplugged device selects 2, and with no
    // default either the choice is 1.
    int rememberedId = 0, defaultId = 0;
    for (int i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices.getReference (i);
        choice.itemTexts.add (device.name.isEmpty() ? juce::String() : device.name + (device.isDefault ? " [DEFAULT]" : ""));
        // The check for an empty remembered UID keeps it from matching a device that has no UID.
        if (rememberedId == 0 && rememberedUID.isNotEmpty() && device.uid == rememberedUID)
            rememberedId = i + 1;
        if (defaultId == 0 && device.isDefault)
            defaultId = i + 1;
    }
    choice.selectedId = rememberedId != 0 ? rememberedId : defaultId;
    if (choice.selectedId == 0 && ! devices.isEmpty())
        choice.selectedId = 1;
    return choice;
}

juce::Array<AudioDeviceInfo> availableDevices (const MacSystemwideEngine* engine)
{
    return engine != nullptr ? engine->getBackend().getAvailableOutputDevices() : juce::Array<AudioDeviceInfo>();
}

juce::Array<int> bufferSizesWithin (double minimum, double maximum)
{
    juce::Array<int> sizes;
    // Both limits count as inside: 128 to 600 gives 128, 256 and 512, while 3000 to 4000 gives 512
    // alone.
    for (int size : offeredSizes)
        if ((double) size >= minimum && (double) size <= maximum)
            sizes.add (size);
    if (sizes.isEmpty())
        sizes.add (fallbackSize);
    return sizes;
}

juce::Array<int> bufferSizesForDevice (const juce::String& deviceUID)
{
    if (deviceUID.isNotEmpty())
        if (const auto device = CoreAudioDeviceUtils::findDeviceByUID (deviceUID); device != kAudioObjectUnknown)
        {
            AudioValueRange range;
            // A failed read may leave the range unset; zeroing it makes the test below fall
            // through to the full list.
            if (! CoreAudioDeviceUtils::readValue (device, kAudioDevicePropertyBufferFrameSizeRange, range))
                range = {};
            if ((int) range.mMaximum > 0)
                return bufferSizesWithin (range.mMinimum, range.mMaximum);
        }
    juce::Array<int> all;
    for (int size : offeredSizes)
        all.add (size);
    return all;
}

int currentBufferSize (const juce::Array<int>& shownSizes, int selectedIndex, const MacSystemwideEngine* engine)
{
    if (validIndex (selectedIndex, shownSizes.size()))
        return shownSizes[selectedIndex];
    // The 0 returned without an engine is not an offered size, so bufferSizeSelection() then turns
    // to 512.
    return engine != nullptr ? engine->getBackend().getBufferSize() : 0;
}

// With 128, 256 and 512 on offer, 256 gives id 2 and 64 gives id 3, that of 512. With 1024 and
// 2048 on offer, 64 gives id 1.
int bufferSizeSelection (const juce::Array<int>& sizes, int current)
{
    if (const int index = sizes.indexOf (current); index >= 0)
        return index + 1;
    if (const int index = sizes.indexOf (fallbackSize); index >= 0)
        return index + 1;
    return 1;
}

juce::String bufferSizeText (int size)
{
    return juce::String (size) + " samples";
}

Status describeStatus (const MacSystemwideEngine* engine, const juce::Array<AudioDeviceInfo>& shownDevices, int selectedIndex)
{
    Status status;
    const bool running = engine != nullptr && engine->isRunning();
    // Set before the engine is tested, so the button and the combo box have their values on the
    // early return too. A running engine can be disconnected even when the device list has become
    // empty, and its device choice stays locked.
    status.connectCaption = running ? "Disconnect" : "Connect";
    status.connectEnabled = running || ! shownDevices.isEmpty();
    status.deviceChoiceEnabled = ! running;

    if (engine == nullptr)
    {
        status.text = "Unavailable";
        return status;
    }
    const auto& backend = engine->getBackend();
    if (running)
    {
        const auto name =
            validIndex (selectedIndex, shownDevices.size()) ? shownDevices.getReference (selectedIndex).name : juce::String ("output");
        status.text =
            "Connected to " + name + juce::String::formatted ("  |  %.0f Hz, %d frames", backend.getSampleRate(), backend.getBufferSize());
    }
    else if (backend.getState() == RoutingState::PermissionDenied)
        status.text = "Permission denied";
    else if (backend.getState() == RoutingState::Error)
        status.text = "Error: " + backend.getErrorMessage();
    else
        status.text = "Disconnected";
    return status;
}

// No alert does not prove that routing runs: a null engine gives the same empty result as a
// successful start.
std::optional<Alert> startRoutingNow (MacSystemwideEngine* engine, const juce::String& deviceUID)
{
    if (engine != nullptr && ! engine->start (deviceUID))
        return Alert { "Connection failed", "Could not start standalone routing.\n\n" + engine->getBackend().getErrorMessage() };
    return std::nullopt;
}

Alert permissionRequired()
{
    return { "Permission required", "System Audio Recording permission is required to route system audio.\n\n"
                                    "Enable it for this app under System Settings > Privacy & Security." };
}

// whenDone must be callable, and it may run before this function returns: it does so when
// permission is already granted. Otherwise it runs with the answer to the request, so the engine,
// held as a plain pointer, must live until then. Every answer other than Granted leads to the
// permission alert.
void connect (MacSystemwideEngine* engine, const juce::String& deviceUID, std::function<void (std::optional<Alert>)> whenDone)
{
    if (SystemAudioPermission::checkStatus() == SystemAudioPermission::Granted)
    {
        whenDone (startRoutingNow (engine, deviceUID));
        return;
    }
    SystemAudioPermission::requestPermission ([engine, deviceUID, whenDone = std::move (whenDone)] (SystemAudioPermission::Status status) {
        if (status == SystemAudioPermission::Granted)
            whenDone (startRoutingNow (engine, deviceUID));
        else
            whenDone (permissionRequired());
    });
}

void chooseBufferSize (MacSystemwideEngine* engine, int size)
{
    // A size of 0 or less, such as the one currentBufferSize() gives without an engine, must not
    // reach the device or the settings.
    if (engine == nullptr || size <= 0)
        return;
    engine->getBackend().setPreferredBufferSize (size);
    // Stores the size that was asked for, not one read back from the device.
    engine->getSettings().setBufferSize (size);
    engine->getSettings().store();
}

bool launchAtLoginEnabled()
{
    return LoginItem::isEnabled();
}

LaunchAtLoginResult setLaunchAtLogin (bool on)
{
    juce::String reason;
    const bool done = on ? LoginItem::registerApp (reason) : LoginItem::unregisterApp (reason);
    if (done)
        return { on, std::nullopt };
    // Gives the alert a readable ending when the login item call fails without a reason.
    if (reason.isEmpty())
        reason = "Unknown error while updating the login item.";
    return { false, Alert { "Launch at Login Failed", "Could not update the launch at login setting.\n\n" + reason } };
}
} // namespace SystemAudioSettings

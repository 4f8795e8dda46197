/*
 * Checks the functions behind the system audio settings rows: which device and buffer size are
 * selected, what the status says, and what connecting or launching at login does. The first two
 * tests pass device lists and ranges in by hand and need no engine. The others use a fixture whose
 * engine talks to a simulated audio system, so a test scripts answers or failures there, calls a
 * function and reads back the returned value, the engine state or the stored settings. List
 * positions passed in count from 0, while the returned selected ids count from 1.
 */
#include "ui/editor/SystemAudioSettings.h"

#include "core/RoomcraftAudioProcessor.h"
#include "platform/LoginItem.h"
#include "support/ProcessorTestUtils.h"
#include "support/SimulatedDevices.h"

#include <gtest/gtest.h>

namespace
{
// Only the uid, the name and the default flag vary between tests; the channel count and sample
// rate are fixed filler.
AudioDeviceInfo device (const char* uid, const char* name, bool isDefault = false)
{
    AudioDeviceInfo d;
    d.uid = uid;
    d.name = name;
    d.numOutputChannels = 2;
    d.sampleRate = 48000.0;
    d.isDefault = isDefault;
    return d;
}

// Gives each test its own simulated system, processor and engine. The devices are scripted before
// the engine is built, so it never meets an empty system.
class SystemAudioRows : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        scriptCommonDevices (system);
        processor = std::make_unique<RoomcraftAudioProcessor>();
        engine = std::make_unique<MacSystemwideEngine> (processor.get());
    }

    void TearDown() override
    {
        // The engine was built with a raw pointer to the processor, so it has to go first; the
        // other order would leave it holding a dangling pointer.
        engine.reset();
        processor.reset();
    }

    // Declared first and therefore destroyed last, after both objects that may still use it.
    SimulatedSystemAudio system;
    std::unique_ptr<RoomcraftAudioProcessor> processor;
    std::unique_ptr<MacSystemwideEngine> engine;
};
} // namespace

TEST (SystemAudioDeviceList, SelectsTheRememberedDeviceElseTheDefaultElseTheFirst)
{
    // Ids are the position plus one: "speakers" stands at position 1 and has id 2, "usb-dac" at
    // position 2 has id 3.
    const juce::Array<AudioDeviceInfo> devices { device ("hdmi", "HDMI"), device ("speakers", "Speakers", true),
                                                 device ("usb-dac", "USB DAC"), device ("blank", "") };
    const struct
    {
        const char* remembered;
        int selectedId;
    } cases[] = {
        { "usb-dac", 3 },
        { "unplugged", 2 }, // the stored device is gone: the default
        { "", 2 },
        { "USB-DAC", 2 },
    };
    for (const auto& c : cases)
    {
        const auto choice = SystemAudioSettings::chooseDevice (devices, c.remembered);
        EXPECT_EQ (choice.selectedId, c.selectedId) << c.remembered;
        // The texts do not depend on the remembered device. They keep the order of the devices,
        // which is what lets an id be turned back into a position.
        EXPECT_EQ (choice.itemTexts, (juce::StringArray { "HDMI", "Speakers [DEFAULT]", "USB DAC", "" }));
    }

    const juce::Array<AudioDeviceInfo> noDefault { device ("hdmi", "HDMI"), device ("usb-dac", "USB DAC") };
    // With neither a match nor a default the first entry wins; an empty list gives 0, which no
    // entry can have because ids start at 1.
    EXPECT_EQ (SystemAudioSettings::chooseDevice (noDefault, "gone").selectedId, 1);
    EXPECT_EQ (SystemAudioSettings::chooseDevice ({}, "gone").selectedId, 0);
}

TEST (SystemAudioBufferSizes, OfferTheSizesWithinTheDevicesRange)
{
    const struct
    {
        double minimum, maximum;
        juce::Array<int> sizes;
    } cases[] = {
        { 64.0, 512.0, { 64, 128, 256, 512 } }, { 3000.0, 4000.0, { 512 } }, { 16.0, 4096.0, { 32, 64, 128, 256, 512, 1024, 2048 } },
        { 100.0, 1000.0, { 128, 256, 512 } },   { 600.0, 600.0, { 512 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SystemAudioSettings::bufferSizesWithin (c.minimum, c.maximum), c.sizes) << c.minimum << " to " << c.maximum;

    const struct
    {
        juce::Array<int> sizes;
        int current;
        int selectedId;
    } selections[] = {
        { { 64, 128, 256, 512 }, 256, 3 },
        { { 64, 128, 256, 512 }, 1024, 4 },
        { { 1024, 2048 }, 64, 1 },
        { { 512 }, 512, 1 },
    };
    for (const auto& s : selections)
        EXPECT_EQ (SystemAudioSettings::bufferSizeSelection (s.sizes, s.current), s.selectedId) << s.current;
    EXPECT_EQ (SystemAudioSettings::bufferSizeText (256), "256 samples");
}

TEST_F (SystemAudioRows, BufferSizesComeFromTheSelectedDevice)
{
    const juce::Array<int> all { 32, 64, 128, 256, 512, 1024, 2048 };
    // The simulated device reports a range that limits the list. A device that reports no narrower
    // range, or cannot be found, gets every size.
    EXPECT_EQ (SystemAudioSettings::bufferSizesForDevice ("usb-dac"), (juce::Array<int> { 64, 128, 256, 512 }));
    EXPECT_EQ (SystemAudioSettings::bufferSizesForDevice ("speakers"), all);
    EXPECT_EQ (SystemAudioSettings::bufferSizesForDevice ("unplugged"), all);
    EXPECT_EQ (SystemAudioSettings::bufferSizesForDevice (""), all);
    // Set only after the range was read successfully above, so the change to the full list comes
    // from the failed read and not from the device.
    system.setPropertyStatus (kAudioDevicePropertyBufferFrameSizeRange, kAudioHardwareUnspecifiedError);
    EXPECT_EQ (SystemAudioSettings::bufferSizesForDevice ("usb-dac"), all) << "no range read: every size";

    // Without a valid selection the current size is the backend's.
    EXPECT_EQ (SystemAudioSettings::currentBufferSize ({ 64, 128 }, 1, engine.get()), 128);
    // The second argument is a position: 1 picks 128 above, but 2 is past the end of two sizes, so
    // the engine's 512 is returned. With no engine to ask either, the result is 0.
    EXPECT_EQ (SystemAudioSettings::currentBufferSize ({ 64, 128 }, 2, engine.get()), 512);
    EXPECT_EQ (SystemAudioSettings::currentBufferSize ({}, -1, nullptr), 0);
}

TEST_F (SystemAudioRows, TheDeviceListRemembersTheSelectionOrTheStoredDevice)
{
    const auto devices = SystemAudioSettings::availableDevices (engine.get());
    ASSERT_EQ (devices.size(), 2);
    // A valid position in the list decides before any stored uid is looked at.
    EXPECT_EQ (SystemAudioSettings::rememberedDeviceUID (devices, 1, engine.get()), "usb-dac");

    engine->getSettings().setTapDeviceUID ("usb-dac");
    // Position -1 means nothing is selected, so the stored uid is used. Position 5 is outside the
    // list as well, and without an engine there is no stored uid to fall back on.
    EXPECT_EQ (SystemAudioSettings::rememberedDeviceUID (devices, -1, engine.get()), "usb-dac");
    EXPECT_EQ (SystemAudioSettings::rememberedDeviceUID (devices, 5, nullptr), "");

    // The stored device unplugged: the default, marked, is selected.
    engine->getSettings().setTapDeviceUID ("unplugged");
    const auto choice = SystemAudioSettings::chooseDevice (devices, SystemAudioSettings::rememberedDeviceUID (devices, -1, engine.get()));
    // The id counts from 1 and the texts from 0, hence the subtraction.
    EXPECT_EQ (choice.itemTexts[choice.selectedId - 1], "Speakers [DEFAULT]");
    EXPECT_TRUE (SystemAudioSettings::availableDevices (nullptr).isEmpty());
}

TEST_F (SystemAudioRows, TheStatusTellsWhereRoutingStands)
{
    const auto devices = SystemAudioSettings::availableDevices (engine.get());

    auto status = SystemAudioSettings::describeStatus (nullptr, devices, 0);
    EXPECT_EQ (status.text, "Unavailable");
    EXPECT_EQ (status.connectCaption, "Connect");

    status = SystemAudioSettings::describeStatus (engine.get(), devices, 0);
    EXPECT_EQ (status.text, "Disconnected");
    EXPECT_TRUE (status.connectEnabled);
    EXPECT_TRUE (status.deviceChoiceEnabled);
    EXPECT_FALSE (SystemAudioSettings::describeStatus (engine.get(), {}, -1).connectEnabled) << "nothing to connect to";

    // A failed start leaves its error behind, and the status shows it although the engine is not
    // running.
    EXPECT_FALSE (engine->start ("unplugged"));
    EXPECT_EQ (SystemAudioSettings::describeStatus (engine.get(), devices, 0).text, "Error: Output device not found: unplugged");
    // A refused tap is reported as a permission problem, without the "Error:" prefix that a
    // missing device gets.
    system.setStatus (SimulatedSystemAudio::Call::CreateProcessTap, kAudioHardwareIllegalOperationError);
    EXPECT_FALSE (engine->start ("usb-dac"));
    EXPECT_EQ (SystemAudioSettings::describeStatus (engine.get(), devices, 1).text, "Permission denied");
    // The scripted failure stays in force until it is reset, so the next start would fail too.
    system.setStatus (SimulatedSystemAudio::Call::CreateProcessTap, kAudioHardwareNoError);

    ASSERT_TRUE (engine->start ("usb-dac"));
    status = SystemAudioSettings::describeStatus (engine.get(), devices, 1);
    EXPECT_EQ (status.text, "Connected to USB DAC  |  44100 Hz, 512 frames");
    EXPECT_EQ (status.connectCaption, "Disconnect");
    EXPECT_TRUE (status.connectEnabled);
    EXPECT_FALSE (status.deviceChoiceEnabled);
    // Position 9 names no device, so the text says "output" in place of a name; the rate and size
    // still come from the running engine.
    EXPECT_EQ (SystemAudioSettings::describeStatus (engine.get(), devices, 9).text, "Connected to output  |  44100 Hz, 512 frames");
    // The same empty list disabled the button while disconnected. While running it must stay
    // enabled, or routing could not be stopped after the devices disappear.
    EXPECT_TRUE (SystemAudioSettings::describeStatus (engine.get(), {}, -1).connectEnabled) << "Disconnect stays possible";

    engine->stop();
    EXPECT_EQ (SystemAudioSettings::describeStatus (engine.get(), devices, 1).text, "Disconnected");
}

TEST_F (SystemAudioRows, ABufferSizeChosenWhileConnectedReachesTheDeviceAndIsStored)
{
    const auto devices = SystemAudioSettings::availableDevices (engine.get());
    ASSERT_TRUE (engine->start ("usb-dac"));
    // The new size arrives by way of the message loop, so the backend has to be polled before the
    // status is read.
    SystemAudioSettings::chooseBufferSize (engine.get(), 128);

    // The status shows the new size once the device reports it.
    ASSERT_TRUE (MessagePump::runUntil ([&] { return engine->getBackend().getBufferSize() == 128; }));
    EXPECT_EQ (SystemAudioSettings::describeStatus (engine.get(), devices, 1).text, "Connected to USB DAC  |  44100 Hz, 128 frames");
    // A separate handler loads the settings afresh, which proves the size was saved and not merely
    // kept by the engine.
    SystemWideSettingsHandler stored;
    stored.load();
    EXPECT_EQ (stored.getBufferSize(), 128);

    SystemAudioSettings::chooseBufferSize (engine.get(), 0);
    SystemAudioSettings::chooseBufferSize (nullptr, 64);
    // Loaded again, because the handler would otherwise still hold the 128 it read earlier.
    stored.load();
    EXPECT_EQ (stored.getBufferSize(), 128) << "0, or no engine, changes nothing";
}

TEST_F (SystemAudioRows, ConnectingAsksForThePermissionOnlyWhenItIsNotGranted)
{
    const struct
    {
        const char* name;
        int preflight;
        bool serviceGrants;
        bool widerGrants;
        const char* uid;
        bool running;
        const char* alertTitle;
    } cases[] = {
        { "granted", 0, false, false, "usb-dac", true, nullptr },
        { "granted, device gone", 0, false, false, "unplugged", false, "Connection failed" },
        { "asked and granted", 2, true, false, "usb-dac", true, nullptr },
        { "refused, wider granted", 1, false, true, "usb-dac", true, nullptr },
        { "refused", 1, false, false, "usb-dac", false, "Permission required" },
    };
    for (const auto& c : cases)
    {
        // The cases share one engine, and a connection left from the previous case would make the
        // running check pass wrongly.
        engine->stop();
        system.preflightAnswer = c.preflight;
        system.requestAnswer = c.serviceGrants;
        system.screenCaptureRequestAnswer = c.widerGrants;
        system.clearLog();

        // The outer optional tells whether the callback has run, the inner one whether it brought
        // an alert. A single optional could not tell success without an alert from a callback
        // still to come.
        std::optional<std::optional<SystemAudioSettings::Alert>> outcome;
        SystemAudioSettings::connect (engine.get(), c.uid, [&] (std::optional<SystemAudioSettings::Alert> alert) { outcome = alert; });
        ASSERT_TRUE (MessagePump::runUntil ([&] { return outcome.has_value(); })) << c.name;
        EXPECT_EQ (engine->isRunning(), c.running) << c.name;
        // The log was cleared for this case, so the count covers this connection alone.
        EXPECT_EQ (system.count (SimulatedSystemAudio::Call::AccessRequest), c.preflight == 0 ? 0 : 1) << c.name;
        ASSERT_EQ (outcome->has_value(), c.alertTitle != nullptr) << c.name;
        if (c.alertTitle != nullptr)
        {
            EXPECT_EQ ((*outcome)->title, c.alertTitle) << c.name;
        }
    }
}

TEST_F (SystemAudioRows, TheAlertsSayWhatWentWrong)
{
    // The alert puts the engine's own error below a fixed first line. Without an engine there is
    // no attempt and no alert.
    const auto failed = SystemAudioSettings::startRoutingNow (engine.get(), "unplugged");
    ASSERT_TRUE (failed.has_value());
    EXPECT_EQ (failed->message, "Could not start standalone routing.\n\nOutput device not found: unplugged");
    EXPECT_FALSE (SystemAudioSettings::startRoutingNow (nullptr, "usb-dac").has_value());

    const auto permission = SystemAudioSettings::permissionRequired();
    EXPECT_EQ (permission.title, "Permission required");
    EXPECT_EQ (permission.message, "System Audio Recording permission is required to route system audio.\n\n"
                                   "Enable it for this app under System Settings > Privacy & Security.");
}

TEST_F (SystemAudioRows, LaunchAtLoginCreatesAndRemovesTheEntryAndTurnsBackOffWhenItCannot)
{
    EXPECT_FALSE (SystemAudioSettings::launchAtLoginEnabled());
    auto result = SystemAudioSettings::setLaunchAtLogin (true);
    EXPECT_TRUE (result.switchOn);
    EXPECT_FALSE (result.alert.has_value());
    // The switch state rests on this file: turning it on creates the entry, turning it off deletes
    // it.
    EXPECT_TRUE (LoginItem::entryFile().existsAsFile());
    EXPECT_TRUE (SystemAudioSettings::launchAtLoginEnabled());

    result = SystemAudioSettings::setLaunchAtLogin (false);
    EXPECT_FALSE (result.switchOn);
    EXPECT_FALSE (result.alert.has_value());
    EXPECT_FALSE (LoginItem::entryFile().exists());

    // The autostart folder cannot be made: the switch goes back off.
    LoginItem::entryFile().getParentDirectory().getParentDirectory().createDirectory();
    // A plain file now occupies the folder's path, so the folder cannot be created there. Its
    // parent is made first so that this file can be written.
    LoginItem::entryFile().getParentDirectory().replaceWithText ("in the way");
    result = SystemAudioSettings::setLaunchAtLogin (true);
    // The result carries the state actually reached, not the one asked for, so the switch can be
    // set from it.
    EXPECT_FALSE (result.switchOn);
    ASSERT_TRUE (result.alert.has_value());
    EXPECT_EQ (result.alert->title, "Launch at Login Failed");
    EXPECT_TRUE (result.alert->message.startsWith ("Could not update the launch at login setting.\n\nThe folder "));
    EXPECT_FALSE (SystemAudioSettings::launchAtLoginEnabled());
}

/*
 * Looks up devices by UID in a simulated device list, and checks that only an exact match is found
 * and that a failed or empty list gives no devices.
 */
#include "standalone/CoreAudioDeviceUtils.h"

#include "support/SimulatedDevices.h"

#include <gtest/gtest.h>

TEST (CoreAudioDeviceUtils, FindsADeviceOnlyByItsExactUid)
{
    SimulatedSystemAudio system;
    // The nameless device has an empty UID on purpose: a plain comparison would return 11 for "",
    // where 0, meaning not found, is expected.
    system.devices = { { 7, "speakers", "Speakers" }, { 9, "usb-dac", "USB DAC" }, { 11, "", "Nameless" } };

    // The misses are a different letter case, a mere prefix and the display name in place of the
    // UID.
    const std::pair<const char*, AudioObjectID> cases[] = {
        { "usb-dac", 9 }, { "speakers", 7 }, { "USB-DAC", 0 }, { "usb", 0 }, { "USB DAC", 0 }, { "", 0 },
    };
    for (const auto& [uid, id] : cases)
        EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID (uid), id) << uid;
    EXPECT_EQ (CoreAudioDeviceUtils::getAllDeviceIDs(), (std::vector<AudioObjectID> { 7, 9, 11 }));

    // A device whose UID cannot be read is never found, not even by "".
    system.setPropertyStatus (kAudioDevicePropertyDeviceUID, kAudioHardwareUnspecifiedError);
    EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID ("usb-dac"), 0u);
    EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID (""), 0u);
}

TEST (CoreAudioDeviceUtils, AnUnreadableOrEmptyDeviceListFindsNothing)
{
    SimulatedSystemAudio system;
    system.devices = { { 7, "speakers", "Speakers" } };
    system.setPropertyStatus (kAudioHardwarePropertyDevices, kAudioHardwareUnspecifiedError);
    EXPECT_TRUE (CoreAudioDeviceUtils::getAllDeviceIDs().empty());
    EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID ("speakers"), 0u);

    // The list is readable again here, so the checks below test an empty list and not the error.
    system.setPropertyStatus (kAudioHardwarePropertyDevices, kAudioHardwareNoError);
    system.devices.clear();
    EXPECT_TRUE (CoreAudioDeviceUtils::getAllDeviceIDs().empty());
    EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID ("speakers"), 0u);
}

/*
 * Checks device lookup by UID and the mapping of the system's permission answer to a status,
 * mostly on a simulated system.
 */
#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/SystemAudioPermission.h"
#include "support/SimulatedSystemAudio.h"

#include <gtest/gtest.h>

TEST (CoreAudioDeviceUtils, FindsADeviceOnlyByItsExactUid)
{
    SimulatedSystemAudio system;
    // Id, UID and name: searching for "USB DAC" matches a name, not a UID, and finds nothing.
    system.devices = { { 7, "ALSA: Speakers", "Speakers" }, { 9, "ALSA: USB DAC", "USB DAC" } };

    const std::pair<const char*, AudioObjectID> cases[] = {
        { "ALSA: USB DAC", 9 },
        { "ALSA: Speakers", 7 },
        { "alsa: usb dac", 0 },
        { "ALSA: USB", 0 },
        { "USB DAC", 0 },
        { "", 0 },
    };
    for (const auto& [uid, id] : cases)
        EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID (uid), id) << uid;

    // With no devices, a UID that was found before gives 0 as well.
    system.devices.clear();
    EXPECT_EQ (CoreAudioDeviceUtils::findDeviceByUID ("ALSA: USB DAC"), 0u);
}

TEST (SystemAudioPermission, ReportsTheSystemsAnswer)
{
    SimulatedSystemAudio system;
    // Just 0 and 1 have a status of their own; the other numbers tried here count as undecided.
    const std::pair<int, SystemAudioPermission::Status> cases[] = {
        { 0, SystemAudioPermission::Granted },
        { 1, SystemAudioPermission::Denied },
        { 2, SystemAudioPermission::NotDetermined },
        { 3, SystemAudioPermission::NotDetermined },
        { -1, SystemAudioPermission::NotDetermined },
    };
    for (const auto& [answer, status] : cases)
    {
        system.permission = answer;
        EXPECT_EQ (SystemAudioPermission::checkStatus(), status) << answer;
    }
}

TEST (SystemAudioPermission, IsGrantedOnThisMachine)
{
    // Without a simulated system here; comparing with 0 also pins the number.
    EXPECT_EQ (SystemAudioPermission::checkStatus(), 0);
}

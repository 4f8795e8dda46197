/*
 * Checks which audio system SystemAudio::get() hands out and how it answers: first with no server
 * to reach, then while a simulated system exists and after it is destroyed. The last test needs no
 * system and looks only at the tap descriptions a caller would pass to one.
 */
#include "platform/SystemAudio.h"

#include "platform/SimulatedSystemAudio.h"
#include "standalone/CoreAudioDeviceUtils.h"
#include "standalone/SystemAudioPermission.h"

#include <gtest/gtest.h>

TEST (SystemAudio, WithoutASoundServerTheMachineHasNoDevicesAndCannotCapture)
{
    // The test program names an address where no server answers.
    auto& machine = SystemAudio::get();
    EXPECT_TRUE (CoreAudioDeviceUtils::getAllDeviceIDs().empty());
    // Starts at something other than kAudioObjectUnknown, as tap does below, so the comparison
    // holds only if the call really wrote its output.
    AudioObjectID defaultDevice = 1;
    EXPECT_TRUE (CoreAudioDeviceUtils::readValue (kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, defaultDevice));
    EXPECT_EQ (defaultDevice, kAudioObjectUnknown);

    TapDescription description ({}, "speakers", 0);
    AudioObjectID tap = 99;
    EXPECT_EQ (machine.createProcessTap (description, tap), kAudioHardwareNotRunningError);
    EXPECT_EQ (tap, kAudioObjectUnknown);

    // Nothing to ask on this platform: any process may capture through its server.
    EXPECT_EQ (SystemAudioPermission::checkStatus(), SystemAudioPermission::Granted);
}

TEST (SystemAudio, ATestSystemAnswersUntilItIsGone)
{
    auto& machine = SystemAudio::get();
    {
        SimulatedSystemAudio simulated;
        EXPECT_EQ (&SystemAudio::get(), &simulated);
    }
    // Compared by address: the end of the inner scope must bring back the very object found at the
    // start.
    EXPECT_EQ (&SystemAudio::get(), &machine);
}

TEST (SystemAudio, ATapDescriptionHasAFreshUUID)
{
    const TapDescription a ({ 5 }, "speakers", 0), b ({}, "speakers", 0);
    EXPECT_TRUE (a.uuid.isNotEmpty());
    EXPECT_NE (a.uuid, b.uuid);
    EXPECT_EQ (a.processes, std::vector<AudioObjectID> { 5 });
    EXPECT_EQ (a.muteBehavior, CATapUnmuted);
}

#include "platform/SystemAudio.h"

#include "support/SimulatedSystemAudio.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
TEST (SystemAudio, TheMachineListsEachOutputOnceUnderANonZeroIdAndAUid)
{
    // Whatever this machine has (often nothing in a container): ids and UIDs
    // must still tell devices apart.
    const auto devices = SystemAudio::get().getOutputDevices();
    std::set<AudioObjectID> ids;
    std::set<juce::String> uids;
    for (const auto& device : devices)
    {
        EXPECT_NE (device.id, 0u) << device.uid;
        EXPECT_TRUE (device.uid.isNotEmpty());
        ids.insert (device.id);
        uids.insert (device.uid);
    }
    EXPECT_EQ (ids.size(), devices.size());
    EXPECT_EQ (uids.size(), devices.size());
}

TEST (SystemAudio, TheMachineGrantsThePermissionButRefusesToCapture)
{
    auto& machine = SystemAudio::get();
    EXPECT_EQ (machine.getCapturePermission(), 0);

    bool called = false;
    SystemAudio::StreamFormat format;
    const auto result = machine.startCapture (
        "ALSA: default", 0, [&] (const float* const*, float* const*, int, int) { called = true; }, format);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    machine.stopCapture();
    EXPECT_FALSE (called);
}

TEST (SystemAudio, ATestSystemAnswersUntilItIsGone)
{
    auto& machine = SystemAudio::get();
    {
        SimulatedSystemAudio simulated;
        simulated.permission = 1;
        EXPECT_EQ (&SystemAudio::get(), &simulated);
        EXPECT_EQ (SystemAudio::get().getCapturePermission(), 1);
    }
    EXPECT_EQ (&SystemAudio::get(), &machine);
}
} // namespace

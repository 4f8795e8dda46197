#pragma once

#include "platform/SystemAudio.h"
#include "standalone/CoreAudioDeviceUtils.h"

#include <sys/types.h>
#include <vector>

/** The process objects a machine's audio system lists, and the one of a process. */
inline std::vector<AudioObjectID> processObjects (SystemAudio& system)
{
    std::vector<AudioObjectID> ids (256);
    auto size = (std::uint32_t) (ids.size() * sizeof (AudioObjectID));
    const AudioObjectPropertyAddress list { kAudioHardwarePropertyProcessObjectList, kAudioObjectPropertyScopeGlobal,
                                            kAudioObjectPropertyElementMain };
    if (system.getPropertyData (kAudioObjectSystemObject, list, size, ids.data()) != kAudioHardwareNoError)
        return {};
    ids.resize (size / sizeof (AudioObjectID));
    return ids;
}

/** 0 when the system lists no process object with that process id. */
inline AudioObjectID processObjectOf (SystemAudio& system, pid_t pid)
{
    for (auto candidate : processObjects (system))
        if (std::int32_t found = 0; CoreAudioDeviceUtils::readValue (candidate, kAudioProcessPropertyPID, found) && found == (std::int32_t) pid)
            return candidate;
    return kAudioObjectUnknown;
}

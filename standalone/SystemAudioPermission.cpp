#include "standalone/SystemAudioPermission.h"

#include "platform/SystemAudio.h"

namespace SystemAudioPermission
{
Status checkStatus()
{
    switch (SystemAudio::get().getCapturePermission())
    {
        case Granted: return Granted;
        case Denied: return Denied;
        default: return NotDetermined;
    }
}
} // namespace SystemAudioPermission

#include "standalone/SystemAudioPermission.h"

#include "platform/SystemAudio.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <thread>

namespace SystemAudioPermission
{
Status checkStatus()
{
    auto& system = SystemAudio::get();
    // A negative answer means the service cannot tell; the wider permission then decides.
    const int answer = system.accessPreflight();
    if (answer == 0)
        return Granted;
    if (answer == 1)
        return Denied;
    if (answer >= 2)
        return NotDetermined;
    return system.preflightScreenCaptureAccess() ? Granted : NotDetermined;
}

namespace TCC
{
void requestAudioCapture (std::function<void (bool)> callback)
{
    auto shared = std::make_shared<std::function<void (bool)>> (std::move (callback));
    const bool asked = SystemAudio::get().accessRequest ([shared] (bool granted) {
        // The service answers on a thread of its own.
        juce::MessageManager::callAsync ([shared, granted] { (*shared) (granted); });
    });
    if (! asked)
        (*shared) (false);
}
} // namespace TCC

void requestPermission (std::function<void (Status)> callback)
{
    TCC::requestAudioCapture ([callback = std::move (callback)] (bool granted) {
        if (granted)
        {
            callback (Granted);
            return;
        }
        // The wider request may show the system's own prompt and wait for the
        // user: never on the message thread.
        try
        {
            std::thread ([callback] {
                const bool wider = SystemAudio::get().requestScreenCaptureAccess();
                juce::MessageManager::callAsync ([callback, wider] { callback (wider ? Granted : Denied); });
            }).detach();
        }
        catch (const std::system_error&)
        {
        }
    });
}
} // namespace SystemAudioPermission

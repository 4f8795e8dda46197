#pragma once

#include <functional>

/** The user's permission for this application to capture what other
    processes play: tested without asking, and asked for on request, with the
    wider screen-and-audio capture permission as the fallback. */
namespace SystemAudioPermission
{
enum Status
{
    Granted = 0,
    Denied = 1,
    NotDetermined = 2
};

/** The permission as it stands; never asks the user. Callable on any thread. */
Status checkStatus();

/** Asks the user when the system decides it must. callback gets the answer
    once, on the message thread; not at all when the message loop is gone or
    the fallback request's thread cannot be started. Message thread. */
void requestPermission (std::function<void (Status)> callback);

/** The system's capture-permission service. */
namespace TCC
{
/** Asks the service; callback gets the answer on the message thread, at once
    (false) when the service cannot be asked. */
void requestAudioCapture (std::function<void (bool granted)> callback);
} // namespace TCC
} // namespace SystemAudioPermission

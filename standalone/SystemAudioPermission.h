#pragma once

/** The user's permission for this application to capture what other
    processes play. */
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
} // namespace SystemAudioPermission

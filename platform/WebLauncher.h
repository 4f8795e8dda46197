#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Opens web pages in the desktop's browser, and folders in its file browser.
    Every link the product opens goes through here: addresses come partly from
    the backend, so only absolute https addresses are accepted, and the opener
    gets the address (or the folder's full path) as one argument, never through
    a shell.

    The opener (xdg-open) can fail after it started, as it does with status 3
    on a desktop that has no program for the address; it can also take long,
    or run as long as the browser it starts. So its exit is never waited for:
    it is reported later, on the message thread. */
namespace WebLauncher
{
/** Called on the message thread once the opener has exited: true when it
    exited with status 0. */
using Outcome = std::function<void (bool opened)>;

/** True for an absolute https address with a host and without spaces or
    control characters. */
bool isAcceptable (const juce::String& address);

/** Starts the opener with the address and returns without waiting for it.
    False when the address is refused or the opener could not be started,
    and whenDone is not called. Otherwise whenDone (when given) is told later
    whether the opener succeeded; where no message loop runs, it is never called. */
bool open (const juce::String& address, Outcome whenDone = {});

/** preferred when it is acceptable, else fallback: links from the backend
    give way to the product's own pages. */
juce::String preferredOr (const juce::String& preferred, const juce::String& fallback);

/** Starts the opener with the full path of a folder that exists, as open()
    does with an address. False when the folder does not exist or the opener
    could not be started. */
bool openFolder (const juce::File& folder, Outcome whenDone = {});

/** The program started with the address or folder: "xdg-open" (looked up on
    PATH) unless a test replaced it. */
void setOpener (const juce::String& program);
juce::String getOpener();

/** Openers started whose exit has not been reported yet. */
int outcomesPending();
} // namespace WebLauncher

#pragma once

#include <juce_core/juce_core.h>

/** Opens web pages in the desktop's browser, and folders in its file browser.
    Every link the product opens goes through here: addresses come partly from
    the backend, so only absolute https addresses are accepted, and the opener
    gets the address (or the folder's full path) as one argument, never through
    a shell. */
namespace WebLauncher
{
/** True for an absolute https address with a host and without spaces or
    control characters. */
bool isAcceptable (const juce::String& address);

/** Starts the opener with the address and returns without waiting for it.
    False when the address is refused or the opener could not be started. */
bool open (const juce::String& address);

/** preferred when it is acceptable, else fallback: links from the backend
    give way to the product's own pages. */
juce::String preferredOr (const juce::String& preferred, const juce::String& fallback);

/** Starts the opener with the full path of a folder that exists. False when it
    does not or the opener could not be started. */
bool openFolder (const juce::File& folder);

/** The program started with the address or folder: "xdg-open" unless a test replaced it. */
void setOpener (const juce::String& program);
juce::String getOpener();
} // namespace WebLauncher

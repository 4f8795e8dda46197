#pragma once

#include <juce_core/juce_core.h>

/** Opens web pages in the desktop's browser. Every link the product opens goes
    through here: addresses come partly from the backend, so only absolute https
    addresses are accepted, and the opener gets the address as one argument,
    never through a shell. */
namespace WebLauncher
{
/** True for an absolute https address with a host and without spaces or
    control characters. */
bool isAcceptable (const juce::String& address);

/** Starts the opener with the address and returns without waiting for it.
    False when the address is refused or the opener could not be started. */
bool open (const juce::String& address);

/** Opens preferred when it is acceptable, else fallback: links from the
    backend give way to the product's own pages. */
bool openOr (const juce::String& preferred, const juce::String& fallback);

/** The program started with the address: "xdg-open" unless a test replaced it. */
void setOpener (const juce::String& program);
juce::String getOpener();
} // namespace WebLauncher

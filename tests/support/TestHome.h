#pragma once

#include <juce_core/juce_core.h>

/** Every test process runs with HOME pointed at a fresh temporary folder, so
    each per-user folder the product derives from it (music, documents,
    settings, presets) is the test's own and the real user's files are never
    touched. */
namespace TestHome
{
/** Creates the folder and points HOME at it; called once by the test main
    before anything reads a user folder. */
void install();

/** Points HOME at a folder that exists and that this process does not own:
    get() names it, clear() and remove() leave it alone. For the programs
    that prepare or read a home a host test made. */
void useExisting (const juce::String& folder);

/** The temporary home of this process. */
juce::File get();

/** Empties the folder, for tests that need a first start. */
void clear();

/** Removes the folder; called when the tests end. */
void remove();
} // namespace TestHome

#pragma once

#include <juce_core/juce_core.h>

/** Where the product keeps its files. Every per-user folder is derived from the
    user's home (through JUCE's user folders), so pointing HOME elsewhere moves
    all of them. */
namespace UserFolders
{
/** The user's music folder / "MORVEK" / "Auralith 2": downloaded content,
    favourites and the "Settings" folder. */
juce::File userContentRoot();

/** userContentRoot() / "Settings". */
juce::File settingsFolder();

/** The user's documents folder / "MORVEK" / "Auralith 2". */
juce::File userDocumentsRoot();

/** The user's cache folder ($XDG_CACHE_HOME when it is absolute, else
    ~/.cache) / "MORVEK" / "Auralith 2": what the product can make again. */
juce::File userCacheRoot();

/** The read-only folder of installed content (a setting of the build). */
juce::File installedContentRoot();
} // namespace UserFolders

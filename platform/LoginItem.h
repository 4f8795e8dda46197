#pragma once

#include <juce_core/juce_core.h>

/** Starting the application when the user logs in: an entry of ours in the
    desktop's autostart folder ($XDG_CONFIG_HOME/autostart, by default
    ~/.config/autostart), which desktops read at login. */
namespace LoginItem
{
/** Whether the application starts at login: our entry is present and not hidden. */
bool isEnabled();

/** Writes our entry, starting the running program. False, with the reason in
    error, when it cannot be written. */
bool registerApp (juce::String& error);

/** Removes our entry. False, with the reason in error, when it stays. */
bool unregisterApp (juce::String& error);

/** Where our entry lives. */
juce::File entryFile();

/** The text of an entry that starts program. */
juce::String entryText (const juce::String& program);

/** program as the one argument of an Exec key: quoted, with the characters
    an Exec key reserves escaped, then written as a string value (so a
    backslash becomes four). */
juce::String execValue (const juce::String& program);
} // namespace LoginItem

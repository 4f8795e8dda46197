/*
 * Turns starting at login on and off by writing or deleting one desktop entry, and keeps no state
 * of its own: the check reads the file afresh on each call. Registering builds the text from the
 * running executable's path, escaped in two passes, and replaces whatever entry was there. Check,
 * writer and remover all get the path from the same function, so they mean the same file as long
 * as XDG_CONFIG_HOME and the bundle identifier do not change.
 */
#include "platform/LoginItem.h"

#include "core/BuildSettings.h"
#include "core/ProductInfo.h"

namespace LoginItem
{
namespace
{
juce::File autostartFolder()
{
    // The XDG base directory rule: an absolute $XDG_CONFIG_HOME, else ~/.config.
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto config = juce::File::isAbsolutePath (configured)
                            ? juce::File (configured)
                            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return config.getChildFile ("autostart");
}

/** The value of key in the [Desktop Entry] group; empty when absent. */
juce::String desktopEntryValue (const juce::String& text, const juce::String& key)
{
    bool inMainGroup = false;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        if (line.startsWithChar ('['))
        {
            // Each header decides anew, so a key of the same name in a later group does not count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (! inMainGroup || line.startsWithChar ('#') || ! line.containsChar ('='))
            continue;
        // The first match wins, and only the first "=" splits: "Exec=a b=c" gives "a b=c".
        if (line.upToFirstOccurrenceOf ("=", false, false).trim() == key)
            return line.fromFirstOccurrenceOf ("=", false, false).trim();
    }
    return {};
}
} // namespace

juce::File entryFile()
{
    return autostartFolder().getChildFile (BuildSettings::get().bundleIdentifier + ".desktop");
}

juce::String execValue (const juce::String& program)
{
    // Quoting rule: inside double quotes, " ` $ and \ take a backslash.
    // Field codes: a literal % is written %%.
    juce::String quoted ("\"");
    // The path /opt/a$b 5% becomes "/opt/a\$b 5%%" in this pass and "/opt/a\\$b 5%%" after the
    // next, quotes included.
    for (auto c : program)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted << '\\';
        if (c == '%')
            quoted << '%';
        quoted << juce::String::charToString (c);
    }
    quoted << '"';

    // The string-value escapes apply on top of the quoting.
    juce::String value;
    for (auto c : quoted)
    {
        if (c == '\\')
            value << "\\\\";
        else if (c == '\n')
            value << "\\n";
        else if (c == '\t')
            value << "\\t";
        else if (c == '\r')
            value << "\\r";
        else
            value << juce::String::charToString (c);
    }
    return value;
}

juce::String entryText (const juce::String& program)
{
    return juce::String ("[Desktop Entry]\n") + "Type=Application\n" + "Name=" + ProductInfo::productName + "\n"
           + "Exec=" + execValue (program) + "\n" + "Terminal=false\n" + "X-GNOME-Autostart-enabled=true\n";
}

bool isEnabled()
{
    const auto file = entryFile();
    if (! file.existsAsFile())
        return false;
    // An entry without the key gives an empty string here and so counts as enabled.
    return desktopEntryValue (file.loadFileAsString(), "Hidden") != "true";
}

bool registerApp (juce::String& error)
{
    const auto file = entryFile();
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && folder.createDirectory().failed())
    {
        error = "The folder " + folder.getFullPathName() + " could not be created.";
        return false;
    }
    // Replacing the whole text also drops a Hidden=true left in an earlier entry, so registering
    // enables it again.
    if (! file.replaceWithText (entryText (program), false, false, "\n"))
    {
        error = "The file " + file.getFullPathName() + " could not be written.";
        return false;
    }
    return true;
}

bool unregisterApp (juce::String& error)
{
    const auto file = entryFile();
    // An entry that is already gone is a success, so this may be called repeatedly.
    if (file.exists() && ! file.deleteFile())
    {
        error = "The file " + file.getFullPathName() + " could not be removed.";
        return false;
    }
    return true;
}
} // namespace LoginItem

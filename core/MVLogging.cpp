/*
 * Gathers text lines in memory behind one lock; getLines hands out a copy taken under it.
 */
#include "core/MVLogging.h"

#include "core/UserFolders.h"

MVLogging::MVLogging (juce::File f) : file (std::move (f)) {}

void MVLogging::add (const juce::String& line)
{
    const juce::ScopedLock sl (lock);
    lines.add (line);
}

void MVLogging::clear()
{
    const juce::ScopedLock sl (lock);
    lines.clearQuick();
    lines.minimiseStorageOverheads();
}

juce::StringArray MVLogging::getLines() const
{
    const juce::ScopedLock sl (lock);
    return lines;
}

MVLogging& globalLogger()
{
    // Built on the first call; threads that race to it still get one object.
    static MVLogging logger (UserFolders::userDocumentsRoot().getChildFile ("Logs.txt"));
    return logger;
}

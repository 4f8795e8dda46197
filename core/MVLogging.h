#pragma once

#include <juce_core/juce_core.h>

/** The process-wide collector of problem lines from the content readers. Nothing
    reads the lines or writes the file; the readers run on several threads, so
    the lines are guarded by a lock. */
class MVLogging
{
public:
    explicit MVLogging (juce::File file);

    void add (const juce::String& line);
    void clear();
    juce::StringArray getLines() const;

    const juce::File file;

private:
    juce::StringArray lines;
    juce::CriticalSection lock;
};

/** The one collector, with "Logs.txt" in the user's documents folder / MORVEK /
    Auralith 2 (never created). */
MVLogging& globalLogger();

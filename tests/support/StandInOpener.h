#pragma once

#include "platform/WebLauncher.h"
#include "support/TestHome.h"

#include <cstdlib>

/** A program named xdg-open, first on PATH while this lives, found by the web
    launcher as it finds the desktop's own. Each run records its one argument
    and then ends with the given shell line ("exit 3" is what xdg-open does
    on a desktop with no program for the address). */
class StandInOpener
{
public:
    explicit StandInOpener (const juce::String& ending)
        : folder (TestHome::get().getChildFile ("stand-in-programs")),
          record (TestHome::get().getChildFile ("stand-in-opened.txt")),
          previousPath (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"))
    {
        folder.createDirectory();
        record.deleteFile();
        const auto program = folder.getChildFile ("xdg-open");
        program.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + record.getFullPathName() + "\"\n" + ending + "\n", false, false,
                                 "\n");
        program.setExecutePermission (true);
        setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
        WebLauncher::setOpener ("xdg-open");
    }

    ~StandInOpener()
    {
        setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The argument of every run so far, in order. */
    juce::StringArray runs() const
    {
        return record.existsAsFile() ? juce::StringArray::fromLines (record.loadFileAsString().trimEnd()) : juce::StringArray();
    }

    const juce::File folder, record;

private:
    const juce::String previousPath;

    JUCE_DECLARE_NON_COPYABLE (StandInOpener)
};

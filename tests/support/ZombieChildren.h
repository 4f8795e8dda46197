#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

/** How many child processes of this process have ended and were never waited
    for (state "Z" in /proc). */
inline int zombieChildren()
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        std::ifstream in ((entry.getFile().getFullPathName() + "/stat").toStdString());
        std::string stat;
        if (! std::getline (in, stat))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto close = stat.rfind (')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields (stat.substr (close + 1));
        char state = 0;
        long parent = 0;
        fields >> state >> parent;
        if (state == 'Z' && parent == (long) getpid())
            ++count;
    }
    return count;
}

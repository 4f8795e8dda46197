#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

/** How many child processes of this process have ended and were never waited
    for (state "Z" in /proc); only those whose program is `named`, if given.
    The framework's window system asks gsettings for the display's scale and
    theme and gives up on it after 200 ms, never reaping it: on a loaded
    machine such children are left by whatever opens a window. */
inline int zombieChildren (const std::string& named = {})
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
        // The kernel keeps the first 15 bytes of the program's name.
        const auto open = stat.find ('(');
        const auto name = open == std::string::npos ? std::string() : stat.substr (open + 1, close - open - 1);
        if (state == 'Z' && parent == (long) getpid() && (named.empty() || name == named.substr (0, 15)))
            ++count;
    }
    return count;
}

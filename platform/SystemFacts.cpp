#include "platform/SystemFacts.h"

#include <cstdlib>
#include <sys/utsname.h>

namespace SystemFacts
{
juce::String processorModelFromCpuInfo (const juce::String& cpuInfo)
{
    for (const auto& line : juce::StringArray::fromLines (cpuInfo))
    {
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        if (name == "model name" && line.containsChar (':'))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    }
    return {};
}

juce::String processorModel()
{
    return processorModelFromCpuInfo (juce::File ("/proc/cpuinfo").loadFileAsString());
}

juce::String operatingSystem()
{
    utsname names {};
    if (uname (&names) != 0)
        return "Linux";
    return juce::String ("Linux ") + juce::String::fromUTF8 (names.release);
}

juce::String languageCodeFromLocaleName (const juce::String& localeName)
{
    const auto code = localeName.upToFirstOccurrenceOf ("_", false, false)
                          .upToFirstOccurrenceOf (".", false, false)
                          .upToFirstOccurrenceOf ("@", false, false)
                          .trim();
    if (code == "C" || code == "POSIX")
        return {};
    return code.toLowerCase();
}

juce::String userLanguageCode()
{
    // The precedence POSIX gives the variables for message texts. The
    // framework's own lookup calls setlocale, which is not safe while other
    // threads run, and answers with the language's English name.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv (variable);
        if (value != nullptr && *value != 0)
            return languageCodeFromLocaleName (juce::String::fromUTF8 (value));
    }
    return {};
}
} // namespace SystemFacts

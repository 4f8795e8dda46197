#include "platform/SystemFacts.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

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

namespace
{
/** The whole file as bytes read to its end: files of /proc and /sys report no
    size, and an unreadable file gives nothing (cat prints nothing on its output then). */
juce::String wholeFile (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    const auto bytes = text.str();
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

/** Whether a program of that name would be found on the search path, as the framework's child process finds lscpu. */
bool onSearchPath (const char* program)
{
    const char* path = std::getenv ("PATH");
    for (const auto& folder :
         juce::StringArray::fromTokens (path != nullptr ? juce::String (path) : juce::String ("/usr/bin:/bin"), ":", ""))
        if (folder.isNotEmpty() && access ((folder + "/" + program).toRawUTF8(), X_OK) == 0)
            return true;
    return false;
}
} // namespace

void readProcessorFacts (const juce::String& cpuInfo, DeviceFacts& facts)
{
    const auto lines = juce::StringArray::fromLines (cpuInfo);
    const auto first = [&lines] (const char* key) -> juce::String {
        for (const auto& line : lines)
        {
            if (line.trim().isEmpty())
                break; // the end of the first processor's entries
            if (line.containsChar (':') && line.upToFirstOccurrenceOf (":", false, false).trim() == key)
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        }
        return {};
    };
    facts.vendorId = first ("vendor_id");
    facts.cpuFamily = first ("cpu family");
    facts.model = first ("model");
    facts.modelName = first ("model name");
}

juce::String deviceIdentifierFrom (const DeviceFacts& facts)
{
    // The board's serial is enough on its own; without it the firmware's facts stand in.
    auto data = facts.boardSerial;
    if (data.isEmpty())
        data = facts.biosDate + facts.biosRelease + facts.biosVendor + facts.biosVersion;

    if (facts.processorFactsKnown)
        data += facts.cpuFamily + facts.model + facts.modelName + facts.vendorId;

    return juce::String ((uint64_t) data.hashCode64());
}

juce::String deviceIdentifier()
{
    static const auto identifier = [] {
        DeviceFacts facts;
        facts.boardSerial = wholeFile ("/sys/class/dmi/id/board_serial");
        facts.biosDate = wholeFile ("/sys/class/dmi/id/bios_date");
        facts.biosRelease = wholeFile ("/sys/class/dmi/id/bios_release");
        facts.biosVendor = wholeFile ("/sys/class/dmi/id/bios_vendor");
        facts.biosVersion = wholeFile ("/sys/class/dmi/id/bios_version");
        facts.processorFactsKnown = onSearchPath ("lscpu");
        readProcessorFacts (wholeFile ("/proc/cpuinfo"), facts);
        return deviceIdentifierFrom (facts);
    }();
    return identifier;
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

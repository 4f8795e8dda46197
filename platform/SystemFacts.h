#pragma once

#include <juce_core/juce_core.h>

/** Facts about the machine and the user that the backend's User-Agent and the
    usage events report. macOS reads them from sysctl and Core Foundation; this
    layer reads them from what Linux offers. */
namespace SystemFacts
{
/** The processor's model name ("model name" of /proc/cpuinfo); empty when the
    system does not tell. */
juce::String processorModel();

/** The operating system's name and version, e.g. "Linux 6.1.0-18-amd64". */
juce::String operatingSystem();

/** The language code of the user's locale ("en", "de"); empty for the C or
    POSIX locale or when none is set. */
juce::String userLanguageCode();

/** The machine's identifier for usage events: the value the framework's
    SystemStats::getUniqueDeviceID gives on Linux (so identifiers already sent
    stay the same), read straight from the files it takes it from. The framework
    runs cat five times and lscpu for it and never reaps them, which leaves six
    zombie processes in the host for as long as it runs. */
juce::String deviceIdentifier();

/** What that identifier is made of. The DMI texts are the files' whole
    contents (as cat prints them, line end included); the processor facts are
    the values lscpu shows for them. */
struct DeviceFacts
{
    juce::String boardSerial, biosDate, biosRelease, biosVendor, biosVersion;
    bool processorFactsKnown = false; ///< lscpu can be run at all
    juce::String cpuFamily, model, modelName, vendorId;
};

juce::String deviceIdentifierFrom (const DeviceFacts& facts);

/** The processor facts of the first processor of a /proc/cpuinfo text, as lscpu shows them. */
void readProcessorFacts (const juce::String& cpuInfo, DeviceFacts& facts);

/** The first "model name" entry of a /proc/cpuinfo text. */
juce::String processorModelFromCpuInfo (const juce::String& cpuInfo);

/** The language part of a POSIX locale name ("de_AT.UTF-8@euro" gives "de"). */
juce::String languageCodeFromLocaleName (const juce::String& localeName);
} // namespace SystemFacts

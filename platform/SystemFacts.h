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

/** The first "model name" entry of a /proc/cpuinfo text. */
juce::String processorModelFromCpuInfo (const juce::String& cpuInfo);

/** The language part of a POSIX locale name ("de_AT.UTF-8@euro" gives "de"). */
juce::String languageCodeFromLocaleName (const juce::String& localeName);
} // namespace SystemFacts

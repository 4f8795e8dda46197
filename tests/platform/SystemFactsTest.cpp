/*
 * Checks the facts read about the machine in two ways. The parsers of processor text and locale
 * names get fixed strings, so their results don't depend on the host. The operating system name
 * and device identifier are read from the running system, and the identifier test also counts the
 * child processes left behind.
 */
#include "platform/SystemFacts.h"

#include "support/ZombieChildren.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace
{
TEST (SystemFacts, ProcessorModelIsTheFirstModelNameEntry)
{
    // The "model" line comes before "model name", so a parser that matched only the start of the
    // key would return 85.
    EXPECT_EQ (SystemFacts::processorModelFromCpuInfo ("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
                                                       "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\n"
                                                       "processor\t: 1\nmodel name\t: Other\n"),
               "Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz");
    // Many ARM kernels name no model.
    EXPECT_EQ (SystemFacts::processorModelFromCpuInfo ("processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\n"), "");
    EXPECT_EQ (SystemFacts::processorModelFromCpuInfo (""), "");
}

TEST (SystemFacts, LanguageCodeIsTheLanguagePartOfTheLocaleName)
{
    const std::pair<const char*, const char*> cases[] = {
        { "de_AT.UTF-8@euro", "de" },
        { "en_US.UTF-8", "en" },
        { "fr", "fr" },
        { "pt_BR", "pt" },
        { "C", "" },
        { "C.UTF-8", "" },
        { "POSIX", "" },
        { "", "" },
    };
    for (const auto& [locale, code] : cases)
        EXPECT_EQ (SystemFacts::languageCodeFromLocaleName (locale), code) << locale;
}

TEST (SystemFacts, OperatingSystemNamesLinuxAndItsVersion)
{
    const auto text = SystemFacts::operatingSystem();
    EXPECT_TRUE (text.startsWith ("Linux ")) << text;
    // The prefix "Linux " is six characters long, so a longer text has something after it.
    EXPECT_GT (text.length(), 6);
}
// Identifiers already sent stay the same: the framework's own value, read
// without starting a process.
TEST (SystemFacts, DeviceIdentifierIsTheFrameworksWithoutAChildProcess)
{
    // Must run before the framework's own call, which leaves an ended child behind and would spoil
    // the count of zero.
    const auto ours = SystemFacts::deviceIdentifier();
    EXPECT_EQ (zombieChildren(), 0);

    const auto framework = juce::SystemStats::getUniqueDeviceID();
    EXPECT_EQ (ours, framework);
    EXPECT_GT (zombieChildren(), 0) << "the framework's way, which the product no longer takes";
    // Reaps every child that has already ended, so that none is counted by a later test in the
    // same process.
    while (waitpid (-1, nullptr, WNOHANG) > 0)
    {
    }
}

TEST (SystemFacts, ProcessorFactsAreThoseOfTheFirstProcessor)
{
    SystemFacts::DeviceFacts facts;
    // The spaces after the first model name must be trimmed, and the second processor's entries
    // must not overwrite the first's.
    SystemFacts::readProcessorFacts ("processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
                                     "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz   \nstepping\t: 4\n\n"
                                     "processor\t: 1\nvendor_id\t: Other\ncpu family\t: 7\nmodel\t\t: 1\nmodel name\t: Other\n",
                                     facts);
    EXPECT_EQ (facts.vendorId, "GenuineIntel");
    EXPECT_EQ (facts.cpuFamily, "6");
    EXPECT_EQ (facts.model, "85");
    EXPECT_EQ (facts.modelName, "Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz");
}
} // namespace

#include "platform/SystemFacts.h"

#include <gtest/gtest.h>

namespace
{
TEST (SystemFacts, ProcessorModelIsTheFirstModelNameEntry)
{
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
    EXPECT_GT (text.length(), 6);
}
} // namespace

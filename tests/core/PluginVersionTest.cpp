/*
 * Checks how version text becomes four bytes packed into one 32-bit number, and how that number is
 * compared and printed. A table of texts covers the parsing, each on a fresh value. The other
 * tests reuse a value, or chain on the reference that fromString returns.
 */
#include "core/PluginVersion.h"

#include <gtest/gtest.h>

namespace
{
struct VersionCase
{
    const char* text;
    juce::uint8 major, minor, patch, build;
};

class PluginVersionParse : public testing::TestWithParam<VersionCase>
{
};
} // namespace

TEST_P (PluginVersionParse, ReadsThreeOrFourComponentsKeepingTheLow8Bits)
{
    const auto& c = GetParam();
    PluginVersion v;
    v.fromString (c.text);
    EXPECT_EQ (v.major, c.major) << c.text;
    EXPECT_EQ (v.minor, c.minor) << c.text;
    EXPECT_EQ (v.patch, c.patch) << c.text;
    EXPECT_EQ (v.build, c.build) << c.text;
    EXPECT_EQ (v.packed, ((juce::uint32) c.major << 24) | ((juce::uint32) c.minor << 16) | ((juce::uint32) c.patch << 8) | c.build);
}

// Components keep their low 8 bits: 300 is 256 + 44 and gives 44, and -1 gives 255. An empty or
// non-numeric component counts as 0 but still counts towards the three or four needed. The long
// row of nines gives 255 whether it is clamped to the largest signed integer or wrapped, as both
// end in 0xff.
INSTANTIATE_TEST_SUITE_P (Cases,
                          PluginVersionParse,
                          testing::Values (VersionCase { "2.0.3", 2, 0, 3, 0 },
                                           VersionCase { "2.0.3.7", 2, 0, 3, 7 },
                                           VersionCase { "1.2.300", 1, 2, 44, 0 },
                                           VersionCase { "256.-1.7", 0, 255, 7, 0 },
                                           VersionCase { " 3.+4. 5", 3, 4, 5, 0 },
                                           VersionCase { "v2.1.0", 0, 1, 0, 0 },
                                           VersionCase { "1..2", 1, 0, 2, 0 },
                                           VersionCase { "2.0.3beta.9", 2, 0, 3, 9 },
                                           VersionCase { "99999999999999999999999.1.2", 255, 1, 2, 0 },
                                           // A quoted dot does not split: three tokens, the first not a number.
                                           VersionCase { "\"1.2\".3.4", 0, 3, 4, 0 },
                                           // Two, five or no components leave a fresh value as it was.
                                           VersionCase { "2.1", 0, 0, 0, 0 },
                                           VersionCase { "1.2.3.4.5", 0, 0, 0, 0 },
                                           VersionCase { "", 0, 0, 0, 0 },
                                           VersionCase { "7", 0, 0, 0, 0 }));

TEST (PluginVersion, AnUnusableTextKeepsTheEarlierValue)
{
    PluginVersion v;
    v.fromString ("4.5.6.7");
    // Two components are too few, and none of them may be stored: the 6 and 7 must survive as
    // well.
    v.fromString ("4.5");
    EXPECT_EQ (v.packed, 0x04050607u);
    EXPECT_EQ (&v.fromString (""), &v);
    EXPECT_EQ (v.packed, 0x04050607u);
}

TEST (PluginVersion, ComparesByThePackedValueAndPrintsThreeComponents)
{
    // As text "2.0.10" would sort before "2.0.9"; packed, 0x02000A00 is above 0x02000900.
    EXPECT_GT (PluginVersion().fromString ("2.0.10"), PluginVersion().fromString ("2.0.9"));
    EXPECT_EQ (PluginVersion().fromString ("2.0.10").packed, 0x02000A00u);
    EXPECT_LT (PluginVersion().fromString ("2.0.3"), PluginVersion().fromString ("2.0.3.1"));
    EXPECT_LT (PluginVersion().fromString ("1.255.255.255"), PluginVersion().fromString ("2.0.0"));
    EXPECT_EQ (PluginVersion().fromString ("2.0.3"), PluginVersion().fromString ("2.0.3.0"));

    EXPECT_EQ (PluginVersion().fromString ("2.0.3").toString (false), "2.0.3");
    // The build of 7 is not printed even with true passed, so versions that differ only in their
    // build look alike as text yet compare as different.
    EXPECT_EQ (PluginVersion().fromString ("2.0.3.7").toString (true), "2.0.3");
    EXPECT_EQ (PluginVersion().toString(), "0.0.0");
}

/*
 * Checks a seven-band equaliser from its text form, through the coefficients of each band, to the
 * processed audio. Parsed or directly assigned bands are turned into coefficients by
 * prepareToPlay, while a later updateCoefficients call only takes effect at the next process call.
 * Designs are compared with analog prototypes, and the audio with double-precision biquads or with
 * the JUCE filter. Each band's on/off setting exists twice, in the band itself and in a bypass
 * flag, so tests that switch a band directly write both.
 */
#include "dsp/ParametricEQ.h"

#include "core/RoomcraftConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using morvek::EQBandParams;
using Bands = std::array<EQBandParams, 7>;
using EQ = morvek::ParametricEQ<7>;
using cd = std::complex<double>;

namespace
{
Bands sevenOf (EQBandParams band)
{
    Bands bands;
    bands.fill (band);
    return bands;
}

// Joins the groups with bare commas inside one outer pair of brackets, the same form that toString
// writes, so the result can serve both as parser input and as expected output.
juce::String groups (std::initializer_list<const char*> list)
{
    juce::StringArray parts;
    for (auto* g : list)
        parts.add (g);
    return "[" + parts.joinIntoString (",") + "]";
}

// The text of a default-constructed band. The filler band below differs from it in frequency,
// gain, Q and type, so a group that fell back to the defaults can't be mistaken for one that was
// read.
const char* const newBand = "[1000.00,0.00,0.71,8,1]";
const char* const b = "[50.00,-3.00,2.00,1,1]";

// Evaluates the transfer function on the unit circle. The coefficients are ordered b0, b1, b2, a1,
// a2, with a0 taken as 1. At f = fs / 4, for example, z1 is -j and z2 is -1.
cd digitalResponse (const morvek::EQBandCoefficients& c, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / fs);
    const auto z2 = z1 * z1;
    return (double (c[0]) + double (c[1]) * z1 + double (c[2]) * z2) / (1.0 + double (c[3]) * z1 + double (c[4]) * z2);
}

// The analog prototype of each type at s = jΩ, Ω being the probe frequency
// after the bilinear transform's prewarping around the band frequency.
cd analogResponse (int type, double f, double f0, double fs, double Q, double gainDb)
{
    const double pi = juce::MathConstants<double>::pi;
    // Shelves and the peak are designed no lower than 2 Hz, so their prototype has to move by the
    // same rule before it can be compared.
    if (type == 3 || type == 8 || type == 9)
        f0 = std::max (f0, 2.0);
    // Frequency is normalised to the band: at f = f0 the two tangents cancel and s is exactly j,
    // whatever the sample rate. Both f and f0 must lie below fs / 2, where the tangent has its
    // pole.
    const cd s (0.0, std::tan (pi * f / fs) / std::tan (pi * f0 / fs));
    // Here g is the linear gain and A its square root. At s = j the peak's s * s + 1 vanishes and
    // leaves (A / Q) / (1 / (A * Q)) = A * A = g. At -100 dB or less g becomes 0, and the floor of
    // 1.0e-15 keeps A above zero so that the peak's A * Q can still divide.
    const double g = gainDb > -100.0 ? std::pow (10.0, gainDb / 20.0) : 0.0;
    const double A = std::sqrt (std::max (g, 1.0e-15));
    const double k = std::sqrt (A) / Q;

    // The formulas can be checked at their ends. For type 3, s = 0 gives A * A and large s gives
    // 1, so it lifts or cuts the lows; type 9 mirrors it for the highs. Types 5 and 6 keep a
    // magnitude of 1 at every frequency and change only the phase.
    switch (type)
    {
        case 0: return 1.0;
        case 1: return s * s / (s * s + s / Q + 1.0);
        case 2: return s / (s + 1.0);
        case 3: return A * (s * s + k * s + A) / (A * s * s + k * s + 1.0);
        case 4: return (s / Q) / (s * s + s / Q + 1.0);
        case 5: return (s * s - s / Q + 1.0) / (s * s + s / Q + 1.0);
        case 6: return (1.0 - s) / (1.0 + s);
        case 7: return (s * s + 1.0) / (s * s + s / Q + 1.0);
        case 8: return (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0);
        case 9: return A * (A * s * s + k * s + 1.0) / (s * s + k * s + A);
        case 10: return 1.0 / (s + 1.0);
        case 11: return 1.0 / (s * s + s / Q + 1.0);
        default: return 1.0;
    }
}

// True when both poles lie inside the unit circle. With a1 = -1.9 and a2 = 0.95 the second test is
// 1.9 < 1.95, which holds. A NaN in either feedback term makes a comparison false, so it counts as
// unstable.
bool isStable (const morvek::EQBandCoefficients& c)
{
    // Jury's conditions for 1 + a1 z^-1 + a2 z^-2.
    return std::abs (c[4]) < 1.0f && std::abs (c[3]) < 1.0f + c[4];
}

void fillNoise (juce::AudioBuffer<float>& buffer, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, dist (rng));
}

// Runs the EQ over the buffer in blocks of random length.
void processInRandomBlocks (EQ& eq, juce::AudioBuffer<float>& buffer, int maxBlock, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> len (1, maxBlock);
    juce::dsp::AudioBlock<float> whole (buffer);
    for (int pos = 0; pos < buffer.getNumSamples();)
    {
        // The last block is cut to what remains, so each sample is processed once and in order.
        // The seed fixes the block lengths, and a different seed splits the same audio elsewhere.
        const int n = std::min (len (rng), buffer.getNumSamples() - pos);
        auto part = whole.getSubBlock ((size_t) pos, (size_t) n);
        eq.process (juce::dsp::ProcessContextReplacing<float> (part));
        pos += n;
    }
}

// A plain biquad in double precision, the second route for the processing tests.
struct ReferenceBiquad
{
    morvek::EQBandCoefficients c;
    double s1 = 0, s2 = 0;
    double step (double x)
    {
        const double y = c[0] * x + s1;
        // Transposed direct form II. This line must read s2 before the next one overwrites it;
        // swapping them would drop one sample of delay from the second-order terms.
        s1 = c[1] * x - c[3] * y + s2;
        s2 = c[2] * x - c[4] * y;
        return y;
    }
};
} // namespace

//==============================================================================
TEST (EQText, NewRecordBandsWriteTheDocumentedTextAndReadBack)
{
    const auto text = EQ::toString (sevenOf ({}));
    EXPECT_EQ (text, groups ({ newBand, newBand, newBand, newBand, newBand, newBand, newBand }));

    // The target starts with values unlike the defaults in every field, so a parser that reported
    // success without writing anything would be caught below.
    Bands parsed = sevenOf ({ 1.0f, 1.0f, 1.0f, 1, false });
    ASSERT_TRUE (EQ::fromString (text, parsed));
    for (const auto& band : parsed)
        EXPECT_EQ (band, (EQBandParams { 1000.0f, 0.0f, 0.71f, 8, true }));
}

TEST (EQText, DefaultTextRoundTripsExactly)
{
    Bands bands;
    ASSERT_TRUE (EQ::fromString (morvek::Roomcraft::defaultEQStr, bands));
    // An exact match also shows that the default string is already in the form the writer
    // produces, with two decimals and no blanks.
    EXPECT_EQ (EQ::toString (bands), juce::String (morvek::Roomcraft::defaultEQStr));
    EXPECT_EQ (bands[0], (EQBandParams { 100.0f, 0.0f, 1.0f, 3, true }));
    EXPECT_EQ (bands[6], (EQBandParams { 10000.0f, 0.0f, 1.0f, 9, true }));
}

TEST (EQText, WritesTwoDecimalsLikePrintfWhateverTheLocale)
{
    Bands bands = sevenOf ({});
    // Picks awkward roundings. The float nearest to -6.005 is slightly larger in magnitude, so it
    // prints as -6.01, while 0.125 is an exact tie and goes to the even digit, 0.12. Types 12 and
    // -3 must come out as they are, because limits on the type belong to reading.
    bands[0] = { 12345.678f, -6.005f, 0.125f, 12, false };
    bands[1] = { -1.0f, 0.0f, 0.0f, -3, true };
    const auto text = EQ::toString (bands);
    EXPECT_TRUE (text.startsWith ("[[12345.68,-6.01,0.12,12,0],[-1.00,0.00,0.00,-3,1],")) << text;
    EXPECT_FALSE (text.containsAnyOf (" \n"));
}

TEST (EQText, AWrittenTextReadsBackToTheSameText)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> frequency (1.0f, 30000.0f), gain (-30.0f, 30.0f), q (0.0f, 20.0f);
    std::uniform_int_distribution<int> type (0, 12), enabled (0, 1);

    for (int round = 0; round < 200; ++round)
    {
        Bands bands;
        for (auto& band : bands)
            band = { frequency (rng), gain (rng), q (rng), type (rng), enabled (rng) == 1 };

        const auto text = EQ::toString (bands);
        Bands parsed;
        ASSERT_TRUE (EQ::fromString (text, parsed)) << text;
        // Texts are compared instead of bands because writing discards digits: the first text is
        // already rounded, and reading and writing it again must change nothing more.
        ASSERT_EQ (EQ::toString (parsed), text);
        for (size_t i = 0; i < bands.size(); ++i)
        {
            // Two decimals round by up to 0.005, and floats near 30000 are about 0.002 apart, so
            // 0.01 covers both errors.
            ASSERT_NEAR (parsed[i].frequency, bands[i].frequency, 0.01f);
            ASSERT_EQ (parsed[i].type, bands[i].type);
            ASSERT_EQ (parsed[i].enabled, bands[i].enabled);
        }
    }
}

struct ParseCase
{
    const char* name;
    juce::String text;
    bool accepted;
    EQBandParams first; // expected band 0 when accepted
};

class EQTextParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P (EQTextParse, AcceptsOrRejectsAsTheRulesSay)
{
    const auto& c = GetParam();
    // No accepted case expects this band, so finding it in every slot after a rejected text proves
    // that the parser wrote nothing, not even the groups it could read before failing.
    const EQBandParams sentinel { 7.0f, 7.0f, 7.0f, 7, false };
    Bands bands = sevenOf (sentinel);

    ASSERT_EQ (EQ::fromString (c.text, bands), c.accepted) << c.text;
    if (! c.accepted)
    {
        for (const auto& band : bands)
            EXPECT_EQ (band, sentinel);
        return;
    }
    EXPECT_EQ (bands[0], c.first) << c.text;
    // In each accepted case the second non-blank group is the filler band. Checking it shows that
    // a malformed or blank group doesn't shift its neighbours.
    EXPECT_EQ (bands[1], (EQBandParams { 50.0f, -3.0f, 2.0f, 1, true }));
}

// What a group with the wrong number of values turns into: the default band replaces the whole
// group, even where some of its values were readable.
const EQBandParams fresh {};

// The cases separate two kinds of error. A text without exactly seven non-blank groups, with an
// oversized exponent or with broken UTF-8 is refused as a whole. Errors inside a group are
// repaired: a count other than five gives the default band, a type outside 0 to 12 becomes 8, and
// unreadable numbers become what their leading digits give, so abc reads as 0, 3x as 3 and type
// 4.9 as 4. For the last value, 2 counts as on and x as off.
INSTANTIATE_TEST_SUITE_P (
    Cases,
    EQTextParse,
    testing::Values (
        ParseCase { "empty", "", false, {} },
        ParseCase { "blank", "   ", false, {} },
        ParseCase { "sixGroups", groups ({ b, b, b, b, b, b }), false, {} },
        ParseCase { "eightGroups", groups ({ b, b, b, b, b, b, b, b }), false, {} },
        ParseCase { "seven", groups ({ "[1.5,2,3,4,0]", b, b, b, b, b, b }), true, { 1.5f, 2.0f, 3.0f, 4, false } },
        ParseCase { "blanksAroundValues",
                    "  [[ 1.5 , 2 ,\t3, 4 , 1 ],[50,-3,2,1,1],[50, -3 ,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1]] \n",
                    true,
                    { 1.5f, 2.0f, 3.0f, 4, true } },
        ParseCase { "whiteSpaceGroupsDoNotCount",
                    "[[1,2,3,4,1],[50,-3,2,1,1],[ \t ],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1]]",
                    true,
                    { 1.0f, 2.0f, 3.0f, 4, true } },
        ParseCase { "fourValues", groups ({ "[1,2,3,4]", b, b, b, b, b, b }), true, fresh },
        ParseCase { "sixValues", groups ({ "[1,2,3,4,1,1]", b, b, b, b, b, b }), true, fresh },
        ParseCase { "emptyGroup", groups ({ "[]", b, b, b, b, b, b }), true, fresh },
        ParseCase { "type13", groups ({ "[1,2,3,13,1]", b, b, b, b, b, b }), true, { 1.0f, 2.0f, 3.0f, 8, true } },
        ParseCase { "typeMinus1", groups ({ "[1,2,3,-1,1]", b, b, b, b, b, b }), true, { 1.0f, 2.0f, 3.0f, 8, true } },
        ParseCase { "type12Kept", groups ({ "[1,2,3,12,1]", b, b, b, b, b, b }), true, { 1.0f, 2.0f, 3.0f, 12, true } },
        ParseCase { "typeHuge", groups ({ "[1,2,3,99999999999999,1]", b, b, b, b, b, b }), true, { 1.0f, 2.0f, 3.0f, 8, true } },
        ParseCase { "enabled2", groups ({ "[1,2,3,4,2]", b, b, b, b, b, b }), true, { 1.0f, 2.0f, 3.0f, 4, true } },
        ParseCase { "enabledX", groups ({ "[1,2,3,4,x]", b, b, b, b, b, b }), true, { 1.0f, 2.0f, 3.0f, 4, false } },
        ParseCase { "garbageNumbers", groups ({ "[abc,,3x,4.9,1]", b, b, b, b, b, b }), true, { 0.0f, 0.0f, 3.0f, 4, true } },
        // Exponents the framework's reader collects in an int, also where
        // dropping brackets or the first character makes one.
        ParseCase { "exponentBeyondAnInt", groups ({ b, b, b, b, b, b, "[1,2,1e-4294967266,4,1]" }), false, {} },
        ParseCase { "exponentJoinedByABracket", groups ({ "[1[e4294967297,2,3,4,1]", b, b, b, b, b, b }), false, {} },
        ParseCase { "exponentJoinedByTheFirstCharacter",
                    "x5e4294967297,2,3,4,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1],[50,-3,2,1,1]]",
                    false,
                    {} },
        // Made from raw bytes unchecked (as a host's blob can be): a sequence cut short at the end.
        ParseCase { "notUtf8", juce::String::fromUTF8 ((groups ({ b, b, b, b, b, b, b }).toStdString() + "\xe2\x82").c_str()), false, {} }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct DesignCase
{
    int type;
    double fs;
    float f0;
    float Q;
    float gainDb;
};

class EQDesign : public testing::TestWithParam<DesignCase>
{
};

TEST_P (EQDesign, MatchesTheAnalogPrototypeThroughTheBilinearTransform)
{
    const auto& c = GetParam();
    // The band takes gain before Q, whereas DesignCase lists Q before gain, so the order here has
    // to be kept.
    const auto coeffs = morvek::designEQBand ({ c.f0, c.gainDb, c.Q, c.type, true }, c.fs);
    ASSERT_TRUE (isStable (coeffs) || c.type == 0);

    // Single-precision coefficients of bands far below the rate sit close to
    // z = 1 and carry a little more error.
    const double tolerance = c.f0 < c.fs / 200.0 ? 1e-2 : 2e-3;

    for (double ratio : { 0.1, 0.5, 0.9, 1.0, 1.1, 2.0, 10.0 })
    {
        // Keeps the probe below half the rate, where the prewarping tangent goes to infinity. For
        // a 10 kHz band at 48 kHz, ratio 10 asks for 100 kHz and is held at 23760 Hz.
        const double f = std::min (c.f0 * ratio, 0.495 * c.fs);
        const auto expected = analogResponse (c.type, f, c.f0, c.fs, c.Q, c.gainDb);
        const auto actual = digitalResponse (coeffs, f, c.fs);
        // The added 1 makes the bound absolute where the response is near zero, as at the centre
        // of a notch, and roughly relative where it is large.
        EXPECT_LT (std::abs (actual - expected), tolerance * (1.0 + std::abs (expected)))
            << "type " << c.type << " fs " << c.fs << " f0 " << c.f0 << " at " << f << " Hz: " << actual << " vs " << expected;
    }
}

std::vector<DesignCase> designCases()
{
    // Three rates, twelve types and four frequencies give 144 cases. The highest frequency, 0.45
    // of the rate, lies where the bilinear transform warps strongly. Gain follows the type's
    // parity, so the peak is boosted by 9 dB and both shelves are cut by 6 dB.
    std::vector<DesignCase> cases;
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (int type = 0; type <= 11; ++type)
            for (float f0 : { 100.0f, 1000.0f, 10000.0f, (float) (0.45 * fs) })
                cases.push_back ({ type, fs, f0, type == 1 || type == 11 ? 0.707f : 2.0f, type % 2 == 0 ? 9.0f : -6.0f });
    return cases;
}

// Test names must be unique within a suite. Type, rate and frequency are enough for that, because
// Q and gain are derived from the type.
INSTANTIATE_TEST_SUITE_P (AllTypesAndRates, EQDesign, testing::ValuesIn (designCases()), [] (const auto& info) {
    const auto& c = info.param;
    return "type" + std::to_string (c.type) + "_" + std::to_string ((int) c.fs) + "_" + std::to_string ((int) c.f0);
});

TEST (EQDesign, GainAtOrBelowMinus100dBUsesTheSmallestAmplitude)
{
    for (int type : { 3, 8, 9 })
    {
        const auto floorDesign = morvek::designEQBand ({ 1000.0f, -100.0f, 1.0f, type, true }, 48000.0);
        EXPECT_EQ (floorDesign, morvek::designEQBand ({ 1000.0f, -250.0f, 1.0f, type, true }, 48000.0)) << type;

        // At the band frequency s is j, so the peak's prototype comes to A * A and the shelves' to
        // A in magnitude, with A about 3.2e-8. The design therefore has to be practically silent
        // there.
        const auto expected = analogResponse (type, 1000.0, 1000.0, 48000.0, 1.0, -100.0);
        EXPECT_NEAR (std::abs (digitalResponse (floorDesign, 1000.0, 48000.0)), std::abs (expected), 1e-3) << type;
    }
}

TEST (EQDesign, ShelvesAndPeakBelow2HzAreDesignedAt2HzFirstOrderLowPassIsNot)
{
    // The gain is 6 dB on purpose: at 0 dB these types are flat at any frequency, and the two
    // designs would agree even without the 2 Hz limit.
    for (int type : { 3, 8, 9 })
        EXPECT_EQ (morvek::designEQBand ({ 1.0f, 6.0f, 1.0f, type, true }, 44100.0),
                   morvek::designEQBand ({ 2.0f, 6.0f, 1.0f, type, true }, 44100.0))
            << type;

    EXPECT_NE (morvek::designEQBand ({ 1.0f, 0.0f, 1.0f, 10, true }, 44100.0),
               morvek::designEQBand ({ 2.0f, 0.0f, 1.0f, 10, true }, 44100.0));
}

TEST (EQDesign, OutOfRangeValuesAreDesignedWithLimitsAndStayFiniteAndStable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (double fs : { 44100.0, 96000.0 })
        for (int type = 0; type <= 12; ++type)
            for (float f : { 0.0f, -50.0f, nan, (float) fs * 0.5f, (float) fs, 1.0e9f, inf, 1.0e-30f, 1000.0f })
                for (float Q : { 0.0f, -1.0f, nan, 1.0f, inf })
                    for (float gain : { 0.0f, 24.0f, 1.0e30f, inf, nan })
                    {
                        const auto c = morvek::designEQBand ({ f, gain, Q, type, true }, fs);
                        for (auto v : c)
                            ASSERT_TRUE (std::isfinite (v)) << type << " " << f << " " << Q << " " << gain;

                        // Where a limit stood in, the design is a usable filter too.
                        const bool limitedFrequency = ! (f > 0.0f) || f >= fs * 0.5;
                        const bool limitedQ = ! (Q > 0.0f);
                        // Stability is only asked for with a finite Q, a gain of 0 or 24 dB and a
                        // frequency other than 1e-30. The remaining combinations just have to give
                        // finite coefficients.
                        if ((limitedFrequency || limitedQ) && std::isfinite (Q) && f != 1.0e-30f && (gain == 0.0f || gain == 24.0f))
                        {
                            EXPECT_TRUE (isStable (c)) << type << " " << f << " " << Q << " " << gain;
                        }
                    }

    // In-range values are used as they are; only the out-of-range ones move.
    EXPECT_EQ (morvek::designEQBand ({ 0.0f, 0.0f, 1.0f, 11, true }, 48000.0),
               morvek::designEQBand ({ morvek::EQDesignLimits::lowestFrequency, 0.0f, 1.0f, 11, true }, 48000.0));
    EXPECT_EQ (morvek::designEQBand ({ 24000.0f, 0.0f, 1.0f, 11, true }, 48000.0),
               morvek::designEQBand ({ 48000.0f * morvek::EQDesignLimits::highestFrequencyOverRate, 0.0f, 1.0f, 11, true }, 48000.0));
    EXPECT_EQ (morvek::designEQBand ({ 1000.0f, 0.0f, 0.0f, 11, true }, 48000.0),
               morvek::designEQBand ({ 1000.0f, 0.0f, morvek::EQDesignLimits::lowestQ, 11, true }, 48000.0));
}

TEST (EQDesign, TypesWithoutADesignAreFlat)
{
    // Coefficients 1, 0, 0, 0, 0 make the output equal to the input, so the 6 dB given here must
    // have no effect.
    for (int type : { 12, 13, -1, 1000 })
        EXPECT_EQ (morvek::designEQBand ({ 1000.0f, 6.0f, 1.0f, type, true }, 48000.0), (morvek::EQBandCoefficients { 1, 0, 0, 0, 0 }));
}

//==============================================================================
class ParametricEQProcessing : public testing::Test
{
protected:
    static constexpr double fs = 48000.0;
    static constexpr int numSamples = 4096;

    ParametricEQProcessing() : input (2, numSamples) { fillNoise (input, 11); }

    // Works on a copy of the input but on the caller's EQ, so filter state carries over into the
    // next run unless the caller resets it.
    juce::AudioBuffer<float> run (EQ& eq, unsigned seed)
    {
        juce::AudioBuffer<float> out;
        out.makeCopyOf (input);
        processInRandomBlocks (eq, out, 700, seed);
        return out;
    }

    // The expected output: the enabled bands' designs in series, in double.
    std::vector<double> reference (const Bands& bands, int channel) const
    {
        // The stages start with zero state, so the result only fits an EQ that is itself
        // processing its first samples since it was prepared. Disabled bands get no stage at all.
        std::vector<ReferenceBiquad> stages;
        for (const auto& band : bands)
            if (band.enabled)
                stages.push_back ({ morvek::designEQBand (band, fs) });

        std::vector<double> out ((size_t) numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            double x = input.getSample (channel, i);
            for (auto& s : stages)
                x = s.step (x);
            out[(size_t) i] = x;
        }
        return out;
    }

    juce::AudioBuffer<float> input;
};

TEST_F (ParametricEQProcessing, SevenBandsInSeriesMatchADirectBiquadCascadeOnBothChannels)
{
    EQ eq;
    eq.fromString ("[[80,4,0.7,3,1],[250,-6,2,8,1],[1000,3,1,8,0],[3000,0,5,7,1],[6000,0,1,4,0],[9000,-4,0.7,9,1],[18000,0,0.7,11,1]]");
    // Must follow fromString, which only stores the bands; the coefficients used below are
    // designed here, at this rate.
    eq.prepareToPlay (fs, 700, 0);

    const auto out = run (eq, 3);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto expected = reference (eq.bands, ch);
        for (int i = 0; i < numSamples; ++i)
            ASSERT_NEAR (out.getSample (ch, i), expected[(size_t) i], 1e-4) << "channel " << ch << " sample " << i;
    }
}

TEST_F (ParametricEQProcessing, AType12BandPassesTheSignalInsteadOfSilencingIt)
{
    EQ eq;
    eq.fromString ("[[1000,6,1,12,1],[1000,0,1,0,1],[1000,0,1,0,1],[1000,0,1,0,1],[1000,0,1,0,1],[1000,0,1,0,1],[1000,0,1,0,1]]");
    // Guards the exact comparison below: had the parser replaced type 12 with the fallback type 8,
    // the band would boost by 6 dB. The other six bands are type 0, which is flat.
    EXPECT_EQ (eq.bands[0].type, 12);
    eq.prepareToPlay (fs, 700, 0);

    const auto out = run (eq, 5);
    for (int i = 0; i < numSamples; ++i)
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i));
}

TEST_F (ParametricEQProcessing, TextsBeforePrepareStoreBandsAndFlagsOnlyPrepareDesigns)
{
    EQ eq;
    for (size_t band = 0; band < 7; ++band)
        EXPECT_EQ (eq.getActiveCoefficients (band), (morvek::EQBandCoefficients {})) << "new bands hold zeros";

    eq.fromString ("[[100,3,1,3,0],[250,0,1,8,1],[500,0,1,8,1],[1000,0,1,8,1],[2000,0,1,8,1],[4000,0,1,8,1],[10000,0,1,9,0]]");
    EXPECT_TRUE (eq.bandBypassed[0].load());
    EXPECT_FALSE (eq.bandBypassed[1].load());
    EXPECT_TRUE (eq.bandBypassed[6].load());
    EXPECT_EQ (eq.getActiveCoefficients (0), (morvek::EQBandCoefficients {}));

    eq.prepareToPlay (44100.0, 512, 0);
    // Bands 0 and 6 are bypassed but are designed as well, so that switching them on later needs
    // no new design.
    for (size_t band = 0; band < 7; ++band)
        EXPECT_EQ (eq.getActiveCoefficients (band), morvek::designEQBand (eq.bands[band], 44100.0));
}

TEST_F (ParametricEQProcessing, ARejectedTextChangesNothing)
{
    EQ eq;
    eq.fromString (morvek::Roomcraft::defaultEQStr);
    // Switching a band by hand means changing both the band and its flag. A rejected text must
    // keep this change instead of restoring the flag from the default text.
    eq.bands[2].enabled = false;
    eq.bandBypassed[2] = true;
    eq.prepareToPlay (fs, 512, 0);
    const auto bandsBefore = eq.bands;
    const auto coefficientsBefore = eq.getActiveCoefficients (3);

    eq.fromString ("[[1,2,3,4,1]]");
    eq.fromString ("");

    EXPECT_EQ (eq.bands, bandsBefore);
    EXPECT_TRUE (eq.bandBypassed[2].load());
    // A design waiting to be taken up would only become visible after a block has been processed,
    // so the coefficients are compared after this run.
    run (eq, 1);
    EXPECT_EQ (eq.getActiveCoefficients (3), coefficientsBefore);
}

TEST_F (ParametricEQProcessing, NewCoefficientsReachTheAudioThreadAtItsNextBlock)
{
    EQ eq;
    eq.prepareToPlay (fs, 512, 0);
    const auto before = eq.getActiveCoefficients (4);

    eq.bands[4] = { 2000.0f, 9.0f, 1.0f, 8, true };
    // Reads the band stored just above, so the band has to be written first. The active
    // coefficients stay as they were until process picks up the new design.
    eq.updateCoefficients (4);
    EXPECT_EQ (eq.getActiveCoefficients (4), before) << "not while a block may be running";

    run (eq, 2);
    EXPECT_EQ (eq.getActiveCoefficients (4), morvek::designEQBand (eq.bands[4], fs));
}

TEST_F (ParametricEQProcessing, ADisabledBandKeepsItsStateAndResumesFromIt)
{
    // Type 0 makes the unused bands pass the signal unchanged, so the reference needs only the
    // first two.
    Bands bands = sevenOf ({ 1000.0f, 0.0f, 1.0f, 0, true });
    bands[0] = { 200.0f, 0.0f, 0.707f, 11, true };
    bands[1] = { 100.0f, 12.0f, 4.0f, 8, true }; // the band that gets switched off

    EQ eq;
    eq.bands = bands;
    eq.prepareToPlay (fs, 512, 0);

    // Reference: the same input through band 0 throughout and band 1 only on the
    // first and last thirds, its state frozen in between.
    std::array<ReferenceBiquad, 2> ref { ReferenceBiquad { morvek::designEQBand (bands[0], fs) },
                                         ReferenceBiquad { morvek::designEQBand (bands[1], fs) } };
    juce::AudioBuffer<float> buffer;
    buffer.makeCopyOf (input);
    // 4096 / 3 is 1365 after truncation. The last range takes what is left, 1366 samples, so the
    // three ranges cover the whole buffer.
    const int third = numSamples / 3;
    juce::dsp::AudioBlock<float> whole (buffer);

    auto processRange = [&] (int start, int length) {
        auto part = whole.getSubBlock ((size_t) start, (size_t) length);
        eq.process (juce::dsp::ProcessContextReplacing<float> (part));
    };

    processRange (0, third);
    eq.bands[1].enabled = false;
    eq.bandBypassed[1] = true;
    processRange (third, third);
    eq.bands[1].enabled = true;
    eq.bandBypassed[1] = false;
    processRange (2 * third, numSamples - 2 * third);

    for (int i = 0; i < numSamples; ++i)
    {
        double x = ref[0].step (input.getSample (0, i));
        // Not stepping the filter leaves s1 and s2 frozen. A 12 dB peak with Q 4 at 100 Hz rings
        // on for a long time, so an EQ that cleared the state or kept it running would differ once
        // the band is back on.
        if (i < third || i >= 2 * third)
            x = ref[1].step (x);
        ASSERT_NEAR (buffer.getSample (0, i), x, 1e-4) << i;
    }
}

TEST_F (ParametricEQProcessing, ResetClearsStateButKeepsCoefficients)
{
    EQ eq;
    eq.fromString ("[[100,12,1,8,1],[250,0,1,0,1],[500,0,1,0,1],[1000,0,1,0,1],[2000,0,1,0,1],[4000,0,1,0,1],[10000,0,1,0,1]]");
    eq.prepareToPlay (fs, 1024, 0);
    const auto first = run (eq, 4);
    // Fills the filters with state from other audio, so that the reset has something to clear.
    run (eq, 5);
    eq.reset();
    // Uses another seed, and so other block boundaries, yet must match to the bit: the result may
    // depend neither on earlier audio nor on how the blocks are cut.
    const auto again = run (eq, 6);
    for (int i = 0; i < numSamples; ++i)
        ASSERT_EQ (first.getSample (1, i), again.getSample (1, i)) << i;
}

//==============================================================================
namespace
{
/** The EQ as it ran before flat bands were skipped: the framework's filter for every
    enabled band on every block, new coefficients taken at the start of a block. */
struct AlwaysRunningEQ
{
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    std::array<Filter, 7> filters;
    Bands bands;

    AlwaysRunningEQ (const Bands& initial, double fs, int block) : bands (initial)
    {
        for (size_t b = 0; b < 7; ++b)
        {
            filters[b].prepare ({ fs, (juce::uint32) block, 2 });
            design (b, fs);
        }
    }

    void design (size_t b, double fs)
    {
        const auto c = morvek::designEQBand (bands[b], fs);
        // Overwrites the shared coefficients in place. The duplicator's filters for both channels
        // refer to this one state object, so they use the new values at the next block and keep
        // their memory, as a gain move without a restart requires.
        std::copy (c.begin(), c.end(), filters[b].state->getRawCoefficients());
    }

    void process (juce::dsp::AudioBlock<float> block)
    {
        for (size_t b = 0; b < 7; ++b)
            if (bands[b].enabled)
                filters[b].process (juce::dsp::ProcessContextReplacing<float> (block));
    }
};

// Measures the largest jump between neighbouring samples of one channel, which a click would
// raise. It gives 0 for buffers of fewer than two samples.
float largestStep (const juce::AudioBuffer<float>& b)
{
    float step = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 1; i < b.getNumSamples(); ++i)
            step = std::max (step, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return step;
}
} // namespace

// Flat bands (peaks and shelves at 0 dB) are left alone while their filter is at rest. A band
// moved from 0 dB and back, and switched off and on (changed while off), gives the output of
// the framework's filter running every enabled band throughout, to the bit (so no step of its
// own); once a band is flat again and its old state has run out, it is left alone again.
TEST_F (ParametricEQProcessing, FlatBandsAtRestAreSkippedAndMovesEqualAFilterThatAlwaysRuns)
{
    constexpr int block = 480, blocks = 240;
    Bands initial;
    ASSERT_TRUE (EQ::fromString (morvek::Roomcraft::defaultEQStr, initial));

    EQ eq;
    eq.fromString (morvek::Roomcraft::defaultEQStr);
    eq.prepareToPlay (fs, block, 0);
    AlwaysRunningEQ always (initial, fs, block);

    juce::AudioBuffer<float> in (2, block * blocks), out (2, block * blocks), expected (2, block * blocks);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    // Signal, then a quiet stretch (in which the flat bands' old states run out), then signal.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            // Covers samples 72000 to 91199, which is 0.4 s at 48 kHz. The noise belongs to the
            // other branch of the conditional, so these samples are exactly zero and the filters
            // can decay fully.
            const bool quiet = i >= 150 * block && i < 190 * block;
            in.setSample (ch, i, quiet ? 0.0f : 0.6f * std::sin (0.031f * (float) i + (float) ch) + noise (rng));
        }
    out.makeCopyOf (in);
    expected.makeCopyOf (in);

    // At block k: band, gain (dB), enabled.
    struct Move
    {
        int atBlock;
        size_t band;
        float gainDb;
        bool enabled;
    };
    // By block 75 each band moved here is back at 0 dB and switched on. The count taken after the
    // quiet stretch relies on that, so a new move must also end flat and before block 150.
    const Move moves[] = {
        { 10, 3, 6.0f, true },                                                  // a peak moves from 0 dB
        { 20, 3, 0.0f, true },                                                  // and back
        { 30, 0, -4.0f, true },                                                 // a low shelf
        { 30, 6, 3.0f, true },                                                  // and a high shelf at once
        { 35, 0, 0.0f, true },  { 40, 3, 9.0f, true },  { 45, 3, 9.0f, false }, // switched off with a state
        { 50, 3, 0.0f, false },                                                 // made flat while off
        { 55, 3, 0.0f, true },                                                  // on again: flat, its old state dies away
        { 60, 6, 0.0f, true },  { 70, 1, 0.0f, false },                         // a flat band switched off and on
        { 75, 1, 0.0f, true },
    };

    juce::dsp::AudioBlock<float> outBlock (out), expectedBlock (expected);
    int restingAfterTheQuiet = 0;
    for (int k = 0; k < blocks; ++k)
    {
        for (const auto& m : moves)
            if (m.atBlock == k)
            {
                eq.bands[m.band].gainDb = m.gainDb;
                eq.bands[m.band].enabled = m.enabled;
                eq.bandBypassed[m.band] = ! m.enabled;
                // Comes after the band is written, because the design is made from it. The EQ
                // takes it up in the process call below and the comparison filter is redesigned at
                // once, so both change at the start of the same block.
                eq.updateCoefficients (m.band);
                always.bands[m.band] = eq.bands[m.band];
                always.design (m.band, fs);
            }
        // The first move happens at block 10, so until then no band has had a reason to start its
        // filter. The check also covers the state right after prepareToPlay, before any audio.
        if (k < 10)
        {
            for (size_t b = 0; b < 7; ++b)
                EXPECT_TRUE (eq.isAtRest (b)) << "the default bands never leave rest";
        }

        auto part = outBlock.getSubBlock ((size_t) (k * block), (size_t) block);
        eq.process (juce::dsp::ProcessContextReplacing<float> (part));
        always.process (expectedBlock.getSubBlock ((size_t) (k * block), (size_t) block));
        // Block 190 is the first one with signal after the quiet stretch. Counting after it has
        // been processed shows that the bands stay at rest when sound returns, not just during
        // silence.
        if (k == 190)
            for (size_t b = 0; b < 7; ++b)
                restingAfterTheQuiet += eq.isAtRest (b) ? 1 : 0;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // The first 4800 samples are compared with the input and then also with the
            // always-running filters, so a flat filter at rest must itself pass audio unchanged to
            // the bit. Skipping it is only inaudible because of that.
            if (i < 10 * block)
            {
                ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << "flat and at rest: untouched";
            }
            ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
        }
    EXPECT_EQ (largestStep (out), largestStep (expected));
    EXPECT_EQ (restingAfterTheQuiet, 7) << "every band is flat again and came to rest in the quiet";
}

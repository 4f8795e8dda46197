#include "dsp/ParametricEQ.h"

#include "core/NumberGuard.h"
#include "core/RoomcraftUtilities.h"
#include "core/Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace morvek
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

EQBandCoefficients normalise (float b0, float b1, float b2, float a0, float a1, float a2) noexcept
{
    const auto a0Inv = 1.0f / a0;
    // b0 / a0 by the reciprocal can miss 1 by a rounding step when the two are equal
    // (a peak or shelf at 0 dB); exactly 1 keeps such a band's filter an identity.
    return { b0 == a0 ? 1.0f : b0 * a0Inv, b1 * a0Inv, b2 * a0Inv, a1 * a0Inv, a2 * a0Inv };
}

EQBandCoefficients firstOrder (float b0, float b1, float a0, float a1) noexcept
{
    return normalise (b0, b1, 0.0f, a0, a1, 0.0f);
}

EQBandCoefficients flat() noexcept
{
    return { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
}

bool allFinite (const EQBandCoefficients& c) noexcept
{
    for (auto v : c)
        if (! std::isfinite (v))
            return false;
    return true;
}

// The framework's decibel conversion with its -100 dB floor.
float shelfAndPeakAmplitude (float gainDb) noexcept
{
    const auto gain = gainDb > -100.0f ? std::pow (10.0f, gainDb * 0.05f) : 0.0f;
    return std::sqrt (juce::jmax (gain, 1.0e-15f));
}
} // namespace

namespace
{
// The framework's flush of filter state after each block.
void snapToZero (float& v) noexcept
{
    if (! (v < -1.0e-8f || v > 1.0e-8f))
        v = 0.0f;
}
} // namespace

void EQBandFilter::process (float* const* channels, size_t numChannels, size_t numSamples) noexcept
{
    const auto [b0, b1, b2, a1, a2] = coefficients;
    numChannels = juce::jmin (numChannels, state.size());

    // A flat response with a state at zero gives back the input and keeps the state at zero.
    if (isFlat (coefficients) && atRest (numChannels))
        return;

    if (numChannels == 2)
    {
        // Both channels in one pass: two independent recursions keep the processor busy.
        auto* left = channels[0];
        auto* right = channels[1];
        auto l1 = state[0][0], l2 = state[0][1], r1 = state[1][0], r2 = state[1][1];
        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto xl = left[i], xr = right[i];
            const auto yl = (xl * b0) + l1;
            const auto yr = (xr * b0) + r1;
            left[i] = yl;
            right[i] = yr;
            l1 = (xl * b1) - (yl * a1) + l2;
            r1 = (xr * b1) - (yr * a1) + r2;
            l2 = (xl * b2) - (yl * a2);
            r2 = (xr * b2) - (yr * a2);
        }
        for (auto* v : { &l1, &l2, &r1, &r2 })
            snapToZero (*v);
        state = { { { l1, l2 }, { r1, r2 } } };
        return;
    }

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* data = channels[ch];
        auto lv1 = state[ch][0], lv2 = state[ch][1];
        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto input = data[i];
            const auto output = (input * b0) + lv1;
            data[i] = output;
            lv1 = (input * b1) - (output * a1) + lv2;
            lv2 = (input * b2) - (output * a2);
        }
        snapToZero (lv1);
        snapToZero (lv2);
        state[ch] = { lv1, lv2 };
    }
}

EQBandCoefficients designEQBand (const EQBandParams& band, double sampleRate)
{
    const auto fs = (float) sampleRate;
    if (! (fs > 0.0f))
        return flat();

    // Stored EQ texts can hold frequencies and Qs no filter can be designed
    // with; the text keeps them, the design uses the nearest usable value.
    auto f = band.frequency;
    if (! (f > 0.0f))
        f = EQDesignLimits::lowestFrequency;
    else if (f >= fs * 0.5f)
        f = fs * EQDesignLimits::highestFrequencyOverRate;

    auto Q = band.Q;
    if (! (Q > 0.0f))
        Q = EQDesignLimits::lowestQ;

    EQBandCoefficients c;

    switch (band.type)
    {
        case eqFlat: c = flat(); break;

        case eqHighPass2:
        {
            const auto n = std::tan (pi * f / fs);
            const auto nSquared = n * n;
            const auto invQ = 1.0f / Q;
            const auto c1 = 1.0f / (1.0f + invQ * n + nSquared);
            c = normalise (c1, -2.0f * c1, c1, 1.0f, 2.0f * c1 * (nSquared - 1.0f), c1 * (1.0f - invQ * n + nSquared));
            break;
        }

        case eqHighPass1:
        {
            const auto n = std::tan (pi * f / fs);
            c = firstOrder (1.0f, -1.0f, n + 1.0f, n - 1.0f);
            break;
        }

        case eqLowPass1:
        {
            const auto n = std::tan (pi * f / fs);
            c = firstOrder (n, n, n + 1.0f, n - 1.0f);
            break;
        }

        case eqAllPass1:
        {
            const auto n = std::tan (pi * f / fs);
            c = firstOrder (n - 1.0f, n + 1.0f, n + 1.0f, n - 1.0f);
            break;
        }

        case eqBandPass:
        case eqAllPass2:
        case eqNotch:
        case eqLowPass2:
        {
            const auto n = 1.0f / std::tan (pi * f / fs);
            const auto nSquared = n * n;
            const auto invQ = 1.0f / Q;
            const auto c1 = 1.0f / (1.0f + invQ * n + nSquared);
            const auto a1 = 2.0f * c1 * (1.0f - nSquared);
            const auto a2 = c1 * (1.0f - invQ * n + nSquared);

            if (band.type == eqBandPass)
                c = normalise (c1 * n * invQ, 0.0f, -c1 * n * invQ, 1.0f, a1, a2);
            else if (band.type == eqAllPass2)
                c = normalise (a2, a1, 1.0f, 1.0f, a1, a2);
            else if (band.type == eqNotch)
                c = normalise (c1 * (1.0f + nSquared), a1, c1 * (1.0f + nSquared), 1.0f, a1, a2);
            else
                c = normalise (c1, 2.0f * c1, c1, 1.0f, a1, a2);
            break;
        }

        case eqLowShelf:
        case eqPeak:
        case eqHighShelf:
        {
            const auto A = shelfAndPeakAmplitude (band.gainDb);
            const auto omega = 2.0f * pi * juce::jmax (f, 2.0f) / fs;
            const auto cs = std::cos (omega);

            if (band.type == eqPeak)
            {
                const auto alpha = std::sin (omega) / (2.0f * Q);
                c = normalise (1.0f + alpha * A, -2.0f * cs, 1.0f - alpha * A, 1.0f + alpha / A, -2.0f * cs, 1.0f - alpha / A);
                break;
            }

            const auto beta = std::sin (omega) * std::sqrt (A) / Q;
            const auto aPlus = A + 1.0f;
            const auto aMinus = A - 1.0f;

            if (band.type == eqLowShelf)
                c = normalise (A * (aPlus - aMinus * cs + beta), 2.0f * A * (aMinus - aPlus * cs), A * (aPlus - aMinus * cs - beta),
                               aPlus + aMinus * cs + beta, -2.0f * (aMinus + aPlus * cs), aPlus + aMinus * cs - beta);
            else
                c = normalise (A * (aPlus + aMinus * cs + beta), -2.0f * A * (aMinus + aPlus * cs), A * (aPlus + aMinus * cs - beta),
                               aPlus - aMinus * cs + beta, 2.0f * (aMinus - aPlus * cs), aPlus - aMinus * cs - beta);
            break;
        }

        default:
            // Type 12 and anything else without a design: pass the band through.
            c = flat();
            break;
    }

    return allFinite (c) ? c : flat();
}

namespace EQText
{
juce::String format (const EQBandParams* bands, size_t numBands)
{
    // printf's "%.2f" rounding, but never the process locale's decimal comma.
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::fixed << std::setprecision (2) << '[';

    for (size_t i = 0; i < numBands; ++i)
    {
        const auto& b = bands[i];
        if (i > 0)
            out << ',';
        out << '[' << (double) b.frequency << ',' << (double) b.gainDb << ',' << (double) b.Q << ',' << b.type << ',' << (b.enabled ? 1 : 0)
            << ']';
    }

    out << ']';
    return juce::String (out.str());
}

namespace
{
juce::StringArray splitKeepingEmpty (const juce::String& text, const char* separator)
{
    juce::StringArray pieces;
    pieces.addTokens (text, separator, "");
    return pieces;
}

// atoi's reading, limited to int's range.
int readCInteger (const juce::String& field)
{
    const auto value = RoomcraftUtilities::readLeadingInteger (field);
    return (int) std::clamp (value, (juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max());
}

/** The five fields of a group as they are read; fewer or more make a fresh band. */
juce::StringArray fieldsOf (const juce::String& group)
{
    auto fields = splitKeepingEmpty (group.removeCharacters ("[]"), ",");
    fields.trim();
    return fields;
}

/** Whether the framework's decimal reader can take every field of the group
    safely. Checked on the fields as they are read: dropping brackets and the
    text's first character can join a number to what stood beside it. */
bool holdsReadableNumbers (const juce::String& group)
{
    const auto fields = fieldsOf (group);
    return fields.size() != 5
           || std::none_of (fields.begin(), fields.begin() + 3, [] (const juce::String& f) { return numberProblem (f).isNotEmpty(); });
}

EQBandParams parseGroup (const juce::String& group)
{
    const auto fields = fieldsOf (group);
    if (fields.size() != 5)
        return {};

    EQBandParams band;
    band.frequency = fields[0].getFloatValue();
    band.gainDb = fields[1].getFloatValue();
    band.Q = fields[2].getFloatValue();
    band.type = readCInteger (fields[3]);
    if (band.type < 0 || band.type > eqHighestParsedType)
        band.type = eqPeak;
    band.enabled = readCInteger (fields[4]) != 0;
    return band;
}
} // namespace

bool parse (const juce::String& text, EQBandParams* bands, size_t numBands)
{
    // The text may come from a host's state blob made from raw bytes; the
    // string functions below walk it as whole UTF-8 sequences.
    if (! holdsValidUtf8 (text))
        return false;

    const auto trimmed = text.trim();
    // The outer brackets are dropped unchecked.
    const auto inner = trimmed.substring (1, trimmed.length() - 1);

    auto groups = splitKeepingEmpty (inner.replace ("],[", "|"), "|");
    groups.trim();
    groups.removeEmptyStrings (true);

    if ((size_t) groups.size() != numBands
        || ! std::all_of (groups.begin(), groups.end(), [] (const juce::String& g) { return holdsReadableNumbers (g); }))
        return false;

    for (size_t i = 0; i < numBands; ++i)
        bands[i] = parseGroup (groups[(int) i]);

    return true;
}
} // namespace EQText
} // namespace morvek

#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>

namespace morvek
{
/** One band of the parametric EQ. A new record is a 1 kHz peak at 0 dB. */
struct EQBandParams
{
    float frequency = 1000.0f;
    float gainDb = 0.0f;
    float Q = 0.707f;
    int type = 8;
    bool enabled = true;

    bool operator== (const EQBandParams& other) const noexcept
    {
        return frequency == other.frequency && gainDb == other.gainDb && Q == other.Q && type == other.type && enabled == other.enabled;
    }
    bool operator!= (const EQBandParams& other) const noexcept { return ! operator== (other); }
};

/** Filter types of a band, as stored in EQ texts. */
enum EQFilterType : int
{
    eqFlat = 0,
    eqHighPass2 = 1,
    eqHighPass1 = 2,
    eqLowShelf = 3,
    eqBandPass = 4,
    eqAllPass2 = 5,
    eqAllPass1 = 6,
    eqNotch = 7,
    eqPeak = 8,
    eqHighShelf = 9,
    eqLowPass1 = 10,
    eqLowPass2 = 11,
    // Accepted by the text parser so that stored texts survive, but there is
    // no design for it: such a band is processed flat.
    eqHighestParsedType = 12
};

/** Every band runs as a biquad, first-order designs with b2 = a2 = 0, so that a
    type change never changes the size of a filter's state or coefficient array
    (which would make the audio thread allocate). Stored as JUCE keeps them:
    b0, b1, b2, a1, a2, all divided by a0. */
using EQBandCoefficients = std::array<float, 5>;

/** Designs one band at the sample rate. Unknown types come out flat;
    frequencies at or below 0 or at or above half the rate, and Qs at or below
    0, are designed with limited values; any design that still yields a value
    that is not finite comes out flat. */
EQBandCoefficients designEQBand (const EQBandParams& band, double sampleRate);

/** The limits used for out-of-range band values. */
struct EQDesignLimits
{
    // The bottom of the audio band: low enough to be harmless, high enough for
    // a single-precision biquad to stay well inside the unit circle.
    static constexpr float lowestFrequency = 20.0f;
    // Near 20 kHz at 44.1 kHz; closer to Nyquist, shelves in single precision
    // put their poles on the unit circle.
    static constexpr float highestFrequencyOverRate = 0.45f;
    static constexpr float lowestQ = 0.1f;
};

namespace EQText
{
/** "[" + one "[%.2f,%.2f,%.2f,%d,%d]" group per band joined by "," + "]",
    formatted independently of the process locale. */
juce::String format (const EQBandParams* bands, size_t numBands);

/** Writes `bands` only when the text holds exactly `numBands` groups and no
    number the framework's reader cannot take safely (see NumberGuard.h). */
bool parse (const juce::String& text, EQBandParams* bands, size_t numBands);
} // namespace EQText

/** One band's biquad over up to two channels: transposed direct form II with the
    framework's arithmetic to the bit (its IIR filter's), and, as there, state values of
    magnitude at most 1e-8 flushed to zero after each block.

    A flat response (numerator equal to denominator: a peak or shelf at 0 dB, a flat
    band) with its state at zero returns the block unchanged and keeps the state at zero,
    so the block is then left alone. A state left from before the response became flat
    runs out through the filter as ever, until the flush (or a quiet input) zeroes it. */
struct EQBandFilter
{
    EQBandCoefficients coefficients {};           // zeros until designed
    std::array<std::array<float, 2>, 2> state {}; // per channel: the two state values

    static bool isFlat (const EQBandCoefficients& c) noexcept { return c[0] == 1.0f && c[1] == c[3] && c[2] == c[4]; }

    /** The state of the first numChannels channels is zero. */
    bool atRest (size_t numChannels = 2) const noexcept
    {
        for (size_t ch = 0; ch < numChannels && ch < state.size(); ++ch)
            if (state[ch][0] != 0.0f || state[ch][1] != 0.0f)
                return false;
        return true;
    }

    void process (float* const* channels, size_t numChannels, size_t numSamples) noexcept;
};

/** Stereo equaliser of `numBands` IIR sections in series. */
template <size_t numBands = 7>
class ParametricEQ
{
public:
    using Bands = std::array<EQBandParams, numBands>;

    ParametricEQ()
    {
        for (auto& flag : bandBypassed)
            flag.store (false);
    }

    void prepareToPlay (double newSampleRate, int maximumBlockSize, int /*unused*/)
    {
        sampleRate = newSampleRate;
        maxBlockSize = maximumBlockSize;
        numChannels = 2;

        for (size_t band = 0; band < numBands; ++band)
        {
            filters[band] = {};
            // Audio is stopped while preparing, so the coefficients can be written directly.
            handOvers[band].discard();
            filters[band].coefficients = designEQBand (bands[band], sampleRate);
        }
    }

    void reset() noexcept
    {
        for (auto& filter : filters)
            filter.state = {};
    }

    /** Designs the band from `bands[band]`. The audio thread takes the new
        coefficients over at the start of its next block, so it never reads a
        half-written set and nothing it reads is freed. */
    void updateCoefficients (size_t band)
    {
        if (band >= numBands || sampleRate <= 0.0)
            return;

        handOvers[band].publish (designEQBand (bands[band], sampleRate));
    }

    void fromString (const juce::String& text)
    {
        if (! fromString (text, bands))
            return;

        for (size_t band = 0; band < numBands; ++band)
        {
            bandBypassed[band].store (! bands[band].enabled);
            if (sampleRate > 0.0)
                updateCoefficients (band);
        }
    }

    static bool fromString (const juce::String& text, Bands& target) { return EQText::parse (text, target.data(), numBands); }

    static juce::String toString (Bands source) { return EQText::format (source.data(), numBands); }

    /** Bands in order over the first two channels, skipping bypassed bands. A band whose
        response is flat and whose filter is at rest is skipped too: its filter would return
        the block unchanged and stay at rest. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        auto& block = context.getOutputBlock();
        float* channels[2] {};
        const auto count = juce::jmin ((size_t) 2, block.getNumChannels());
        for (size_t ch = 0; ch < count; ++ch)
            channels[ch] = block.getChannelPointer (ch);
        const auto n = block.getNumSamples();

        for (size_t band = 0; band < numBands; ++band)
        {
            EQBandCoefficients fresh;
            if (handOvers[band].collect (fresh))
                filters[band].coefficients = fresh;

            if (! bandBypassed[band].load (std::memory_order_relaxed))
                filters[band].process (channels, count, n);
        }
    }

    /** The coefficients the band's filters currently run with. Read it on the
        audio thread or while no audio runs. */
    EQBandCoefficients getActiveCoefficients (size_t band) const noexcept { return filters[band].coefficients; }

    /** True while the band's filter holds no signal: it starts so, and a flat band
        returns to it once its old state has run out. */
    bool isAtRest (size_t band) const noexcept { return filters[band].atRest(); }

    /** True when no band that runs holds any signal. */
    bool isAtRest() const noexcept
    {
        for (size_t band = 0; band < numBands; ++band)
            if (! bandBypassed[band].load (std::memory_order_relaxed) && ! filters[band].atRest())
                return false;
        return true;
    }

    /** Takes over the filters of `other` as they run now (coefficients, state and
        bypassed bands): what they hold plays out here while `other` starts afresh. For
        the audio thread; allocates nothing. */
    void continueFrom (const ParametricEQ& other) noexcept
    {
        filters = other.filters;
        for (size_t band = 0; band < numBands; ++band)
            bandBypassed[band].store (other.bandBypassed[band].load (std::memory_order_relaxed), std::memory_order_relaxed);
    }

    double getSampleRate() const noexcept { return sampleRate; }

    Bands bands;
    std::array<std::atomic<bool>, numBands> bandBypassed;

private:
    /** Single-slot hand-over from the designing thread(s) to the audio thread.
        The audio thread never waits: it takes a ready set or skips. A designer
        waits only while the audio thread copies five floats. */
    class CoefficientHandOver
    {
    public:
        void publish (const EQBandCoefficients& fresh)
        {
            for (;;)
            {
                int expected = slotState.load();
                if ((expected == idle || expected == ready) && slotState.compare_exchange_weak (expected, writing))
                    break;
                std::this_thread::yield();
            }
            values = fresh;
            slotState.store (ready, std::memory_order_release);
        }

        bool collect (EQBandCoefficients& out) noexcept
        {
            int expected = ready;
            if (! slotState.compare_exchange_strong (expected, reading, std::memory_order_acquire))
                return false;
            out = values;
            slotState.store (idle, std::memory_order_release);
            return true;
        }

        void discard() noexcept { slotState.store (idle); }

    private:
        enum : int
        {
            idle,
            writing,
            ready,
            reading
        };
        std::atomic<int> slotState { idle };
        EQBandCoefficients values {};
    };

    std::array<EQBandFilter, numBands> filters;
    std::array<CoefficientHandOver, numBands> handOvers;
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    int numChannels = 2;
};
} // namespace morvek

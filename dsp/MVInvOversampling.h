/*
 * Converts audio between the host rate and the engine rate through a chain of half-band FIR
 * stages. Stage 0 sits next to the engine and the last stage next to the host: processSamplesDown
 * walks from the last to stage 0, the caller works on stage 0's buffer through getEngineBlock, and
 * processSamplesUp walks back to the host block. Both directions share the stage buffers, so a
 * block has to go down, through the engine and up before the next one. Stages are added first,
 * then initProcessing readies them; until then both process calls return at once.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

/** Rate-halving and rate-doubling stages around the engine, for hosts running at
    two or four times the engine rate. Organised like an oversampler whose base
    rate is the engine rate: on the way in the stages decimate (processSamplesDown),
    on the way out they interpolate (processSamplesUp), and a Thiran fractional
    delay then rounds the stages' latency up to whole engine samples.
    Built and initialised in prepare; used only on the audio thread, where it
    allocates nothing. */
template <typename SampleType>
class MVInvOversampling
{
public:
    enum FilterType
    {
        filterHalfBandFIREquiripple = 0
    };

    /** One 2× stage; its buffer holds the stage's lower-rate samples. */
    class OversamplingStage
    {
    public:
        OversamplingStage (size_t numChannels, size_t stageFactor) : channels (numChannels), factor (stageFactor) {}
        virtual ~OversamplingStage() = default;

        virtual SampleType getLatencyInSamples() const = 0;

        virtual void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
        {
            // The last argument keeps the existing memory when it is large enough. Nothing is
            // cleared here, so reset has to follow before audio runs.
            buffer.setSize ((int) channels, (int) (maximumNumberOfSamplesBeforeOversampling * factor), false, false, true);
        }

        virtual void reset() { buffer.clear(); }

        /** Interpolates the stage buffer (m samples) into the block (2m samples). */
        virtual void processSamplesUp (juce::dsp::AudioBlock<SampleType>& block) = 0;

        /** Decimates the block (2m samples) into the stage buffer (m samples). */
        virtual void processSamplesDown (juce::dsp::AudioBlock<SampleType>& block) = 0;

        const size_t channels;
        const size_t factor;
        juce::AudioBuffer<SampleType> buffer;
    };

    /** A 2× half-band equiripple FIR pair. */
    class Oversampling2TimesEquirippleFIR : public OversamplingStage
    {
    public:
        Oversampling2TimesEquirippleFIR (size_t numChannels,
                                         SampleType transitionWidthUp,
                                         SampleType stopbandDbUp,
                                         SampleType transitionWidthDown,
                                         SampleType stopbandDbDown)
            : OversamplingStage (numChannels, 2)
        {
            using Design = juce::dsp::FilterDesign<SampleType>;
            // A half-band response is symmetric, and its taps at even distances from the centre
            // are zero. With 7 taps the centre is 3 and taps 1 and 5 are zero, so the process
            // loops visit only the even taps and the centre.
            coefficientsUp = Design::designFIRLowpassHalfBandEquirippleMethod (transitionWidthUp, stopbandDbUp)->coefficients;
            coefficientsDown = Design::designFIRLowpassHalfBandEquirippleMethod (transitionWidthDown, stopbandDbDown)->coefficients;

            const auto nUp = coefficientsUp.size();
            const auto nDown = coefficientsDown.size();
            stateUp.setSize ((int) numChannels, nUp);
            stateDown.setSize ((int) numChannels, nDown);
            // Ring for the odd input samples, which meet only the centre tap. Its length is
            // quarter + 1 in processSamplesDown: 2 slots for 7 taps.
            stateDown2.setSize ((int) numChannels, nDown / 4 + 1);
            position.assign (numChannels, 0);
        }

        SampleType getLatencyInSamples() const override
        {
            // A symmetric FIR of n taps delays by (n - 1) / 2 samples, and the signal passes both
            // filters: 7 and 7 taps give 6 samples, counted at the stage's higher rate.
            return (SampleType) (coefficientsUp.size() - 1 + coefficientsDown.size() - 1) * (SampleType) 0.5;
        }

        void reset() override
        {
            OversamplingStage::reset();
            stateUp.clear();
            stateDown.clear();
            stateDown2.clear();
            std::fill (position.begin(), position.end(), 0);
        }

        void processSamplesUp (juce::dsp::AudioBlock<SampleType>& block) override
        {
            const auto* h = coefficientsUp.getRawDataPointer();
            const auto n = (size_t) coefficientsUp.size();
            const auto half = n / 2;
            const auto m = block.getNumSamples() / 2;

            for (size_t ch = 0; ch < juce::jmin (block.getNumChannels(), this->channels); ++ch)
            {
                const auto* x = this->buffer.getReadPointer ((int) ch);
                auto* u = stateUp.getWritePointer ((int) ch);
                auto* y = block.getChannelPointer (ch);

                for (size_t j = 0; j < m; ++j)
                {
                    // The factor 2 makes up for the zero that upsampling puts after each input
                    // sample, which would halve the level.
                    u[n - 1] = 2 * x[j];

                    SampleType out = 0;
                    // For even outputs the centre tap falls on an inserted zero, so only the even
                    // taps add up, paired by symmetry. With 7 taps: (u[0] + u[6]) * h[0] + (u[2] +
                    // u[4]) * h[2].
                    for (size_t k = 0; k < half; k += 2)
                        out += (u[k] + u[n - 1 - k]) * h[k];

                    y[2 * j] = out;
                    // For odd outputs the even taps fall on inserted zeros and only the centre tap
                    // is left. With 7 taps it reads u[4], the input sample before the newest.
                    y[2 * j + 1] = u[half + 1] * h[half];

                    // Only the even slots are used, so the history moves two slots at a time; the
                    // next input overwrites u[n - 1].
                    for (size_t k = 0; k + 2 < n; k += 2)
                        u[k] = u[k + 2];
                }
            }
        }

        void processSamplesDown (juce::dsp::AudioBlock<SampleType>& block) override
        {
            const auto* h = coefficientsDown.getRawDataPointer();
            const auto n = (size_t) coefficientsDown.size();
            const auto half = n / 2;
            const auto quarter = half / 2;
            const auto m = block.getNumSamples() / 2;

            for (size_t ch = 0; ch < juce::jmin (block.getNumChannels(), this->channels); ++ch)
            {
                const auto* x = block.getChannelPointer (ch);
                auto* d = stateDown.getWritePointer ((int) ch);
                auto* d2 = stateDown2.getWritePointer ((int) ch);
                auto* y = this->buffer.getWritePointer ((int) ch);
                auto p = position[ch];

                for (size_t j = 0; j < m; ++j)
                {
                    // Even input samples go through the even taps and odd ones only through the
                    // centre tap, so each kind has its own history.
                    d[n - 1] = x[2 * j];

                    SampleType out = 0;
                    for (size_t k = 0; k < half; k += 2)
                        out += (d[k] + d[n - 1 - k]) * h[k];
                    // The slot is read before it is overwritten below, so the ring delays by its
                    // full length. With 7 taps its 2 slots give x[2 * j - 3], the sample that
                    // belongs to the centre tap h[3].
                    out += d2[p] * h[half];

                    y[j] = out;
                    d2[p] = x[2 * j + 1];

                    for (size_t k = 0; k + 2 < n; ++k)
                        d[k] = d[k + 2];

                    // Runs downwards and wraps from 0 to quarter, the last slot; the position is
                    // kept per channel for the next block.
                    p = p == 0 ? quarter : p - 1;
                }
                position[ch] = p;
            }
        }

        int getNumTapsUp() const noexcept { return coefficientsUp.size(); }
        int getNumTapsDown() const noexcept { return coefficientsDown.size(); }

    private:
        juce::Array<SampleType> coefficientsUp, coefficientsDown;
        juce::AudioBuffer<SampleType> stateUp, stateDown, stateDown2;
        std::vector<size_t> position;
    };

    /** A stage that moves nothing; only an object built with no real stage has one. */
    class OversamplingDummy : public OversamplingStage
    {
    public:
        // The factor of 1 leaves block lengths unchanged. The empty process calls copy nothing
        // between the host block and the buffer.
        explicit OversamplingDummy (size_t numChannels) : OversamplingStage (numChannels, 1) {}
        SampleType getLatencyInSamples() const override { return 0; }
        void processSamplesUp (juce::dsp::AudioBlock<SampleType>&) override {}
        void processSamplesDown (juce::dsp::AudioBlock<SampleType>&) override {}
    };

    //==============================================================================
    explicit MVInvOversampling (size_t numChannels = 2) : numChannels (numChannels) {}

    /** Builds an object with `numStages` halving/doubling stages (the processor's
        table: 1 at 88.2/96 kHz, 2 at 176.4/192 kHz); 0 gives the inert stage. */
    static std::shared_ptr<MVInvOversampling> create (size_t numChannels, int numStages)
    {
        auto result = std::make_shared<MVInvOversampling> (numChannels);
        if (numStages <= 0)
            result->addDummyOversamplingStage();
        // Stage 0, next to the engine rate, gets the narrowest transition and the deepest
        // stopband. Stages nearer the host run at higher rates, where the audio fills less of the
        // band and a wider transition will do. Stage 1 gets -70 + 8 = -62 dB up and -60 + 8 = -52
        // dB down.
        for (int k = 0; k < numStages; ++k)
        {
            if (k == 0)
                result->addOversamplingStage (filterHalfBandFIREquiripple, (SampleType) 0.06, (SampleType) -70, (SampleType) 0.075, (SampleType) -60);
            else
                result->addOversamplingStage (filterHalfBandFIREquiripple, (SampleType) 0.12, (SampleType) (-70 + 8 * k),
                                              (SampleType) 0.15, (SampleType) (-60 + 8 * k));
        }
        return result;
    }

    void addOversamplingStage (FilterType, SampleType transitionWidthUp, SampleType stopbandDbUp, SampleType transitionWidthDown,
                               SampleType stopbandDbDown)
    {
        // The filter type is not read: each stage added here is the equiripple FIR. Add stages
        // before initProcessing, which sizes their buffers; each new one goes on the host side of
        // the previous one.
        stages.push_back (std::make_unique<Oversampling2TimesEquirippleFIR> (numChannels, transitionWidthUp, stopbandDbUp,
                                                                             transitionWidthDown, stopbandDbDown));
        factor *= 2;
    }

    void addDummyOversamplingStage() { stages.push_back (std::make_unique<OversamplingDummy> (numChannels)); }

    void initProcessing (size_t maximumHostBlock)
    {
        // n grows along the chain: a host block of 512 and two stages give buffers of 1024 and
        // 2048 samples. In use they hold at most 128 and 256, so processing never has to resize
        // them.
        auto n = maximumHostBlock;
        for (auto& stage : stages)
        {
            stage->initProcessing (n);
            n *= stage->factor;
        }

        fractionalDelayLine.prepare ({ 0.0, (juce::uint32) juce::jmax<size_t> (1, maximumHostBlock), (juce::uint32) numChannels });
        fractionalDelay = computeFractionalDelay();
        fractionalDelayLine.setDelay (fractionalDelay);
        ready = true;
        // Comes last because the buffers and filter histories have no defined content until they
        // are cleared.
        reset();
    }

    void reset()
    {
        for (auto& stage : stages)
            stage->reset();
        fractionalDelayLine.reset();
    }

    /** In engine samples: each stage's latency scaled down to the engine rate,
        plus the fractional delay that rounds it up. */
    SampleType getLatencyInSamples() const
    {
        return stagesLatency() + (useIntegerLatency ? fractionalDelay : (SampleType) 0);
    }

    /** Halves the host block down through every stage; the engine-rate block is
        then getEngineBlock (host block length). */
    void processSamplesDown (juce::dsp::AudioBlock<SampleType>& hostBlock)
    {
        if (! ready)
            return;

        // A view, not a copy of the samples, moved on to each stage's buffer in turn. With two
        // stages, 1024 host samples become 512 in stage 1 and 256 in stage 0. The host length has
        // to be a multiple of factor, as each stage halves it by integer division.
        auto input = hostBlock;
        for (auto i = stages.size(); i-- > 0;)
        {
            stages[i]->processSamplesDown (input);
            if (i > 0)
                input = juce::dsp::AudioBlock<SampleType> (stages[i]->buffer).getSubBlock (0, input.getNumSamples() / stages[i]->factor);
        }
    }

    /** Stage 0's buffer: where the engine-rate samples are read after halving and
        written before doubling. */
    juce::dsp::AudioBlock<SampleType> getEngineBlock (size_t hostSamples)
    {
        // Needs at least one stage, which create sees to, and the same length as the host block
        // just halved: 1024 samples at factor 4 give a view of 256.
        return juce::dsp::AudioBlock<SampleType> (stages.front()->buffer).getSubBlock (0, hostSamples / factor);
    }

    /** Doubles stage 0's buffer back up into the host block. */
    void processSamplesUp (juce::dsp::AudioBlock<SampleType>& hostBlock)
    {
        if (! ready)
            return;

        for (size_t i = 0; i < stages.size(); ++i)
        {
            if (i + 1 < stages.size())
            {
                // The length stage i produces: 1024 host samples at factor 4 give 1024 / (4 / (2 *
                // 1)) = 512 for stage 0.
                const auto samplesAtNextRate = hostBlock.getNumSamples() / (factor / (stages[i]->factor * stagesFactorUpTo (i)));
                auto target = juce::dsp::AudioBlock<SampleType> (stages[i + 1]->buffer).getSubBlock (0, samplesAtNextRate);
                stages[i]->processSamplesUp (target);
            }
            else
            {
                stages[i]->processSamplesUp (hostBlock);
            }
        }

        if (useIntegerLatency && fractionalDelay > 0)
        {
            juce::dsp::ProcessContextReplacing<SampleType> context (hostBlock);
            fractionalDelayLine.process (context);
        }
    }

    size_t getOversamplingFactor() const noexcept { return factor; }
    size_t getNumStages() const noexcept { return stages.size(); }
    SampleType getFractionalDelay() const noexcept { return fractionalDelay; }
    const OversamplingStage& getStage (size_t i) const { return *stages[i]; }

private:
    size_t stagesFactorUpTo (size_t i) const
    {
        // Leaves out stage i itself, so the product is the rate of stage i's own buffer relative
        // to the engine: 1 for stage 0, 2 for stage 1.
        size_t f = 1;
        for (size_t k = 0; k < i; ++k)
            f *= stages[k]->factor;
        return f;
    }

    SampleType stagesLatency() const
    {
        SampleType latency = 0;
        size_t f = 1;
        for (const auto& stage : stages)
        {
            // f takes in this stage before the division, because a stage counts its latency at its
            // higher rate. Latencies of 40 and 18 give 40 / 2 + 18 / 4 = 24.5.
            f *= stage->factor;
            latency += stage->getLatencyInSamples() / (SampleType) f;
        }
        return latency;
    }

    SampleType computeFractionalDelay() const
    {
        const auto latency = stagesLatency();
        // The distance to the next whole number: 24.5 gives 0.5. A latency that is already whole
        // gives 1, which the next test turns into no delay at all.
        auto delay = (SampleType) 1 - (latency - std::floor (latency));
        if (juce::approximatelyEqual (delay, (SampleType) 1))
            return 0;
        // A first-order Thiran all-pass with a delay near 0 has its pole close to the unit circle,
        // so short delays get a whole sample more: 0.5 becomes 1.5, and 24.5 + 1.5 = 26. The
        // result is either 0 or from 0.618 to just under 1.618, well within the line's maximum of
        // 8.
        if (delay < (SampleType) 0.618)
            delay += 1;
        return delay;
    }

    size_t factor = 1;
    size_t numChannels;
    std::vector<std::unique_ptr<OversamplingStage>> stages;
    bool ready = false;
    bool useIntegerLatency = true;
    juce::dsp::DelayLine<SampleType, juce::dsp::DelayLineInterpolationTypes::Thiran> fractionalDelayLine { 8 };
    SampleType fractionalDelay = 0;
};

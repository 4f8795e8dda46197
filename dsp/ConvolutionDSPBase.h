#pragma once

#include "dsp/HeadphoneConvolution.h"
#include "dsp/HeadphoneResponseLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

class RoomcraftDCLoader;

/** Base of the headphone convolvers: a convolution whose response is
    changed without clicks. The wet signal fades to the (scaled) dry signal over
    100 ms, the new response takes over at the bottom, and the wet signal fades back in.

    Responses are prepared on the stage's own loader thread, each for its own length, from
    the moment an item is selected (select) or a rate prepared; the fade waits at its
    bottom, dry, until the selected one is ready. The audio thread runs the block
    operations and the latency re-prepares, none of which allocates, locks or frees. */
class ConvolutionDSPBase
{
public:
    explicit ConvolutionDSPBase (RoomcraftDCLoader* loader = nullptr);
    virtual ~ConvolutionDSPBase();

    /** Not on the audio thread: returns once the selected response at this rate is ready. */
    virtual void prepareToPlay (const juce::dsp::ProcessSpec& spec);
    virtual void process (const juce::dsp::ProcessContextReplacing<float>& context);
    virtual int getLatency() const;
    virtual void reset();

    /** Reads a whole impulse-response WAV file of one or two channels as
        float samples, without resampling or normalising. False, with a
        cleared buffer, when the file is not such a WAV or its header is
        refused (see ResponseWavFile). */
    static bool loadIRfromWaveToAudioBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer);

    /** Any thread but the audio thread: the item to play. Its response is prepared from
        now on and plays from the bottom of the next fade. */
    void select (juce::int64 id) { responses.select (id, responseLatency.load()); }
    juce::int64 getSelectedID() const noexcept { return responses.getSelectedID(); }
    /** True until the selected item's response at the prepared rate is ready to play. */
    bool isPreparingResponse() const { return responses.isPreparing(); }

    /** The catalogue the responses come from; set once, before audio starts. */
    void setContentLoader (RoomcraftDCLoader* loader) noexcept { responses.setContentLoader (loader); }

    juce::int64 getLoadedID() const noexcept { return loadedID; }
    bool isFading() const noexcept { return fadeRunning; }
    int getFadeLength() const noexcept { return fadeLength; }
    /** Bytes the playing convolution holds; while no block runs. */
    size_t getConvolutionMemorySize() const noexcept { return current->convolution.getMemorySize(); }

protected:
    ConvolutionDSPBase (RoomcraftDCLoader* loader, HeadphoneResponseLoader::Source source);

    void prepareBase (const juce::dsp::ProcessSpec& spec);

    /** The latency the convolution plays at, the playing one and those taken over later:
        true when it changed. Allocates nothing. */
    bool setResponseLatency (int latency) noexcept;

    /** A running fade jumps to its target, as a preparation makes it. */
    void endFade() noexcept;

    /** The change-of-response cycle around one block: `wet` processes the block in
        place for the loaded item; `dryDelay`, when given, aligns the dry signal with
        the convolution's latency. */
    template <typename WetFunction>
    void processWithFade (const juce::dsp::ProcessContextReplacing<float>& context,
                          double dryFactor,
                          juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>* dryDelay,
                          WetFunction&& wet);

    /** Called at the bottom of a fade-out, after loadedID took the selection. */
    virtual void responseSwitched() {}

    HeadphoneConvolution& convolution() noexcept { return current->convolution; }
    const HeadphoneConvolution& convolution() const noexcept { return current->convolution; }

    bool fadeRunning = false;
    bool fadeInPhase = false;
    double fadeGain = 1.0, fadeTarget = 1.0;
    int fadeSteps = 0;
    double fadeStep = 0.0;
    /** Samples the fade-in waits at its bottom before it starts. */
    int fadeHold = 0;
    int fadeLength = 4410;
    juce::int64 loadedID = -1;
    juce::AudioBuffer<float> dryCopy;
    juce::dsp::ProcessSpec lastSpec { 0.0, 0, 0 };

private:
    void startFade (double from, double to);

    // Written by the audio thread (and by preparations while it stops), read by selections.
    std::atomic<int> responseLatency { 0 };
    std::unique_ptr<HeadphoneResponseLoader::Prepared> current;
    HeadphoneResponseLoader responses;
};

/** The latency machinery both headphone stages share: requests posted from the
    settings and applied by the audio chain. */
class ConvolutionLatencyControl
{
public:
    /** Any thread: zero latency on or off. Applied before the next block. */
    void requestLatency (int latency)
    {
        requestedLatency = juce::jmax (0, latency);
        reprepareRequested = true;
    }

    /** Audio chain: true (once) when a requested re-prepare must run now. */
    bool takeReprepareRequest() { return reprepareRequested.exchange (false); }
    /** Audio chain: true (once) after the convolution was rebuilt for a new latency. */
    bool takeLatencyChanged() { return latencyChanged.exchange (false); }

    /** Audio chain: runs a requested re-prepare; true when one ran. Allocates nothing. */
    bool applyReprepareRequest();

    int getRequestedLatency() const noexcept { return requestedLatency.load(); }
    bool isReprepareRequested() const noexcept { return reprepareRequested.load(); }
    /** The chain feeds the block operations pieces of at most this many samples. */
    int getChunkLength() const noexcept { return latencySetting > 0 ? latencySetting : zeroLatencyChunkLength; }

    /** At zero latency the pieces are as long as a partition, so that each
        completes one. */
    static constexpr int zeroLatencyChunkLength = HeadphoneConvolution::partitionLatency;
    const juce::dsp::ProcessSpec& getStoredSpec() const noexcept { return storedSpec; }

protected:
    virtual ~ConvolutionLatencyControl() = default;
    /** What prepareToPlay (stored rate and block size, latency) changes for a new latency,
        without allocating: the audio thread runs it for a request. */
    virtual void applyLatency (int latency) noexcept = 0;
    /** The part of prepareToPlay (rate and block size, latency) before the stage prepares
        itself: stores the rate and block size, settles the request; returns those the pieces
        are prepared with. */
    juce::dsp::ProcessSpec beginPreparation (const juce::dsp::ProcessSpec& spec, int latency);
    /** While a re-prepare is requested, the latency it will bring; else the convolution's. */
    int latencyToReport (const HeadphoneConvolution& convolution) const;

    std::atomic<bool> reprepareRequested { false };
    std::atomic<int> requestedLatency { 256 };
    std::atomic<bool> latencyChanged { false };
    int latencySetting = 256;
    juce::dsp::ProcessSpec storedSpec { 0.0, 0, 0 };
};

/** Corrects the listener's headphones; id 0 is the flat path at about -5 dB. */
class HeadphoneCompensationDSP : public ConvolutionDSPBase,
                                 public ConvolutionLatencyControl
{
public:
    explicit HeadphoneCompensationDSP (RoomcraftDCLoader* loader = nullptr);

    void prepareToPlay (const juce::dsp::ProcessSpec& spec) override;
    void prepareToPlay (const juce::dsp::ProcessSpec& spec, int latency);
    int getLatency() const override;
    void reset() override;

    void processCompensationBlock (const juce::dsp::ProcessContextReplacing<float>& context);
    void processFlatCompensation (const juce::dsp::ProcessContextReplacing<float>& context);

    float getOutputGain() const noexcept { return gain.getGainLinear(); }

    static constexpr float flatGain = 0.562f;
    static constexpr double dryFactor = 0.594;

protected:
    void responseSwitched() override;
    void applyLatency (int latency) noexcept override;

private:
    juce::dsp::Gain<float> gain;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> fadeDelay, flatDelay;
};

/** Makes the signal sound as heard through another headphone model. */
class HeadphoneSimulationDSP : public ConvolutionDSPBase,
                               public ConvolutionLatencyControl
{
public:
    explicit HeadphoneSimulationDSP (RoomcraftDCLoader* loader = nullptr);

    void prepareToPlay (const juce::dsp::ProcessSpec& spec) override;
    void prepareToPlay (const juce::dsp::ProcessSpec& spec, int latency);
    int getLatency() const override;
    void reset() override;

    void processHeadphonesBlock (const juce::dsp::ProcessContextReplacing<float>& context);

    static constexpr double dryFactor = 0.594;

protected:
    void applyLatency (int latency) noexcept override;

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> fadeDelay;
};

#pragma once

#include "dsp/HeadphoneConvolution.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

class RoomcraftDCLoader;

/** Base of the headphone convolvers: a convolution whose response is
    changed without clicks. The wet signal fades to the (scaled) dry signal over
    100 ms, the new response is loaded at the bottom, and the wet signal fades back in.

    The message thread writes selectedID; the audio thread runs the block operations,
    including the response load at the bottom of a fade, which allocates nothing (the
    only place it may allocate is a latency re-prepare). */
class ConvolutionDSPBase
{
public:
    explicit ConvolutionDSPBase (RoomcraftDCLoader* loader = nullptr);
    virtual ~ConvolutionDSPBase();

    virtual void prepareToPlay (const juce::dsp::ProcessSpec& spec);
    virtual void process (const juce::dsp::ProcessContextReplacing<float>& context);
    virtual int getLatency() const;
    virtual void reset();
    virtual void setIRtoConvolution (long long id);

    /** Reads a whole impulse-response WAV file of one or two channels as
        float samples, without resampling or normalising. False, with a
        cleared buffer, when the file is not such a WAV or its header is
        refused (see ResponseWavFile). */
    static bool loadIRfromWaveToAudioBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer);

    /** The item to play; written by the message thread, picked up at the next fade. */
    std::atomic<juce::int64> selectedID { 0 };

    /** The catalogue the responses come from; set once, before audio starts. */
    void setContentLoader (RoomcraftDCLoader* newLoader) noexcept { loader = newLoader; }

    juce::int64 getLoadedID() const noexcept { return loadedID; }
    bool isFading() const noexcept { return fadeRunning; }
    int getFadeLength() const noexcept { return fadeLength; }

protected:
    /** Loads the response of id; false when its source was busy, so the caller tries
        again on a later block. */
    virtual bool tryLoadResponse (long long id);

    /** Hands a response to the convolution (only its first channel is used). */
    void loadIntoConvolution (const juce::AudioBuffer<float>& response);

    void prepareBase (const juce::dsp::ProcessSpec& spec);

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

    HeadphoneConvolution convolution;
    bool fadeRunning = false;
    bool fadeInPhase = false;
    double fadeGain = 1.0, fadeTarget = 1.0;
    int fadeSteps = 0;
    double fadeStep = 0.0;
    int fadeLength = 4410;
    juce::int64 loadedID = -1;
    juce::AudioBuffer<float> dryCopy;
    RoomcraftDCLoader* loader = nullptr;
    juce::dsp::ProcessSpec lastSpec { 0.0, 0, 0 };
    juce::AudioBuffer<float> responseStaging;

private:
    void startFade (double from, double to);
};

/** The latency machinery both headphone stages share: the latency the convolution
    is built for, requests posted from the settings and applied by the audio chain. */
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

    /** Audio chain: runs a requested re-prepare (on the audio thread); true when one ran. */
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
    virtual void prepareForLatency (const juce::dsp::ProcessSpec& spec, int latency) = 0;
    /** While a re-prepare is requested, the latency it will bring; else the convolution's. */
    int latencyToReport (const HeadphoneConvolution& convolution) const;

    std::atomic<bool> reprepareRequested { false };
    std::atomic<int> requestedLatency { 256 };
    std::atomic<bool> latencyChanged { false };
    int latencySetting = 256;
    int builtLatency = 256;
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
    void setIRtoConvolution (long long id) override;

    void processCompensationBlock (const juce::dsp::ProcessContextReplacing<float>& context);
    void processFlatCompensation (const juce::dsp::ProcessContextReplacing<float>& context);

    float getOutputGain() const noexcept { return gain.getGainLinear(); }

    static constexpr float flatGain = 0.562f;
    static constexpr double dryFactor = 0.594;

protected:
    bool tryLoadResponse (long long id) override;
    void responseSwitched() override;
    void prepareForLatency (const juce::dsp::ProcessSpec& spec, int latency) override { prepareToPlay (spec, latency); }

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
    void setIRtoConvolution (long long id) override;

    void processHeadphonesBlock (const juce::dsp::ProcessContextReplacing<float>& context);

    static constexpr double dryFactor = 0.594;

protected:
    bool tryLoadResponse (long long id) override;
    void prepareForLatency (const juce::dsp::ProcessSpec& spec, int latency) override { prepareToPlay (spec, latency); }

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> fadeDelay;
};

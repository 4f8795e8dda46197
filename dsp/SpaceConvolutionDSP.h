#pragma once

#include "dsp/RoominessConvolution.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

/** The prerendered room: the left input through the left loudspeaker's binaural
    responses, the right input through the right loudspeaker's, summed per ear.
    Not ready (pass-through at the pass-through gain) until a space is selected
    completely. The loader thread selects, the audio thread renders. */
class SpaceConvolutionDSP
{
public:
    explicit SpaceConvolutionDSP (RoomcraftDCLoader* loader = nullptr);

    /** The catalogue the prerendered responses come from; set once, before audio starts. */
    void setContentLoader (RoomcraftDCLoader* newLoader) noexcept { loader = newLoader; }

    /** The sample rate, block size and channel count the responses are picked for. */
    void setProcessSpec (const juce::dsp::ProcessSpec& spec);
    const juce::dsp::ProcessSpec& getProcessSpec() const noexcept { return spec; }

    /** Prepares both halves for responses of up to this many samples. */
    void prepareConvolvers (size_t maximumImpulseResponseLength);

    /** Loads the cached prerendered responses of a space (order 5, or 3 for any
        other value) at the stored sample rate. On the loader thread. */
    void selectPrerenderedSpace (juce::int64 spaceId, juce::int64 binauralProfileId, juce::int64 playbackSystemId, int order);

    /** Renders one block; input and output are different buffers, output has two channels. */
    void processReplacing (float** input, float** output, unsigned numChannels, int numSamples);

    void setRoominess (float roominess);
    void reallocTmpBuffersIfNeeded (unsigned numSamples);

    bool isReady() const noexcept { return ready.load(); }
    /** Back to pass-through until the next complete selection (not while it is played). */
    void clear() noexcept { ready = false; }
    void setPassThroughGain (float gain) noexcept { passThroughGain = gain; }
    RoominessConvolution& getHalf (int loudspeaker) noexcept { return loudspeaker == 0 ? leftSpeaker : rightSpeaker; }

private:
    /** Steps of a selection under the room-data lock; true when both halves were loaded. */
    bool loadSelection (juce::int64 spaceId, juce::int64 binauralProfileId, juce::int64 playbackSystemId, int order);

    RoomcraftDCLoader* loader = nullptr;
    RoominessConvolution leftSpeaker, rightSpeaker;
    std::atomic<bool> ready { false };
    std::vector<float> tmpLeft, tmpRight;
    unsigned tmpSize = 4096;
    float passThroughGain = 1.0f;
    PartitionedConvolution::LatencyMode latencyMode = 0;
    juce::dsp::ProcessSpec spec { 44100.0, 4096, 2 };
};

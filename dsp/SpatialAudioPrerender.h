#pragma once

#include "dsp/SpatialAudioRender.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>

/** Where the prerenderer finds its blocks: the content loader's encoder-data cache and decoder
    blocks. Both pointers are written (null when missing); true only when both exist. The blocks
    stay owned by the implementation. */
class SpatialAudioBlockLookup
{
public:
    virtual ~SpatialAudioBlockLookup() = default;
    virtual bool findEncDecData (juce::int64 binauralProfileId,
                                 juce::int64 spaceId,
                                 juce::int64 playbackSystemId,
                                 bool direct,
                                 const juce::MemoryBlock** encoder,
                                 const juce::MemoryBlock** decoder,
                                 double sampleRate) = 0;

    /** Held from the lookup until the renderers have copied the blocks, so that the blocks
        cannot be replaced or freed in between. */
    virtual juce::CriticalSection& getRoomDataLock() = 0;
};

/** Renders binaural impulse responses of a room with live renderers fed by impulses, for the
    prerendered room convolution. Runs on the loader thread only. */
class SpatialAudioPrerender
{
public:
    static constexpr int chunkSize = 256;

    SpatialAudioPrerender();

    /** Fills leftSpeaker and rightSpeaker (channel 0 left ear, 1 right ear) with the responses to
        the left and the right loudspeaker. False when the lookup is missing, no valid pair exists or
        `thread` is asked to stop; the buffers are then left as far as they were written. */
    bool prerenderData (SpatialAudioBlockLookup* loader,
                        juce::AudioBuffer<float>& leftSpeaker,
                        juce::AudioBuffer<float>& rightSpeaker,
                        juce::int64 binauralProfileId,
                        juce::int64 spaceId,
                        juce::int64 playbackSystemId,
                        int order,
                        bool direct,
                        const juce::Thread& thread,
                        double sampleRate);

    /** The same with the stop request as a function, asked after each load and before every
        chunk after the first. */
    bool prerenderData (SpatialAudioBlockLookup* loader,
                        juce::AudioBuffer<float>& leftSpeaker,
                        juce::AudioBuffer<float>& rightSpeaker,
                        juce::int64 binauralProfileId,
                        juce::int64 spaceId,
                        juce::int64 playbackSystemId,
                        int order,
                        bool direct,
                        const std::function<bool()>& shouldStop,
                        double sampleRate);

    /** The response length for a block size and partition counts: the whole response rounded
        down to the chunk size, plus one chunk. */
    static int responseLength (int blockSize, int firstPartitions, int tailPartitions);

private:
    // Order 3 left and right, order 5 left and right.
    std::array<std::shared_ptr<SpatialAudioRender>, 4> renderers;
    juce::AudioBuffer<float> impulse { 2, chunkSize };

    JUCE_DECLARE_NON_COPYABLE (SpatialAudioPrerender)
};

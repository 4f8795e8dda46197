#pragma once

#include "dsp/SpatialAudioRenderBranch.h"
#include "dsp/SpatialAudioRotation.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** The live spherical-harmonic renderer: a stereo input is convolved per loudspeaker with the
    room's spherical-harmonic response (first branch), rotated, decoded to the two ears, and the
    late tail is added by a second, coarser branch. Works in blocks of B samples, so the latency is
    exactly B. A renderer that holds no room data passes its input through.

    Not thread-safe: one thread at a time. ReloadData may allocate; Process never does. */
class SpatialAudioRender
{
public:
    static constexpr int frameExtension = 128;
    static constexpr int initialBlockSize = 192;
    static constexpr int initialFirstPartitions = 10;
    static constexpr int initialTailPartitions = 100;

    /** order 3 or 5. */
    explicit SpatialAudioRender (int order);

    /** Validates an encoder and a decoder block as a pair and copies their spectra. The blocks are
        not referenced after the call. On any rejection the renderer is cleared and not loaded.
        The flag has no effect. */
    bool ReloadData (const void* encoder, std::size_t encoderSize, const void* decoder, std::size_t decoderSize, bool flag = false);
    bool ReloadData (const juce::MemoryBlock* encoder, const juce::MemoryBlock* decoder, bool flag = false);

    /** Streams samples through the block engine. numChannels 2: stereo in and out; 1: the one input
        feeds both loudspeakers and only the left ear is written. In place is allowed. */
    void Process (const float* const* in, float* const* out, unsigned numChannels, int numSamples);

    /** Renders one complete block. */
    void ProcessBlock();

    /** The step of ProcessBlock that streams the room's filters: the products of both
        sources' delay lines with them, summed into the sound field. Changes nothing
        else, so it may run on its own (the benchmark sets it beside reading its data). */
    void sumSoundField();

    /** Bytes sumSoundField reads: every filter spectrum of the active channels and each
        delay-line slot. */
    std::size_t soundFieldBytes() const;

    /** Not loaded; branch states and block buffers zeroed, filters kept. */
    void Clear();

    /** Branch states and block buffers zeroed; what is loaded stays loaded. */
    void clearHistory();

    /** Zeroes the block buffers only, so a reload starts from silence. */
    void zeroBlockBuffers();

    bool isLoaded() const { return loaded; }
    int getOrder() const { return order; }
    int getBlockSize() const { return blockSize; }
    int getActiveChannelCount() const { return activeChannels; }
    int getActiveOrder() const { return activeOrder; }
    int getNextTailPartition() const { return nextTailPartition; }
    const SpatialAudioRenderBranch& getFirstBranch() const { return *firstBranch; }
    const SpatialAudioRenderBranch& getTailBranch() const { return *tailBranch; }
    SpatialAudioRotation& getRotation() { return rotation; }

    /** Response length that a block with these counts gives after the B-sample block latency. */
    static std::int64_t responseLength (int blockSize, int firstPartitions, int tailPartitions);

private:
    struct BlockInfo;

    void create_branches (int P1, int P2);
    void spatial_audio_decode_file_data_v2 (const std::uint8_t* block, const BlockInfo& info);
    void spatial_audio_decode_file_data_v1 (const std::uint8_t* block, const BlockInfo& info);
    void setActiveChannels (std::uint32_t encoderChannels);
    void accumulateTail (int from, int to);

    std::array<std::vector<float>, 2> inputBlock, outputBlock, tailBlock;
    int blockSize = initialBlockSize;
    const int order;
    const int channelCapacity;
    int activeOrder;
    int activeChannels;
    int tailHalfSize = 0;
    static constexpr int numInputs = 2;
    static constexpr int numEars = 2;
    int samplePosition = 0;
    int nextTailPartition = 1;
    std::unique_ptr<SpatialAudioRenderBranch> firstBranch, tailBranch;
    SpatialAudioRotation rotation;
    /** Per ear, one split spectrum per channel, rows as the first branch's. */
    std::array<SpatialAudioRenderBranch::Floats, numEars> decoderSpectra;
    /** Room for a pointer per sound-field channel, filled each block. */
    std::vector<const float*> channelRows;
    bool loaded = false;

    JUCE_DECLARE_NON_COPYABLE (SpatialAudioRender)
};

#pragma once

// The implementation that the split-spectrum kernels replaced, kept unchanged but for its
// name, so that the benchmarks measure the product beside it in one run.

#include "bench/baseline/BaselineSpatialAudioRenderBranch.h"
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
class BaselineSpatialAudioRender
{
public:
    static constexpr int frameExtension = 128;
    static constexpr int initialBlockSize = 192;
    static constexpr int initialFirstPartitions = 10;
    static constexpr int initialTailPartitions = 100;

    /** order 3 or 5. */
    explicit BaselineSpatialAudioRender (int order);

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
    const BaselineSpatialAudioRenderBranch& getFirstBranch() const { return *firstBranch; }
    const BaselineSpatialAudioRenderBranch& getTailBranch() const { return *tailBranch; }
    SpatialAudioRotation& getRotation() { return rotation; }

    /** Response length that a block with these counts gives after the B-sample block latency. */
    static std::int64_t responseLength (int blockSize, int firstPartitions, int tailPartitions);

private:
    struct BlockInfo;

    void create_branches (int P1, int P2);
    void spatial_audio_decode_file_data_v2 (const std::uint8_t* block, const BlockInfo& info);
    void spatial_audio_decode_file_data_v1 (const std::uint8_t* block, const BlockInfo& info);
    void setActiveChannels (std::uint32_t encoderChannels);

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
    std::unique_ptr<BaselineSpatialAudioRenderBranch> firstBranch, tailBranch;
    SpatialAudioRotation rotation;
    std::array<std::vector<float>, numEars> decoderSpectra;
    bool loaded = false;

    JUCE_DECLARE_NON_COPYABLE (BaselineSpatialAudioRender)
};

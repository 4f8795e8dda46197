#pragma once

#include "dsp/PartitionedConvolution.h"
#include "dsp/ResponseWavFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

/** The convolution of a headphone stage with one response: both channels through the first
    channel of the response, in partitions of 256 samples on the partitioned convolution, at
    zero latency or exactly one partition (256 samples) late.

    The response is trimmed of its leading and trailing samples below -80 dB, as the
    framework's convolution trimmed the stages' responses; a response without samples
    passes the signal through, one with nothing above -80 dB gives silence. A response
    longer than a content item's response may be (ResponseWavFile::maxSamples) is cut there.

    Construction takes the memory this response needs (and no more) and transforms it, so it
    belongs off the audio thread; process, reset and setLatency never allocate. */
class HeadphoneConvolution
{
public:
    using Kernel = PartitionedConvolutionOf<256>;
    static constexpr int partitionLatency = (int) Kernel::partitionSize;
    static constexpr size_t longestResponse = (size_t) ResponseWavFile::maxSamples;

    /** The latency a requested one gives: 0 stays 0, anything above is one partition. */
    static constexpr int latencyFor (int requested) noexcept { return requested > 0 ? partitionLatency : 0; }

    /** latency 0: zero latency; anything above: one partition. */
    explicit HeadphoneConvolution (const juce::AudioBuffer<float>& response = {}, int latency = 0);

    /** Another latency for the same response: clears the history; allocates nothing. */
    void setLatency (int latency) noexcept;
    int getLatency() const noexcept { return latency; }

    /** Up to two channels in place; pieces of any length. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** Silence in the history; the response stays. */
    void reset() noexcept;

    size_t getNumPartitions() const noexcept { return partitions; }
    /** Bytes held: the response's spectra and both channels' history. */
    size_t getMemorySize() const noexcept;

    HeadphoneConvolution (const HeadphoneConvolution&) = delete;
    HeadphoneConvolution& operator= (const HeadphoneConvolution&) = delete;

private:
    Kernel kernels[2];
    hwy::AlignedFreeUniquePtr<float[]> spectra;
    std::vector<const float*> pointers;
    size_t partitions = 0;
    int latency = 0;
};

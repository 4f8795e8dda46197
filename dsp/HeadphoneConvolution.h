#pragma once

#include "dsp/PartitionedConvolution.h"
#include "dsp/ResponseWavFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

/** The convolution of a headphone stage: both channels through one response (the first
    channel of what is loaded), in partitions of 256 samples on the partitioned
    convolution, at zero latency or exactly one partition (256 samples) late.

    A loaded response is trimmed of its leading and trailing samples below -80 dB, as the
    framework's convolution trimmed the stages' responses; a response without samples
    passes the signal through, one with nothing above -80 dB gives silence. The input
    history is kept across a change of response.

    Construction makes room for the longest response a content item carries, so that a
    response changes on the audio thread without allocating: load, process and reset never
    allocate, and prepare only at construction. */
class HeadphoneConvolution
{
public:
    using Kernel = PartitionedConvolutionOf<256>;
    static constexpr int partitionLatency = (int) Kernel::partitionSize;
    /** Samples of response the convolution has room for: the most a response file of a
        content item may hold (and a compensations bundle's entry). Longer ones are cut. */
    static constexpr size_t preparedResponseLength = (size_t) ResponseWavFile::maxSamples;

    HeadphoneConvolution();

    /** 0: zero latency; anything above: one partition. Keeps the loaded response and
        clears the history; allocates nothing after construction. */
    void prepare (int latency);
    int getLatency() const noexcept { return latency; }

    void load (const juce::AudioBuffer<float>& response);

    /** Up to two channels in place; pieces of any length. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    /** Silence in the history; the response stays. */
    void reset() noexcept;

private:
    void pointKernels() noexcept;

    Kernel kernels[2];
    RealFFT fft { 9 };
    hwy::AlignedFreeUniquePtr<float[]> spectra;
    std::vector<const float*> pointers;
    std::vector<float> scratch;
    size_t partitions = 0;
    int latency = 0;
};

/*
 * Filters up to two channels with one fixed impulse response by partitioned FFT convolution. The
 * constructor does the costly work: it trims the response, splits it into partitions, transforms
 * each into one shared table of spectra and points both kernels at that table. After that, process
 * only feeds audio to the kernels, each of which keeps the history of its own channel. setLatency
 * and reset act on the kernels and leave the spectra alone.
 */
#include "dsp/HeadphoneConvolution.h"

#include <cmath>

namespace
{
/** One plan for every response of the process: planning takes FFTW's process-wide lock. */
const RealFFT& responseTransform()
{
    using Kernel = HeadphoneConvolution::Kernel;
    // The size goes in as its base-2 logarithm, so transformSize must be a power of two. The
    // static is built once, on the first call, even when several threads arrive together.
    static const RealFFT fft (juce::roundToInt (std::log2 ((double) Kernel::transformSize)), RealFFT::Buffers::aligned64);
    return fft;
}
} // namespace

HeadphoneConvolution::HeadphoneConvolution (const juce::AudioBuffer<float>& response, int requestedLatency)
    : latency (latencyFor (requestedLatency))
{
    // The samples from the first to the last at or above -80 dB of the first channel.
    static const float unitImpulse = 1.0f;
    const float* samples = &unitImpulse;
    int length = 1;
    if (response.getNumChannels() > 0 && response.getNumSamples() > 0)
    {
        const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
        const auto* data = response.getReadPointer (0);
        const int n = response.getNumSamples();
        int first = 0, last = n - 1;
        // Negating >= rather than writing < makes a NaN count as quiet, so it is trimmed at the
        // ends like silence.
        const auto quiet = [threshold] (float v) { return ! (std::abs (v) >= threshold); };
        while (first < n && quiet (data[first]))
            ++first;
        while (last > first && quiet (data[last]))
            --last;
        // Nothing above the threshold: one silent sample.
        samples = first < n ? data + first : nullptr;
        length = first < n ? last - first + 1 : 1;
    }
    length = juce::jmin (length, (int) longestResponse);

    // Rounds up: 600 samples give (600 + 255) / 256 = 3 partitions, the last with 88 samples.
    // length is at least 1, so there is always a partition.
    partitions = ((size_t) length + Kernel::partitionSize - 1) / Kernel::partitionSize;
    spectra = hwy::AllocateAligned<float> (partitions * Kernel::spectrumSize);
    pointers.resize (partitions);
    const auto& fft = responseTransform();
    const auto scratch = hwy::AllocateAligned<float> (Kernel::transformScratchSize);
    for (size_t k = 0; k < partitions; ++k)
    {
        const size_t from = k * Kernel::partitionSize;
        const size_t count = juce::jmin (Kernel::partitionSize, (size_t) length - from);
        pointers[k] = spectra.get() + k * Kernel::spectrumSize;
        Kernel::transformPartition (fft, samples != nullptr ? samples + from : nullptr, count, scratch.get(),
                                    spectra.get() + k * Kernel::spectrumSize);
    }

    // The history reaches as far back as the response, and no further.
    for (auto& kernel : kernels)
    {
        kernel.prepare (partitions * Kernel::partitionSize, 0, latency > 0 ? 1 : 0);
        // Both kernels read through this table, so pointers and spectra must stay in place as long
        // as the kernels run.
        kernel.irSpectra = pointers.data();
        kernel.numIRPartitions = partitions;
    }
}

void HeadphoneConvolution::setLatency (int requestedLatency) noexcept
{
    latency = latencyFor (requestedLatency);
    for (auto& kernel : kernels)
        kernel.setLatencyMode (latency > 0 ? 1 : 0);
}

void HeadphoneConvolution::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto n = block.getNumSamples();
    const auto channels = juce::jmin ((size_t) 2, block.getNumChannels());
    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* data = block.getChannelPointer (ch);
        // Input and output are the same memory; channels past the second are left as they came.
        kernels[ch].process (data, data, n, nullptr, nullptr, 1.0f);
    }
}

void HeadphoneConvolution::reset() noexcept
{
    for (auto& kernel : kernels)
        kernel.clearHistory();
}

size_t HeadphoneConvolution::getMemorySize() const noexcept
{
    return partitions * (Kernel::spectrumSize * sizeof (float) + sizeof (const float*)) + kernels[0].getMemorySize()
           + kernels[1].getMemorySize();
}

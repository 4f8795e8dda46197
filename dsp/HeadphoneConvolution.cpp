#include "dsp/HeadphoneConvolution.h"

#include <cmath>

namespace
{
constexpr size_t capacity =
    (HeadphoneConvolution::preparedResponseLength + HeadphoneConvolution::partitionLatency - 1) / HeadphoneConvolution::partitionLatency;
} // namespace

HeadphoneConvolution::HeadphoneConvolution()
    : spectra (hwy::AllocateAligned<float> (capacity * Kernel::spectrumSize)), pointers (capacity), scratch (Kernel::transformScratchSize)
{
    std::fill (spectra.get(), spectra.get() + capacity * Kernel::spectrumSize, 0.0f);
    for (size_t k = 0; k < capacity; ++k)
        pointers[k] = spectra.get() + k * Kernel::spectrumSize;
    prepare (0);
    // Until a response is loaded the signal passes through, as with an empty one.
    load ({});
}

void HeadphoneConvolution::pointKernels() noexcept
{
    for (auto& kernel : kernels)
    {
        kernel.irSpectra = pointers.data();
        kernel.numIRPartitions = partitions;
        kernel.responseChanged();
    }
}

void HeadphoneConvolution::prepare (int newLatency)
{
    latency = juce::jmax (0, newLatency) > 0 ? partitionLatency : 0;
    for (auto& kernel : kernels)
        kernel.prepare (capacity * Kernel::partitionSize, 0, latency > 0 ? 1 : 0);
    pointKernels();
}

void HeadphoneConvolution::load (const juce::AudioBuffer<float>& response)
{
    // The samples from the first to the last at or above -80 dB of the first channel.
    const float* samples = nullptr;
    int length = 0;
    static const float unitImpulse = 1.0f;
    if (response.getNumChannels() == 0 || response.getNumSamples() == 0)
    {
        samples = &unitImpulse;
        length = 1;
    }
    else
    {
        const auto threshold = juce::Decibels::decibelsToGain (-80.0f);
        const auto* data = response.getReadPointer (0);
        const int n = response.getNumSamples();
        int first = 0, last = n - 1;
        const auto quiet = [threshold] (float v) { return ! (std::abs (v) >= threshold); };
        while (first < n && quiet (data[first]))
            ++first;
        while (last > first && quiet (data[last]))
            --last;
        // Nothing above the threshold: one silent sample.
        samples = first < n ? data + first : nullptr;
        length = first < n ? last - first + 1 : 1;
    }

    length = juce::jmin (length, (int) preparedResponseLength);
    partitions = ((size_t) length + Kernel::partitionSize - 1) / Kernel::partitionSize;
    for (size_t k = 0; k < partitions; ++k)
    {
        const size_t from = k * Kernel::partitionSize;
        const size_t count = juce::jmin (Kernel::partitionSize, (size_t) length - from);
        Kernel::transformPartition (fft, samples != nullptr ? samples + from : nullptr, count, scratch.data(),
                                    spectra.get() + k * Kernel::spectrumSize);
    }
    pointKernels();
}

void HeadphoneConvolution::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto n = block.getNumSamples();
    const auto channels = juce::jmin ((size_t) 2, block.getNumChannels());
    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* data = block.getChannelPointer (ch);
        kernels[ch].process (data, data, n, nullptr, nullptr, 1.0f);
    }
}

void HeadphoneConvolution::reset() noexcept
{
    for (auto& kernel : kernels)
        kernel.clearHistory();
}

/*
 * Convolves a mono stream with a partitioned response by overlap-add in the frequency domain. Each
 * 512-sample input block is weighted by the input gains, zero-padded, transformed and kept in a
 * ring of spectra. The sum of products with the response partitions is transformed back, joined
 * with the overlap of the previous block and scaled into the output. prepare has to come first,
 * and because it drops the response pointers, the owner sets spectra, count and gains after it;
 * until then process writes silence. Both latency modes share this state and differ in when the
 * transforms run.
 */
#include "bench/baseline/BaselinePartitionedConvolution.h"

#include "platform/VectorOps.h"

#include <cmath>

namespace
{
constexpr int half = (int) BaselinePartitionedConvolution::partitionSize;

/** Interleaved real-transform output (re0, im0, re1, im1 ...) to split form. */
void interleavedToSplit (const float* interleaved, float* split) noexcept
{
    for (int k = 0; k < half; ++k)
    {
        split[k] = interleaved[2 * k];
        split[half + k] = interleaved[2 * k + 1];
    }
    split[half] = 0.0f; // bin 0 of a real signal has no imaginary part
    // Bin 512 is real as well, so it takes the single float behind the 512 imaginary parts, at
    // index 1024.
    split[2 * half] = interleaved[2 * half];
}

/** Split form to the interleaved bins 0 ... 512 that the inverse transform reads. */
void splitToInterleaved (const float* split, float* interleaved) noexcept
{
    for (int k = 0; k < half; ++k)
    {
        interleaved[2 * k] = split[k];
        interleaved[2 * k + 1] = split[half + k];
    }
    // The loop has just copied split[512] here, so the zero must come after it. The loop never
    // reaches index 1025, which would otherwise keep its old value.
    interleaved[1] = 0.0f;
    interleaved[2 * half] = split[2 * half];
    interleaved[2 * half + 1] = 0.0f;
}

/** acc += x * h over split spectra. */
void multiplyAccumulate (float* acc, const float* x, const float* h) noexcept
{
    const float* xr = x;
    const float* xi = x + half;
    const float* hr = h;
    const float* hi = h + half;
    float* ar = acc;
    float* ai = acc + half;
    // Complex product by parts: the real part gains xr*hr - xi*hi, the imaginary part xr*hi +
    // xi*hr. Bin 512 has no imaginary part and is handled alone below.
    VectorOps::multiplyAdd (xr, hr, ar, ar, half);
    VectorOps::subtractMultiply (xi, hi, ar, half);
    VectorOps::multiplyAdd (xr, hi, ai, ai, half);
    VectorOps::multiplyAdd (xi, hr, ai, ai, half);
    acc[2 * half] += x[2 * half] * h[2 * half];
}
} // namespace

void BaselinePartitionedConvolution::transformPartition (const RealFFT& transform,
                                                 const float* samples,
                                                 size_t count,
                                                 float* scratch,
                                                 float* splitSpectrum)
{
    // The scratch is split into 1024 time samples and 1026 interleaved floats (513 bins), 2050 in
    // all.
    auto* time = scratch;
    auto* spectrum = scratch + transformSize;
    // The zeros behind the samples are the padding that keeps the circular convolution linear: 512
    // input samples and 512 response samples give 1023 output samples, which fit into 1024. With
    // no samples the spectrum is that of silence.
    VectorOps::clear (time, (int) transformSize);
    if (samples != nullptr && count > 0)
        VectorOps::copy (samples, time, (int) juce::jmin (count, partitionSize));
    transform.forward (time, spectrum);
    interleavedToSplit (spectrum, splitSpectrum);
}

void BaselinePartitionedConvolution::prepare (size_t maximumImpulseResponseLength, size_t, LatencyMode mode)
{
    latencyMode = mode;
    blockSize = partitionSize;
    fftSize = transformSize;
    // Rounds up, with at least one partition: 1025 samples give (1025 + 511) / 512 = 3.
    numPartitions = juce::jmax ((size_t) 1, (maximumImpulseResponseLength + blockSize - 1) / blockSize);
    ringSize = numPartitions + 1;
    fft = std::make_unique<RealFFT> (10);

    inputSpectra.assign (ringSize, std::vector<float> (2 * fftSize, 0.0f));
    inputBlock.assign (fftSize, 0.0f);
    workSpectrum.assign (2 * fftSize, 0.0f);
    olderPartitionsSum.assign (spectrumSize, 0.0f);
    overlap.assign (blockSize, 0.0f);
    outputScratch.assign (blockSize, 0.0f);
    scaledPartition.assign (spectrumSize, 0.0f);
    delayedOutput.assign (blockSize, 0.0f);
    interleaved.assign (fftSize + 2, 0.0f);
    transformed.assign (fftSize + 2, 0.0f);

    irSpectra = nullptr;
    partitionGains = nullptr;
    numIRPartitions = 0;
    ringIndex = 0;
    blockPosition = 0;
    outputPosition = 0;
}

float BaselinePartitionedConvolution::partitionGain (size_t k) const noexcept
{
    return partitionGains != nullptr ? partitionGains[k] : 1.0f;
}

float BaselinePartitionedConvolution::carryGain() const noexcept
{
    // The overlap is output one block later than the block it came from, so it
    // takes the envelope's one-block step, whatever the number of partitions.
    if (partitionGains == nullptr)
        return 1.0f;
    // A sample at y[512 + 3] is output at position 3 of the next block, where the output gains
    // supply only a^3. This factor adds the missing a^512, so the total is a^515.
    const float g = partitionGains[1];
    return std::abs (g - 1.0f) < 1.0e-7f ? 1.0f : g;
}

// A gain within 1e-7 of 1 uses the owner's spectrum directly. Otherwise the scaled copy goes into
// scaledPartition, which the next scaled call overwrites; the owner's spectra are never written.
void BaselinePartitionedConvolution::accumulate (float* acc, const float* x, size_t k)
{
    const float g = partitionGain (k);
    const float* h = irSpectra[k];
    if (std::abs (g - 1.0f) >= 1.0e-7f)
    {
        VectorOps::scale (h, g, scaledPartition.data(), (int) spectrumSize);
        h = scaledPartition.data();
    }
    multiplyAccumulate (acc, x, h);
}

void BaselinePartitionedConvolution::forwardIntoCurrentSlot()
{
    // The input block holds the collected samples and zeros up to the transform size.
    fft->forward (inputBlock.data(), transformed.data());
    interleavedToSplit (transformed.data(), inputSpectra[ringIndex].data());
}

// Works in place on workSpectrum: it goes in as a split spectrum and comes out as 1024 time
// samples, the first 512 for the current block and the rest for the overlap.
void BaselinePartitionedConvolution::inverseWorkSpectrum()
{
    splitToInterleaved (workSpectrum.data(), interleaved.data());
    fft->inverse (interleaved.data(), workSpectrum.data());
}

void BaselinePartitionedConvolution::process (const float* input,
                                      float* output,
                                      size_t numSamples,
                                      const float* inputGains,
                                      const float* outputGains,
                                      float gain)
{
    if (numIRPartitions == 0 || irSpectra == nullptr || fft == nullptr)
    {
        VectorOps::clear (output, (int) numSamples);
        return;
    }

    size_t done = 0;
    while (done < numSamples)
    {
        const size_t p = blockPosition;
        // A step never crosses a block end: at position 500 a call with 100 samples runs as 12 and
        // then 88.
        const size_t m = juce::jmin (blockSize - p, numSamples - done);

        // The input is taken before anything is written to the output for these samples, so both
        // may be the same buffer. The gains are indexed by position in the block, not by position
        // in the call.
        if (inputGains != nullptr)
            VectorOps::multiply (input + done, inputGains + p, inputBlock.data() + p, (int) m);
        else
            VectorOps::copy (input + done, inputBlock.data() + p, (int) m);

        if (latencyMode == 0)
        {
            // The block is transformed again for each step, with zeros where samples have yet to
            // arrive. Those later samples could not affect outputs up to p + m - 1, so these are
            // already final. Calls of 64 samples therefore cost eight transform pairs per block.
            forwardIntoCurrentSlot();
            const float* current = inputSpectra[ringIndex].data();

            // Spectra of earlier blocks stay fixed while the current one fills, so their sum is
            // formed once at the block start and reused. New spectra or gains set within a block
            // reach partitions 1 and up at the next block start.
            if (p == 0)
            {
                VectorOps::clear (olderPartitionsSum.data(), (int) spectrumSize);
                for (size_t k = 1; k < numIRPartitions; ++k)
                {
                    // A long decaying envelope drives late partition gains towards zero; skipping
                    // them saves the multiplication.
                    if (std::abs (partitionGain (k)) < 1.0e-30f)
                        continue;
                    accumulate (olderPartitionsSum.data(), inputSpectra[(ringIndex + k) % ringSize].data(), k);
                }
            }

            VectorOps::copy (olderPartitionsSum.data(), workSpectrum.data(), (int) spectrumSize);
            accumulate (workSpectrum.data(), current, 0);
            VectorOps::clear (workSpectrum.data() + spectrumSize, (int) (2 * fftSize - spectrumSize));
            inverseWorkSpectrum();

            const float* y = workSpectrum.data();
            VectorOps::add (y + p, overlap.data() + p, outputScratch.data(), (int) m);
            if (outputGains != nullptr)
                VectorOps::multiply (outputScratch.data(), outputGains + p, outputScratch.data(), (int) m);
            VectorOps::scale (outputScratch.data(), gain, output + done, (int) m);

            blockPosition += m;
            if (blockPosition == blockSize)
            {
                VectorOps::clear (inputBlock.data(), (int) fftSize);
                blockPosition = 0;
                // Only the step that completes the block has seen all 512 inputs, so only its
                // second half is a valid overlap. It replaces the old overlap, which has been
                // fully output by now.
                VectorOps::scale (y + blockSize, carryGain(), overlap.data(), (int) blockSize);
                // The index runs backwards, so (ringIndex + k) % ringSize is the block from k
                // blocks ago. With four slots, 0 is followed by 3, and k = 1 then finds slot 0
                // again.
                ringIndex = ringIndex == 0 ? ringSize - 1 : ringIndex - 1;
            }
        }
        else
        {
            // These samples were computed when the previous block completed, which makes the delay
            // exactly 512 samples. After prepare the first block is silence.
            VectorOps::copy (delayedOutput.data() + outputPosition, output + done, (int) m);
            blockPosition += m;
            outputPosition += m;
            if (blockPosition == blockSize)
            {
                // Has to run before the input block is cleared and the ring index moves, since it
                // reads both.
                processOneBlock (outputGains, gain);
                VectorOps::clear (inputBlock.data(), (int) fftSize);
                blockPosition = 0;
                outputPosition = 0;
                ringIndex = ringIndex == 0 ? ringSize - 1 : ringIndex - 1;
            }
        }
        done += m;
    }
}

// Transforms the full block once and sums all partitions, including the current one, in a single
// pass. Output gains and gain are applied here, so process later only copies. The caller advances
// the ring and clears the input.
void BaselinePartitionedConvolution::processOneBlock (const float* outputGains, float gain)
{
    forwardIntoCurrentSlot();

    VectorOps::clear (workSpectrum.data(), (int) (2 * fftSize));
    for (size_t k = 0; k < numIRPartitions; ++k)
    {
        if (std::abs (partitionGain (k)) < 1.0e-30f)
            continue;
        accumulate (workSpectrum.data(), inputSpectra[(ringIndex + k) % ringSize].data(), k);
    }
    inverseWorkSpectrum();

    const float* y = workSpectrum.data();
    VectorOps::add (y, overlap.data(), delayedOutput.data(), (int) blockSize);
    if (outputGains != nullptr)
        VectorOps::multiply (delayedOutput.data(), outputGains, delayedOutput.data(), (int) blockSize);
    VectorOps::scale (delayedOutput.data(), gain, delayedOutput.data(), (int) blockSize);
    VectorOps::scale (y + blockSize, carryGain(), overlap.data(), (int) blockSize);
}

/*
 * Renders one mono input to two ears by mixing direct and diffuse response spectra and shaping
 * their decay, level and loudness from a single roominess value. loadIRs transforms the responses
 * and swaps them in under the mutex; updateRoominess then rebuilds the combined spectra and gains
 * that both convolvers read through raw pointers. setRoominess only leaves a request in two
 * atomics, which process picks up and turns into a ramp, rebuilding between chunks. prepare comes
 * before loadIRs and unloads what was there, so responses must be loaded again after it.
 */
#include "bench/baseline/BaselineRoominessConvolution.h"

#include "platform/VectorOps.h"

#include <cmath>
#include <limits>

namespace
{
// ln (10^6): the decay of 60 dB that defines a reverberation time.
constexpr double ln1e6 = 13.815510557964274;

// The tolerance grows with the larger value, so 1 and the next float above it count as equal. The
// first test covers values at or next to zero, where a relative tolerance shrinks to nothing.
bool sameFloat (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

void BaselineRoominessConvolution::prepare (size_t maximumImpulseResponseLength,
                                    size_t,
                                    double rate,
                                    BaselinePartitionedConvolution::LatencyMode mode,
                                    size_t)
{
    // Waits for the lock, and process outputs silence meanwhile. Preparing the convolvers clears
    // their response pointers, which is why loaded ends up false.
    const std::lock_guard<std::mutex> lock (mutex);

    partitionSize = BaselinePartitionedConvolution::partitionSize;
    transformSize = BaselinePartitionedConvolution::transformSize;
    sampleRate = rate;
    numPartitions = juce::jmax ((size_t) 1, (maximumImpulseResponseLength + partitionSize - 1) / partitionSize);
    left.prepare (maximumImpulseResponseLength, 0, mode);
    right.prepare (maximumImpulseResponseLength, 0, mode);
    // 50 ms in samples: 2400 at 48 kHz.
    rampLength = (int) std::floor (0.05 * sampleRate);
    currentRoominess = targetRoominess = 1.0f;
    rampRemaining = 0;
    rampStep = 0.0f;
    updatePending = false;
    roominessRequested = false;
    inputGains.assign (partitionSize, 1.0f);
    outputGains.assign (partitionSize, 1.0f);
    // Entry 1 also scales the overlap carried into the next block, so there are always two.
    partitionGains.assign (juce::jmax (numPartitions, (size_t) 2), 1.0f);
    outputGain = 1.0f;
    loaded = false;
}

void BaselineRoominessConvolution::loadIRs (const float* const* direct,
                                    const float* const* diffuse,
                                    int length,
                                    const RoominessConfig& newConfig,
                                    SpaceContentENCdata::BinFileType type)
{
    const size_t count = (size_t) juce::jmax (0, length);
    // Rounds up and keeps at least one partition: 1100 samples give three, the last with 76
    // samples, and a length of zero gives one silent partition.
    const size_t p = juce::jmax ((size_t) 1, (count + partitionSize - 1) / partitionSize);
    const bool withDirect = type != SpaceContentENCdata::diffuseOnly;

    const RealFFT fft (10);
    std::vector<float> scratch (BaselinePartitionedConvolution::transformScratchSize);
    auto spectra = [&] (const float* const* channels, int ear) {
        std::vector<std::vector<float>> out (p, std::vector<float> (BaselinePartitionedConvolution::spectrumSize, 0.0f));
        const float* samples = channels != nullptr ? channels[ear] : nullptr;
        for (size_t k = 0; k < p; ++k)
        {
            const size_t from = k * partitionSize;
            const size_t n = from < count ? juce::jmin (partitionSize, count - from) : 0;
            BaselinePartitionedConvolution::transformPartition (fft, samples != nullptr ? samples + from : nullptr, n, scratch.data(),
                                                        out[k].data());
        }
        return out;
    };

    auto newDiffuseLeft = spectra (diffuse, 0);
    auto newDiffuseRight = spectra (diffuse, 1);
    std::vector<std::vector<float>> newDirectLeft, newDirectRight;
    if (withDirect)
    {
        newDirectLeft = spectra (direct, 0);
        newDirectRight = spectra (direct, 1);
    }
    // Only the sizes matter here, because updateRoominess overwrites the contents before process
    // can see them. Each ear gets buffers of its own.
    auto newCombinedLeft =
        withDirect ? newDirectLeft : std::vector<std::vector<float>> (p, std::vector<float> (BaselinePartitionedConvolution::spectrumSize, 0.0f));
    auto newCombinedRight = withDirect ? newDirectRight : newCombinedLeft;
    std::vector<const float*> newLeftPointers (p), newRightPointers (p);
    for (size_t k = 0; k < p; ++k)
    {
        // These point into the inner vectors. Swapping the outer vectors below moves no inner
        // buffer, so the pointers stay valid as long as the combined spectra are rewritten in
        // place and never resized.
        newLeftPointers[k] = newCombinedLeft[k].data();
        newRightPointers[k] = newCombinedRight[k].data();
    }
    std::vector<float> newInputGains (partitionSize, 1.0f), newOutputGains (partitionSize, 1.0f);
    std::vector<float> newPartitionGains (juce::jmax (p, (size_t) 2), 1.0f);

    {
        // Everything slow, the transforms and allocations, is done by now, so the audio thread
        // finds the lock taken only for the swaps and one rebuild.
        const std::lock_guard<std::mutex> lock (mutex);
        config = newConfig;
        numPartitions = p;
        // The old lists leave with the temporaries, after the lock is released.
        directLeft.swap (newDirectLeft);
        directRight.swap (newDirectRight);
        diffuseLeft.swap (newDiffuseLeft);
        diffuseRight.swap (newDiffuseRight);
        combinedLeft.swap (newCombinedLeft);
        combinedRight.swap (newCombinedRight);
        combinedLeftPointers.swap (newLeftPointers);
        combinedRightPointers.swap (newRightPointers);
        inputGains.swap (newInputGains);
        outputGains.swap (newOutputGains);
        partitionGains.swap (newPartitionGains);

        // Responses longer than the prepared maximum are cut there.
        left.irSpectra = combinedLeftPointers.data();
        left.numIRPartitions = juce::jmin (left.getNumPartitions(), p);
        left.partitionGains = partitionGains.data();
        right.irSpectra = combinedRightPointers.data();
        right.numIRPartitions = juce::jmin (right.getNumPartitions(), p);
        right.partitionGains = partitionGains.data();
        loaded = true;
        // Must follow the swaps, as it fills the new combined spectra and gains. Using the current
        // value keeps the roominess across a reload, and a running ramp carries on.
        updateRoominess (currentRoominess);
    }
}

BaselineRoominessConvolution::Shape BaselineRoominessConvolution::shapeFor (float roominess, const RoominessConfig& cfg, double rate)
{
    Shape s;
    // Without a usable T60 no decay change can be computed, so roominess is ignored and the
    // response plays as for value 1, with an envelope of 1.
    const bool knownTime = cfg.T60 > 1.0e-4f;
    const double x = knownTime ? (double) roominess : 1.0;
    // Both branches meet at 1. With a target of 100 % and a diffuse gain of 0 dB, roominess 2
    // gives 125 % and +4 dB, while 0.5 gives 75 % and -5 dB.
    if (x >= 1.0)
    {
        s.percentage = cfg.T60target_perc * (1.0 + 0.25 * (x - 1.0));
        s.diffuseGainDb = cfg.DIFgain_dB + 4.0 * (x - 1.0);
    }
    else
    {
        s.percentage = 0.5 * cfg.T60target_perc * (1.0 + x);
        s.diffuseGainDb = cfg.DIFgain_dB - 10.0 * (1.0 - x);
    }
    const double u = s.percentage / 100.0;
    const double v = std::pow (10.0, s.diffuseGainDb / 20.0);
    s.diffuseGain = v;
    // The envelope adds the difference between wanted and existing decay rates; the halves turn
    // the power decay into one of amplitude. With T60 = 1 s and u = 0.5 the rates are 13.82 and
    // 6.91 per second, so at 48 kHz the factor is exp (-6.91 / 48000), about 0.999856. Above 100 %
    // it exceeds 1 and stretches the tail.
    s.envelope = knownTime ? std::exp (-(ln1e6 / (2.0 * u * cfg.T60) - ln1e6 / (2.0 * cfg.T60)) / rate) : 1.0;
    const auto& pm = cfg.LoudnessModel_params;
    // A quadratic polynomial in the time ratio u and the linear diffuse gain v gives the
    // compensation in dB, which is then made linear.
    s.outputGain = std::pow (10.0, (pm[0] * u * u + pm[1] * u * v + pm[2] * u + pm[3] * v * v + pm[4] * v + pm[5]) / 20.0);
    return s;
}

void BaselineRoominessConvolution::updateRoominess (float roominess)
{
    const auto s = shapeFor (roominess, config, sampleRate);
    const float v = (float) s.diffuseGain;
    const int n = (int) BaselinePartitionedConvolution::spectrumSize;

    // The direct lists are empty after a diffuse-only load. Mixing spectra equals mixing the
    // responses because the transform is linear, so no new transform is needed. Each call walks
    // through all loaded partitions of both ears.
    const bool withDirect = ! directLeft.empty();
    for (size_t k = 0; k < combinedLeft.size(); ++k)
    {
        if (withDirect)
        {
            VectorOps::copy (directLeft[k].data(), combinedLeft[k].data(), n);
            VectorOps::copy (directRight[k].data(), combinedRight[k].data(), n);
            VectorOps::scaleAdd (diffuseLeft[k].data(), v, combinedLeft[k].data(), n);
            VectorOps::scaleAdd (diffuseRight[k].data(), v, combinedRight[k].data(), n);
        }
        else
        {
            VectorOps::scale (diffuseLeft[k].data(), v, combinedLeft[k].data(), n);
            VectorOps::scale (diffuseRight[k].data(), v, combinedRight[k].data(), n);
        }
    }

    const double a = s.envelope;
    if (partitionSize == 1)
    {
        std::fill (inputGains.begin(), inputGains.end(), 1.0f);
        std::fill (outputGains.begin(), outputGains.end(), 1.0f);
    }
    else
    {
        for (size_t i = 0; i < inputGains.size(); ++i)
        {
            // Together the gains give a^d for a delay d. Input position 10, output position 4 and
            // partition 1 mean d = 512 + 4 - 10 = 506, and a^-10 * a^512 * a^4 is a^506.
            inputGains[i] = (float) std::pow (a, -(double) i);
            outputGains[i] = (float) std::pow (a, (double) i);
        }
    }
    // With a = 0.999856 from the half-time case, one block step is about 0.929, so partitions 0, 1
    // and 2 get 1, 0.929 and 0.863.
    const double perBlock = std::pow (a, (double) partitionSize);
    for (size_t k = 0; k < partitionGains.size(); ++k)
        partitionGains[k] = (float) std::pow (perBlock, (double) k);
    outputGain = (float) s.outputGain;
}

void BaselineRoominessConvolution::setRoominess (float roominess)
{
    if (! loaded)
        return;
    // The value is stored before the flag, so a reader that sees the flag gets this value or a
    // newer one. Several calls between two blocks leave just the last.
    requestedRoominess = roominess;
    roominessRequested = true;
}

void BaselineRoominessConvolution::takePendingRoominess()
{
    // The flag is cleared before the value is read. A request arriving in between sets it again
    // and is looked at in the next call, so none is lost.
    if (! roominessRequested.exchange (false))
        return;
    const float x = requestedRoominess.load();
    // Compared with the target, not the current value, so repeating a request does not restart the
    // ramp.
    if (sameFloat (x, targetRoominess))
        return;
    if (rampLength > 0)
    {
        targetRoominess = x;
        rampRemaining = rampLength;
        // Starts from wherever a running ramp has got to, so there is no jump. From 1 to 0.4 over
        // 2400 samples the step is -0.00025 per sample.
        rampStep = (x - currentRoominess) / (float) rampLength;
    }
    else
    {
        currentRoominess = targetRoominess = x;
        rampRemaining = 0;
        updatePending = true;
    }
}

void BaselineRoominessConvolution::process (const float* input, float** output, int numSamples)
{
    // The audio thread must not wait. When the lock is busy it outputs silence, and a pending
    // request stays in its flag for a later call.
    std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    if (! lock.owns_lock() || ! loaded)
    {
        VectorOps::clear (output[0], numSamples);
        VectorOps::clear (output[1], numSamples);
        return;
    }

    takePendingRoominess();
    if (updatePending)
    {
        updateRoominess (currentRoominess);
        updatePending = false;
    }

    int done = 0;
    while (done < numSamples)
    {
        int chunk = numSamples - done;
        if (rampRemaining > 0)
        {
            // During a ramp the roominess moves in steps of at most 512 samples; shorter steps
            // would cost more rebuilds. Without a ramp the rest of the call is one chunk.
            chunk = juce::jmin (chunk, (int) partitionSize);
            // The chunk plays with the value at its start; the advance below takes effect with the
            // next one.
            updateRoominess (currentRoominess);
            if (chunk < rampRemaining)
            {
                currentRoominess += (float) chunk * rampStep;
                rampRemaining -= chunk;
            }
            else
            {
                // Assigning the target removes the rounding error of the summed steps. This chunk
                // was still built with the earlier value, so the flag asks for one more rebuild,
                // done for the next chunk or after the loop.
                currentRoominess = targetRoominess;
                rampRemaining = 0;
                updatePending = true;
            }
        }
        else if (updatePending)
        {
            updateRoominess (targetRoominess);
            updatePending = false;
        }

        // The right ear reads the input first: output[0] may be the input buffer.
        right.process (input + done, output[1] + done, (size_t) chunk, inputGains.data(), outputGains.data(), outputGain);
        left.process (input + done, output[0] + done, (size_t) chunk, inputGains.data(), outputGains.data(), outputGain);
        done += chunk;
    }

    // Covers a ramp that ended with the last chunk, so the gains and spectra match the target
    // before the call returns.
    if (updatePending && rampRemaining == 0)
    {
        updateRoominess (targetRoominess);
        updatePending = false;
    }
}

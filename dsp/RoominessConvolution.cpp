/*
 * Filters one loudspeaker's signal into two ear signals by partitioned convolution and changes the
 * room's reverberation while it plays. prepare sizes everything, loadIRs transforms the responses
 * and swaps them in, and process renders; it stays silent until a load. A control value goes from
 * setRoominess through two atomics to takePendingRoominess, normally at a block start. startBlock
 * then computes the next block's gains in `scheduled`, which become `live` one block later. The
 * convolvers hold raw pointers into the gain sets and spectra, so swapping those must be followed
 * by updateRoominess under the same lock.
 */
#include "dsp/RoominessConvolution.h"

#include "platform/VectorOps.h"

#include <cmath>
#include <limits>

namespace
{
// ln (10^6): the decay of 60 dB that defines a reverberation time.
constexpr double ln1e6 = 13.815510557964274;

// Equal within one float epsilon of the larger magnitude, about 1.2e-7 near 1. The smallest normal
// float serves as an absolute floor, because the relative limit shrinks to nothing around zero. A
// NaN never compares equal.
bool sameFloat (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

// Unit gains leave a response unchanged. The buffers may move here, so pointers handed to the
// convolvers go stale; prepare can do this because it also clears `loaded`, and loadIRs sets the
// pointers again before anything plays.
void RoominessConvolution::GainSet::resize (size_t blockLength, size_t partitions)
{
    inputGains.assign (blockLength, 1.0f);
    outputGains.assign (blockLength, 1.0f);
    partitionGains.assign (partitions, 1.0f);
    roominess = 1.0f;
    diffuseGain = 1.0f;
    outputGain = 1.0f;
}

void RoominessConvolution::GainSet::copyFrom (const GainSet& other)
{
    // The copies do not resize, so a larger source would write past the end. `live` and
    // `scheduled` are sized with equal arguments for this reason.
    jassert (other.partitionGains.size() == partitionGains.size() && other.inputGains.size() == inputGains.size());
    std::copy (other.inputGains.begin(), other.inputGains.end(), inputGains.begin());
    std::copy (other.outputGains.begin(), other.outputGains.end(), outputGains.begin());
    std::copy (other.partitionGains.begin(), other.partitionGains.end(), partitionGains.begin());
    roominess = other.roominess;
    diffuseGain = other.diffuseGain;
    outputGain = other.outputGain;
}

void RoominessConvolution::EarSpectra::allocate (size_t partitions)
{
    constexpr size_t n = PartitionedConvolution::spectrumSize;
    data = hwy::AllocateAligned<float> (juce::jmax ((size_t) 1, partitions) * n);
    std::fill (data.get(), data.get() + juce::jmax ((size_t) 1, partitions) * n, 0.0f);
    // Both lists address the same memory, one for reading and one for blending into. They point
    // into the heap block, so they stay valid when an EarSpectra is moved or swapped.
    read.resize (partitions);
    write.resize (partitions);
    for (size_t k = 0; k < partitions; ++k)
        read[k] = write[k] = data.get() + k * n;
}

void RoominessConvolution::prepare (size_t maximumImpulseResponseLength,
                                    size_t,
                                    double rate,
                                    PartitionedConvolution::LatencyMode mode,
                                    size_t)
{
    const std::lock_guard<std::mutex> lock (mutex);

    partitionSize = PartitionedConvolution::partitionSize;
    transformSize = PartitionedConvolution::transformSize;
    sampleRate = rate;
    // Rounds up: 1300 samples need (1300 + 511) / 512 = 3 partitions. A length of 0 still gives
    // one.
    numPartitions = juce::jmax ((size_t) 1, (maximumImpulseResponseLength + partitionSize - 1) / partitionSize);
    left.prepare (maximumImpulseResponseLength, 0, mode);
    right.prepare (maximumImpulseResponseLength, 0, mode);
    // 2400 samples at 48 kHz, which is not a multiple of 512, so a ramp can end inside a block;
    // process splits its chunks there.
    rampLength = (int) std::floor (0.05 * sampleRate);
    currentRoominess = targetRoominess = 1.0f;
    rampRemaining = 0;
    rampStep = 0.0f;
    updatePending = false;
    scheduledPending = false;
    blending = false;
    roominessRequested = false;
    // Entry 1 also scales the overlap carried into the next block, so there are always two.
    live.resize (partitionSize, juce::jmax (numPartitions, (size_t) 2));
    scheduled.resize (partitionSize, juce::jmax (numPartitions, (size_t) 2));
    publishOutputGain();
    loaded = false;
}

void RoominessConvolution::loadIRs (const float* const* directResponse,
                                    const float* const* diffuseResponse,
                                    int length,
                                    const RoominessConfig& newConfig,
                                    SpaceContentENCdata::BinFileType type)
{
    const size_t count = (size_t) juce::jmax (0, length);
    const size_t p = juce::jmax ((size_t) 1, (count + partitionSize - 1) / partitionSize);
    // Without a direct part newDirect keeps empty lists, and empty() is what later steers
    // blendedResponse, updateRoominess and getCombined to the diffuse spectra alone.
    const bool withDirect = type != SpaceContentENCdata::diffuseOnly;

    const RealFFT fft (10);
    std::vector<float> scratch (PartitionedConvolution::transformScratchSize);
    auto spectra = [&] (const float* const* channels, int ear) {
        EarSpectra out;
        out.allocate (p);
        const float* samples = channels != nullptr ? channels[ear] : nullptr;
        for (size_t k = 0; k < p; ++k)
        {
            const size_t from = k * partitionSize;
            // 1300 samples fill the partitions with 512, 512 and 276. The comparison keeps the
            // unsigned subtraction from wrapping when there is nothing left to read.
            const size_t n = from < count ? juce::jmin (partitionSize, count - from) : 0;
            PartitionedConvolution::transformPartition (fft, samples != nullptr ? samples + from : nullptr, n, scratch.data(),
                                                        out.write[k]);
        }
        return out;
    };

    std::array<EarSpectra, 2> newDirect, newDiffuse, newCombined;
    for (int ear = 0; ear < 2; ++ear)
    {
        newDiffuse[(size_t) ear] = spectra (diffuseResponse, ear);
        if (withDirect)
            newDirect[(size_t) ear] = spectra (directResponse, ear);
        newCombined[(size_t) ear].allocate (p);
    }
    GainSet newLive, newScheduled;
    newLive.resize (partitionSize, juce::jmax (p, (size_t) 2));
    newScheduled.resize (partitionSize, juce::jmax (p, (size_t) 2));

    {
        const std::lock_guard<std::mutex> lock (mutex);
        config = newConfig;
        numPartitions = p;
        // The old lists leave with the temporaries, after the lock is released.
        std::swap (direct, newDirect);
        std::swap (diffuse, newDiffuse);
        std::swap (combined, newCombined);
        std::swap (live, newLive);
        std::swap (scheduled, newScheduled);
        loaded = true;
        // Must run before the lock is released: the convolvers still point at the old spectra and
        // gains, which are freed when this method returns.
        updateRoominess (currentRoominess);
    }
}

// Maps roominess to reverberation time and diffuse level with two straight lines that meet at 1,
// where both give the configured values. With a target of 100 %, roominess 0 gives 50 % and 10 dB
// less diffuse level, and 2 gives 125 % and 4 dB more. Without a usable T60 the value is treated
// as 1.
RoominessConvolution::Shape RoominessConvolution::shapeFor (float roominess, const RoominessConfig& cfg, double rate)
{
    Shape s;
    const bool knownTime = cfg.T60 > 1.0e-4f;
    const double x = knownTime ? (double) roominess : 1.0;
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
    // An amplitude falls by 60 dB in T60 seconds at a rate of ln1e6 / (2 T60), hence the 2. The
    // factor is the wanted decay divided by the existing one, per sample: T60 0.4 s at 50 % and 48
    // kHz gives exp (-17.27 / 48000), about 0.99964. At 100 % it is 1, and above that it exceeds
    // 1.
    s.envelope = knownTime ? std::exp (-(ln1e6 / (2.0 * u * cfg.T60) - ln1e6 / (2.0 * cfg.T60)) / rate) : 1.0;
    const auto& pm = cfg.LoudnessModel_params;
    // A quadratic in the time ratio u and the linear diffuse gain v gives the compensation in dB.
    s.outputGain = std::pow (10.0, (pm[0] * u * u + pm[1] * u * v + pm[2] * u + pm[3] * v * v + pm[4] * v + pm[5]) / 20.0);
    return s;
}

// Splits the envelope a^lag into three factors, so the stored spectra need no new transform. A
// sample at position i of its block, heard at position j of the k-th block after it, has lag 512k
// + j - i. For i = 10, j = 30, k = 1 the gains multiply to a^-10 · a^30 · a^512 = a^532.
void RoominessConvolution::computeGains (float roominess, GainSet& set) const
{
    const auto s = shapeFor (roominess, config, sampleRate);
    // Powers by repeated multiplication, in double: 512 steps lose far less than a float's precision.
    const double a = s.envelope, inverse = 1.0 / a;
    double up = 1.0, down = 1.0;
    for (size_t i = 0; i < set.inputGains.size(); ++i)
    {
        set.inputGains[i] = (float) down;
        set.outputGains[i] = (float) up;
        up *= a;
        down *= inverse;
    }
    const double perBlock = up; // a^512
    double g = 1.0;
    for (auto& gain : set.partitionGains)
    {
        gain = (float) g;
        g *= perBlock;
    }
    set.roominess = roominess;
    set.diffuseGain = (float) s.diffuseGain;
    set.outputGain = (float) s.outputGain;
}

// The result points into `set` and the spectra and copies nothing, so `set` has to be a member
// such as `live` or `scheduled` that outlives the block, never a temporary.
PartitionedConvolution::Response RoominessConvolution::blendedResponse (int ear, const GainSet& set, bool store) const
{
    const auto e = (size_t) ear;
    PartitionedConvolution::Response r;
    if (direct[e].empty())
    {
        r.spectra = diffuse[e].read.data();
        r.spectraGain = set.diffuseGain;
    }
    else
    {
        r.spectra = direct[e].read.data();
        r.added = diffuse[e].read.data();
        r.addedGain = set.diffuseGain;
    }
    r.store = store ? combined[e].write.data() : nullptr;
    r.partitionGains = set.partitionGains.data();
    // The loaded response may be longer or shorter than what the convolver was prepared for; the
    // smaller count keeps both sides in range.
    r.numPartitions = juce::jmin ((ear == 0 ? left : right).getNumPartitions(), numPartitions);
    return r;
}

// Blends afresh instead of copying `combined`, which is out of date while a ramp runs. Any ear
// other than 0 means the right one.
std::vector<std::vector<float>> RoominessConvolution::getCombined (int ear) const
{
    const auto e = (size_t) (ear == 0 ? 0 : 1);
    const float v = live.diffuseGain;
    std::vector<std::vector<float>> out;
    for (size_t k = 0; k < diffuse[e].read.size(); ++k)
    {
        std::vector<float> spectrum (PartitionedConvolution::spectrumSize);
        if (direct[e].empty())
            SpectrumKernels::blend (diffuse[e].read[k], v, nullptr, 0.0f, spectrum.data(), spectrum.size());
        else
            SpectrumKernels::blend (direct[e].read[k], 1.0f, diffuse[e].read[k], v, spectrum.data(), spectrum.size());
        out.push_back (std::move (spectrum));
    }
    return out;
}

void RoominessConvolution::updateRoominess (float roominess)
{
    // Comes first, since the blends below read the new live.diffuseGain.
    computeGains (roominess, live);
    publishOutputGain();
    for (int ear = 0; ear < 2; ++ear)
    {
        const auto e = (size_t) ear;
        for (size_t k = 0; k < combined[e].write.size(); ++k)
        {
            if (direct[e].empty())
                SpectrumKernels::blend (diffuse[e].read[k], live.diffuseGain, nullptr, 0.0f, combined[e].write[k],
                                        PartitionedConvolution::spectrumSize);
            else
                SpectrumKernels::blend (direct[e].read[k], 1.0f, diffuse[e].read[k], live.diffuseGain, combined[e].write[k],
                                        PartitionedConvolution::spectrumSize);
        }

        // Responses longer than the prepared maximum are cut there.
        auto& conv = ear == 0 ? left : right;
        // The convolver's own fields are set before memberResponse is called, so that the current
        // and next responses both describe the new spectra.
        conv.irSpectra = combined[e].read.data();
        conv.numIRPartitions = juce::jmin (conv.getNumPartitions(), numPartitions);
        conv.partitionGains = live.partitionGains.data();
        // Rebuilt in place: every sum is made again from the new spectra.
        conv.setCurrentResponse (conv.memberResponse());
        conv.setNextResponse (conv.memberResponse());
        conv.responseChanged();
    }
    scheduledPending = false;
    blending = false;
}

void RoominessConvolution::setRoominess (float roominess)
{
    if (! loaded)
        return;
    // The value is stored before the flag. The audio thread reads them in the opposite order, so
    // once it sees the flag it gets this value or a newer one; of several calls within a block the
    // last one wins.
    requestedRoominess = roominess;
    roominessRequested = true;
}

void RoominessConvolution::takePendingRoominess()
{
    if (! roominessRequested.exchange (false))
        return;
    const float x = requestedRoominess.load();
    // Compared with the target, not the current value, so repeating a value during its ramp does
    // not restart it.
    if (sameFloat (x, targetRoominess))
        return;
    if (rampLength > 0)
    {
        targetRoominess = x;
        rampRemaining = rampLength;
        // A new target during a ramp starts from the value reached so far and takes the full
        // length again. From 1 to 0.5 at 48 kHz the step is -0.5 / 2400 per sample, or -0.1067 per
        // block.
        rampStep = (x - currentRoominess) / (float) rampLength;
    }
    else
    {
        currentRoominess = targetRoominess = x;
        rampRemaining = 0;
        updatePending = true;
    }
}

// Runs only at block position 0. The scheduled value is adopted first, because the code below
// overwrites `scheduled` and continues from currentRoominess. A ramp from 1 to 0.5 at 48 kHz plays
// its five blocks at 1, 0.893, 0.787, 0.68 and 0.573, reaching 0.5 after 352 samples of the fifth.
void RoominessConvolution::startBlock()
{
    if (scheduledPending)
    {
        // The value scheduled during the last block: its older partitions are summed already.
        scheduledPending = false;
        live.copyFrom (scheduled);
        publishOutputGain();
        currentRoominess = live.roominess;
        left.setCurrentResponse (blendedResponse (0, live, false));
        right.setCurrentResponse (blendedResponse (1, live, false));
    }

    if (rampLength > 0)
        takePendingRoominess();

    if (rampRemaining > 0)
    {
        // The value of the next block; when the ramp ends within this block, the next block
        // plays the target for good and the blends are stored as the combined spectra.
        const bool last = rampRemaining <= (int) partitionSize;
        // The last step takes the target itself, so rounding in the repeated steps cannot leave a
        // small offset.
        computeGains (last ? targetRoominess : currentRoominess + (float) partitionSize * rampStep, scheduled);
        left.setNextResponse (blendedResponse (0, scheduled, last));
        right.setNextResponse (blendedResponse (1, scheduled, last));
        scheduledPending = true;
        blending = true;
    }
    else if (blending)
    {
        // The ramp ended in the last block, which stored every combined spectrum.
        blending = false;
        for (auto* conv : { &left, &right })
        {
            // memberResponse still finds `combined` and the gains of `live` in place, since
            // copyFrom changes values and never moves the buffers.
            conv->setCurrentResponse (conv->memberResponse());
            conv->setNextResponse (conv->memberResponse());
        }
    }
}

// Called by process between two chunks when rampRemaining reaches 0. scheduledPending stays set,
// so the next startBlock adopts the same values once more for the whole block.
void RoominessConvolution::finishRamp()
{
    // From the exact end of the ramp on: the target's gains and partition 0.
    currentRoominess = targetRoominess;
    live.copyFrom (scheduled);
    publishOutputGain();
    left.setCurrentResponse (blendedResponse (0, live, false));
    right.setCurrentResponse (blendedResponse (1, live, false));
}

void RoominessConvolution::process (const float* input, float** output, int numSamples)
{
    // The audio thread must not wait for a load, so a busy lock costs silence for this call, and
    // the convolvers do not advance.
    std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    if (! lock.owns_lock() || ! loaded)
    {
        VectorOps::clear (output[0], numSamples);
        VectorOps::clear (output[1], numSamples);
        return;
    }

    // Without a ramp length (sample rates below 20 Hz) a change applies at once.
    if (rampLength <= 0)
        takePendingRoominess();
    if (updatePending)
    {
        updateRoominess (currentRoominess);
        updatePending = false;
    }

    int done = 0;
    while (done < numSamples)
    {
        if (left.getBlockPosition() == 0)
            startBlock();
        // Chunks end at block boundaries, whatever the host's block length: 700 samples from
        // position 100 are split into 412 and 288. The left position stands for both ears because
        // processPair advances them together.
        int chunk = juce::jmin (numSamples - done, (int) (partitionSize - left.getBlockPosition()));
        if (rampRemaining > 0)
            chunk = juce::jmin (chunk, rampRemaining);

        PartitionedConvolution::processPair (left, right, input + done, output[0] + done, output[1] + done, (size_t) chunk,
                                             live.inputGains.data(), live.outputGains.data(), live.outputGain);
        done += chunk;

        // The chunk was cut to rampRemaining, so the count lands exactly on 0 and finishRamp runs
        // at the right sample.
        if (rampRemaining > 0)
        {
            rampRemaining -= chunk;
            if (rampRemaining == 0)
                finishRamp();
        }
    }
}

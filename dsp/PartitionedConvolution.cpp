/*
 * Convolves audio with a long impulse response cut into blocks of equal length, adding the
 * partitions up as spectra. In the direct mode, run answers a call that ends inside a block with
 * partition 0 in the time domain over a base made from older blocks; the call that fills the block
 * goes through the transforms instead. The other mode plays each finished block one block later.
 * Two convolvers can run as a pair on one input; the first then supplies the input block, the ring
 * of past spectra and the positions. A response change takes effect through validity flags that
 * make stale sums and taps be redone.
 */
#include "dsp/PartitionedConvolution.h"

#include "platform/VectorOps.h"

#include <cmath>

namespace
{
/** The real transform pair of every convolver of one size: planned once per process, for
    64-byte aligned buffers (which every convolver's buffers are), at prepare time and never
    on the audio thread, and executed out of place, which allocates nothing. The inverse
    leaves out the 1/N, which the partition spectra carry. */
template <size_t TransformSize>
const RealFFT& transform()
{
    // The constructor takes the power of two, so a size of 512 gives log2 = 9. The object is built
    // on the first call for its size, and later calls only return the reference.
    static const RealFFT fft (juce::roundToInt (std::log2 ((double) TransformSize)), RealFFT::Buffers::aligned64);
    return fft;
}

hwy::AlignedFreeUniquePtr<float[]> zeroed (size_t n)
{
    // AllocateAligned leaves the floats unset, but the ring, the sums and the overlap must start
    // as silence.
    auto b = hwy::AllocateAligned<float> (n);
    std::fill (b.get(), b.get() + n, 0.0f);
    return b;
}

/** Gain of partition 0 and of the carried overlap: never skipped, 1 when within 1e-7 of it. */
float unitGain (const float* gains, size_t k) noexcept
{
    if (gains == nullptr)
        return 1.0f;
    const float g = gains[k];
    // Values a rounding step from one become exactly 1: 0.99999994 gives 1, while 0.999999 is kept
    // as it is.
    return std::abs (g - 1.0f) < 1.0e-7f ? 1.0f : g;
}

// A template because each partition size has its own nested Response type. It copies only pointers
// and gains, so the arrays behind them must stay in place until the kernel has run.
template <typename Response>
SpectrumKernels::EarTerms termsOf (const Response& r, float* accumulator) noexcept
{
    SpectrumKernels::EarTerms t;
    t.spectra = r.spectra;
    t.spectraGain = r.spectraGain;
    t.added = r.added;
    t.addedGain = r.addedGain;
    t.store = r.store;
    t.gains = r.partitionGains;
    t.accumulator = accumulator;
    return t;
}

// Compares addresses, not contents. Arrays rewritten in place under the same pointers count as the
// same response, so taps made from them are kept.
template <typename Response>
bool sameResponse (const Response& a, const Response& b) noexcept
{
    return a.spectra == b.spectra && a.spectraGain == b.spectraGain && a.added == b.added && a.addedGain == b.addedGain
           && a.store == b.store && a.partitionGains == b.partitionGains && a.numPartitions == b.numPartitions;
}

// One kernel run over two ears needs the same optional arrays present in both and equal partition
// counts. The pointers themselves may differ.
template <typename Response>
bool sameShape (const Response& a, const Response& b) noexcept
{
    return (a.added == nullptr) == (b.added == nullptr) && (a.store == nullptr) == (b.store == nullptr)
           && a.numPartitions == b.numPartitions;
}
} // namespace

// Turns up to partitionSize samples into one split spectrum: real parts in the first row,
// imaginary parts from rowSize on. The samples are padded with zeros to the transform size so that
// the tail of the product lands in the second half instead of wrapping onto the first. Null
// samples or a zero count give a zero spectrum, and samples past partitionSize are ignored.
template <size_t P>
void PartitionedConvolutionOf<P>::transformPartition (const RealFFT& fft,
                                                      const float* samples,
                                                      size_t count,
                                                      float* scratch,
                                                      float* spectrum)
{
    // The scratch holds the padded samples first and the interleaved bins after them, so it needs
    // transformSize + 2 * numBins floats: 512 + 514 = 1026 for a transform of 512.
    float* time = scratch;
    float* bins = scratch + transformSize;
    VectorOps::clear (time, (int) transformSize);
    if (samples != nullptr && count > 0)
        VectorOps::copy (samples, time, (int) juce::jmin (count, partitionSize));
    fft.forward (time, bins);

    // Split, and scaled by 1/N (exact: a power of two) so that the inverse needs no scaling.
    const float scale = 1.0f / (float) transformSize;
    // This also zeroes the padding behind the last bin of each row, which work over a whole
    // spectrumSize, such as the blend in run, passes through as well.
    std::fill (spectrum, spectrum + spectrumSize, 0.0f);
    for (size_t k = 0; k < numBins; ++k)
    {
        spectrum[k] = bins[2 * k] * scale;
        spectrum[rowSize + k] = bins[2 * k + 1] * scale;
    }
    // A real signal's bins 0 and N/2 have no imaginary part.
    spectrum[rowSize] = 0.0f;
    spectrum[rowSize + numBins - 1] = 0.0f;
}

// Sizes or clears every buffer and forgets any response, so the response has to be set after this
// call. It may allocate and plan transforms, which keeps both out of processing.
template <size_t P>
void PartitionedConvolutionOf<P>::prepare (size_t maximumImpulseResponseLength, size_t, LatencyMode mode)
{
    // First use of the shared transforms and of the kernels' dispatch: never on the audio thread.
    transform<transformSize>();
    SpectrumKernels::activeTarget();

    latencyMode = mode;
    blockSize = partitionSize;
    // Rounds up to whole partitions, with one as the minimum. With blocks of 256, a length of 1000
    // gives (1000 + 255) / 256 = 4, 1024 also gives 4, and 0 gives 1.
    numPartitions = juce::jmax ((size_t) 1, (maximumImpulseResponseLength + blockSize - 1) / blockSize);

    // Prepared again for the same length (another latency mode), the buffers are only cleared.
    const bool reuse = ring != nullptr && ringSize == numPartitions + 1;
    // Assigned only after the comparison above, which needs the old length to tell whether the
    // buffers still fit.
    ringSize = numPartitions + 1;
    const auto fresh = [reuse] (Buffer& b, size_t n) {
        if (reuse)
            std::fill (b.get(), b.get() + n, 0.0f);
        else
            b = zeroed (n);
    };
    fresh (ring, ringSize * spectrumSize);
    // The input block starts headReach floats into this storage. Samples are written only to its
    // first blockSize floats, so what lies before them and the second half of the transform input
    // stay zero.
    fresh (inputStorage, SpectrumKernels::headReach + transformSize);
    inputBlock = inputStorage.get() + SpectrumKernels::headReach;
    fresh (forwardSpectrum, spectrumSize);
    fresh (currentSum, spectrumSize);
    fresh (pendingSum, spectrumSize);
    fresh (work, spectrumSize);
    fresh (output, transformSize);
    fresh (overlap, blockSize);
    fresh (delayedOutput, blockSize);
    // Only the first half holds taps, but the inverse transform writes its full length, so the
    // buffer is transformSize long.
    fresh (taps, transformSize);
    fresh (base, blockSize);
    fresh (head, blockSize);
    tapsValid = baseValid = false;

    irSpectra = nullptr;
    partitionGains = nullptr;
    numIRPartitions = 0;
    // The remembered members are reset together with the members, so followMembers acts as soon as
    // a caller sets a response, even one with the same pointers as before.
    seenSpectra = nullptr;
    seenPartitions = 0;
    seenGains = nullptr;
    current = next = Response {};
    restartPositions();
}

// Marks both sums as valid, which is true only when they and the history are zero. Callers must
// therefore clear the buffers first, as prepare and clearHistory do.
template <size_t P>
void PartitionedConvolutionOf<P>::restartPositions() noexcept
{
    currentSumValid = pendingSumValid = true;
    pendingDone = 0;
    ringIndex = 0;
    blockPosition = 0;
    outputPosition = 0;
}

// Forgets the signal but keeps the responses. The taps stay valid too, since they depend on the
// response alone, whereas the base is made from the history and has to be redone.
template <size_t P>
void PartitionedConvolutionOf<P>::clearHistory() noexcept
{
    if (ring == nullptr)
        return;
    const auto clear = [] (Buffer& b, size_t n) { std::fill (b.get(), b.get() + n, 0.0f); };
    clear (ring, ringSize * spectrumSize);
    clear (inputStorage, SpectrumKernels::headReach + transformSize);
    clear (forwardSpectrum, spectrumSize);
    // The sums of a silent history are zero, so the cleared ones hold.
    clear (currentSum, spectrumSize);
    clear (pendingSum, spectrumSize);
    clear (work, spectrumSize);
    clear (output, transformSize);
    clear (overlap, blockSize);
    clear (delayedOutput, blockSize);
    clear (base, blockSize);
    clear (head, blockSize);
    baseValid = false;
    restartPositions();
}

// The two modes use the sums and positions differently, so a switch starts again from silence.
// Output still waiting in the delayed block is dropped.
template <size_t P>
void PartitionedConvolutionOf<P>::setLatencyMode (LatencyMode mode) noexcept
{
    latencyMode = mode;
    clearHistory();
    tapsValid = false;
}

// Gives bytes, and zero before prepare. The terms mirror the allocations in prepare one for one
// and must change with them; the shared transforms are not counted.
template <size_t P>
size_t PartitionedConvolutionOf<P>::getMemorySize() const noexcept
{
    if (ring == nullptr)
        return 0;
    const size_t floats = ringSize * spectrumSize + SpectrumKernels::headReach + transformSize // ring, input
                          + 4 * spectrumSize // forward spectrum, both sums, work
                          + 2 * transformSize // output, taps
                          + 4 * blockSize;    // overlap, delayed output, base, head
    return floats * sizeof (float);
}

template <size_t P>
typename PartitionedConvolutionOf<P>::Response PartitionedConvolutionOf<P>::memberResponse() const noexcept
{
    Response r;
    r.spectra = irSpectra;
    r.partitionGains = partitionGains;
    r.numPartitions = numIRPartitions;
    return r;
}

// Lets callers set the public response members directly: run calls this first and installs them
// when a pointer or the count differs from last time. While they stay the same it does nothing, so
// responses given through setNextResponse or setCurrentResponse are not overwritten.
template <size_t P>
void PartitionedConvolutionOf<P>::followMembers() noexcept
{
    if (irSpectra == seenSpectra && numIRPartitions == seenPartitions && partitionGains == seenGains)
        return;
    seenSpectra = irSpectra;
    seenPartitions = numIRPartitions;
    seenGains = partitionGains;
    current = next = memberResponse();
    responseChanged();
}

template <size_t P>
void PartitionedConvolutionOf<P>::responseChanged() noexcept
{
    // The sum being made for the next block is redone in full when that block starts; so is
    // this block's when it has not started yet.
    pendingSumValid = false;
    // Once a block is under way, part of it has been played from its sum, so that sum is kept and
    // only later blocks use the new response for the older partitions.
    if (blockPosition == 0)
        currentSumValid = false;
    tapsValid = false;
}

// The response becomes current when the running block ends. The progress of the sum ahead is left
// alone, so this belongs at a block boundary, where pendingDone is 0 and nothing has yet been
// summed from the previous choice.
template <size_t P>
void PartitionedConvolutionOf<P>::setNextResponse (const Response& response) noexcept
{
    next = response;
}

// Replaces partition 0 for the block under way. The sum of older partitions already made for it is
// kept, and so is the base, which does not depend on partition 0.
template <size_t P>
void PartitionedConvolutionOf<P>::setCurrentResponse (const Response& response) noexcept
{
    current = response;
    tapsValid = false;
}

// Besides meaning no output, this guards the reads of spectra[0] in the taps and first-partition
// steps, which need at least one partition.
template <size_t P>
bool PartitionedConvolutionOf<P>::silent() const noexcept
{
    return current.spectra == nullptr || current.numPartitions == 0 || ring == nullptr;
}

// A gain array therefore needs at least two entries, even for a response with a single partition.
template <size_t P>
float PartitionedConvolutionOf<P>::carryGain() const noexcept
{
    // The overlap is output one block later than the block it came from, so it takes the
    // envelope's one-block step, whatever the number of partitions.
    return unitGain (current.partitionGains, 1);
}

template <size_t P>
void PartitionedConvolutionOf<P>::forwardTransform()
{
    transform<transformSize>().forward (inputBlock, forwardSpectrum.get());
}

template <size_t P>
void PartitionedConvolutionOf<P>::inverseTransform()
{
    transform<transformSize>().inverseUnscaled (work.get(), output.get());
}

// Brings partition 0 back to samples, with the added spectrum and its gain included, for the
// direct sums in playUnfinished. The result lasts across blocks until the response changes. It
// overwrites work, and the ear must not be silent.
template <size_t P>
void PartitionedConvolutionOf<P>::prepareTaps()
{
    if (tapsValid)
        return;
    // The spectra carry the 1/N of the inverse, so this gives the partition's samples.
    SpectrumKernels::interleave (current.spectra[0], current.spectraGain, current.added != nullptr ? current.added[0] : nullptr,
                                 current.addedGain, unitGain (current.partitionGains, 0), work.get(), rowSize);
    transform<transformSize>().inverseUnscaled (work.get(), taps.get());
    tapsValid = true;
}

// The base is the part of this block's output that its own input cannot change: the older
// partitions plus the tail of the previous block. It is made once per block, on the first call
// that ends inside it, and uses work and output as scratch.
template <size_t P>
void PartitionedConvolutionOf<P>::prepareBase()
{
    if (baseValid)
        return;
    SpectrumKernels::interleave (currentSum.get(), 1.0f, nullptr, 0.0f, 1.0f, work.get(), rowSize);
    inverseTransform();
    VectorOps::add (output.get(), overlap.get(), base.get(), (int) blockSize);
    baseValid = true;
}

// A call that ends inside a block cannot wait for the transform of the full block, so partition 0
// is applied sample by sample and added to the base. Here p is the position in the block, m the
// number of samples and done the offset in the caller's output.
template <size_t P>
template <int Ears>
void PartitionedConvolutionOf<P>::playUnfinished (PartitionedConvolutionOf* const (&ears)[Ears],
                                                  float* const (&outputs)[Ears],
                                                  size_t done,
                                                  size_t p,
                                                  size_t m,
                                                  const float* outputGains,
                                                  float gain)
{
    const auto& lead = *ears[0];
    const float* taps[2] {};
    float* heads[2] {};
    int playing = 0;
    for (int e = 0; e < Ears; ++e)
    {
        auto& ear = *ears[e];
        if (ear.silent())
            continue;
        ear.prepareTaps();
        ear.prepareBase();
        // Playing ears are packed to the front, so when only the second ear sounds, it takes entry
        // 0 and the kernel sees one ear.
        taps[playing] = ear.taps.get();
        heads[playing] = ear.head.get();
        ++playing;
    }
    // Partition 0 reaches no further than the block: its taps beyond partitionSize are zero.
    SpectrumKernels::headSums (lead.inputBlock, p, p + m, playing, taps, lead.blockSize, heads);

    for (int e = 0; e < Ears; ++e)
    {
        auto& ear = *ears[e];
        float* out = outputs[e] + done;
        if (ear.silent())
        {
            VectorOps::clear (out, (int) m);
            continue;
        }
        SpectrumKernels::finishOutput (ear.base.get() + p, ear.head.get() + p, outputGains != nullptr ? outputGains + p : nullptr, gain,
                                       out, m);
    }
}

// Adds products of consecutive partitions and ring slots to each ear's accumulator. A null
// accumulator leaves that ear out, and an accumulator is never cleared here. The first slot may
// lie past the end of the ring, so the ring length goes along with it in the run.
template <size_t P>
template <int Ears>
void PartitionedConvolutionOf<P>::sumPartitions (PartitionedConvolutionOf* const (&ears)[Ears],
                                                 bool ofCurrent,
                                                 size_t firstPartition,
                                                 size_t count,
                                                 size_t firstSlot,
                                                 float* (&accumulators)[Ears])
{
    if (count == 0)
        return;
    const auto& lead = *ears[0];
    SpectrumKernels::ProductRun run;
    run.ring = lead.ring.get();
    run.slotStride = spectrumSize;
    run.slots = lead.ringSize;
    run.firstSlot = firstSlot;
    run.firstPartition = firstPartition;
    run.count = count;
    run.rowSize = rowSize;

    const auto& r0 = ofCurrent ? ears[0]->current : ears[0]->next;
    if constexpr (Ears == 2)
    {
        const auto& r1 = ofCurrent ? ears[1]->current : ears[1]->next;
        if (accumulators[0] != nullptr && accumulators[1] != nullptr && sameShape (r0, r1))
        {
            run.ears = 2;
            run.ear[0] = termsOf (r0, accumulators[0]);
            run.ear[1] = termsOf (r1, accumulators[1]);
            SpectrumKernels::accumulateProducts (run);
            return;
        }
    }
    // Ears that differ in shape, or of which one sits out, are summed one after the other over the
    // same slots.
    run.ears = 1;
    for (int e = 0; e < Ears; ++e)
        if (accumulators[e] != nullptr)
        {
            run.ear[0] = termsOf (ofCurrent ? ears[e]->current : ears[e]->next, accumulators[e]);
            SpectrumKernels::accumulateProducts (run);
        }
}

template <size_t P>
template <int Ears>
void PartitionedConvolutionOf<P>::completeBlock (PartitionedConvolutionOf* const (&ears)[Ears],
                                                 float* const (&outputs)[Ears],
                                                 size_t done,
                                                 size_t p,
                                                 size_t m,
                                                 const float* outputGains,
                                                 float gain)
{
    // Partition 0 with the whole block's input, over the sum of the older ones.
    auto& lead = *ears[0];
    // The second half of the transform input is zero, which leaves room for the tail of the
    // convolution.
    lead.forwardTransform();
    SpectrumKernels::FirstPartitionStep step;
    step.spectrum = lead.forwardSpectrum.get();
    // The spectrum of this block also goes into the ring here, where the next block reads it as
    // the input for its partition 1.
    step.slot = lead.ring.get() + lead.ringIndex * spectrumSize;
    step.rowSize = rowSize;
    step.ears = 0;
    for (int e = 0; e < Ears; ++e)
    {
        auto& ear = *ears[e];
        if (ear.silent())
            continue;
        auto& t = step.ear[step.ears];
        t.sum = ear.currentSum.get();
        t.spectrum = ear.current.spectra[0];
        t.spectrumGain = ear.current.spectraGain;
        t.added = ear.current.added != nullptr ? ear.current.added[0] : nullptr;
        t.addedGain = ear.current.addedGain;
        t.gain = unitGain (ear.current.partitionGains, 0);
        t.out = ear.work.get();
        ++step.ears;
    }
    SpectrumKernels::firstPartitionStep (step);

    for (int e = 0; e < Ears; ++e)
    {
        auto& ear = *ears[e];
        if (ear.silent())
        {
            VectorOps::clear (outputs[e] + done, (int) m);
            continue;
        }
        ear.inverseTransform();
        // Samples before p were already played by playUnfinished, so only the last m are output,
        // although the inverse covers the whole block. Its second half stays in output until run
        // turns it into the overlap.
        SpectrumKernels::finishOutput (ear.output.get() + p, ear.overlap.get() + p, outputGains != nullptr ? outputGains + p : nullptr,
                                       gain, outputs[e] + done, m);
    }
}

// Splits the call at block boundaries and handles each span in turn. Input is copied before output
// of the same span is written, so an output may be the input buffer itself. Both gain arrays are
// indexed by position in the block, not by position in the call.
template <size_t P>
template <int Ears>
void PartitionedConvolutionOf<P>::run (PartitionedConvolutionOf* const (&ears)[Ears],
                                       const float* input,
                                       float* const (&outputs)[Ears],
                                       size_t numSamples,
                                       const float* inputGains,
                                       const float* outputGains,
                                       float gain)
{
    auto& lead = *ears[0];
    bool allSilent = true;
    for (auto* ear : ears)
    {
        // This has to come before silent(), since it is what makes a newly set response current.
        ear->followMembers();
        allSilent = allSilent && ear->silent();
    }
    if (allSilent)
    {
        // Nothing loaded: silence, and the input does not enter the history.
        for (auto* out : outputs)
            VectorOps::clear (out, (int) numSamples);
        return;
    }

    const size_t B = lead.blockSize;
    size_t done = 0;
    while (done < numSamples)
    {
        const size_t p = lead.blockPosition;
        // With blocks of 256 and calls of 100, the third call starts at p = 200: its first span
        // has m = 56 and completes the block, and its second starts the next block at p = 0 with m
        // = 44.
        const size_t m = juce::jmin (B - p, numSamples - done);

        if (inputGains != nullptr)
            VectorOps::multiply (input + done, inputGains + p, lead.inputBlock + p, (int) m);
        else
            VectorOps::copy (input + done, lead.inputBlock + p, (int) m);

        if (lead.latencyMode != 0)
        {
            // What is played here was finished at the previous block boundary, which gives this
            // mode its delay of one block.
            for (int e = 0; e < Ears; ++e)
            {
                if (ears[e]->silent())
                    VectorOps::clear (outputs[e] + done, (int) m);
                else
                    VectorOps::copy (ears[e]->delayedOutput.get() + lead.outputPosition, outputs[e] + done, (int) m);
            }
            lead.outputPosition += m;
            lead.blockPosition += m;
            if (lead.blockPosition == B)
            {
                finishOneBlock (ears, outputGains, gain);
                lead.outputPosition = 0;
            }
        }
        else
        {
            // This block's older partitions, when they could not be summed ahead.
            if (p == 0)
                for (int e = 0; e < Ears; ++e)
                {
                    auto& ear = *ears[e];
                    // Happens after a response change. The full sum is then made in one go at the
                    // start of the block, so this call costs more than others.
                    if (ear.currentSumValid || ear.silent())
                        continue;
                    float* acc[Ears] {};
                    acc[e] = ear.currentSum.get();
                    std::fill (acc[e], acc[e] + spectrumSize, 0.0f);
                    if (ear.current.numPartitions > 1)
                        sumPartitions (ears, true, 1, ear.current.numPartitions - 1, lead.ringIndex + 1, acc);
                    ear.currentSumValid = true;
                }

            if (p + m < B)
                playUnfinished (ears, outputs, done, p, m, outputGains, gain);
            else
                completeBlock (ears, outputs, done, p, m, outputGains, gain);

            // Sum ahead: partitions 2 and up of the next block, in proportion to the block done.
            const size_t end = p + m;
            size_t from[Ears] {}, to[Ears] {};
            for (int e = 0; e < Ears; ++e)
            {
                auto& ear = *ears[e];
                from[e] = to[e] = ear.pendingDone;
                if (ear.pendingSumValid && ear.next.spectra != nullptr && ear.next.numPartitions > 2)
                {
                    // Whole pairs of partitions, which the kernel sums in one pass.
                    const size_t all = ear.next.numPartitions - 2;
                    // Rounds the share up to a whole number, then up to an even one. With 10
                    // partitions to sum and 64 of 256 samples done, (640 + 255) / 256 = 3 becomes
                    // 4; at the end of the block it is all 10. The minimum matters for odd totals:
                    // 7 would round to 8.
                    to[e] = juce::jmin (all, ((all * end + B - 1) / B + 1) / 2 * 2);
                }
                ear.pendingDone = to[e];
            }
            // An ear that sits out has from equal to to, so equal ranges that are not empty mean
            // both ears take part and can share one pass.
            if (Ears == 2 && from[0] == from[Ears - 1] && to[0] == to[Ears - 1])
            {
                float* acc[Ears] {};
                for (int e = 0; e < Ears; ++e)
                    acc[e] = ears[e]->pendingSum.get();
                // The ring index drops by one for the next block, so its partition 2 reads the
                // slot at ringIndex + 1 as counted now.
                sumPartitions (ears, false, 2 + from[0], to[0] - from[0], lead.ringIndex + 1 + from[0], acc);
            }
            else
                for (int e = 0; e < Ears; ++e)
                {
                    float* acc[Ears] {};
                    acc[e] = ears[e]->pendingSum.get();
                    sumPartitions (ears, false, 2 + from[e], to[e] - from[e], lead.ringIndex + 1 + from[e], acc);
                }

            lead.blockPosition = end;
            if (end == B)
            {
                // Partition 1 of the next block is this block, complete only now.
                float* acc[Ears] {};
                for (int e = 0; e < Ears; ++e)
                {
                    auto& ear = *ears[e];
                    // An ear whose sum ahead was dropped is left out; its whole sum is made at the
                    // start of the next block.
                    if (ear.pendingSumValid && ear.next.spectra != nullptr && ear.next.numPartitions > 1)
                        acc[e] = ear.pendingSum.get();
                }
                sumPartitions (ears, false, 1, 1, lead.ringIndex, acc);

                for (auto* ear : ears)
                {
                    // A stored blend gets its partition 0 too (and all the others, when the sum
                    // ahead was dropped), for the blocks to come to play.
                    if (ear->next.store != nullptr && ear->next.spectra != nullptr)
                        for (size_t k = 0;
                             k < (ear->pendingSumValid ? juce::jmin ((size_t) 1, ear->next.numPartitions) : ear->next.numPartitions); ++k)
                            SpectrumKernels::blend (ear->next.spectra[k], ear->next.spectraGain,
                                                    ear->next.added != nullptr ? ear->next.added[k] : nullptr, ear->next.addedGain,
                                                    ear->next.store[k], spectrumSize);
                    // The tail belongs to the block just played, so it is scaled with the gains of
                    // the current response, before next replaces it below.
                    VectorOps::scale (ear->output.get() + B, ear->carryGain(), ear->overlap.get(), (int) B);
                    std::swap (ear->currentSum, ear->pendingSum);
                    // A dropped sum hands its invalid flag on with the swap, which triggers the
                    // full sum at p = 0. The new pending sum starts empty and valid.
                    ear->currentSumValid = ear->pendingSumValid;
                    std::fill (ear->pendingSum.get(), ear->pendingSum.get() + spectrumSize, 0.0f);
                    ear->pendingSumValid = true;
                    ear->pendingDone = 0;
                    if (! sameResponse (ear->current, ear->next))
                        ear->tapsValid = false;
                    ear->current = ear->next;
                    ear->baseValid = false;
                }
                VectorOps::clear (lead.inputBlock, (int) B);
                lead.blockPosition = 0;
                // The ring is filled backwards, so the input for partition k is k slots after
                // ringIndex. With 5 slots, index 0 is followed by 4, and the block before it is
                // then at (4 + 1) mod 5 = 0.
                lead.ringIndex = lead.ringIndex == 0 ? lead.ringSize - 1 : lead.ringIndex - 1;
            }
        }
        // The second ear needs the position too, because responseChanged checks its own copy to
        // see whether a block has started.
        for (auto* ear : ears)
            ear->blockPosition = lead.blockPosition;
        done += m;
    }
}

// Does all the work of a block at once for the delayed mode: older partitions, partition 0,
// inverse, then the overlap for the next block. Nothing is summed ahead in this mode, so
// pendingSum serves as scratch and is cleared first.
template <size_t P>
template <int Ears>
void PartitionedConvolutionOf<P>::finishOneBlock (PartitionedConvolutionOf* const (&ears)[Ears], const float* outputGains, float gain)
{
    auto& lead = *ears[0];
    const size_t B = lead.blockSize;
    lead.forwardTransform();

    // All older partitions at once, then partition 0 with the block just completed.
    float* acc[Ears] {};
    for (int e = 0; e < Ears; ++e)
        if (! ears[e]->silent())
        {
            acc[e] = ears[e]->pendingSum.get();
            std::fill (acc[e], acc[e] + spectrumSize, 0.0f);
        }
    for (int e = 0; e < Ears; ++e)
        if (acc[e] != nullptr && ears[e]->current.numPartitions > 1)
        {
            float* one[Ears] {};
            one[e] = acc[e];
            sumPartitions (ears, true, 1, ears[e]->current.numPartitions - 1, lead.ringIndex + 1, one);
        }

    SpectrumKernels::FirstPartitionStep step;
    step.spectrum = lead.forwardSpectrum.get();
    step.slot = lead.ring.get() + lead.ringIndex * spectrumSize;
    step.rowSize = rowSize;
    step.ears = 0;
    for (int e = 0; e < Ears; ++e)
    {
        auto& ear = *ears[e];
        if (acc[e] == nullptr)
            continue;
        auto& t = step.ear[step.ears++];
        t.sum = acc[e];
        t.spectrum = ear.current.spectra[0];
        t.spectrumGain = ear.current.spectraGain;
        t.added = ear.current.added != nullptr ? ear.current.added[0] : nullptr;
        t.addedGain = ear.current.addedGain;
        t.gain = unitGain (ear.current.partitionGains, 0);
        t.out = ear.work.get();
    }
    SpectrumKernels::firstPartitionStep (step);

    for (int e = 0; e < Ears; ++e)
    {
        auto& ear = *ears[e];
        if (acc[e] == nullptr)
        {
            // Without this, an ear that has gone silent would repeat its last block.
            VectorOps::clear (ear.delayedOutput.get(), (int) B);
            continue;
        }
        ear.inverseTransform();
        float* delayed = ear.delayedOutput.get();
        SpectrumKernels::finishOutput (ear.output.get(), ear.overlap.get(), outputGains, gain, delayed, B);
        VectorOps::scale (ear.output.get() + B, ear.carryGain(), ear.overlap.get(), (int) B);
        // Comes after carryGain, which must still see the response that produced this tail.
        ear.current = ear.next;
    }

    VectorOps::clear (lead.inputBlock, (int) B);
    lead.blockPosition = 0;
    lead.ringIndex = lead.ringIndex == 0 ? lead.ringSize - 1 : lead.ringIndex - 1;
}

template <size_t P>
void PartitionedConvolutionOf<P>::process (const float* input,
                                           float* out,
                                           size_t numSamples,
                                           const float* inputGains,
                                           const float* outputGains,
                                           float gain)
{
    PartitionedConvolutionOf* const ears[1] = { this };
    float* const outputs[1] = { out };
    run (ears, input, outputs, numSamples, inputGains, outputGains, gain);
}

// The past input is kept only in first, so the two must go on being run as a pair in the same
// order, and first must be prepared long enough for both responses.
template <size_t P>
void PartitionedConvolutionOf<P>::processPair (PartitionedConvolutionOf& first,
                                               PartitionedConvolutionOf& second,
                                               const float* input,
                                               float* firstOutput,
                                               float* secondOutput,
                                               size_t numSamples,
                                               const float* inputGains,
                                               const float* outputGains,
                                               float gain)
{
    PartitionedConvolutionOf* const ears[2] = { &first, &second };
    float* const outputs[2] = { firstOutput, secondOutput };
    run (ears, input, outputs, numSamples, inputGains, outputGains, gain);
}

// Runs the delayed-mode step on whatever the input block holds and leaves the result in
// delayedOutput. It does not look for changed response members, as run does.
template <size_t P>
void PartitionedConvolutionOf<P>::processOneBlock (const float* outputGains, float gain)
{
    PartitionedConvolutionOf* const ears[1] = { this };
    finishOneBlock (ears, outputGains, gain);
}

// The member templates are defined in this source file, so other sources can link only against the
// sizes instantiated here.
template class PartitionedConvolutionOf<256>;
template class PartitionedConvolutionOf<512>;

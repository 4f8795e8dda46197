/*
 * Convolves two loudspeaker signals with partitioned room filters held as spectra and produces two
 * ear signals. ReloadData checks an encoder and a decoder block before it resizes storage, then
 * copies their spectra into an early branch, which works on each block of B samples, and a tail
 * branch, which works on P1 such blocks at a time. Process gathers samples into blocks and calls
 * ProcessBlock for each full one, so the output is one block late. ProcessBlock sums the sound
 * field, rotates it, decodes it to the ears and adds the tail. Until a load succeeds, Process
 * passes its input through.
 */
#include "dsp/SpatialAudioRender.h"

#include "dsp/SpatialAudioRoomData.h"
#include "dsp/SpectrumKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RD = SpatialAudioRoomData;

namespace
{
using u128 = unsigned __int128;

bool isPowerOfTwo (std::uint64_t v)
{
    // v & (v - 1) clears the lowest set bit, so the result is zero when there was just one. Zero
    // would pass that test too and is excluded first.
    return v != 0 && (v & (v - 1)) == 0;
}

std::uint64_t nextPowerOfTwo (std::uint64_t v)
{
    std::uint64_t p = 1;
    // The shift would never reach a v above 2^63, so callers bound their products first. 192 gives
    // 256, and a power of two is returned unchanged.
    while (p < v)
        p <<= 1;
    return v == 0 ? 0 : p;
}

std::uint64_t firstBins (std::uint64_t blockSize)
{
    // For a block size of 64 this is 129. ReloadData turns away encoder and decoder blocks with
    // another count.
    return blockSize + 65;
}
std::uint64_t tailBins (std::uint64_t blockSize, std::uint64_t partitions)
{
    // This is half the tail transform length plus one. A block size of 64 with 3 partitions gives
    // 192 samples, rounded up to 256, and so 257 bins.
    return nextPowerOfTwo (blockSize * partitions) + 1;
}

/** Interleaved complex values of a block, each handed to store (bin, real, imaginary). */
template <typename Store>
void readValues (const std::uint8_t* src, std::uint64_t complexValues, Store&& store)
{
    for (std::uint64_t k = 0; k < complexValues; ++k)
    {
        float value[2];
        // Copying through memcpy avoids any need for the bytes to be aligned for floats. The
        // values are taken in the machine's own byte order.
        std::memcpy (value, src + 8 * k, sizeof (value));
        store (int (k), value[0], value[1]);
    }
}

/** Interleaved complex values of a block into one split spectrum row pair. */
void copyValues (float* row, int rowSize, const std::uint8_t* src, std::uint64_t complexValues)
{
    // The real parts fill the first row and the imaginary parts start rowSize floats later. Places
    // past complexValues are not written and keep the zeros that ReloadData put there.
    readValues (src, complexValues, [row, rowSize] (int k, float re, float im) {
        row[k] = re;
        row[rowSize + k] = im;
    });
}

/** Interleaved complex values of a block into the filter of a channel, source and partition. */
void copyFilter (SpatialAudioRenderBranch& branch,
                 int channel,
                 int source,
                 int partition,
                 const std::uint8_t* src,
                 std::uint64_t complexValues)
{
    readValues (src, complexValues, [&] (int k, float re, float im) {
        branch.filterValue (channel, source, partition, 0, k) = re;
        branch.filterValue (channel, source, partition, 1, k) = im;
    });
}
} // namespace

// Brings both block layouts to one set of counts, so that the checks in ReloadData need not know
// where a header keeps them. The fields may be used only after parse has returned true.
struct SpatialAudioRender::BlockInfo
{
    bool tagged = false;
    bool encoder = false;
    std::uint32_t blockSize = 0; // 0: the layout carries none
    std::uint32_t channels = 0;
    std::uint32_t bins = 0;
    std::uint32_t partitions = 0; // P1, or the decoder's ear records
    std::uint32_t sources = 0;
    std::uint32_t tailBins = 0;
    std::uint32_t tailPartitions = 0;
    std::uint32_t tailRecords = 0;      // records per tail partition
    std::uint32_t tailRecordStride = 0; // earlier layout: h3
    std::size_t spectraOffset = 0;

    /** Framing, check value and the counts against the payload they describe. */
    bool parse (const std::uint8_t* b, std::size_t size)
    {
        if (b == nullptr || size < RD::checkedRegionOffset)
            return false;
        // Held in 64 bits so that adding the region offset to a large 32-bit length cannot wrap
        // past the size test.
        const std::uint64_t length = RD::readU32 (b + RD::lengthOffset);
        if (length + RD::checkedRegionOffset > size)
            return false;
        // The check runs over the declared length, which the test above has shown to lie inside
        // the data. Bytes after that length are tolerated and ignored.
        if (RD::checkValue (b + RD::checkedRegionOffset, std::size_t (length)) != RD::readU32 (b + RD::checkValueOffset))
            return false;
        const std::uint64_t end = RD::checkedRegionOffset + length;

        if (std::memcmp (b, "ENC", 3) == 0 || std::memcmp (b, "DEC", 3) == 0)
        {
            tagged = true;
            encoder = b[0] == 'E';
            if (end < RD::headerLengthOffset + 4)
                return false;
            const std::uint64_t header = RD::readU32 (b + RD::headerLengthOffset);
            // The upper limit keeps spectraOffset at or before end, so the subtraction in the size
            // test below cannot go negative.
            if (header < (encoder ? RD::encoderHeaderMinimum : RD::decoderHeaderMinimum) || header > length)
                return false;
            spectraOffset = std::size_t (RD::checkedRegionOffset + header);
            blockSize = RD::readU32 (b + RD::blockSizeOffset);
            channels = RD::readU32 (b + RD::channelCountOffset);
            bins = RD::readU32 (b + RD::binCountOffset);
            partitions = RD::readU32 (b + RD::partitionsOrEarsOffset);
            u128 values = 0;
            if (encoder)
            {
                sources = RD::readU32 (b + RD::sourceCountOffset);
                tailBins = RD::readU32 (b + RD::tailBinCountOffset);
                tailPartitions = RD::readU32 (b + RD::tailPartitionsOffset);
                tailRecords = RD::readU32 (b + RD::tailRecordsPerPartitionOffset);
                // Tagged tail records follow each other without gaps, so the stride equals the
                // count.
                tailRecordStride = tailRecords;
                values = u128 (sources) * partitions * channels * bins + u128 (tailPartitions) * tailRecords * tailBins;
            }
            else
            {
                values = u128 (partitions) * channels * bins;
            }
            // A complex value takes 8 bytes. The spectra may end before the payload does, whereas
            // the earlier layout must match its length exactly.
            return values * 8 <= u128 (end - spectraOffset);
        }

        // Earlier layout: kind, version and an exact length.
        const std::uint8_t kind = b[0];
        if (b[1] != RD::earlierVersion)
            return false;
        if (kind == RD::earlierKindEncoder)
        {
            if (end < 36)
                return false;
            std::uint32_t h[6];
            for (int i = 0; i < 6; ++i)
                h[i] = RD::readU32 (b + 12 + 4 * i);
            // The payload is six 4-byte counts plus 8 bytes per complex value. With counts 16,
            // 129, 4, 2, 257 and 8 that is 2 * 8256 + 4112 = 20624 values, so length must be
            // 165016.
            if (u128 (length) != 24 + 8 * (2 * u128 (h[0]) * h[1] * h[2] + u128 (h[3]) * h[4] * h[5]))
                return false;
            encoder = true;
            channels = h[0];
            bins = h[1];
            partitions = h[2];
            sources = 2;
            tailRecordStride = h[3];
            tailBins = h[4];
            tailPartitions = h[5];
            // Two records per partition are read whatever the stride h[3] is; further records in a
            // partition are skipped.
            tailRecords = 2;
            // Ear 1 of the last partition must lie inside the payload.
            if (tailPartitions > 0 && tailRecordStride < 2)
                return false;
            spectraOffset = 36;
            return true;
        }
        if (kind == RD::earlierKindDecoder)
        {
            if (end < 20)
                return false;
            const std::uint32_t h0 = RD::readU32 (b + 12), h1 = RD::readU32 (b + 16);
            // Two counts take 8 bytes, and two ears of 8-byte values give the factor 16. For 36
            // channels and 129 bins length must be 74312.
            if (u128 (length) != 8 + 16 * u128 (h0) * h1)
                return false;
            channels = h0;
            bins = h1;
            partitions = 2;
            spectraOffset = 20;
            return true;
        }
        return false;
    }
};

// An order other than 5 becomes 3, so the capacity is 36 or 16 channels. The branches are built
// here because Clear and ReloadData use them even before a first successful load.
SpatialAudioRender::SpatialAudioRender (int o)
    : order (o == 5 ? 5 : 3),
      channelCapacity ((order + 1) * (order + 1)),
      activeOrder (order),
      activeChannels (channelCapacity),
      rotation (order)
{
    for (auto* pair : { &inputBlock, &outputBlock, &tailBlock })
        for (auto& b : *pair)
            b.assign (std::size_t (blockSize), 0.0f);
    create_branches (initialFirstPartitions, initialTailPartitions);
}

std::int64_t SpatialAudioRender::responseLength (int b, int p1, int p2)
{
    // The early branch covers p1 * b samples, and each of the p2 tail partitions covers as many
    // again.
    return std::int64_t (p2 + 1) * p1 * b;
}

void SpatialAudioRender::create_branches (int P1, int P2)
{
    const int N1 = 2 * blockSize + frameExtension;
    // Rounded up, so that a history of Nb1 blocks holds a whole frame of N1 samples.
    const int Nb1 = (N1 + blockSize - 1) / blockSize;
    firstBranch = std::make_unique<SpatialAudioRenderBranch> (eSpatialAudioRenderBranchEarly, Nb1, P1, blockSize, N1, channelCapacity);
    const int B2 = P1 * blockSize;
    // The tail block need not be a power of two, but its transform is. With a block size of 64 and
    // P1 = 3, B2 is 192, the half size 256 and the transform 512 samples long.
    tailHalfSize = int (nextPowerOfTwo (std::uint64_t (B2)));
    tailBranch = std::make_unique<SpatialAudioRenderBranch> (eSpatialAudioRenderBranchTail, 2, P2, B2, 2 * tailHalfSize, 1);
    for (auto& d : decoderSpectra)
        d.assign (std::size_t (channelCapacity) * std::size_t (firstBranch->spectrumSize), 0.0f);
    channelRows.assign (std::size_t (channelCapacity), nullptr);
}

void SpatialAudioRender::Clear()
{
    // Process passes its input through from here until the next successful load.
    loaded = false;
    clearHistory();
}

void SpatialAudioRender::clearHistory()
{
    firstBranch->Clear();
    tailBranch->Clear();
    zeroBlockBuffers();
}

void SpatialAudioRender::zeroBlockBuffers()
{
    for (auto* pair : { &inputBlock, &outputBlock, &tailBlock })
        for (auto& b : *pair)
            std::fill (b.begin(), b.end(), 0.0f);
}

void SpatialAudioRender::setActiveChannels (std::uint32_t encoderChannels)
{
    // Extra encoder channels are dropped. This happens with tagged blocks only, since ReloadData
    // rejects an earlier-layout block that exceeds the capacity.
    if (encoderChannels > std::uint32_t (channelCapacity))
    {
        activeChannels = channelCapacity;
        activeOrder = order;
        return;
    }
    int k = 0;
    std::uint32_t n = encoderChannels;
    // Order k adds 2k + 1 channels, so the loop takes away 1, 3, 5 and so on while a full group
    // remains. 16 channels end with k = 4 and order 3. 5 channels stop with one left over at k =
    // 2, giving order 1 while all 5 stay active.
    while (n != 0 && n > std::uint32_t (2 * k))
    {
        n -= std::uint32_t (2 * k + 1);
        ++k;
    }
    activeChannels = int (encoderChannels);
    activeOrder = k - 1;
}

bool SpatialAudioRender::ReloadData (const juce::MemoryBlock* encoder, const juce::MemoryBlock* decoder, bool flag)
{
    // A null block is passed on as null data of size 0, which parse refuses, so it ends in the
    // same rejection as a malformed one.
    return ReloadData (encoder != nullptr ? encoder->getData() : nullptr, encoder != nullptr ? encoder->getSize() : 0,
                       decoder != nullptr ? decoder->getData() : nullptr, decoder != nullptr ? decoder->getSize() : 0, flag);
}

bool SpatialAudioRender::ReloadData (const void* encoderData,
                                     std::size_t encoderSize,
                                     const void* decoderData,
                                     std::size_t decoderSize,
                                     bool)
{
    auto* enc = static_cast<const std::uint8_t*> (encoderData);
    auto* dec = static_cast<const std::uint8_t*> (decoderData);
    BlockInfo e, d;
    // A rejected load also unloads the previous room, so the renderer falls back to passing its
    // input through.
    auto reject = [this] {
        Clear();
        return false;
    };

    if (! e.parse (enc, encoderSize) || ! d.parse (dec, decoderSize) || ! e.encoder || d.encoder)
        return reject();

    // Block size: an earlier-layout block carries none and keeps the renderer's.
    const std::uint64_t newBlockSize = e.tagged ? e.blockSize : std::uint32_t (blockSize);
    // An earlier-layout decoder carries no block size to compare; its bin count is checked below
    // instead.
    if (d.tagged && d.blockSize != newBlockSize)
        return reject();
    if (newBlockSize == 0 || ! isPowerOfTwo (2 * newBlockSize + frameExtension))
        return reject();

    // Counts the renderer's storage must hold.
    if (d.channels < std::uint32_t (channelCapacity))
        return reject();
    // The copy loops for the earlier layout run over the block's own channel count, so a larger
    // count would write outside the storage. The tagged loops are limited by the renderer's counts
    // instead.
    if (! d.tagged && d.channels != std::uint32_t (channelCapacity))
        return reject();
    if (! e.tagged && e.channels > std::uint32_t (channelCapacity))
        return reject();
    // Sources, tail records and decoder records each index a pair of ears or inputs, so more than
    // two have no place to go. Without an early partition the tail block length would be zero.
    if (e.partitions == 0 || e.sources > 2 || e.tailRecords > 2 || d.partitions > 2)
        return reject();
    // Bounded first, so that no later size computation can overflow.
    const std::uint64_t P1 = e.partitions, P2 = e.tailPartitions;
    // Since P1 is at least 1, this also limits the block size to 2^30, which makes the later
    // conversions to int fit.
    if (P1 * newBlockSize > (1u << 30))
        return reject();
    const std::uint64_t bins1 = firstBins (newBlockSize);
    if (e.bins != bins1 || d.bins != bins1 || e.tailBins != tailBins (newBlockSize, e.partitions))
        return reject();

    const std::uint64_t N1 = 2 * newBlockSize + frameExtension;
    const std::uint64_t N2 = 2 * nextPowerOfTwo (newBlockSize * P1);
    // Wide enough that no count a block can carry makes it wrap.
    const u128 storage =
        8 * (2 * u128 (P1) * (std::uint64_t (channelCapacity) + 1) * bins1 + 4 * u128 (P2) * (N2 / 2 + 1)) + 4 * 16 * u128 (N1 + N2);
    // Tested before anything is allocated, so oversized counts are refused here and not in
    // create_branches.
    if (storage > RD::maxRendererStorageBytes)
        return reject();

    const bool newSize = int (newBlockSize) != blockSize;
    if (newSize)
    {
        blockSize = int (newBlockSize);
        // The old position may lie beyond the end of a smaller block, so filling starts again at
        // 0.
        samplePosition = 0;
        for (auto* pair : { &inputBlock, &outputBlock, &tailBlock })
            for (auto& b : *pair)
                b.assign (std::size_t (blockSize), 0.0f);
    }
    for (auto* pair : { &inputBlock, &outputBlock, &tailBlock })
        for (auto& b : *pair)
            std::fill (b.begin(), b.end(), 0.0f);

    // Rebuilding replaces the branches together with their histories. With equal counts the
    // histories are not cleared here, so a caller that needs to start from silence calls Clear
    // first, as prerenderData does.
    if (newSize || int (P1) != firstBranch->P || int (P2) != tailBranch->P)
        create_branches (int (P1), int (P2));

    // Has to come before the copying below, because the tagged encoder loop runs over
    // activeChannels.
    setActiveChannels (e.channels);

    // A room or profile that provides fewer records than the storage holds must not inherit the
    // previous one's spectra.
    firstBranch->zeroFilters();
    tailBranch->zeroFilters();
    for (auto& spectra : decoderSpectra)
        std::fill (spectra.begin(), spectra.end(), 0.0f);

    for (auto* block : { &e, &d })
    {
        const auto* bytes = block == &e ? enc : dec;
        // The layout is chosen per block, so a tagged decoder can accompany an earlier-layout
        // encoder if its block size matches the renderer's.
        if (block->tagged)
            spatial_audio_decode_file_data_v2 (bytes, *block);
        else
            spatial_audio_decode_file_data_v1 (bytes, *block);
    }

    loaded = true;
    return true;
}

void SpatialAudioRender::spatial_audio_decode_file_data_v2 (const std::uint8_t* block, const BlockInfo& info)
{
    const std::uint8_t* spectra = block + info.spectraOffset;
    const std::uint64_t K1 = info.bins;
    const int rows = firstBranch->rowSize;
    const std::uint64_t recordValues = std::uint64_t (info.channels) * K1;
    if (info.encoder)
    {
        // Values are ordered by source, partition, channel and bin. The offsets use the block's
        // channel count even when fewer are copied. With 4 partitions, 16 channels and 129 bins,
        // source 1, partition 2, channel 3 starts at value 6 * 2064 + 387 = 12771, or byte 102168.
        for (std::uint32_t s = 0; s < info.sources; ++s)
            for (std::uint32_t p = 0; p < info.partitions; ++p)
                for (int c = 0; c < activeChannels; ++c)
                    copyFilter (*firstBranch, c, int (s), int (p),
                                spectra + 8 * ((std::uint64_t (s) * info.partitions + p) * recordValues + std::uint64_t (c) * K1), K1);
        const std::uint8_t* tail = spectra + 8 * std::uint64_t (info.sources) * info.partitions * recordValues;
        for (std::uint32_t q = 0; q < info.tailPartitions; ++q)
            for (std::uint32_t e = 0; e < info.tailRecords; ++e)
                copyFilter (*tailBranch, 0, int (e), int (q), tail + 8 * (std::uint64_t (q) * info.tailRecords + e) * info.tailBins,
                            info.tailBins);
    }
    else
    {
        // If the block has a single ear record, the other ear keeps the zeros written by
        // ReloadData.
        for (std::uint32_t r = 0; r < info.partitions; ++r)
            for (int c = 0; c < channelCapacity; ++c)
                copyValues (decoderSpectra[r].data() + std::size_t (c) * std::size_t (firstBranch->spectrumSize), rows,
                            spectra + 8 * (r * recordValues + std::uint64_t (c) * K1), K1);
    }
}

void SpatialAudioRender::spatial_audio_decode_file_data_v1 (const std::uint8_t* block, const BlockInfo& info)
{
    const std::uint8_t* spectra = block + info.spectraOffset;
    const std::uint64_t K1 = info.bins;
    const int rows = firstBranch->rowSize;
    const std::uint64_t recordValues = std::uint64_t (info.channels) * K1;
    if (info.encoder)
    {
        for (int s = 0; s < 2; ++s)
            for (std::uint32_t p = 0; p < info.partitions; ++p)
                for (std::uint32_t c = 0; c < info.channels; ++c)
                    copyFilter (*firstBranch, int (c), s, int (p),
                                spectra + 8 * ((std::uint64_t (info.partitions) * s + p) * recordValues + c * K1), K1);
        const std::uint8_t* tail = spectra + 8 * 2 * recordValues * info.partitions;
        // The stride steps over records that are not used. With a stride of 3, ear 1 of partition
        // 2 is record 7.
        for (int e = 0; e < 2; ++e)
            for (std::uint32_t q = 0; q < info.tailPartitions; ++q)
                copyFilter (*tailBranch, 0, e, int (q),
                            tail + 8 * (std::uint64_t (info.tailRecordStride) * q + std::uint64_t (e)) * info.tailBins, info.tailBins);
    }
    else
    {
        for (int e = 0; e < 2; ++e)
            for (std::uint32_t c = 0; c < info.channels; ++c)
                copyValues (decoderSpectra[std::size_t (e)].data() + std::size_t (c) * std::size_t (firstBranch->spectrumSize), rows,
                            spectra + 8 * (std::uint64_t (e) * recordValues + c * K1), K1);
    }
}

void SpatialAudioRender::Process (const float* const* in, float* const* out, unsigned numChannels, int numSamples)
{
    if (! loaded)
    {
        // Channels processed in place already hold their output, and memcpy must not be given
        // overlapping ranges.
        for (unsigned ch = 0; ch < numChannels; ++ch)
            if (numSamples > 0 && in[ch] != out[ch])
                std::memcpy (out[ch], in[ch], sizeof (float) * std::size_t (numSamples));
        return;
    }
    if (numSamples <= 0)
        return;

    float* inL = inputBlock[0].data();
    float* inR = inputBlock[1].data();
    const float* outL = outputBlock[0].data();
    const float* outR = outputBlock[1].data();
    int i = 0;
    // With a block size of 64, position 48 and 100 samples, the runs are 16, 64 and 20.
    // ProcessBlock is called after the first two, and the position ends at 20.
    while (i < numSamples)
    {
        // Samples up to the end of the current block are moved in one run.
        const int run = std::min (numSamples - i, blockSize - samplePosition);
        if (numChannels == 2)
        {
            for (int j = 0; j < run; ++j)
            {
                // Both inputs are read before either output is written, so in and out may be the
                // same buffers. The output comes from the block finished before, which is where
                // the delay of one block arises.
                const float l = in[0][i + j], r = in[1][i + j];
                inL[samplePosition + j] = l;
                inR[samplePosition + j] = r;
                out[0][i + j] = outL[samplePosition + j];
                out[1][i + j] = outR[samplePosition + j];
            }
        }
        else if (numChannels == 1)
        {
            for (int j = 0; j < run; ++j)
            {
                // A mono signal feeds both loudspeakers, and only the left ear is returned.
                const float x = in[0][i + j];
                inL[samplePosition + j] = x;
                inR[samplePosition + j] = x;
                out[0][i + j] = outL[samplePosition + j];
            }
        }
        samplePosition += run;
        i += run;
        if (samplePosition >= blockSize)
        {
            ProcessBlock();
            samplePosition = 0;
        }
    }
}

void SpatialAudioRender::ProcessBlock()
{
    auto& first = *firstBranch;
    auto& tail = *tailBranch;
    const int B = blockSize;
    const int N1 = first.N;
    const int A = activeChannels;
    const auto spectrum1 = std::size_t (first.spectrumSize);

    // 1. First branch input: the frame is the last N1 samples, the new block at its end.
    for (int s = 0; s < numInputs; ++s)
    {
        float* h = first.history[std::size_t (s)].data();
        // The history moves down by one block before the new block is written. The ranges can
        // overlap, so this has to be memmove.
        std::memmove (h, h + B, sizeof (float) * std::size_t ((first.Nb - 1) * B));
        std::memcpy (h + (N1 - B), inputBlock[std::size_t (s)].data(), sizeof (float) * std::size_t (B));
    }

    // 2. Tail output made at the end of the previous large block.
    for (int e = 0; e < numEars; ++e)
        std::memcpy (tailBlock[std::size_t (e)].data(), tail.outputBuffer[std::size_t (e)].data() + tail.position + tailHalfSize,
                     sizeof (float) * std::size_t (B));

    // 3. Tail input.
    const int B2 = tail.blockSize;
    // The history moves once per large block, at its first small block, and the small blocks then
    // fill the second half from its start.
    if (tail.position == 0)
    {
        for (int s = 0; s < numInputs; ++s)
        {
            float* h = tail.history[std::size_t (s)].data();
            if (B2 == tailHalfSize)
                std::memmove (h, h + tailHalfSize, sizeof (float) * std::size_t (tailHalfSize));
            else
            {
                // For B2 = 192 and a half size of 256, samples 192 to 255 move to 0, then 256 to
                // 447 move to 64, so the first half holds the latest 256 samples in order. The
                // first move must come first, because the second overwrites its source.
                std::memmove (h, h + B2, sizeof (float) * std::size_t (tailHalfSize - B2));
                std::memmove (h + tailHalfSize - B2, h + tailHalfSize, sizeof (float) * std::size_t (B2));
            }
        }
    }
    for (int s = 0; s < numInputs; ++s)
        std::memcpy (tail.history[std::size_t (s)].data() + tailHalfSize + tail.position, inputBlock[std::size_t (s)].data(),
                     sizeof (float) * std::size_t (B));
    // Advanced only now because the tail output and the tail input above both use the old
    // position. After P1 blocks it equals B2 and triggers the tail transform below.
    tail.position += B;

    // 4. First branch transforms, straight into slot 0 of each source's delay line.
    for (int s = 0; s < numInputs; ++s)
        std::memcpy (first.transformBuffer[std::size_t (s)].data(), first.history[std::size_t (s)].data(),
                     sizeof (float) * std::size_t (N1));
    first.run_fft (2);
    float* field = first.accumulator[0].data();
    float* rotated = first.accumulator[1].data();

    // 5. Both loudspeakers add into one sound field.
    sumSoundField();
    // The delay lines move on only after sumSoundField has read them, since the newest spectra
    // must still meet partition 0.
    const int P1 = first.P;
    for (int s = 0; s < numInputs; ++s)
        first.rotateDelayLine (s);

    // 6. Rotation (the rows are plain floats to it: real and imaginary parts alike).
    rotation.recomputeIfChanged();
    rotation.apply (field, rotated, A, first.rowSize, int (spectrum1));

    // 7. Decoding to the ears.
    for (int c = 0; c < A; ++c)
        channelRows[std::size_t (c)] = rotated + std::size_t (c) * spectrum1;
    // The ear spectra go into transformBuffer, whose input frames are no longer needed once
    // run_fft has used them.
    for (int e = 0; e < numEars; ++e)
        SpectrumKernels::sumOfProducts (channelRows.data(), decoderSpectra[std::size_t (e)].data(), spectrum1, std::size_t (A),
                                        first.transformBuffer[std::size_t (e)].data(), std::size_t (first.rowSize));
    first.run_ifft (2);

    // 8./9. Tail: a large block is transformed at its boundary; its partition products are spread
    // over the blocks up to the next boundary.
    const int P2 = tail.P;
    const auto tailFloats = std::size_t (tail.spectrumSize);
    if (tail.position == B2)
    {
        tail.position = 0;
        float* sum = tail.transformBuffer[0].data();
        const float* h0 = tail.history[0].data();
        const float* h1 = tail.history[1].data();
        // The tail filters differ by ear but not by loudspeaker, so the inputs can be added as
        // samples and need one transform between them.
        for (int i = 0; i < tail.N; ++i)
            sum[i] = h0[i] + h1[i];
        if (P2 > 0)
        {
            tail.run_fft (1);
            // The accumulators already hold the products of partitions 1 and up, gathered during
            // the preceding blocks. Partition 0 needs the spectrum just made, so it is added last.
            accumulateTail (0, 1);
        }
        for (int e = 0; e < numEars; ++e)
        {
            auto& acc = tail.accumulator[std::size_t (e)];
            std::memcpy (tail.transformBuffer[std::size_t (e)].data(), acc.data(), sizeof (float) * tailFloats);
            // Emptied after the copy, so that the products for the next boundary start from zero.
            std::fill (acc.begin(), acc.end(), 0.0f);
        }
        // Moves the newest spectrum to the place that partition 1 reads, so the products gathered
        // from now on belong to the next boundary.
        tail.rotateDelayLine (0);
        nextTailPartition = 1;
        // The result is played over the next P1 blocks. The tail thus starts P1 * B samples after
        // its input, where the early partitions end.
        tail.run_ifft (2);
        if (P1 == 1)
        {
            // No block lies between two boundaries: all partitions are done here.
            accumulateTail (1, P2);
            nextTailPartition = -1;
        }
    }
    else if (nextTailPartition >= 0 && P1 > 1)
    {
        // The work is P2 / (P1 - 1) rounded up, for the P1 - 1 blocks between two boundaries. With
        // P1 = 4 and P2 = 8 the step is 3, and the blocks take partitions 1 to 3, 4 to 6 and 7.
        // After that nextTailPartition is -1 until the next boundary.
        const int step = (P2 + (P1 - 1) - 1) / (P1 - 1);
        const int end = nextTailPartition + step;
        accumulateTail (nextTailPartition, std::min (end, P2));
        nextTailPartition = end < P2 ? end : -1;
    }

    // 10. Output.
    for (int e = 0; e < numEars; ++e)
    {
        float* t = tailBlock[std::size_t (e)].data();
        // Only the last B samples of the early frame are used; they line up with the new input at
        // the frame's end.
        const float* f = first.outputBuffer[std::size_t (e)].data() + (N1 - B);
        for (int i = 0; i < B; ++i)
            t[i] += f[i];
        std::memcpy (outputBlock[std::size_t (e)].data(), t, sizeof (float) * std::size_t (B));
    }
}

void SpatialAudioRender::sumSoundField()
{
    // Every channel sums the products of every source and partition in registers while the
    // filters stream by once, in the order they are held.
    auto& first = *firstBranch;
    const int P1 = first.P;
    // The pointers are collected again for each block because rotating a delay line changes which
    // slot holds which age. They are ordered by source, then partition.
    for (int s = 0; s < numInputs; ++s)
        for (int p = 0; p < P1; ++p)
            first.slotPointers[std::size_t (s * P1 + p)] = first.delaySlot (s, p);
    SpectrumKernels::sumOfChannelProducts (first.slotPointers.data(), first.channelFilters(), first.filterLayout,
                                           std::size_t (activeChannels), first.accumulator[0].data());
}

std::size_t SpatialAudioRender::soundFieldBytes() const
{
    const auto& first = *firstBranch;
    // Each source and partition contributes one input spectrum and one filter per active channel.
    // With two inputs, 4 partitions and 16 channels that is 2 * 4 * 17 = 136 spectra.
    const auto spectra = std::size_t (numInputs * first.P) * std::size_t (activeChannels + 1);
    return spectra * std::size_t (first.spectrumSize) * sizeof (float);
}

// Adds the products of partitions from up to but not including to, and does nothing for an empty
// range, which also covers a room without a tail. The accumulators are added to and not cleared;
// ProcessBlock empties them at each boundary.
void SpatialAudioRender::accumulateTail (int from, int to)
{
    auto& tail = *tailBranch;
    if (to <= from)
        return;
    // Both ears read each older spectrum once.
    SpectrumKernels::ProductRun run;
    run.ring = tail.delayLine[0].data();
    run.slotStride = std::size_t (tail.spectrumSize);
    run.slots = std::size_t (tail.P);
    // This sum is not wrapped here; the length of the ring is handed over in run.slots.
    run.firstSlot = std::size_t (tail.delayHeadOf (0) + from);
    run.firstPartition = std::size_t (from);
    run.count = std::size_t (to - from);
    run.rowSize = std::size_t (tail.rowSize);
    run.ears = numEars;
    for (int e = 0; e < numEars; ++e)
    {
        run.ear[e].spectra = tail.partitionFilters[std::size_t (e)].data();
        run.ear[e].accumulator = tail.accumulator[std::size_t (e)].data();
    }
    SpectrumKernels::accumulateProducts (run);
}

/*
 * Computes the check value of room-data blocks, reads and writes their 32-bit numbers, and
 * assembles complete tagged blocks. writeTaggedBlock fills the header, appends the spectra and
 * hands the result to sealBlock, which stores the length and check value in the framing ahead of
 * the checked region.
 */
#include "dsp/SpatialAudioRoomData.h"

#include <array>
#include <cstring>

namespace SpatialAudioRoomData
{
namespace
{
// Entry i is the register after shifting the byte i through eight bit steps, so checkValue can
// take a whole byte per step.
std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}
} // namespace

std::uint32_t checkValue (const void* data, std::size_t size)
{
    static const auto table = makeTable();
    auto* bytes = static_cast<const std::uint8_t*> (data);
    // Empty input returns this start value unchanged. A single zero byte selects entry 255 and
    // gives 0x2DFD1072.
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        reg = (reg >> 8) ^ table[(reg ^ bytes[i]) & 0xFFu];
    return reg;
}

std::uint32_t readU32 (const std::uint8_t* p)
{
    return std::uint32_t (p[0]) | (std::uint32_t (p[1]) << 8) | (std::uint32_t (p[2]) << 16) | (std::uint32_t (p[3]) << 24);
}

void writeU32 (std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t (value >> (8 * i));
}

void sealBlock (std::vector<std::uint8_t>& block)
{
    // A block too short to hold the framing is left untouched.
    if (block.size() < checkedRegionOffset)
        return;
    // Counts only the bytes from offset 12 on, so a 300-byte block stores 288. Length and check
    // value lie before that region, so writing them does not alter what is checked.
    const auto length = std::uint32_t (block.size() - checkedRegionOffset);
    writeU32 (block.data() + lengthOffset, length);
    writeU32 (block.data() + checkValueOffset, checkValue (block.data() + checkedRegionOffset, length));
}

std::vector<std::uint8_t> writeTaggedBlock (const TaggedBlockFields& f, const std::vector<std::complex<float>>& spectra)
{
    constexpr std::uint32_t headerLength = 244;
    constexpr std::size_t spectraOffset = checkedRegionOffset + headerLength;
    // The zero fill defines the header words that are not written below. Each complex value takes
    // 8 bytes: 100 values make a block of 1056 bytes.
    std::vector<std::uint8_t> block (spectraOffset + spectra.size() * 8, 0);
    auto* b = block.data();
    std::memcpy (b, f.encoder ? "ENC" : "DEC", 3);
    b[3] = 1;
    writeU32 (b + headerLengthOffset, headerLength);
    writeU32 (b + 16, 1);
    writeU32 (b + blockSizeOffset, f.blockSize);
    // Reserved words as the product's own blocks carry them.
    writeU32 (b + 24, 256);
    writeU32 (b + 28, 4096);
    writeU32 (b + 32, 128);
    writeU32 (b + 36, 1);
    writeU32 (b + sampleRateOffset, f.sampleRate);
    writeU32 (b + channelCountOffset, f.channels);
    writeU32 (b + binCountOffset, f.bins);
    writeU32 (b + partitionsOrEarsOffset, f.partitionsOrEars);
    if (f.encoder)
    {
        writeU32 (b + sourceCountOffset, f.sources);
        writeU32 (b + tailBinCountOffset, f.tailBins);
        writeU32 (b + tailPartitionsOffset, f.tailPartitions);
        writeU32 (b + tailRecordsPerPartitionOffset, f.tailRecordsPerPartition);
    }
    else
    {
        // Decoder blocks carry a small text area after the counts.
        std::memcpy (b + sourceCountOffset, "meta", 5);
        // Fills from offset 61, after the text and its terminating zero, up to the spectra at 256.
        std::memset (b + sourceCountOffset + 5, 0x7F, spectraOffset - sourceCountOffset - 5);
    }
    for (std::size_t i = 0; i < spectra.size(); ++i)
    {
        const float re = spectra[i].real(), im = spectra[i].imag();
        std::memcpy (b + spectraOffset + 8 * i, &re, 4);
        std::memcpy (b + spectraOffset + 8 * i + 4, &im, 4);
    }
    // Has to be last, since the check value covers the header fields and the spectra.
    sealBlock (block);
    return block;
}
} // namespace SpatialAudioRoomData

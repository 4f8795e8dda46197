#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Layout of the encoder ("ENC") and decoder ("DEC") room-data blocks that configure the live
    spherical-harmonic renderer, and the check value that guards them. All numbers little-endian. */
namespace SpatialAudioRoomData
{
// Framing, common to every block.
inline constexpr std::size_t lengthOffset = 4;
inline constexpr std::size_t checkValueOffset = 8;
inline constexpr std::size_t checkedRegionOffset = 12;

/** Upper bound of the filter storage one renderer may build for a block: a block read from disk
    must not be able to exhaust memory with made-up counts. The built-in data needs about 10 MB. */
inline constexpr std::uint64_t maxRendererStorageBytes = 256ull << 20;
/** The largest block file that is read at all, checked before reading. A renderer copies a
    block's spectra into at least as much storage of its own, so a larger block holds more than
    any renderer plays; the factory's blocks are a few MB. */
inline constexpr std::int64_t maxBlockFileBytes = (std::int64_t) maxRendererStorageBytes + (1 << 20);

// Tagged layout.
inline constexpr std::size_t headerLengthOffset = 12;
inline constexpr std::size_t blockSizeOffset = 20;
inline constexpr std::size_t sampleRateOffset = 40;
inline constexpr std::size_t channelCountOffset = 44;
inline constexpr std::size_t binCountOffset = 48;
inline constexpr std::size_t partitionsOrEarsOffset = 52;
inline constexpr std::size_t sourceCountOffset = 56;
inline constexpr std::size_t tailBinCountOffset = 64;
inline constexpr std::size_t tailPartitionsOffset = 68;
inline constexpr std::size_t tailRecordsPerPartitionOffset = 76;
/** Smallest header (from offset 12) that holds every field the renderer reads. */
inline constexpr std::uint32_t encoderHeaderMinimum = 68;
inline constexpr std::uint32_t decoderHeaderMinimum = 44;

// Earlier layout.
inline constexpr std::uint8_t earlierKindEncoder = 1;
inline constexpr std::uint8_t earlierKindDecoder = 2;
inline constexpr std::uint8_t earlierVersion = 1;

/** The block check: the reflected CRC-32 register (0xEDB88320, start 0xFFFFFFFF) without the final
    inversion, i.e. the complement of the usual CRC-32. */
std::uint32_t checkValue (const void* data, std::size_t size);

std::uint32_t readU32 (const std::uint8_t* p);
void writeU32 (std::uint8_t* p, std::uint32_t value);

/** Fields of a tagged block, for the programs and fixtures that write one. */
struct TaggedBlockFields
{
    bool encoder = false;
    std::uint32_t blockSize = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bins = 0;                    // K1
    std::uint32_t partitionsOrEars = 0;        // P1 (encoder) or ear records (decoder)
    std::uint32_t sources = 0;                 // S (encoder)
    std::uint32_t tailBins = 0;                // K2 (encoder)
    std::uint32_t tailPartitions = 0;          // P2 (encoder)
    std::uint32_t tailRecordsPerPartition = 0; // E2 (encoder)
};

/** Writes a tagged block (header length 244, so the spectra start at offset 256) around the given
    spectra, which must already be in the layout's record order, and seals it with its check value. */
std::vector<std::uint8_t> writeTaggedBlock (const TaggedBlockFields& fields, const std::vector<std::complex<float>>& spectra);

/** Recomputes the length and check value of a block whose content was written by hand. */
void sealBlock (std::vector<std::uint8_t>& block);
} // namespace SpatialAudioRoomData

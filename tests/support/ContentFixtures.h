#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Builders of the content folders and files the loader reads: item folders
    with their descriptions, pictures and data files, room-data blocks and
    "compensations.bin" images. Everything is written below a folder the test
    names, inside the temporary home. */
namespace ContentFixtures
{
/** A room-data block: 4 unused bytes, the payload length, the check value, then
    the payload (a header-length word, the header, then the samples). */
struct BlockOptions
{
    juce::uint32 headerLength = 16;
    int sampleBytes = 600;
    bool silent = false;
    bool invertedCheck = false; ///< the usual CRC-32, which the product must reject
    int extraDeclaredLength = 0; ///< declares more payload than the block holds
};
juce::MemoryBlock makeRoomDataBlock (const BlockOptions& options = {});

/** The register the product compares (reflected CRC-32 without the final inversion). */
juce::uint32 crcRegister (const void* data, size_t size);

void writePicture (const juce::File& file);
void writeWav (const juce::File& file, int numSamples, float firstSample = 0.5f);

struct SpaceOptions
{
    juce::int64 id = 1;
    juce::String name = "Studio";
    int descriptionType = 0;
    int numPlaybackSystems = 1;
    bool tileImage = true;
    bool previewImage = true;
    juce::String tileImageName = "Tile.jpg";
    juce::int64 sort = 1;
};

/** A space folder named from id and name below `typeFolder`, with an
    enciphered "Description.json" and playback systems "ps<k>.json" whose ids
    are id * 10 + k and whose encoder base name is "ENC<k>". Returns the folder. */
juce::File makeSpaceFolder (const juce::File& typeFolder, const SpaceOptions& options = {});

/** Writes the encoder files of playback system k of a space folder for a rate. */
void writeEncoderFiles (const juce::File& spaceFolder, int k, int rate, const BlockOptions& direct, const BlockOptions& diffuse,
                        bool writeDirect = true, bool writeDiffuse = true);

struct HeadphonesOptions
{
    juce::int64 id = 3;
    juce::String name = "Phones";
    int descriptionType = 0;
    bool bigImage = true;
    bool wav44k1 = true;
    bool wav48k = true;
};
juce::File makeHeadphonesFolder (const juce::File& typeFolder, const HeadphonesOptions& options = {});

struct ProfileOptions
{
    juce::int64 id = 6;
    juce::String name = "Profile";
    bool isDefault = false;
    BlockOptions block44k1;
    BlockOptions block48k;
};
juce::File makeBinauralProfileFolder (const juce::File& typeFolder, const ProfileOptions& options = {});

/** One entry of "compensations.bin"; the markers and channel counts can be spoiled. */
struct CompensationEntry
{
    juce::uint32 id = 1;
    std::vector<float> ir44k1 { 0.5f, 0.25f };
    std::vector<float> ir48k { 0.125f };
    juce::uint32 marker44k1 = 0x7777;
    juce::uint32 channels = 1;
    juce::uint32 declaredBytes44k1 = 0; ///< 0: the true length
};
juce::MemoryBlock makeCompensationsBin (const std::vector<CompensationEntry>& entries, int declaredCount = -1, bool goodMagic = true);

/** "CompensationsBundle.json" listing these ids (name "Model <id>", brand "Brand"). */
void writeCompensationsBundleJson (const juce::File& folder, const std::vector<juce::int64>& ids);
} // namespace ContentFixtures

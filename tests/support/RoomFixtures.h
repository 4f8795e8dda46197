#pragma once

#include "content/RoomcraftDCLoader.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/ContentFixtures.h"

/** Rooms the processor plays, written into the test's home as downloaded content. */
namespace RoomFixtures
{
namespace fx = SpatialAudioFixtures;
using Signal = fx::Signal;

/** A room whose every part is a unit impulse: the space path is then a plain
    delay, and an impulse in comes out at the path's latency. */
inline fx::Room impulseRoom()
{
    fx::Room r;
    r.blockSize = 64;
    r.firstPartitions = 2;
    r.tailPartitions = 1;
    r.channels = 4;
    r.early.assign (2, std::vector<Signal> (4, Signal (128, 0.0f)));
    for (auto& source : r.early)
        source[0][0] = 1.0f;
    r.tail.assign (2, Signal (128, 0.0f));
    return r;
}

inline fx::Decoder impulseDecoder()
{
    fx::Decoder d;
    d.blockSize = 64;
    d.channels = 36;
    for (auto& ear : d.filters)
    {
        ear.assign (36, Signal (64, 0.0f));
        ear[0][0] = 0.25f;
    }
    return d;
}

/** A space (id 1) and the default binaural profile (id 7) downloaded into the test's home. */
inline void installRoom (const fx::Room& room, fx::Decoder decoder)
{
    const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace), { 1, "Hall" });
    const auto profile = ContentFixtures::makeBinauralProfileFolder (
        RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile), { 7, "Default", true });
    const auto encoderData = fx::encoderBlock (room);
    const auto decoderData = fx::decoderBlock (decoder);
    const auto write = [] (const juce::File& f, const std::vector<std::uint8_t>& b) { f.replaceWithData (b.data(), b.size()); };
    for (const auto* rate : { "44100", "48000" })
    {
        write (space.getChildFile (juce::String ("ENC1_DIR_") + rate + ".bin"), encoderData);
        write (space.getChildFile (juce::String ("ENC1_DIF_") + rate + ".bin"), encoderData);
        write (profile.getChildFile (juce::String ("DEC_") + rate + ".bin"), decoderData);
    }
}

/** Spaces with one playback system each (ids as given, room seeded by the id) and the
    default binaural profile (id 7), at 48 kHz only: small rooms for the prerendered
    room convolution, the engine that carries the roominess control. */
inline void installSmallSpacesAt48k (std::initializer_list<juce::int64> ids)
{
    const auto write = [] (const juce::File& f, const std::vector<std::uint8_t>& b) { f.replaceWithData (b.data(), b.size()); };
    for (const auto id : ids)
    {
        const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace),
                                                             { id, "Room" + juce::String (id), 0, 1, true, true, "Tile.jpg", id });
        const auto encoder = fx::encoderBlock (fx::randomRoom (64, 2, 2, 4, (int) id));
        write (space.getChildFile ("ENC1_DIR_48000.bin"), encoder);
        write (space.getChildFile ("ENC1_DIF_48000.bin"), encoder);
    }
    const auto profile = ContentFixtures::makeBinauralProfileFolder (
        RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile), { 7, "Profile7", true });
    write (profile.getChildFile ("DEC_48000.bin"), fx::decoderBlock (fx::randomDecoder (64, 36, 100, 2)));
}

/** A random room with a tail over many blocks, at ordinary levels. */
inline void installRandomRoom()
{
    auto decoder = fx::randomDecoder (64, 36, 64, 3);
    for (auto& ear : decoder.filters)
        for (auto& filter : ear)
            for (auto& tap : filter)
                tap *= 0.02f;
    installRoom (fx::randomRoom (64, 2, 8, 16, 1), decoder);
}
} // namespace RoomFixtures

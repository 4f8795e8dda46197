// Pairs of room-data blocks (an encoder and a decoder block) loaded into the
// live renderer. Each block is sealed with its check value after the fuzzer
// has changed it, so the fuzzer reaches the layout behind the check: either
// the input split in two, or a small valid pair with the input laid over it.
#include "FuzzTarget.h"

#include "dsp/SpatialAudioFixtures.h"
#include "dsp/SpatialAudioRender.h"
#include "dsp/SpatialAudioRoomData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace
{
struct Pair
{
    std::vector<std::uint8_t> encoder, decoder;
};

const Pair& validPair()
{
    static const Pair pair { SpatialAudioFixtures::encoderBlock (SpatialAudioFixtures::randomRoom (64, 2, 2, 16, 1)),
                             SpatialAudioFixtures::decoderBlock (SpatialAudioFixtures::randomDecoder (64, 16, 32, 2)) };
    return pair;
}
} // namespace

AURALITH_FUZZ_TARGET (room_data)
{
    if (size < 3)
        return 0;

    static SpatialAudioRender order3 (3), order5 (5);

    const auto position = (size_t) (data[0] | (data[1] << 8));
    const auto mode = data[2];
    const auto* rest = data + 3;
    const auto restSize = size - 3;

    Pair pair;
    if ((mode & 4) == 0)
    {
        const auto split = juce::jmin (position, restSize);
        pair.encoder.assign (rest, rest + split);
        pair.decoder.assign (rest + split, rest + restSize);
    }
    else
    {
        pair = validPair();
        auto& block = (mode & 8) == 0 ? pair.encoder : pair.decoder;
        for (size_t i = 0; i < restSize && position + i < block.size(); ++i)
            block[position + i] ^= rest[i];
    }

    if ((mode & 1) == 0)
    {
        SpatialAudioRoomData::sealBlock (pair.encoder);
        SpatialAudioRoomData::sealBlock (pair.decoder);
    }

    auto& renderer = (mode & 2) == 0 ? order3 : order5;
    if (renderer.ReloadData (pair.encoder.data(), pair.encoder.size(), pair.decoder.data(), pair.decoder.size()))
    {
        // One block through the loaded filters: whatever was accepted must render.
        juce::AudioBuffer<float> block (2, renderer.getBlockSize());
        block.clear();
        block.setSample (0, 0, 1.0f);
        renderer.Process (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(), 2, block.getNumSamples());
    }
    return 0;
}

#include "tools/RoomDesign.h"

#include "dsp/SpatialAudioBuiltInDecoders.h"
#include "dsp/SpatialAudioRender.h"
#include "tools/RoomSynthesis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

/** A small room whose surfaces absorb nearly everything except the floor. */
const std::string validSpace = R"(# comment
id 7
sort 2
category consumer
name Test room   # the rest of the line
tile-picture t
preview-picture p
room 5 4 3
air 20 50
absorption floor    0.02 0.02 0.02 0.02 0.02 0.02 0.02
absorption ceiling  0.98 0.98 0.98 0.98 0.98 0.98 0.98
absorption back     0.98 0.98 0.98 0.98 0.98 0.98 0.98
absorption front    0.98 0.98 0.98 0.98 0.98 0.98 0.98
absorption left     0.98 0.98 0.98 0.98 0.98 0.98 0.98
absorption right    0.98 0.98 0.98 0.98 0.98 0.98 0.98
default-system 2
system 1
name One
picture one
listener 2 2 1.2
loudspeaker left 30 1.5 0
loudspeaker right -30 1.5 0
system 2
name Two
picture two
listener 2 2 1.2
loudspeaker left 90 1 0
loudspeaker right -90 1 0
)";

std::string replaced (const std::string& text, const std::string& from, const std::string& to)
{
    auto out = text;
    const auto at = out.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    return out.replace (at, from.size(), to);
}

RoomDesign::Space parsed (const std::string& text)
{
    RoomDesign::Space space;
    std::string error;
    EXPECT_TRUE (RoomDesign::parse (text, space, error)) << error;
    return space;
}
} // namespace

TEST (RoomDesignParser, ReadsEveryKey)
{
    const auto s = parsed (validSpace);
    EXPECT_EQ (s.id, 7);
    EXPECT_EQ (s.sort, 2);
    EXPECT_EQ (s.category, 2);
    EXPECT_EQ (s.name, "Test room");
    EXPECT_DOUBLE_EQ (s.size.y, 4.0);
    EXPECT_DOUBLE_EQ (s.absorption[RoomDesign::floor][3], 0.02);
    ASSERT_EQ (s.systems.size(), 2u);
    EXPECT_EQ (s.defaultSystemId(), 72);
    EXPECT_EQ (s.systemId (s.systems[0]), 71);
    // Loudspeakers are placed from the listener, azimuth counter-clockwise from the front (+x).
    const auto& left = s.systems[1].loudspeakers[0].position;
    EXPECT_NEAR (left.x, 2.0, 1e-9);
    EXPECT_NEAR (left.y, 3.0, 1e-9);
    const auto& right = s.systems[0].loudspeakers[1].position;
    EXPECT_NEAR (right.x, 2.0 + 1.5 * std::cos (pi / 6), 1e-9);
    EXPECT_NEAR (right.y, 2.0 - 0.75, 1e-9);
}

TEST (RoomDesignParser, RejectsWhatWouldMakeAWrongRoom)
{
    struct Bad
    {
        std::string from, to, reason;
    };
    const Bad cases[] {
        { "room 5 4 3", "room 5 4", "room takes" },
        { "room 5 4 3", "room 5 4 0", "room takes" },
        { "room 5 4 3", "room 5 4 3 2", "room takes" },
        { "absorption floor    0.02", "absorption floor    1.0", "between 0 and 1" },
        { "absorption floor    0.02 0.02", "absorption floor    0.02 x", "one coefficient per octave band" },
        { "absorption floor", "absorption wall", "names a surface" },
        { "absorption floor    0.02 0.02 0.02 0.02 0.02 0.02 0.02\n", "", "no absorption for every surface" },
        { "category consumer", "category cinema", "category is one of" },
        { "id 7", "id seven", "id takes" },
        { "loudspeaker left 30 1.5 0", "loudspeaker left 30 9 0", "outside the room" },
        { "loudspeaker left 30 1.5 0", "loudspeaker up 30 1.5 0", "left or right" },
        { "listener 2 2 1.2\nloudspeaker left 90", "listener 2 2 3.5\nloudspeaker left 90", "listener is outside" },
        { "default-system 2", "default-system 3", "default system" },
        { "\nsystem 2", "\nsystem 1", "given twice" },
        { "name Two\n", "", "needs a name" },
        { "air 20 50", "air 20 0", "relative humidity" },
        { "sort 2", "sorting 2", "unknown key" },
    };
    for (const auto& c : cases)
    {
        RoomDesign::Space space;
        std::string error;
        EXPECT_FALSE (RoomDesign::parse (replaced (validSpace, c.from, c.to), space, error)) << c.to;
        EXPECT_NE (error.find (c.reason), std::string::npos) << "'" << c.to << "' gave: " << error;
    }
}

// ISO 9613-1's attenuation at 20 degrees and 50 % relative humidity, dB per km (its table).
TEST (RoomDesignAcoustics, AirAttenuationFollowsTheStandard)
{
    const std::pair<double, double> table[] { { 125.0, 0.44 },  { 250.0, 1.31 },  { 500.0, 2.73 },  { 1000.0, 4.66 },
                                              { 2000.0, 9.86 }, { 4000.0, 29.7 }, { 8000.0, 105.0 } };
    for (const auto& [f, dbPerKm] : table)
        EXPECT_NEAR (RoomDesign::airAttenuationDb (f, 20.0, 50.0) * 1000.0 / dbPerKm, 1.0, 0.03) << f << " Hz";
    EXPECT_NEAR (RoomDesign::speedOfSound (20.0), 343.2, 0.1);
}

TEST (RoomDesignAcoustics, AbsorptionBetweenBandsIsInterpolatedInLogFrequency)
{
    RoomDesign::BandValues bands { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7 };
    EXPECT_DOUBLE_EQ (RoomDesign::absorptionAt (bands, 50.0), 0.1);
    EXPECT_DOUBLE_EQ (RoomDesign::absorptionAt (bands, 1000.0), 0.4);
    EXPECT_NEAR (RoomDesign::absorptionAt (bands, 1000.0 * std::sqrt (2.0)), 0.45, 1e-12);
    EXPECT_DOUBLE_EQ (RoomDesign::absorptionAt (bands, 16000.0), 0.7);
}

// In a room that reflects only from its floor, the sound field holds the direct sound and the
// floor's reflection: at their path delays, with 1 / distance, from their directions.
TEST (RoomSynthesis, ImageSourcesArriveAtTheirDelaysFromTheirDirections)
{
    const auto space = parsed (validSpace);
    const auto& system = space.systems[0]; // left loudspeaker at 30 degrees, 1.5 m, ear height
    constexpr double rate = 48000.0;
    const auto field = RoomSynthesis::earlyReflections (space, system, 0, rate);
    const double c = RoomDesign::speedOfSound (space.temperature);

    // An arrival's amplitude is the sum of its band-limited, fractionally delayed kernel.
    const auto arrival = [&] (int channel, double at) {
        double sum = 0.0;
        for (int n = int (at) - 12; n <= int (at) + 12; ++n)
            sum += field[std::size_t (channel)][std::size_t (n)];
        return sum;
    };
    const double direct = 1.5, floorPath = std::sqrt (1.5 * 1.5 + 2.4 * 2.4);
    const double directAt = RoomSynthesis::preDelay, floorAt = directAt + (floorPath - direct) / c * rate;
    EXPECT_NEAR (arrival (0, directAt) * direct, 1.0, 0.01);
    EXPECT_NEAR (arrival (0, floorAt) * floorPath, std::sqrt (0.98), 0.01);
    // Nothing before the direct sound's fractional-delay kernel.
    for (int n = 0; n < RoomSynthesis::preDelay - 16; ++n)
        EXPECT_EQ (field[0][std::size_t (n)], 0.0);

    // The direct sound from the left (channel 1, y, positive) at ear height (channel 2, z, zero);
    // the floor's reflection from below (z negative).
    EXPECT_NEAR (arrival (1, directAt) / arrival (0, directAt), std::sin (pi / 6), 0.01);
    EXPECT_NEAR (arrival (2, directAt) / arrival (0, directAt), 0.0, 0.01);
    EXPECT_NEAR (arrival (2, floorAt) / arrival (0, floorAt), -2.4 / floorPath, 0.01);
}

// The encoder block the designer writes, rendered by the product's renderer with the built-in
// decoder, is the binaural response the designer computed (a check of the block layout).
TEST (RoomSynthesis, TheRendererPlaysTheDesignedResponse)
{
    auto space = parsed (validSpace);
    constexpr double rate = 44100.0;
    const auto* block = SpatialAudioBuiltInDecoders::forSampleRate (rate);
    const auto* bytes = static_cast<const std::uint8_t*> (block->getData());
    RoomSynthesis::Decoder decoder;
    std::string error;
    ASSERT_TRUE (RoomSynthesis::readDecoder (std::vector<std::uint8_t> (bytes, bytes + block->getSize()), rate, decoder, error)) << error;
    const auto data = RoomSynthesis::synthesise (space, space.systems[0], decoder, 5);

    SpatialAudioRender renderer (5);
    ASSERT_TRUE (renderer.ReloadData (data.direct.data(), data.direct.size(), block->getData(), block->getSize()));
    const int length = data.directLayout.length() + RoomSynthesis::blockSize;
    for (int source = 0; source < 2; ++source)
    {
        std::vector<float> in[2] { std::vector<float> (std::size_t (length), 0.0f), std::vector<float> (std::size_t (length), 0.0f) };
        std::vector<float> out[2] { std::vector<float> (std::size_t (length)), std::vector<float> (std::size_t (length)) };
        in[source][0] = 1.0f;
        renderer.Clear();
        ASSERT_TRUE (renderer.ReloadData (data.direct.data(), data.direct.size(), block->getData(), block->getSize()));
        const float* inputs[2] { in[0].data(), in[1].data() };
        float* outputs[2] { out[0].data(), out[1].data() };
        renderer.Process (inputs, outputs, 2, length);
        for (int ear = 0; ear < 2; ++ear)
        {
            const auto& expected = data.binaural[std::size_t (source)][std::size_t (ear)];
            double peak = 0.0, err = 0.0;
            for (std::size_t n = 0; n < expected.size(); ++n)
            {
                peak = std::max (peak, std::abs (expected[n]));
                err = std::max (err, std::abs (expected[n] - double (out[ear][n + RoomSynthesis::blockSize])));
            }
            EXPECT_GT (peak, 0.01);
            EXPECT_LT (err, 2e-5 * peak) << "loudspeaker " << source << ", ear " << ear;
        }
    }
}

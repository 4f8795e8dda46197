#include "tools/RoomDesign.h"

#include "dsp/SpatialAudioBuiltInDecoders.h"
#include "dsp/SpatialAudioRender.h"
#include "tools/RealFft.h"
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
roll-off 45 4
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
    EXPECT_DOUBLE_EQ (s.systems[0].rollOff.frequency, 45.0);
    EXPECT_EQ (s.systems[0].rollOff.order, 4);
    EXPECT_EQ (s.systems[1].rollOff.order, 0) << "no roll-off unless given";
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
        { "roll-off 45 4", "roll-off 5 4", "roll-off takes" },
        { "roll-off 45 4", "roll-off 45 2.5", "roll-off takes" },
        { "roll-off 45 4", "roll-off 45", "roll-off takes" },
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

namespace
{
RoomSynthesis::Decoder builtInDecoder (double rate)
{
    const auto* block = SpatialAudioBuiltInDecoders::forSampleRate (rate);
    const auto* bytes = static_cast<const std::uint8_t*> (block->getData());
    RoomSynthesis::Decoder decoder;
    std::string error;
    EXPECT_TRUE (RoomSynthesis::readDecoder (std::vector<std::uint8_t> (bytes, bytes + block->getSize()), rate, decoder, error)) << error;
    return decoder;
}

using RoomSynthesis::energySpectrum;
using RoomSynthesis::Responses;

/** The direct block as the product's renderer of `order` plays it with the built-in decoder: the
    ears' responses to each loudspeaker, without the renderer's block of latency. */
Responses rendered (const RoomSynthesis::SystemData& data, int order, double rate)
{
    const auto* block = SpatialAudioBuiltInDecoders::forSampleRate (rate);
    SpatialAudioRender renderer (order);
    const int length = data.directLayout.length() + RoomSynthesis::blockSize;
    Responses h;
    for (int source = 0; source < 2; ++source)
    {
        std::vector<float> in[2] { std::vector<float> (std::size_t (length), 0.0f), std::vector<float> (std::size_t (length), 0.0f) };
        std::vector<float> out[2] { std::vector<float> (std::size_t (length)), std::vector<float> (std::size_t (length)) };
        in[source][0] = 1.0f;
        renderer.Clear();
        EXPECT_TRUE (renderer.ReloadData (data.direct.data(), data.direct.size(), block->getData(), block->getSize()));
        const float* inputs[2] { in[0].data(), in[1].data() };
        float* outputs[2] { out[0].data(), out[1].data() };
        renderer.Process (inputs, outputs, 2, length);
        for (int ear = 0; ear < 2; ++ear)
            h[std::size_t (source)][std::size_t (ear)].assign (out[ear].begin() + RoomSynthesis::blockSize, out[ear].end());
    }
    return h;
}

/** Loudness of stereo pink noise through the responses against its own, in dB (K-weighted). */
double loudnessDb (const Responses& h, double rate)
{
    const int size = nextPowerOfTwo (int (h[0][0].size()));
    const auto energy = energySpectrum (h, size);
    double in = 0.0, out = 0.0;
    for (std::size_t k = 0; k < energy.size(); ++k)
    {
        const double w = RoomSynthesis::loudnessWeight (double (k) * rate / size);
        in += w;
        out += w * energy[k];
    }
    return 10.0 * std::log10 (out / (2.0 * in));
}
} // namespace

// The encoder block the designer writes, rendered by the product's renderer with the built-in
// decoder, is the binaural response the designer computed (a check of the block layout).
TEST (RoomSynthesis, TheRendererPlaysTheDesignedResponse)
{
    auto space = parsed (validSpace);
    constexpr double rate = 44100.0;
    const auto data = RoomSynthesis::synthesise (space, space.systems[0], builtInDecoder (rate), 5);
    const auto h = rendered (data, RoomSynthesis::order, rate);
    for (int source = 0; source < 2; ++source)
        for (int ear = 0; ear < 2; ++ear)
        {
            const auto& expected = data.binaural[std::size_t (source)][std::size_t (ear)];
            const auto& out = h[std::size_t (source)][std::size_t (ear)];
            double peak = 0.0, err = 0.0;
            for (std::size_t n = 0; n < expected.size(); ++n)
            {
                peak = std::max (peak, std::abs (expected[n]));
                err = std::max (err, std::abs (expected[n] - out[n]));
            }
            EXPECT_GT (peak, 0.01);
            EXPECT_LT (err, 2e-5 * peak) << "loudspeaker " << source << ", ear " << ear;
        }
}

// The level is set between what the renderers of both orders play (the lower decodes the first
// 16 channels of the sound field only): each as the designer states it, their mean the target.
TEST (RoomSynthesis, TheLevelIsSetBetweenTheRendererOrders)
{
    auto space = parsed (validSpace);
    constexpr double rate = 48000.0;
    const auto data = RoomSynthesis::synthesise (space, space.systems[0], builtInDecoder (rate), 5);
    const double full = loudnessDb (rendered (data, RoomSynthesis::order, rate), rate);
    const double reduced = loudnessDb (rendered (data, RoomSynthesis::reducedOrder, rate), rate);
    EXPECT_NEAR (full, data.loudnessDb, 0.01);
    EXPECT_NEAR (reduced, data.reducedOrderLoudnessDb, 0.01);
    EXPECT_NEAR (0.5 * (full + reduced), RoomSynthesis::targetLoudnessDb, 0.01);
    EXPECT_GT (full, reduced) << "the lower order loses the high frequencies' detail";
}

// Everything the loudspeakers send into the room passes their roll-off: against the same room
// without it, the response is the Butterworth high-pass's, 3 dB down at the corner, 24 dB an
// octave below for the fourth order, flat above. Below the first branch's reach the part of
// the room the tail cannot carry (what the loudspeakers do not share, and the channels the
// lower order drops) is only freed of its DC, so the filter's shape holds less closely there;
// nothing is left at DC at either renderer order.
TEST (RoomSynthesis, TheLoudspeakersRollOffShapesTheWholeRoom)
{
    const auto space = parsed (validSpace);
    constexpr double rate = 48000.0;
    const auto decoder = builtInDecoder (rate);
    auto plain = space.systems[0];
    plain.rollOff = {};
    const auto with = RoomSynthesis::synthesise (space, space.systems[0], decoder, 5);
    const auto without = RoomSynthesis::synthesise (space, plain, decoder, 5);
    // Bins of 0.09 Hz, so that 2 Hz lies well clear of DC.
    const int size = 4 * nextPowerOfTwo (int (with.binaural[0][0].size()));
    const auto bin = [&] (double f) { return std::size_t (std::lround (f * size / rate)); };
    const auto a = energySpectrum (with.binaural, size), b = energySpectrum (without.binaural, size);
    const double gainDb = with.normalisationDb - without.normalisationDb;
    const auto butterworthDb = [&] (double f) { return -10.0 * std::log10 (1.0 + std::pow (45.0 / f, 8.0)); };

    struct Point
    {
        double frequency, toleranceDb;
    };
    for (const auto [f, toleranceDb] :
         { Point { 12.5, 3.0 }, Point { 22.5, 0.3 }, Point { 45.0, 0.3 }, Point { 90.0, 0.3 }, Point { 1000.0, 0.3 } })
    {
        const auto k = bin (f);
        EXPECT_NEAR (10.0 * std::log10 (a[k] / b[k]) - gainDb, butterworthDb (double (k) * rate / size), toleranceDb) << f << " Hz";
    }
    for (const double f : { 2.0, 5.0 })
        EXPECT_LT (10.0 * std::log10 (a[bin (f)] / b[bin (f)]) - gainDb, -60.0) << f << " Hz";

    for (const int order : { RoomSynthesis::order, RoomSynthesis::reducedOrder })
    {
        const auto rendered = energySpectrum (::rendered (with, order, rate), size);
        EXPECT_LT (RoomSynthesis::againstOneKilohertzDb (rendered, size, rate, 0.0), -90.0) << "DC against 1 kHz at order " << order;
    }
}

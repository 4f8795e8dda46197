/*
 * Streams random noise or single impulses through the renderer in calls of varying length and
 * checks the output against a direct convolution that the fixtures compute from the same room and
 * decoder. The comparisons follow one path: build a room and a decoder from fixed seeds, pack them
 * into blocks, load them, render, then compare the result with a limit relative to the expected
 * peak. Further tests pin down the one-block delay, the pass-through before a load, mono use, the
 * histories kept over a reload and the order in which tail partitions are worked off.
 */
#include "dsp/SpatialAudioRender.h"

#include "SpatialAudioFixtures.h"
#include "dsp/SpectrumKernels.h"

#include <gtest/gtest.h>

#include <random>

namespace fx = SpatialAudioFixtures;

namespace
{
bool load (SpatialAudioRender& r, const std::vector<std::uint8_t>& enc, const std::vector<std::uint8_t>& dec)
{
    return r.ReloadData (enc.data(), enc.size(), dec.data(), dec.size());
}

/** Streams a stereo signal through the renderer in calls of random length. */
std::vector<fx::Signal> render (SpatialAudioRender& r, const fx::Signal& left, const fx::Signal& right, std::uint32_t seed)
{
    std::vector<fx::Signal> out (2, fx::Signal (left.size(), 0.0f));
    std::mt19937 rng (seed);
    // The longest call, 700 samples, covers more than three blocks of 192, while the shortest
    // delivers a single sample, so calls end at varied points inside a block.
    std::uniform_int_distribution<int> chunk (1, 700);
    std::size_t pos = 0;
    while (pos < left.size())
    {
        const int n = int (std::min<std::size_t> (std::size_t (chunk (rng)), left.size() - pos));
        const float* in[2] = { left.data() + pos, right.data() + pos };
        float* o[2] = { out[0].data() + pos, out[1].data() + pos };
        r.Process (in, o, 2, n);
        pos += std::size_t (n);
    }
    return out;
}

// Returns the largest absolute difference over a's length, so b must not be shorter than a. scale
// receives the peak of b with a floor of 1e-9, which keeps a limit such as 2e-5 * scale above zero
// even when the expected signal is silent.
double maxError (const fx::Signal& a, const fx::Signal& b, double& scale)
{
    double worst = 0.0;
    scale = 1e-9;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        worst = std::max (worst, double (std::abs (a[i] - b[i])));
        scale = std::max (scale, double (std::abs (b[i])));
    }
    return worst;
}

// expectedActive is the smaller of encoderChannels and the renderer's own (order + 1) squared:
// order 3 has 16 channels, so 9 encoder channels give 9 and 36 give 16.
struct RenderCase
{
    int order, blockSize, p1, p2, encoderChannels, decoderChannels, expectedActive;
};

class RendererAgainstConvolution : public testing::TestWithParam<RenderCase>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Configurations,
                          RendererAgainstConvolution,
                          testing::Values (RenderCase { 3, 64, 2, 3, 4, 16, 4 },  // small blocks, tail partitions spread over one block
                                           RenderCase { 3, 192, 3, 4, 9, 16, 9 }, // default block size, order-2 data in an order-3 renderer
                                           RenderCase { 3, 64, 1, 3, 16, 16, 16 }, // one first partition: the whole tail at the boundary
                                           RenderCase { 5, 64, 4, 7, 16, 36, 16 }, // order-3 data in an order-5 renderer
                                           // order-5 data and decoder in an order-3 renderer: the first 16 channels,
                                           // decoded as the decoder stores them (what the rest carried is lost)
                                           RenderCase { 3, 64, 2, 3, 36, 36, 16 },
                                           RenderCase { 5, 64, 2, 2, 49, 36, 36 }), // order-6 data uses the first 36 channels
                          [] (const testing::TestParamInfo<RenderCase>& info) {
                              // GoogleTest needs unique names made of letters, digits and
                              // underscores; the first case becomes order3_B64_P2x3_C4, and the
                              // fifth differs from it only in its ending, C36.
                              const auto& c = info.param;
                              return "order" + std::to_string (c.order) + "_B" + std::to_string (c.blockSize) + "_P" + std::to_string (c.p1)
                                     + "x" + std::to_string (c.p2) + "_C" + std::to_string (c.encoderChannels);
                          });

TEST_P (RendererAgainstConvolution, OutputEqualsDirectConvolutionAfterBlockLatency)
{
    const auto c = GetParam();
    const auto room = fx::randomRoom (c.blockSize, c.p1, c.p2, c.encoderChannels, 11);
    const auto decoder = fx::randomDecoder (c.blockSize, c.decoderChannels, 129, 12);

    SpatialAudioRender r (c.order);
    ASSERT_TRUE (load (r, fx::encoderBlock (room), fx::decoderBlock (decoder)));
    EXPECT_EQ (r.getActiveChannelCount(), c.expectedActive);
    EXPECT_EQ (r.getBlockSize(), c.blockSize);

    std::mt19937 rng (5);
    // Three tail blocks more than the tail has partitions, so input has time to reach the last
    // partition and be heard in the output.
    const std::size_t length = std::size_t (room.tailBlock() * (c.p2 + 3) + 500);
    const auto left = fx::randomSignal (length, rng), right = fx::randomSignal (length, rng);
    const auto out = render (r, left, right, 99);
    const auto expected = fx::expectedOutput (room, decoder, left, right, c.expectedActive);
    for (int e = 0; e < 2; ++e)
    {
        double scale = 0.0;
        const double err = maxError (out[std::size_t (e)], expected[std::size_t (e)], scale);
        EXPECT_LT (err, 2e-5 * scale) << "ear " << e;
    }
}

TEST (SpatialAudioRender, PassesAudioThroughUntouchedWhenNotLoaded)
{
    SpatialAudioRender r (3);
    std::mt19937 rng (1);
    const auto left = fx::randomSignal (1000, rng), right = fx::randomSignal (1000, rng);
    const auto out = render (r, left, right, 3);
    // Exact equality at equal indices also shows that an unloaded renderer adds no block of delay,
    // unlike a loaded one.
    EXPECT_EQ (out[0], left);
    EXPECT_EQ (out[1], right);
}

TEST (SpatialAudioRender, ImpulseResponseStartsExactlyOneBlockLate)
{
    for (int blockSize : { 64, 192 })
    {
        auto room = fx::randomRoom (blockSize, 2, 1, 4, 3);
        for (auto& source : room.early)
            for (auto& ch : source)
                ch[0] = 1.0f; // a non-zero first sample in every channel
        const auto decoder = fx::randomDecoder (blockSize, 16, 64, 4);
        SpatialAudioRender r (3);
        ASSERT_TRUE (load (r, fx::encoderBlock (room), fx::decoderBlock (decoder)));

        fx::Signal left (std::size_t (4 * blockSize), 0.0f), right (left.size(), 0.0f);
        left[0] = 1.0f;
        const auto out = render (r, left, right, 7);
        // For a block of 64, samples 0 to 63 must be exactly zero and sample 64 carries the first
        // value of the response.
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (out[0][std::size_t (i)], 0.0f) << "B " << blockSize << " sample " << i;
        const auto expected = fx::earResponse (room, decoder, 0, 0, 4);
        EXPECT_NEAR (out[0][std::size_t (blockSize)], expected[0], 1e-5f) << "B " << blockSize;
        // The tolerance above would also accept silence if the expected value were tiny, so a
        // start that comes too late is caught separately.
        EXPECT_NE (out[0][std::size_t (blockSize)], 0.0f);
    }
}

TEST (SpatialAudioRender, MonoInputFeedsBothLoudspeakersAndWritesOnlyTheLeftEar)
{
    const auto room = fx::randomRoom (64, 2, 2, 4, 21);
    const auto decoder = fx::randomDecoder (64, 16, 100, 22);
    SpatialAudioRender r (3);
    ASSERT_TRUE (load (r, fx::encoderBlock (room), fx::decoderBlock (decoder)));

    std::mt19937 rng (8);
    const auto x = fx::randomSignal (2000, rng);
    fx::Signal left (x.size(), 0.0f), untouched (x.size(), 7.0f);
    // The 2000 samples divide into 20 calls of 100, so no shorter last call is needed; a changed
    // length has to stay a multiple of 100.
    for (std::size_t pos = 0; pos < x.size(); pos += 100)
    {
        // Only one input pointer exists, so a call with one channel must not index a second input.
        const float* in[1] = { x.data() + pos };
        float* out[2] = { left.data() + pos, untouched.data() + pos };
        r.Process (in, out, 1, 100);
    }
    EXPECT_EQ (untouched, fx::Signal (x.size(), 7.0f));
    const auto expected = fx::expectedOutput (room, decoder, x, x, 4);
    double scale = 0.0;
    const double err = maxError (left, expected[0], scale);
    EXPECT_LT (err, 2e-5 * scale);
}

TEST (SpatialAudioRender, ReloadKeepsHistoriesUnlessClearedFirst)
{
    const auto room = fx::randomRoom (64, 2, 2, 4, 31);
    const auto decoder = fx::randomDecoder (64, 16, 100, 32);
    const auto enc = fx::encoderBlock (room), dec = fx::decoderBlock (decoder);
    std::mt19937 rng (9);
    const auto noise = fx::randomSignal (1024, rng);
    const fx::Signal silence (2048, 0.0f);

    auto tailEnergyAfterReload = [&] (bool clearFirst) {
        SpatialAudioRender r (3);
        // The lambda returns a value, and the ASSERT macros can only be used in functions
        // returning void, hence EXPECT here.
        EXPECT_TRUE (load (r, enc, dec));
        render (r, noise, noise, 1);
        if (clearFirst)
            r.Clear();
        EXPECT_TRUE (load (r, enc, dec));
        const auto out = render (r, silence, silence, 2);
        double energy = 0.0;
        for (auto v : out[0])
            energy += double (v) * v;
        return energy;
    };
    EXPECT_GT (tailEnergyAfterReload (false), 1e-3); // the old input still rings through the room
    // With the histories cleared, zero input gives exact zeros, so no tolerance is needed.
    EXPECT_EQ (tailEnergyAfterReload (true), 0.0);
}

TEST (SpatialAudioRender, TailPartitionsAreSpreadOverTheBlocksAfterABoundary)
{
    // Default counts: 10 first partitions, 100 tail partitions.
    auto room = fx::randomRoom (192, 10, 100, 1, 41);
    for (auto& ear : room.tail)
        std::fill (ear.begin(), ear.end(), 0.0f); // only the schedule matters here
    const auto decoder = fx::randomDecoder (192, 16, 8, 42);
    SpatialAudioRender r (3);
    ASSERT_TRUE (load (r, fx::encoderBlock (room), fx::decoderBlock (decoder)));

    std::vector<int> next;
    for (int block = 0; block < 10; ++block)
    {
        r.ProcessBlock();
        next.push_back (r.getNextTailPartition());
    }
    // Nine blocks, then the boundary; the boundary leaves partition 1 to the next block.
    const std::vector<int> expected { 13, 25, 37, 49, 61, 73, 85, 97, -1, 1 };
    // Starting at partition 1, the first eight blocks take twelve partitions apiece and cover 1 to
    // 96; the ninth takes the remaining 97 to 99 and reports -1, as no partition is left before
    // the boundary.
    EXPECT_EQ (next, expected);
}

// The renderer on every instruction set its kernels were built for that this processor runs,
// the portable fallback included.
TEST (SpatialAudioRender, EveryInstructionSetGivesTheDirectConvolution)
{
    const auto room = fx::randomRoom (64, 2, 3, 16, 61);
    const auto decoder = fx::randomDecoder (64, 36, 129, 62);
    std::mt19937 rng (63);
    const std::size_t length = std::size_t (room.tailBlock() * 6 + 300);
    const auto left = fx::randomSignal (length, rng), right = fx::randomSignal (length, rng);
    // One reference serves the whole loop, so a target is judged against the direct convolution
    // and not against another target.
    const auto expected = fx::expectedOutput (room, decoder, left, right, 16);
    for (auto target : SpectrumKernels::availableTargets())
    {
        // The target is chosen before the renderer is built, so loading and rendering both run
        // with it.
        SpectrumKernels::forceTarget (target);
        SCOPED_TRACE (SpectrumKernels::targetName (target));
        SpatialAudioRender r (5);
        ASSERT_TRUE (load (r, fx::encoderBlock (room), fx::decoderBlock (decoder)));
        const auto out = render (r, left, right, 64);
        for (int e = 0; e < 2; ++e)
        {
            double scale = 0.0;
            const double err = maxError (out[std::size_t (e)], expected[std::size_t (e)], scale);
            EXPECT_LT (err, 2e-5 * scale) << "ear " << e;
        }
    }
    SpectrumKernels::forceTarget (0);
}

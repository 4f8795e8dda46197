#include "content/RoomcraftDCParserDownloader.h"
#include "dsp/SpaceConvolutionDSP.h"
#include "support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

namespace
{
using Signal = std::vector<float>;
using Config = PlaybackSystemDescription::RoominessConfig;

Signal randomSignal (size_t n, std::mt19937& rng, float scale = 1.0f)
{
    std::uniform_real_distribution<float> d (-scale, scale);
    Signal s (n);
    for (auto& v : s)
        v = d (rng);
    return s;
}

Signal convolve (const Signal& x, const Signal& h, size_t outLength)
{
    std::vector<double> y (outLength, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t d = 0; d < h.size() && i + d < outLength; ++d)
            y[i + d] += (double) x[i] * (double) h[d];
    return Signal (y.begin(), y.end());
}

double relativeError (const Signal& a, const Signal& b)
{
    double peak = 1.0e-12, err = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        peak = std::max (peak, (double) std::abs (b[i]));
        err = std::max (err, (double) std::abs (a[i] - b[i]));
    }
    return err / peak;
}

Config makeConfig (float t60, float perc, float difDb, std::array<float, 6> params = { 0.1f, -0.2f, 0.3f, 0.05f, -0.4f, 0.5f })
{
    Config c;
    c.T60 = t60;
    c.T60target_perc = perc;
    c.DIFgain_dB = difDb;
    c.LoudnessModel_params = params;
    return c;
}

/** Runs one loudspeaker half over x in calls of `block` samples, as the audio thread. */
std::pair<Signal, Signal> run (RoominessConvolution& conv, const Signal& x, int block)
{
    Signal l (x.size()), r (x.size());
    for (size_t done = 0; done < x.size(); done += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, x.size() - done);
        float* out[2] = { l.data() + done, r.data() + done };
        AudioThreadGuard::expectRealtimeSafe ([&] { conv.process (x.data() + done, out, n); }, "roominess");
    }
    return { l, r };
}
} // namespace

// The gain lines: roominess 0 halves the reverberation time and takes 10 dB off the
// diffuse part, 2 gives 1.25 times the time and 4 dB more; outside 0..2 the lines go on.
TEST (Roominess, GainLinesAndTheirEnds)
{
    const auto cfg = makeConfig (1.2f, 80.0f, -3.0f);
    struct Row
    {
        float x;
        double percentage, diffuseDb;
    } rows[] = {
        { 0.0f, 40.0, -13.0 }, { 0.5f, 60.0, -8.0 }, { 1.0f, 80.0, -3.0 },
        { 2.0f, 100.0, 1.0 },  { 3.0f, 120.0, 5.0 }, { -0.5f, 20.0, -18.0 },
    };
    for (const auto& row : rows)
    {
        const auto s = RoominessConvolution::shapeFor (row.x, cfg, 48000.0);
        EXPECT_NEAR (s.percentage, row.percentage, 1.0e-4) << row.x;
        EXPECT_NEAR (s.diffuseGainDb, row.diffuseDb, 1.0e-4) << row.x;
        EXPECT_NEAR (s.diffuseGain, std::pow (10.0, row.diffuseDb / 20.0), 1.0e-9);
        // a^n turns a decay time of T60 into u * T60: after u * T60 seconds the envelope adds
        // the difference between a 60 dB decay over u*T60 and one over T60.
        const double u = row.percentage / 100.0;
        if (u > 0.0)
        {
            const double n = u * 1.2 * 48000.0;
            const double expectedDb = -60.0 + 60.0 * u;
            EXPECT_NEAR (20.0 * std::log10 (std::pow (s.envelope, n)), expectedDb, 1.0e-3) << row.x;
        }
    }

    // Unknown reverberation time: every roominess behaves as 1.
    const auto unknown = makeConfig (0.0f, 80.0f, -3.0f);
    for (float x : { 0.0f, 2.0f })
    {
        const auto s = RoominessConvolution::shapeFor (x, unknown, 48000.0);
        EXPECT_NEAR (s.percentage, 80.0, 1.0e-9);
        EXPECT_EQ (s.envelope, 1.0);
    }

    // Neutral configuration at roominess 1: no envelope, diffuse as is, loudness from the constant terms.
    const auto neutral = RoominessConvolution::shapeFor (1.0f, makeConfig (1.0f, 100.0f, 0.0f, { 1, 2, 3, 4, 5, 6 }), 44100.0);
    EXPECT_NEAR (neutral.envelope, 1.0, 1.0e-12);
    EXPECT_NEAR (neutral.diffuseGain, 1.0, 1.0e-12);
    EXPECT_NEAR (neutral.outputGain, std::pow (10.0, 21.0 / 20.0), 1.0e-6);
}

// The loudspeaker half plays (direct + v * diffuse) shaped by a^n and scaled by the
// loudness gain; diffuse-only data ignores any direct response.
TEST (Roominess, OutputEqualsTheShapedResponseConvolvedDirectly)
{
    std::mt19937 rng (11);
    const int length = 1700;
    Signal directL = randomSignal (length, rng), directR = randomSignal (length, rng);
    Signal diffuseL = randomSignal (length, rng, 0.3f), diffuseR = randomSignal (length, rng, 0.3f);
    const float* direct[2] = { directL.data(), directR.data() };
    const float* diffuse[2] = { diffuseL.data(), diffuseR.data() };
    const auto cfg = makeConfig (0.05f, 90.0f, -2.0f);
    const double rate = 48000.0;

    struct Row
    {
        float roominess;
        SpaceContentENCdata::BinFileType type;
    } rows[] = { { 1.0f, SpaceContentENCdata::directAndDiffuse },
                 { 0.3f, SpaceContentENCdata::directAndDiffuse },
                 { 1.7f, SpaceContentENCdata::diffuseOnly } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.roominess);
        RoominessConvolution conv;
        conv.prepare ((size_t) rate * 2, 0, rate, 0, 0);
        conv.loadIRs (direct, diffuse, length, cfg, row.type);
        conv.updateRoominess (row.roominess);

        const auto s = RoominessConvolution::shapeFor (row.roominess, cfg, rate);
        Signal x = randomSignal (900, rng);
        const Signal input = x;
        x.resize (900 + length, 0.0f);
        const auto [l, r] = run (conv, x, 100);

        for (int ear = 0; ear < 2; ++ear)
        {
            Signal h (length);
            for (int n = 0; n < length; ++n)
            {
                const double d = row.type == SpaceContentENCdata::diffuseOnly ? 0.0 : (ear == 0 ? directL : directR)[(size_t) n];
                h[(size_t) n] =
                    (float) ((d + s.diffuseGain * (ear == 0 ? diffuseL : diffuseR)[(size_t) n]) * std::pow (s.envelope, n) * s.outputGain);
            }
            EXPECT_LT (relativeError (ear == 0 ? l : r, convolve (input, h, x.size())), 5.0e-5) << "ear " << ear;
        }
    }
}

// A change reaches its target after 50 ms of audio and ends on the gains of a direct
// update; a change before anything is loaded is ignored.
TEST (Roominess, RampLengthAndEndValues)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        std::mt19937 rng (3);
        Signal d = randomSignal (1000, rng);
        const float* direct[2] = { d.data(), d.data() };
        const auto cfg = makeConfig (0.8f, 100.0f, 0.0f);

        RoominessConvolution conv, reference;
        for (auto* c : { &conv, &reference })
            c->prepare ((size_t) (2 * rate), 0, rate, 0, 0);
        EXPECT_EQ (conv.getRampLength(), rate == 44100.0 ? 2205 : 2400);

        conv.setRoominess (0.2f);
        Signal block (64, 0.1f);
        run (conv, block, 64);
        EXPECT_EQ (conv.getTargetRoominess(), 1.0f) << "ignored while nothing is loaded";

        conv.loadIRs (direct, direct, 1000, cfg, SpaceContentENCdata::directAndDiffuse);
        reference.loadIRs (direct, direct, 1000, cfg, SpaceContentENCdata::directAndDiffuse);
        conv.setRoominess (1.8f);

        Signal x (64, 0.1f);
        int samples = 0;
        while (conv.getCurrentRoominess() != 1.8f && samples < 10000)
        {
            run (conv, x, 64);
            samples += 64;
        }
        EXPECT_EQ (samples, (conv.getRampLength() + 63) / 64 * 64);
        reference.updateRoominess (1.8f);
        EXPECT_EQ (conv.getOutputGain(), reference.getOutputGain());
        EXPECT_EQ (conv.getInputGains(), reference.getInputGains());
        EXPECT_EQ (conv.getPartitionGains(), reference.getPartitionGains());
        EXPECT_EQ (conv.getCombined (1), reference.getCombined (1));
    }
}

// The audio thread never waits for the lock: while another thread holds it, a block is silence.
TEST (Roominess, BusyLockGivesSilenceNotAWait)
{
    std::mt19937 rng (4);
    Signal d = randomSignal (600, rng);
    const float* direct[2] = { d.data(), d.data() };
    RoominessConvolution conv;
    conv.prepare (96000, 0, 48000.0, 0, 0);
    conv.loadIRs (direct, direct, 600, makeConfig (0.5f, 100.0f, 0.0f), SpaceContentENCdata::directAndDiffuse);

    Signal x = randomSignal (256, rng), l (256, 1.0f), r (256, 1.0f);
    {
        const std::lock_guard<std::mutex> held (conv.getLock());
        std::thread audio ([&] {
            float* out[2] = { l.data(), r.data() };
            AudioThreadGuard::expectRealtimeSafe ([&] { conv.process (x.data(), out, 256); }, "busy lock");
        });
        audio.join();
    }
    for (size_t i = 0; i < 256; ++i)
        ASSERT_TRUE (l[i] == 0.0f && r[i] == 0.0f);

    // Free again: it plays.
    float* out[2] = { l.data(), r.data() };
    conv.process (x.data(), out, 256);
    EXPECT_NE (l[0], 0.0f);
}

//==============================================================================
namespace
{
/** A loader whose prerender cache holds one space's responses. */
struct PrerenderedRoom
{
    static constexpr juce::int64 space = 7, profile = 0, playbackSystem = 71;
    RoomcraftDCLoader loader { std::make_shared<RoomcraftDCParserDownloader>() };
    Signal responses[4][2]; // direct L, direct R, diffuse L, diffuse R speaker; [ear]

    /** directLength: the direct responses' length, when it differs from the diffuse ones'. */
    explicit PrerenderedRoom (int length,
                              SpaceContentENCdata::BinFileType type = SpaceContentENCdata::directAndDiffuse,
                              bool rightDirect = true,
                              int directLength = -1)
    {
        std::mt19937 rng (9);
        auto& entry = loader.prerenderCache[profile][playbackSystem];
        PlaybackSystemDescription ps;
        ps.ID = playbackSystem;
        ps.roominess = makeConfig (0.4f, 100.0f, 0.0f, { 0, 0, 0, 0, 0, 0 });
        entry.space.ID = space;
        entry.space.playbackSystems[0] = ps;
        entry.binType = type;
        loader.spacesENCdata[space].playbackSystems[playbackSystem].binType = type;
        for (int part = 0; part < 4; ++part)
        {
            const bool direct = part < 2;
            const bool right = part % 2 == 1;
            if (direct && (type == SpaceContentENCdata::diffuseOnly || (right && ! rightDirect)))
                continue;
            const int partLength = direct && directLength >= 0 ? directLength : length;
            for (double rate : { 44100.0, 48000.0 })
            {
                auto& b = entry.response (3, direct, rate, right);
                b.setSize (2, partLength);
                for (int ear = 0; ear < 2; ++ear)
                {
                    responses[part][ear] = randomSignal ((size_t) partLength, rng, direct ? 1.0f : 0.2f);
                    b.copyFrom (ear, 0, responses[part][ear].data(), partLength);
                }
            }
        }
    }
};
} // namespace

// Stereo in, each input through its loudspeaker's responses, summed per ear; selection
// makes the object ready only when the data is complete. Direct responses shorter
// than the diffuse ones read as silence past their end.
class SpaceConvolutionLengths : public testing::TestWithParam<int>
{
};

TEST_P (SpaceConvolutionLengths, SelectsCompleteDataAndSumsBothLoudspeakers)
{
    const int length = 800;
    const int directLength = GetParam();
    PrerenderedRoom room (length, SpaceContentENCdata::directAndDiffuse, true, directLength);
    SpaceConvolutionDSP conv (&room.loader);
    conv.setProcessSpec ({ 48000.0, 512, 2 });
    conv.prepareConvolvers (96000);
    conv.setPassThroughGain (0.5011872f);

    std::mt19937 rng (2);
    Signal inL = randomSignal (400, rng), inR = randomSignal (400, rng);
    const size_t total = 400 + (size_t) length;
    Signal xl = inL, xr = inR;
    xl.resize (total, 0.0f);
    xr.resize (total, 0.0f);
    Signal outL (total), outR (total);

    // Not ready: pass-through at -6 dB.
    {
        float* in[2] = { xl.data(), xr.data() };
        float* out[2] = { outL.data(), outR.data() };
        conv.processReplacing (in, out, 2, 64);
        EXPECT_FLOAT_EQ (outL[10], xl[10] * 0.5011872f);
    }

    conv.selectPrerenderedSpace (PrerenderedRoom::space, PrerenderedRoom::profile, PrerenderedRoom::playbackSystem, 3);
    ASSERT_TRUE (conv.isReady());

    for (size_t done = 0; done < total; done += 128)
    {
        const int n = (int) std::min<size_t> (128, total - done);
        float* in[2] = { xl.data() + done, xr.data() + done };
        float* out[2] = { outL.data() + done, outR.data() + done };
        AudioThreadGuard::expectRealtimeSafe ([&] { conv.processReplacing (in, out, 2, n); }, "room convolver");
    }

    for (int ear = 0; ear < 2; ++ear)
    {
        Signal hl (length), hr (length);
        const auto direct = [&] (int part, int n) { return n < directLength ? room.responses[part][ear][(size_t) n] : 0.0f; };
        for (int n = 0; n < length; ++n)
        {
            hl[(size_t) n] = direct (0, n) + room.responses[2][ear][(size_t) n];
            hr[(size_t) n] = direct (1, n) + room.responses[3][ear][(size_t) n];
        }
        Signal expected = convolve (inL, hl, total);
        const Signal fromRight = convolve (inR, hr, total);
        for (size_t i = 0; i < total; ++i)
            expected[i] += fromRight[i];
        EXPECT_LT (relativeError (ear == 0 ? outL : outR, expected), 5.0e-5) << "ear " << ear;
    }
}

INSTANTIATE_TEST_SUITE_P (DirectLength, SpaceConvolutionLengths, testing::Values (800, 300));

TEST (SpaceConvolution, IncompleteOrUnsupportedDataLeavesItNotReady)
{
    struct Row
    {
        const char* what;
        SpaceContentENCdata::BinFileType type;
        bool rightDirect;
        double rate;
        juce::int64 playbackSystem;
        bool ready;
    } rows[] = {
        { "complete", SpaceContentENCdata::directAndDiffuse, true, 48000.0, PrerenderedRoom::playbackSystem, true },
        { "diffuse only", SpaceContentENCdata::diffuseOnly, true, 44100.0, PrerenderedRoom::playbackSystem, true },
        { "right direct missing", SpaceContentENCdata::directAndDiffuse, false, 48000.0, PrerenderedRoom::playbackSystem, false },
        { "unsupported rate", SpaceContentENCdata::directAndDiffuse, true, 96000.0, PrerenderedRoom::playbackSystem, false },
        { "unknown playback system", SpaceContentENCdata::directAndDiffuse, true, 48000.0, 99, false },
    };
    for (const auto& row : rows)
    {
        PrerenderedRoom room (600, row.type, row.rightDirect);
        SpaceConvolutionDSP conv (&room.loader);
        conv.setProcessSpec ({ row.rate, 512, 2 });
        conv.prepareConvolvers ((size_t) (2 * row.rate));
        conv.selectPrerenderedSpace (PrerenderedRoom::space, PrerenderedRoom::profile, row.playbackSystem, 3);
        EXPECT_EQ (conv.isReady(), row.ready) << row.what;
    }
}

//==============================================================================
namespace
{
struct RampRoom
{
    static constexpr int length = 1700;
    Signal direct[2], diffuse[2];
    Config config = makeConfig (0.3f, 100.0f, 0.0f);
    SpaceContentENCdata::BinFileType type;

    RampRoom (SpaceContentENCdata::BinFileType t, unsigned seed) : type (t)
    {
        std::mt19937 rng (seed);
        for (int ear = 0; ear < 2; ++ear)
        {
            direct[ear] = randomSignal (length, rng);
            diffuse[ear] = randomSignal (length, rng, 0.3f);
        }
    }

    void load (RoominessConvolution& conv) const
    {
        const float* d[2] = { direct[0].data(), direct[1].data() };
        const float* f[2] = { diffuse[0].data(), diffuse[1].data() };
        conv.prepare (96000, 0, 48000.0, 0, 0);
        conv.loadIRs (d, f, length, config, type);
    }
};

/** Both ears of x in calls of `block` samples (0: random lengths), with the control moved to
    each value of `moves` when the stream reaches its position. */
std::pair<Signal, Signal> playWithMoves (RoominessConvolution& conv,
                                         const Signal& x,
                                         int block,
                                         const std::vector<std::pair<size_t, float>>& moves,
                                         unsigned seed = 1)
{
    Signal l (x.size()), r (x.size());
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> random (1, 900);
    size_t next = 0;
    for (size_t done = 0; done < x.size();)
    {
        while (next < moves.size() && moves[next].first <= done)
            conv.setRoominess (moves[next++].second);
        size_t n = std::min (x.size() - done, (size_t) (block > 0 ? block : random (rng)));
        if (next < moves.size())
            n = std::min (n, moves[next].first - done);
        float* out[2] = { l.data() + done, r.data() + done };
        AudioThreadGuard::expectRealtimeSafe ([&] { conv.process (x.data() + done, out, (int) n); }, "roominess ramp");
        done += n;
    }
    return { l, r };
}
} // namespace

// A ramp steps once per 512 samples of stream whatever the host's block length, so it sounds
// the same in blocks of 64, of 100 and of random lengths as in blocks of 512.
TEST (Roominess, ARampSoundsTheSameAtEveryHostBlockLength)
{
    for (auto type : { SpaceContentENCdata::directAndDiffuse, SpaceContentENCdata::diffuseOnly })
    {
        SCOPED_TRACE (type);
        const RampRoom room (type, 21);
        std::mt19937 rng (22);
        const Signal x = randomSignal (6000, rng);
        const std::vector<std::pair<size_t, float>> moves { { 0, 0.2f } };

        RoominessConvolution reference;
        room.load (reference);
        const auto expected = playWithMoves (reference, x, 512, moves);
        for (int block : { 64, 100, 0 })
        {
            RoominessConvolution conv;
            room.load (conv);
            const auto played = playWithMoves (conv, x, block, moves);
            EXPECT_LT (relativeError (played.first, expected.first), 1.0e-5) << "blocks of " << block;
            EXPECT_LT (relativeError (played.second, expected.second), 1.0e-5) << "blocks of " << block;
            EXPECT_EQ (conv.getCurrentRoominess(), 0.2f);
        }
    }
}

// The same on every instruction set the kernels were built for that this processor runs, the
// fallback included: calls that leave a block unfinished play the blended partition 0 of each
// step of the ramp from its taps.
TEST (Roominess, ARampInSmallHostBlocksSoundsTheSameOnEveryInstructionSet)
{
    const RampRoom room (SpaceContentENCdata::directAndDiffuse, 23);
    std::mt19937 rng (24);
    const Signal x = randomSignal (4000, rng);
    const std::vector<std::pair<size_t, float>> moves { { 300, 1.6f } };

    RoominessConvolution reference;
    room.load (reference);
    const auto expected = playWithMoves (reference, x, 512, moves);
    for (auto target : SpectrumKernels::availableTargets())
    {
        SpectrumKernels::forceTarget (target);
        SCOPED_TRACE (SpectrumKernels::targetName (target));
        RoominessConvolution conv;
        room.load (conv);
        const auto played = playWithMoves (conv, x, 0, moves, 5);
        EXPECT_LT (relativeError (played.first, expected.first), 1.0e-5);
        EXPECT_LT (relativeError (played.second, expected.second), 1.0e-5);
    }
    SpectrumKernels::forceTarget (0);
}

// Once a ramp (or a ramp moved again on its way) has ended and the input it reshaped has left
// the response, the room plays exactly as one set to the final value from the start: the
// combined spectra and gains stored at the end of the ramp are the final value's.
TEST (Roominess, AfterARampTheRoomPlaysAsIfSetToItsEnd)
{
    struct Row
    {
        SpaceContentENCdata::BinFileType type;
        std::vector<std::pair<size_t, float>> moves;
    } rows[] = {
        { SpaceContentENCdata::directAndDiffuse, { { 700, 0.3f } } },
        { SpaceContentENCdata::directAndDiffuse, { { 700, 0.3f }, { 1900, 1.6f } } },
        { SpaceContentENCdata::diffuseOnly, { { 300, 1.7f } } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "type " << row.type << ", moves " << row.moves.size());
        const RampRoom room (row.type, 31);
        std::mt19937 rng (32);
        const Signal x = randomSignal (9000, rng);

        RoominessConvolution conv, settled;
        room.load (conv);
        room.load (settled);
        settled.updateRoominess (row.moves.back().second);
        const auto played = playWithMoves (conv, x, 64, row.moves);
        const auto expected = playWithMoves (settled, x, 64, {});
        EXPECT_EQ (conv.getCurrentRoominess(), row.moves.back().second);

        // The last 1024 samples: far beyond the ramp's end plus the response's length.
        const auto tail = [] (const Signal& s) { return Signal (s.end() - 1024, s.end()); };
        EXPECT_LT (relativeError (tail (played.first), tail (expected.first)), 1.0e-5);
        EXPECT_LT (relativeError (tail (played.second), tail (expected.second)), 1.0e-5);
    }
}

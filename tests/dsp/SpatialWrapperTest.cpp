#include "dsp/SpatialWrapper.h"

#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/AudioThreadGuard.h"
#include "support/ContentFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace fx = SpatialAudioFixtures;

namespace
{
/** Counts swaps and remembers the sample position of the last one. */
struct SwitchCounter : SpatialWrapper::SpatialWrapperRampListener
{
    int switches = 0;
    long long position = 0; // set by the test before each block
    long long lastSwitchAt = -1;
    void coeffsJustSwitched() override
    {
        ++switches;
        lastSwitchAt = position;
    }
};

/** Two spaces (1 with playback system 11, 2 with 21) and a binaural profile (7) whose blocks
    both renderer orders accept, at 44.1 and 48 kHz. */
class SpatialWrapperTest : public ::testing::Test
{
protected:
    static constexpr int block = 256;

    void SetUp() override
    {
        TestHome::clear();
        loader = std::make_unique<RoomcraftDCLoader> (std::make_shared<RoomcraftDCParserDownloader>());
        const auto profile = ContentFixtures::makeBinauralProfileFolder (
            RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile), { 7, "Default", true, {}, {} });
        const auto decoder = fx::decoderBlock (fx::randomDecoder (64, 36, 100, 2));
        for (juce::int64 id : { 1, 2 })
        {
            const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace),
                                                                 { id, "Room" + juce::String (id) });
            const auto encoder = fx::encoderBlock (fx::randomRoom (64, 2, 2, 4, (std::uint32_t) id));
            for (const auto* rate : { "44100", "48000" })
            {
                space.getChildFile (juce::String ("ENC1_DIR_") + rate + ".bin").replaceWithData (encoder.data(), encoder.size());
                space.getChildFile (juce::String ("ENC1_DIF_") + rate + ".bin").replaceWithData (encoder.data(), encoder.size());
            }
            ASSERT_TRUE (loader->loadSingleSpaceFromFolder (space, false));
        }
        for (const auto* rate : { "44100", "48000" })
            profile.getChildFile (juce::String ("DEC_") + rate + ".bin").replaceWithData (decoder.data(), decoder.size());
        ASSERT_TRUE (loader->loadSingleBinauralProfileFromFolder (profile));
        wrapper = std::make_unique<SpatialWrapper> (loader.get(), &listener);
    }

    void TearDown() override { wrapper.reset(); }

    /** Awaits the loader thread's finished flag (bounded, never a timed wait for success). */
    void awaitLoad()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! wrapper->getLoader().isFinished())
        {
            ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "load did not finish";
            std::this_thread::yield();
        }
    }

    /** Plays n samples of `signal` (indexed from the running position) through the stage. */
    std::vector<float> play (int n, const std::function<float (long long)>& signal, std::vector<float>* right = nullptr)
    {
        std::vector<float> outL ((size_t) n), outR ((size_t) n), inL (block), inR (block);
        for (int done = 0; done < n; done += block)
        {
            const int m = std::min (block, n - done);
            for (int i = 0; i < m; ++i)
            {
                inL[(size_t) i] = signal (position + i);
                inR[(size_t) i] = 0.5f * signal (position + i);
            }
            float* in[2] = { inL.data(), inR.data() };
            float* out[2] = { outL.data() + done, outR.data() + done };
            listener.position = position;
            AudioThreadGuard::expectRealtimeSafe ([&] { wrapper->processBlock (in, out, 2, m); }, "room stage");
            position += m;
        }
        if (right != nullptr)
            *right = outR;
        return outL;
    }

    static float one (long long) { return 1.0f; }

    /** Runs through a whole fade-out and fade-in, so the stage is steady again after a swap. */
    void settle (double rate) { play (2 * (int) (0.1 * rate) + 3 * block, one); }

    std::unique_ptr<RoomcraftDCLoader> loader;
    SwitchCounter listener;
    std::unique_ptr<SpatialWrapper> wrapper;
    long long position = 0;
};
} // namespace

// Until the first load has finished the stage is silent; then the room fades in from 0.
TEST_F (SpatialWrapperTest, SilentUntilTheFirstLoadThenFadesIn)
{
    wrapper->setPrerendered (false);
    wrapper->setTargetRoomIdAndPlaybackSystem (1, 7, 11);
    {
        // The loader thread needs the room-data lock; the audio thread must not.
        const juce::ScopedLock held (loader->getRoomDataLock());
        wrapper->prepareToPlay (48000.0, block);
        const auto out = play (20 * block, one);
        for (float v : out)
            ASSERT_EQ (v, 0.0f);
        EXPECT_EQ (listener.switches, 0);
        EXPECT_FALSE (wrapper->isDataValid());
    }
    awaitLoad();
    EXPECT_TRUE (wrapper->getLoader().isOk());
    const auto out = play (block, one);
    EXPECT_EQ (listener.switches, 1);
    EXPECT_EQ (wrapper->getActiveSpaceId(), 1);
    EXPECT_LT (std::abs (out[0]), 1.0e-3f) << "the fade-in starts from silence";
}

// With rooms that pass their input through (nothing selected), the output is the fade itself.
TEST_F (SpatialWrapperTest, FadeLengthsAt44100And48000)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        SetUp();
        wrapper->prepareToPlay (rate, block);
        awaitLoad();
        EXPECT_FALSE (wrapper->getLoader().isOk()) << "the empty selection (0, 0, 0) has no room";
        const int ramp = (int) std::floor (0.1 * rate);
        EXPECT_EQ (wrapper->getRampLength(), ramp);
        settle (rate);
        EXPECT_EQ (listener.switches, 1) << "a failed load still switches";
        EXPECT_EQ (play (block, one)[0], 1.0f) << "the empty selection passes its input through";

        // A room that does not exist: fade-out, swap at the bottom, fade-in.
        wrapper->setTargetRoomIdAndPlaybackSystem (5, 7, 51);
        awaitLoad();
        const auto out = play (2 * ramp + 2 * block, one);
        int down = 0;
        while (down < (int) out.size() && out[(size_t) down] > 0.0f)
            ++down;
        EXPECT_EQ (down + 1, ramp) << "fade-out reaches 0 on its last step";
        int rise = down;
        while (rise < (int) out.size() && out[(size_t) rise] == 0.0f)
            ++rise;
        int up = rise;
        while (up < (int) out.size() && out[(size_t) up] < 1.0f)
            ++up;
        EXPECT_EQ (up - rise + 1, ramp) << "fade-in";
        EXPECT_LT (rise - down, block) << "silent only for the rest of the block that reached the bottom";
        EXPECT_EQ (listener.switches, 2);
        TearDown();
        listener = {};
        position = 0;
    }
}

// A second selection during the fade-out stops the first load and the swap goes straight to it.
TEST_F (SpatialWrapperTest, SelectingAThenBDuringTheFadeOutGoesStraightToB)
{
    wrapper->setPrerendered (false);
    wrapper->prepareToPlay (48000.0, block);
    awaitLoad();
    settle (48000.0);
    const int before = listener.switches;

    wrapper->setTargetRoomIdAndPlaybackSystem (1, 7, 11);
    play (5 * block, one); // 27 ms into the fade-out
    wrapper->setTargetRoomIdAndPlaybackSystem (2, 7, 21);
    awaitLoad();
    settle (48000.0);
    EXPECT_EQ (listener.switches, before + 1);
    EXPECT_EQ (wrapper->getActiveSpaceId(), 2);
    EXPECT_TRUE (wrapper->getLoader().isOk());

    // Reselecting the playing room loads the idle slot but does not switch.
    wrapper->setTargetRoomIdAndPlaybackSystem (2, 7, 21);
    awaitLoad();
    const auto out = play (3 * block, [] (long long i) { return std::sin (0.05f * (float) i); });
    settle (48000.0);
    EXPECT_EQ (listener.switches, before + 1);
}

// A new rate restarts the playing room's load and forces one swap; the same rate and block size do nothing.
TEST_F (SpatialWrapperTest, NewSampleRateReloadsSameSettingsDoNothing)
{
    wrapper->setTargetRoomIdAndPlaybackSystem (1, 7, 11);
    wrapper->prepareToPlay (48000.0, block);
    awaitLoad();
    settle (48000.0);
    ASSERT_EQ (listener.switches, 1);

    wrapper->prepareToPlay (48000.0, block);
    settle (48000.0);
    EXPECT_EQ (listener.switches, 1);

    wrapper->prepareToPlay (44100.0, block);
    EXPECT_EQ (wrapper->getRampLength(), 4410);
    awaitLoad();
    settle (44100.0);
    EXPECT_EQ (listener.switches, 2);
    EXPECT_EQ (wrapper->getActiveSpaceId(), 1);
    EXPECT_TRUE (wrapper->getConvolver (wrapper->getActiveSlot()).isReady());
    EXPECT_EQ (wrapper->getConvolver (wrapper->getActiveSlot()).getProcessSpec().sampleRate, 44100.0);

    // A new block size at the same rate keeps the playing room.
    wrapper->prepareToPlay (44100.0, 128);
    settle (44100.0);
    EXPECT_EQ (listener.switches, 2);
    EXPECT_TRUE (wrapper->getConvolver (wrapper->getActiveSlot()).getHalf (0).isLoaded());
}

// During a swap the output never jumps by more than the signal and the fade step allow.
TEST_F (SpatialWrapperTest, NoDiscontinuityWhileSwappingDuringASine)
{
    wrapper->prepareToPlay (48000.0, block);
    awaitLoad();
    settle (48000.0);
    auto sine = [] (long long i) { return 0.8f * std::sin (0.01f * (float) i); };
    wrapper->setTargetRoomIdAndPlaybackSystem (9, 7, 91); // passes through, like the empty selection
    awaitLoad();
    const auto out = play (3 * 4800 + 4 * block, sine);
    const float bound = 0.8f * 0.01f + 0.8f / 4800.0f + 1.0e-5f;
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LE (std::abs (out[i] - out[i - 1]), bound) << "at " << i;
    EXPECT_EQ (listener.switches, 2);
}

// Both engines at both orders play what a stand-alone renderer or convolver loaded with the
// same data plays, from the block of the swap on.
TEST_F (SpatialWrapperTest, LiveAndPrerenderedEnginesAtOrders3And5)
{
    for (bool prerendered : { false, true })
        for (int order : { 3, 5 })
        {
            SCOPED_TRACE (testing::Message() << (prerendered ? "prerendered" : "live") << " order " << order);
            SetUp();
            wrapper->setPrerendered (prerendered);
            wrapper->setOrder (order);
            wrapper->setTargetRoomIdAndPlaybackSystem (1, 7, 11);
            wrapper->prepareToPlay (48000.0, block);
            awaitLoad();
            ASSERT_TRUE (wrapper->getLoader().isOk());

            auto signal = [] (long long i) { return std::sin (0.03f * (float) i) + ((i % 997) == 0 ? 1.0f : 0.0f); };
            std::vector<float> right;
            const int total = 2 * 4800 + 8 * block;
            const auto left = play (total, signal, &right);
            ASSERT_EQ (listener.switches, 1);
            const long long from = listener.lastSwitchAt + block; // the new slot plays from the block after the swap

            // Reference fed from the swap on.
            std::vector<float> refL ((size_t) total), refR ((size_t) total), inL ((size_t) total), inR ((size_t) total);
            for (long long i = from; i < total; ++i)
            {
                inL[(size_t) i] = signal (i);
                inR[(size_t) i] = 0.5f * signal (i);
            }
            SpatialAudioRender renderer (order);
            SpaceConvolutionDSP convolver (loader.get());
            if (prerendered)
            {
                convolver.setProcessSpec ({ 48000.0, (juce::uint32) block, 2 });
                convolver.prepareConvolvers (96000);
                convolver.selectPrerenderedSpace (1, 7, 11, order);
                ASSERT_TRUE (convolver.isReady());
            }
            else
            {
                const juce::ScopedLock sl (loader->getRoomDataLock());
                const juce::MemoryBlock *enc = nullptr, *dec = nullptr;
                ASSERT_TRUE (loader->findEncDecData (7, 1, 11, true, &enc, &dec, 48000.0));
                ASSERT_TRUE (renderer.ReloadData (enc, dec));
            }
            for (long long done = from; done < total; done += block)
            {
                const int m = (int) std::min<long long> (block, total - done);
                float* in[2] = { inL.data() + done, inR.data() + done };
                float* out[2] = { refL.data() + done, refR.data() + done };
                if (prerendered)
                    convolver.processReplacing (in, out, 2, m);
                else
                    renderer.Process (in, out, 2, m);
            }
            double peak = 0.0, err = 0.0;
            for (int i = 4800 + (int) from; i < total; ++i)
            {
                peak = std::max (peak, (double) std::abs (refL[(size_t) i]));
                err = std::max ({ err, (double) std::abs (left[(size_t) i] - refL[(size_t) i]),
                                  (double) std::abs (right[(size_t) i] - refR[(size_t) i]) });
            }
            EXPECT_GT (peak, 1.0e-3);
            EXPECT_LT (err, 1.0e-5 * std::max (1.0, peak));
            TearDown();
            listener = {};
            position = 0;
        }
}

// A failed load swaps to a slot that passes its input through, never to the room that
// slot held two swaps before.
TEST_F (SpatialWrapperTest, FailedLoadPassesThroughInsteadOfAnOlderRoom)
{
    wrapper->setPassThroughGain (0.5f);
    wrapper->setTargetRoomIdAndPlaybackSystem (1, 7, 11);
    wrapper->prepareToPlay (48000.0, block);
    awaitLoad();
    settle (48000.0);
    wrapper->setTargetRoomIdAndPlaybackSystem (2, 7, 21);
    awaitLoad();
    settle (48000.0);
    ASSERT_TRUE (wrapper->getConvolver (1 - wrapper->getActiveSlot()).isReady()) << "the idle slot still holds room 1";

    wrapper->setTargetRoomIdAndPlaybackSystem (5, 7, 51);
    awaitLoad();
    EXPECT_FALSE (wrapper->getLoader().isOk());
    settle (48000.0);
    EXPECT_EQ (listener.switches, 3);
    const auto out = play (block, [] (long long i) { return std::sin (0.1f * (float) i); });
    for (int i = 0; i < block; ++i)
        ASSERT_FLOAT_EQ (out[(size_t) i], 0.5f * std::sin (0.1f * (float) (position - block + i)));
}

// Engine and order changes before the first preparation, or between it and the first
// block, keep the selected room.
TEST_F (SpatialWrapperTest, EngineAndOrderChangesAroundTheFirstPreparationKeepTheSelection)
{
    wrapper->setTargetRoomIdAndPlaybackSystem (1, 7, 11);
    wrapper->setOrder (5);
    wrapper->prepareToPlay (48000.0, block);
    wrapper->setPrerendered (false);
    awaitLoad();
    settle (48000.0);
    EXPECT_EQ (wrapper->getActiveSpaceId(), 1);
    EXPECT_TRUE (wrapper->getLoader().isOk());
    EXPECT_TRUE (wrapper->getRenderer (5, wrapper->getActiveSlot()).isLoaded());
}

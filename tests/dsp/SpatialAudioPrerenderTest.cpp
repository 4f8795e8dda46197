/*
 * Tests SpatialAudioPrerender, which renders the binaural responses of the left and right
 * loudspeakers into two stereo buffers. A small lookup hands it synthetic blocks, and the
 * fixture's run() calls it with fixed arguments. The results are compared with direct convolution,
 * and further tests cover the response length, reuse of the buffers, stopping part-way and refused
 * input. The room has 4 channels and the decoder 16, enough for the order 3 used by default.
 */
#include "dsp/SpatialAudioPrerender.h"

#include "SpatialAudioFixtures.h"

#include <gtest/gtest.h>

namespace fx = SpatialAudioFixtures;

namespace
{
/** Stands in for the content loader: one encoder and one decoder block at 44.1 and 48 kHz. */
class BlockLookup : public SpatialAudioBlockLookup
{
public:
    juce::MemoryBlock encoder, decoder;

    void set (const std::vector<std::uint8_t>& enc, const std::vector<std::uint8_t>& dec)
    {
        encoder.replaceAll (enc.data(), enc.size());
        decoder.replaceAll (dec.data(), dec.size());
    }

    // The ids are ignored and only the exact rates 44100 and 48000 match. Both pointers are
    // written even on failure, and they point at the members, so the lookup must outlive their
    // use.
    bool findEncDecData (juce::int64,
                         juce::int64,
                         juce::int64,
                         bool,
                         const juce::MemoryBlock** enc,
                         const juce::MemoryBlock** dec,
                         double sampleRate) override
    {
        const bool rate = sampleRate == 44100.0 || sampleRate == 48000.0;
        *enc = rate && ! encoder.isEmpty() ? &encoder : nullptr;
        *dec = rate && ! decoder.isEmpty() ? &decoder : nullptr;
        return *enc != nullptr && *dec != nullptr;
    }

    juce::CriticalSection& getRoomDataLock() override { return lock; }

private:
    juce::CriticalSection lock;
};

// Never started; it only supplies the exit flag that the prerenderer polls.
class IdleThread : public juce::Thread
{
public:
    IdleThread() : juce::Thread ("idle") {}
    void run() override {}
};

struct PrerenderFixture : testing::Test
{
    fx::Room room = fx::randomRoom (64, 2, 2, 4, 1);
    fx::Decoder decoder = fx::randomDecoder (64, 16, 100, 2);
    BlockLookup lookup;
    SpatialAudioPrerender prerender;
    IdleThread thread;
    juce::AudioBuffer<float> left, right;

    PrerenderFixture() { lookup.set (fx::encoderBlock (room), fx::decoderBlock (decoder)); }

    bool run (int order = 3, double rate = 48000.0)
    {
        return prerender.prerenderData (&lookup, left, right, 1, 2, 3, order, true, thread, rate);
    }
};
} // namespace

TEST (SpatialAudioPrerenderLength, IsTheWholeResponseRoundedDownToChunksPlusOneChunk)
{
    // 192 * 10 * (100 + 1) = 193920 samples hold 757 whole chunks of 256; one more chunk gives 758
    // * 256 = 194048. An exact multiple gains a chunk too: 64 * 2 * (1 + 1) = 256 becomes 512.
    EXPECT_EQ (SpatialAudioPrerender::responseLength (192, 10, 100), 194048);
    EXPECT_EQ (SpatialAudioPrerender::responseLength (64, 30, 100), 194048);
    EXPECT_EQ (SpatialAudioPrerender::responseLength (64, 2, 2), 512);
    EXPECT_EQ (SpatialAudioPrerender::responseLength (64, 2, 1), 512);
}

TEST_F (PrerenderFixture, ResponsesAreTheLoudspeakersBinauralResponsesAfterTheBlockLatency)
{
    ASSERT_TRUE (run());
    const int length = SpatialAudioPrerender::responseLength (64, 2, 2);
    for (auto* buffer : { &left, &right })
    {
        ASSERT_EQ (buffer->getNumChannels(), 2);
        ASSERT_EQ (buffer->getNumSamples(), length);
    }
    for (int source = 0; source < 2; ++source)
        for (int ear = 0; ear < 2; ++ear)
        {
            const auto& buffer = source == 0 ? left : right;
            // Order 3 allows 16 channels, but the room supplies 4, so only those contribute.
            const auto expected = fx::earResponse (room, decoder, source, ear, 4);
            for (int i = 0; i < length; ++i)
            {
                const float want = i < 64 ? 0.0f : expected[std::size_t (i - 64)];
                if (i < 64)
                    ASSERT_EQ (buffer.getSample (ear, i), 0.0f) << "block latency, sample " << i;
                else
                    ASSERT_NEAR (buffer.getSample (ear, i), want, 1e-4f) << "source " << source << " ear " << ear << " " << i;
            }
        }
}

TEST_F (PrerenderFixture, BuffersOfTheRightShapeAreReusedAndOthersReplaced)
{
    const int length = SpatialAudioPrerender::responseLength (64, 2, 2);
    left.setSize (2, length);
    left.clear();
    right.setSize (1, 10);
    // An unchanged pointer shows that the buffer of the right shape was not reallocated.
    const float* kept = left.getReadPointer (0);
    ASSERT_TRUE (run());
    EXPECT_EQ (left.getReadPointer (0), kept);
    EXPECT_EQ (right.getNumChannels(), 2);
    EXPECT_EQ (right.getNumSamples(), length);
}

TEST_F (PrerenderFixture, StopRequestEndsTheRenderingWithinOneChunkPair)
{
    room = fx::randomRoom (64, 4, 6, 4, 3); // 1792 samples, so eight chunks
    lookup.set (fx::encoderBlock (room), fx::decoderBlock (decoder));
    const int length = SpatialAudioPrerender::responseLength (64, 4, 6);
    ASSERT_EQ (length, 2048);

    for (int stopAtCall : { 1, 2, 3, 5, 7 })
    {
        constexpr float marker = 12345.0f;
        for (auto* b : { &left, &right })
        {
            b->setSize (2, length);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (b->getWritePointer (ch), marker, length);
        }
        int calls = 0;
        EXPECT_FALSE (prerender.prerenderData (
            &lookup, left, right, 1, 2, 3, 3, true, [&] { return ++calls == stopAtCall; }, 48000.0));
        // Polling must end with the first stop request; a further check would raise the count.
        EXPECT_EQ (calls, stopAtCall);
        // Two checks follow the loads; then one check before each chunk pair after the first.
        const int renderedChunks = stopAtCall <= 2 ? 0 : stopAtCall - 2;
        for (auto* b : { &left, &right })
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (b->getSample (ch, i) == marker, i >= renderedChunks * SpatialAudioPrerender::chunkSize)
                        << "stop at call " << stopAtCall << " sample " << i;
    }

    // The overload taking a thread must obey its exit flag as well, here set before rendering
    // begins.
    thread.signalThreadShouldExit();
    EXPECT_FALSE (run());
}

TEST_F (PrerenderFixture, FailsWithoutLoaderPairOrValidBlocks)
{
    EXPECT_FALSE (prerender.prerenderData (nullptr, left, right, 1, 2, 3, 3, true, thread, 48000.0));
    EXPECT_FALSE (run (3, 96000.0)); // no data at other rates
    EXPECT_FALSE (run (5));          // a 16-channel decoder cannot serve an order-5 renderer
    EXPECT_TRUE (run (3));
    // One flipped bit must make the block fail, although the same prerenderer accepted it a moment
    // ago; an earlier success must not hide the change.
    lookup.encoder[300] ^= 1;
    EXPECT_FALSE (run (3));
    // An empty encoder makes the lookup return a null pointer for it and report failure.
    lookup.encoder.reset();
    EXPECT_FALSE (run (3));
}

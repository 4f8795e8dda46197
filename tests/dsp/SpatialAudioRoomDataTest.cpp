/*
 * Checks which encoder and decoder blocks the renderer accepts and what state a refused load
 * leaves behind. The table of rejections starts from a pair that loads, spoils it in one way per
 * entry and expects ReloadData to fail, unload the renderer and let audio pass through unchanged.
 * Altered blocks are usually sealed again, so that the altered property and not the check value
 * causes the refusal. The remaining tests cover the earlier block layout, a change of block size
 * on a used renderer, and how channel counts set the active order.
 */
#include "dsp/SpatialAudioRoomData.h"

#include "SpatialAudioFixtures.h"
#include "dsp/SpatialAudioRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace fx = SpatialAudioFixtures;
namespace RD = SpatialAudioRoomData;
using Block = std::vector<std::uint8_t>;

TEST (RoomDataCheckValue, IsTheComplementOfTheUsualCrc32)
{
    const char* digits = "123456789";
    // The usual CRC-32 of these digits is 0xCBF43926; inverting its bits gives 0x340BC6D9.
    EXPECT_EQ (RD::checkValue (digits, 9), 0x340BC6D9u);
    // No bytes give a usual CRC of 0, hence all ones here, and a null pointer is accepted with
    // length zero.
    EXPECT_EQ (RD::checkValue (nullptr, 0), 0xFFFFFFFFu);
}

namespace
{
// Writes one header field and seals the block again, so the check value still matches and a
// refusal has to come from the field itself. The offset must leave four bytes inside the block.
void setField (Block& b, std::size_t offset, std::uint32_t value)
{
    RD::writeU32 (b.data() + offset, value);
    RD::sealBlock (b);
}

struct Pair
{
    Block enc, dec;
    int order = 3;
    // Passes a null encoder pointer while the size stays non-zero.
    bool dropEncoder = false;
    // Bytes taken off the encoder size handed to ReloadData; the buffer itself keeps its length.
    std::size_t encoderCut = 0;
};

Pair validPair()
{
    return { fx::encoderBlock (fx::randomRoom (64, 2, 2, 4, 1)), fx::decoderBlock (fx::randomDecoder (64, 16, 64, 2)) };
}

// Rebuilds a tagged block in the earlier layout: kind and version bytes, counts from byte 12 on,
// then the spectra copied unchanged from byte 256 of the source. Six encoder counts give a header
// of 12 + 4 * 6 = 36 bytes, two decoder counts one of 20. The source must hold at least 256 bytes.
Block earlierLayout (const Block& tagged, bool encoder, std::vector<std::uint32_t> counts)
{
    constexpr std::size_t taggedSpectra = 256;
    Block b (12 + 4 * counts.size(), 0);
    b[0] = encoder ? RD::earlierKindEncoder : RD::earlierKindDecoder;
    b[1] = RD::earlierVersion;
    for (std::size_t i = 0; i < counts.size(); ++i)
        RD::writeU32 (b.data() + 12 + 4 * i, counts[i]);
    b.insert (b.end(), tagged.begin() + taggedSpectra, tagged.end());
    RD::sealBlock (b);
    return b;
}

struct Rejection
{
    const char* name;
    std::function<void (Pair&)> spoil;
};

class RejectedBlocks : public testing::TestWithParam<Rejection>
{
};

const Rejection rejections[] = {
    { "MissingEncoder", [] (Pair& p) { p.dropEncoder = true; } },
    { "EncoderSpectrumByteFlipped", [] (Pair& p) { p.enc[300] ^= 0x01; } },
    { "DecoderSpectrumByteFlipped", [] (Pair& p) { p.dec.back() ^= 0x80; } },
    { "CheckValueWrong", [] (Pair& p) { p.enc[RD::checkValueOffset] ^= 0x01; } },
    { "BlockSizesDiffer", [] (Pair& p) { setField (p.dec, RD::blockSizeOffset, 192); } },
    { "DecoderHasFewerChannelsThanTheRenderer", [] (Pair& p) { setField (p.dec, RD::channelCountOffset, 9); } },
    { "SixteenChannelDecoderInOrderFive", [] (Pair& p) { p.order = 5; } },
    { "ThreeSources",
      [] (Pair& p) {
          // The third source gets its own records and the count is raised with it, so the block
          // stays consistent and only the number of sources is wrong.
          auto room = fx::randomRoom (64, 2, 2, 4, 1);
          room.early.push_back (room.early[0]);
          room.sources = 3;
          p.enc = fx::encoderBlock (room);
      } },
    { "ThreeTailRecordsPerPartition",
      [] (Pair& p) {
          auto room = fx::randomRoom (64, 2, 2, 4, 1);
          room.tail.push_back (room.tail[0]);
          room.tailEars = 3;
          p.enc = fx::encoderBlock (room);
      } },
    { "ThreeEarRecords",
      [] (Pair& p) {
          auto dec = fx::randomDecoder (64, 16, 64, 2);
          dec.filters.push_back (dec.filters[0]);
          p.dec = fx::decoderBlock (dec);
      } },
    { "FirstBinCountWrong", [] (Pair& p) { setField (p.enc, RD::binCountOffset, 128); } },
    { "DecoderBinCountWrong", [] (Pair& p) { setField (p.dec, RD::binCountOffset, 128); } },
    { "TailBinCountWrong", [] (Pair& p) { setField (p.enc, RD::tailBinCountOffset, 257); } },
    { "BlockSizeNotTransformable",
      [] (Pair& p) {
          // Both blocks get the same size, otherwise the mismatch between them would already be a
          // reason to refuse.
          setField (p.enc, RD::blockSizeOffset, 100);
          setField (p.dec, RD::blockSizeOffset, 100);
      } },
    { "BlockSizeZero",
      [] (Pair& p) {
          setField (p.enc, RD::blockSizeOffset, 0);
          setField (p.dec, RD::blockSizeOffset, 0);
      } },
    { "NoFirstPartitions", [] (Pair& p) { setField (p.enc, RD::partitionsOrEarsOffset, 0); } },
    { "TailPartitionsBeyondThePayload", [] (Pair& p) { setField (p.enc, RD::tailPartitionsOffset, 1000); } },
    { "ChannelsBeyondThePayload", [] (Pair& p) { setField (p.enc, RD::channelCountOffset, 0x40000000); } },
    { "TruncatedBlock", [] (Pair& p) { p.encoderCut = 8; } },
    { "LengthBeyondTheBlock", [] (Pair& p) { RD::writeU32 (p.enc.data() + RD::lengthOffset, 0xFFFFFFF0u); } },
    { "HeaderLongerThanTheBlock", [] (Pair& p) { setField (p.enc, RD::headerLengthOffset, 0x7FFFFFFF); } },
    { "HeaderTooShortForItsFields", [] (Pair& p) { setField (p.enc, RD::headerLengthOffset, 8); } },
    { "HugeStorageWithoutRecords",
      [] (Pair& p) {
          // No first-branch records, so the payload does not bound the partition count.
          setField (p.enc, RD::sourceCountOffset, 0);
          setField (p.enc, RD::tailPartitionsOffset, 0);
          setField (p.enc, RD::partitionsOrEarsOffset, 100000);
          // With 100000 partitions of 64 samples a tail block would span 6400000 samples. Twice
          // that fits a transform of 2^24, whose bin count is 2^23 + 1 = 8388609, so the count
          // agrees with the other fields and only the storage demand is extreme.
          setField (p.enc, RD::tailBinCountOffset, 8388609);
      } },
    { "HugeTailWithoutRecords",
      [] (Pair& p) {
          setField (p.enc, RD::tailRecordsPerPartitionOffset, 0);
          // Zero records per partition need zero payload bytes whatever the partition count, so
          // the payload length cannot bound it.
          setField (p.enc, RD::tailPartitionsOffset, 0xFFFFFFFFu);
      } },
    { "EncoderAndDecoderSwapped", [] (Pair& p) { std::swap (p.enc, p.dec); } },
    { "EarlierLayoutUnknownKind",
      [] (Pair& p) {
          p.enc[0] = 3;
          RD::sealBlock (p.enc);
      } },
    { "EarlierLayoutWrongVersion",
      [] (Pair& p) {
          p.enc = earlierLayout (p.enc, true, { 4, 129, 2, 2, 129, 2 });
          p.enc[1] = 2;
          RD::sealBlock (p.enc);
      } },
    { "EarlierLayoutWrongLength",
      [] (Pair& p) {
          p.enc = earlierLayout (p.enc, true, { 4, 129, 2, 2, 129, 2 });
          p.enc.push_back (0);
          RD::sealBlock (p.enc);
      } },
    { "EarlierLayoutMoreChannelsThanTheRenderer",
      [] (Pair& p) {
          // 17 is one more than the 16 channels of order 3. In the tagged layout surplus channels
          // are ignored instead of refused.
          p.enc = earlierLayout (fx::encoderBlock (fx::randomRoom (64, 2, 2, 17, 1)), true, { 17, 129, 2, 2, 129, 2 });
      } },
    { "EarlierLayoutOneTailRecordPerPartition",
      [] (Pair& p) {
          // A well-framed block whose second ear would be read past its payload.
          Block payload (256 + 8 * (2 * 4 * 129 * 2 + 1 * 129 * 2), 0);
          // The payload is 8 * (2064 + 258) = 18576 bytes and matches a count of one tail record;
          // two would need 20640.
          p.enc = earlierLayout (payload, true, { 4, 129, 2, 1, 129, 2 });
      } },
    { "EarlierLayoutDecoderWithOtherBinCount",
      [] (Pair& p) {
          Block payload (256 + 16 * 16 * 257, 0);
          // The payload has room for 257 bins per channel, so the count conflicts only with the
          // 129 bins that a block size of 64 uses.
          p.dec = earlierLayout (payload, false, { 16, 257 });
      } },
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Table, RejectedBlocks, testing::ValuesIn (rejections), [] (const testing::TestParamInfo<Rejection>& info) {
    return std::string (info.param.name);
});

TEST_P (RejectedBlocks, LeaveTheRendererClearedAndPassingThrough)
{
    Pair p = validPair();
    {
        // The unspoilt pair loads, so a rejection is the spoiling's doing.
        SpatialAudioRender check (3);
        ASSERT_TRUE (check.ReloadData (p.enc.data(), p.enc.size(), p.dec.data(), p.dec.size()));
    }
    GetParam().spoil (p);

    SpatialAudioRender r (p.order);
    const auto good = validPair();
    // Order 3 first loads good data, so the refused load has to remove it. The order 5 entry skips
    // this, because a 16-channel decoder does not fit that renderer.
    if (p.order == 3)
    {
        ASSERT_TRUE (r.ReloadData (good.enc.data(), good.enc.size(), good.dec.data(), good.dec.size()));
    }

    const void* enc = p.dropEncoder ? nullptr : p.enc.data();
    EXPECT_FALSE (r.ReloadData (enc, p.enc.size() - p.encoderCut, p.dec.data(), p.dec.size()));
    EXPECT_FALSE (r.isLoaded());

    std::vector<float> left (300, 0.25f), right (300, -0.5f), outL (300), outR (300);
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outL.data(), outR.data() };
    r.Process (in, out, 2, 300);
    EXPECT_EQ (outL, left);
    EXPECT_EQ (outR, right);
}

TEST (RoomDataBlocks, EarlierLayoutRendersLikeTheTaggedOne)
{
    // The earlier layout carries no block size: the renderer keeps its own (192).
    const auto room = fx::randomRoom (192, 2, 2, 16, 5);
    const auto dec = fx::randomDecoder (192, 16, 100, 6);
    const auto taggedEnc = fx::encoderBlock (room), taggedDec = fx::decoderBlock (dec);
    const auto oldEnc = earlierLayout (taggedEnc, true, { 16, 257, 2, 2, 513, 2 });
    const auto oldDec = earlierLayout (taggedDec, false, { 16, 257 });

    SpatialAudioRender tagged (3), earlier (3);
    ASSERT_TRUE (tagged.ReloadData (taggedEnc.data(), taggedEnc.size(), taggedDec.data(), taggedDec.size()));
    ASSERT_TRUE (earlier.ReloadData (oldEnc.data(), oldEnc.size(), oldDec.data(), oldDec.size()));

    std::mt19937 rng (3);
    auto left = fx::randomSignal (3000, rng), right = fx::randomSignal (3000, rng);
    // Rendering is done in place below, so the second renderer needs its own copy of the input.
    auto left2 = left, right2 = right;
    float* a[2] = { left.data(), right.data() };
    float* b[2] = { left2.data(), right2.data() };
    tagged.Process (a, a, 2, 3000);
    earlier.Process (b, b, 2, 3000);
    EXPECT_EQ (left, left2);
    EXPECT_EQ (right, right2);
}

TEST (RoomDataBlocks, EarlierLayoutDecoderMustMatchTheRendererChannels)
{
    const auto room = fx::randomRoom (192, 2, 2, 4, 5);
    const auto dec = fx::decoderBlock (fx::randomDecoder (192, 16, 100, 6));
    const auto enc = fx::encoderBlock (room);
    const auto oldDec = earlierLayout (dec, false, { 16, 257 });
    SpatialAudioRender order5 (5);
    EXPECT_FALSE (order5.ReloadData (enc.data(), enc.size(), oldDec.data(), oldDec.size()));
    SpatialAudioRender order3 (3);
    EXPECT_TRUE (order3.ReloadData (enc.data(), enc.size(), oldDec.data(), oldDec.size()));
}

TEST (RoomDataBlocks, BlockSizeChangeWithTheSamePartitionCountsRebuildsTheRenderer)
{
    SpatialAudioRender r (3);
    const auto big = fx::encoderBlock (fx::randomRoom (192, 2, 2, 4, 7));
    const auto bigDec = fx::decoderBlock (fx::randomDecoder (192, 16, 100, 8));
    ASSERT_TRUE (r.ReloadData (big.data(), big.size(), bigDec.data(), bigDec.size()));
    std::vector<float> noise (1000, 0.1f), sink (1000);
    {
        // Leave the sample position in the middle of a 192-sample block.
        const float* in[2] = { noise.data(), noise.data() };
        float* out[2] = { sink.data(), sink.data() };
        r.Process (in, out, 2, 150);
    }

    const auto room = fx::randomRoom (64, 2, 2, 4, 9);
    const auto decoder = fx::randomDecoder (64, 16, 100, 10);
    const auto enc = fx::encoderBlock (room), dec = fx::decoderBlock (decoder);
    // A reload alone keeps the histories, so the old noise has to be cleared before an impulse
    // response can be measured.
    r.Clear();
    ASSERT_TRUE (r.ReloadData (enc.data(), enc.size(), dec.data(), dec.size()));
    EXPECT_EQ (r.getBlockSize(), 64);

    fx::Signal left (1200, 0.0f), right (1200, 0.0f), outL (1200), outR (1200);
    left[0] = 1.0f;
    const float* in[2] = { left.data(), right.data() };
    float* out[2] = { outL.data(), outR.data() };
    r.Process (in, out, 2, 1200);
    const auto expected = fx::earResponse (room, decoder, 0, 0, 4);
    for (std::size_t i = 0; i < 1200; ++i)
    {
        // The response starts one block late: output 64 is expected[0], and samples outside the
        // response are zero. Testing i >= 64 first matters because i - 64 is unsigned and would
        // wrap.
        const float want = i >= 64 && i - 64 < expected.size() ? expected[i - 64] : 0.0f;
        ASSERT_NEAR (outL[i], want, 1e-4f) << i;
    }
}

TEST (RoomDataBlocks, ChannelCountsSetTheActiveOrder)
{
    struct Case
    {
        int order, encoderChannels, active, activeOrder;
    };
    // The active order is the square root of the active channels minus one: 49 encoder channels at
    // order 5 are capped at 36, and 6 - 1 = 5.
    for (const auto c : { Case { 3, 9, 9, 2 }, Case { 5, 16, 16, 3 }, Case { 5, 49, 36, 5 }, Case { 3, 1, 1, 0 } })
    {
        const auto enc = fx::encoderBlock (fx::randomRoom (64, 2, 1, c.encoderChannels, 1));
        const auto dec = fx::decoderBlock (fx::randomDecoder (64, (c.order + 1) * (c.order + 1), 8, 2));
        SpatialAudioRender r (c.order);
        ASSERT_TRUE (r.ReloadData (enc.data(), enc.size(), dec.data(), dec.size())) << c.encoderChannels;
        EXPECT_EQ (r.getActiveChannelCount(), c.active);
        EXPECT_EQ (r.getActiveOrder(), c.activeOrder);
    }
}

/*
 * Builds small WAV images in memory, most of them with a header that misstates something, and
 * checks how ResponseWavFile::read and the file-based convolution loader judge them. A WavFields
 * value describes one image, wav() turns it into bytes, and wavCases() pairs each image with the
 * expected channel and sample counts or a refusal. The parameterised test runs every case through
 * both entry points. Two further tests pin the decoded sample values and show that a failed reload
 * leaves an installed headphone model unchanged.
 */
#include "content/RoomcraftDCLoader.h"
#include "dsp/ConvolutionDSPBase.h"
#include "dsp/ResponseWavFile.h"
#include "support/ContentFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
/** A WAV file written field by field, so that every header field can lie. */
struct WavFields
{
    // The defaults describe a valid 16-bit PCM mono file, so a case sets only the fields it is
    // about.
    juce::uint16 tag = 1, channels = 1, bits = 16;
    juce::uint32 rate = 48000;
    /** WAVE_FORMAT_EXTENSIBLE with this speaker mask, around the tag above. */
    std::optional<juce::uint32> extensibleMask;
    // Four little-endian 16-bit samples, 0x1000 to 0x4000. The explicit 8 is needed because the
    // literal contains zero bytes. The sample value test relies on these numbers.
    juce::MemoryBlock samples = juce::MemoryBlock ("\x00\x10\x00\x20\x00\x30\x00\x40", 8);
    /** The data chunk's length field; the samples' size when not given. */
    std::optional<juce::uint32> declaredDataLength;
    /** Chunks between the format and the data, as written. */
    std::string extraChunks;
};

// Each part goes into its own stream first, so the chunk lengths written are measured rather than
// assumed: the format chunk comes to 16 bytes, or 40 in the extensible form.
std::string wav (const WavFields& f)
{
    juce::MemoryOutputStream fmt;
    // Wraps at 16 bits: 0xffff channels of 2 bytes make 131070, stored as 65534. The division is
    // whole, so 12 bits count as 1 byte.
    const auto frame = (juce::uint16) (f.channels * (f.bits / 8));
    fmt.writeShort ((short) (f.extensibleMask ? 0xfffe : f.tag));
    fmt.writeShort ((short) f.channels);
    fmt.writeInt ((int) f.rate);
    fmt.writeInt ((int) (f.rate * frame));
    fmt.writeShort ((short) frame);
    fmt.writeShort ((short) f.bits);
    if (f.extensibleMask)
    {
        // Size of the extension that follows: 2 + 4 + 2 + 14 bytes.
        fmt.writeShort (22);
        fmt.writeShort ((short) f.bits);
        fmt.writeInt ((int) *f.extensibleMask);
        // The real tag opens the 16-byte sub-format identifier, and the next 14 bytes complete it.
        fmt.writeShort ((short) f.tag);
        fmt.write ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    }

    juce::MemoryOutputStream body;
    body.write ("WAVEfmt ", 8);
    body.writeInt ((int) fmt.getDataSize());
    body << fmt.getMemoryBlock();
    body.write (f.extraChunks.data(), f.extraChunks.size());
    body.write ("data", 4);
    // Only this field carries a declared length. The RIFF length below still measures the bytes
    // really present.
    body.writeInt ((int) f.declaredDataLength.value_or ((juce::uint32) f.samples.getSize()));
    body << f.samples;

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return std::string (static_cast<const char*> (file.getData()), file.getDataSize());
}

// Applies one change to a default WavFields, so each table row shows just its difference from a
// valid file.
std::string withFields (std::function<void (WavFields&)> change)
{
    WavFields fields;
    change (fields);
    return wav (fields);
}

struct WavCase
{
    const char* name;
    std::string bytes;
    int channels = -1; // -1: refused
    // Samples per channel: 16 bytes of stereo 32-bit float give 16 / (2 * 4) = 2. Not checked for
    // refused cases.
    int samples = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// contents.
void PrintTo (const WavCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<WavCase> wavCases()
{
    return {
        { "Mono16", wav ({}), 1, 4 },
        { "StereoFloat", withFields ([] (WavFields& f) { f.tag = 3; f.channels = 2; f.bits = 32; f.samples = juce::MemoryBlock (16, true); }), 2, 2 },
        { "ExtensibleStereo24", withFields ([] (WavFields& f) { f.channels = 2; f.bits = 24; f.extensibleMask = 3; f.samples = juce::MemoryBlock (12, true); }), 2, 2 },
        { "ExtensibleMonoCentre", withFields ([] (WavFields& f) { f.extensibleMask = 4; }), 1, 4 },
        { "MetadataChunkBeforeTheData", withFields ([] (WavFields& f) { f.extraChunks = std::string ("LIST\x04\x00\x00\x00INFO", 12); }), 1, 4 },
        { "NoSamples", withFields ([] (WavFields& f) { f.samples.reset(); }), 1, 0 },
        // A channel field of 0xFFFF became -1 channels and a write before the buffer.
        { "ChannelsFFFF", withFields ([] (WavFields& f) { f.channels = 0xffff; }) },
        // 2,881 channels sent the reader round for ever.
        { "Channels2881", withFields ([] (WavFields& f) { f.channels = 2881; f.samples = juce::MemoryBlock (2881 * 2, true); }) },
        { "NoChannels", withFields ([] (WavFields& f) { f.channels = 0; }) },
        { "ThreeChannels", withFields ([] (WavFields& f) { f.channels = 3; f.samples = juce::MemoryBlock (12, true); }) },
        // A 60-byte file declaring 10^9 samples took 4 GB; 2·10^9 ended the host.
        { "DeclaresABillionSamples", withFields ([] (WavFields& f) { f.declaredDataLength = 2000000000u; }) },
        { "DeclaresFourBillionBytes", withFields ([] (WavFields& f) { f.declaredDataLength = 4000000000u; f.samples.reset(); }) },
        { "LongerThanAnyResponse", withFields ([] (WavFields& f) { f.samples = juce::MemoryBlock ((size_t) (ResponseWavFile::maxSamples + 1) * 2, true); }) },
        { "ExtensibleMaskBeyondStereo", withFields ([] (WavFields& f) { f.channels = 2; f.extensibleMask = 0xffffffffu; }) },
        { "ExtensibleMaskWithLowFrequency", withFields ([] (WavFields& f) { f.channels = 2; f.extensibleMask = 0x8; }) },
        { "ExtensibleUnknownSubFormat", withFields ([] (WavFields& f) { f.tag = 2; f.extensibleMask = 3; }) },
        { "Float64", withFields ([] (WavFields& f) { f.tag = 3; f.bits = 64; f.samples = juce::MemoryBlock (32, true); }) },
        { "Pcm12Bits", withFields ([] (WavFields& f) { f.bits = 12; }) },
        { "RateZero", withFields ([] (WavFields& f) { f.rate = 0; }) },
        { "ChunkRunsPastTheEnd", withFields ([] (WavFields& f) { f.extraChunks = std::string ("bext\xff\xff\xff\x7f", 8); }) },
        { "NoFormatChunk", std::string ("RIFF\x0c\x00\x00\x00WAVEdata\x00\x00\x00\x00", 20) },
        { "Rf64", "RF64" + wav ({}).substr (4) },
        { "Garbage", "RIFF....not a wave file" },
    };
}

class HostileWav : public FreshHomeTest, public ::testing::WithParamInterface<WavCase>
{
};

class HeadphoneResponses : public FreshHomeTest
{
};
} // namespace

TEST_P (HostileWav, IsReadOnlyWhenItsHeaderHolds)
{
    const auto& c = GetParam();
    // Starts with a size other than zero, so the checks for 0 by 0 prove that a refusal empties
    // the buffer.
    juce::AudioBuffer<float> buffer (2, 10);
    const auto result = ResponseWavFile::read (c.bytes.data(), c.bytes.size(), buffer);
    if (c.channels < 0)
    {
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (buffer.getNumSamples(), 0);
        EXPECT_EQ (buffer.getNumChannels(), 0);
    }
    else
    {
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (buffer.getNumChannels(), c.channels);
        EXPECT_EQ (buffer.getNumSamples(), c.samples);
    }

    const auto file = TestHome::get().getChildFile ("Model_48000.wav");
    writeBytes (file, c.bytes);
    // Compares only the verdict. NoSamples expects 1 channel and 0 samples, so it must load
    // successfully here too.
    EXPECT_EQ (ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (file, buffer), c.channels >= 0);
}

// The case name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P (Files, HostileWav, ::testing::ValuesIn (wavCases()), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST (ResponseWavFile, SamplesAreTheFrameworkReadersOwn)
{
    juce::AudioBuffer<float> read;
    ASSERT_TRUE (ResponseWavFile::read (wav ({}).data(), wav ({}).size(), read).wasOk());
    // Full scale is 32768, so 0x1000 (4096) reads as 0.125 and the rest follow as 0.25, 0.375 and
    // 0.5.
    const float expected[] = { 0x1000 / 32768.0f, 0x2000 / 32768.0f, 0x3000 / 32768.0f, 0x4000 / 32768.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (read.getSample (0, i), expected[i]);
}

TEST_F (HeadphoneResponses, AHostileFileLeavesTheInstalledModelAsItWas)
{
    const auto typeFolder = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones);
    const auto folder = ContentFixtures::makeHeadphonesFolder (typeFolder, {});
    RoomcraftDCLoader loader (nullptr);
    ASSERT_TRUE (loader.loadSingleHeaphonesFromFolder (folder, false));
    // Taken before the file is overwritten, as the reference for the check after the failed load.
    const auto before = loader.headphones.at (3).ir48k.getNumSamples();

    writeBytes (folder.getChildFile ("SIM_48000.wav"), withFields ([] (WavFields& f) { f.channels = 0xffff; }));
    EXPECT_FALSE (loader.loadSingleHeaphonesFromFolder (folder, true));
    // Asserted first, because at() would throw if the failed load had removed the entry.
    ASSERT_EQ (loader.headphones.count (3), 1u);
    EXPECT_EQ (loader.headphones.at (3).ir48k.getNumSamples(), before);
    EXPECT_FALSE (loader.headphones.at (3).description.newlyDownloaded);
}

/*
 * Checks that picture bytes either decode as JUCE's own loader decodes them or are refused with a
 * reason, and that a picture's size can be read from its header alone. Helpers encode small PNG
 * and JPEG pictures in memory and then damage the copy: a flipped bit, half the bytes, or a header
 * claiming other dimensions. A table pairs such builders with the expected reason and limits, and
 * one parameterised test runs over it.
 */
#include "core/PictureDecoder.h"

#include "dsp/SpatialAudioRoomData.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::MemoryBlock encode (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::Image translucentPicture()
{
    juce::Image image (juce::Image::ARGB, 3, 2, true);
    image.setPixelAt (0, 0, juce::Colour (0x80ff2000));
    image.setPixelAt (2, 1, juce::Colour (0xff00c040));
    return image;
}

juce::MemoryBlock png()
{
    return encode (juce::PNGImageFormat(), translucentPicture());
}

juce::MemoryBlock jpeg (int width = 16, int height = 8)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::steelblue);
    return encode (juce::JPEGImageFormat(), image);
}

// Gives the offset of the first match, or the size of the block when the text does not occur.
// Callers add to the result, so the text must be one the encoder does write.
size_t find (const juce::MemoryBlock& data, const char* text)
{
    const auto* begin = static_cast<const char*> (data.getData());
    const auto* end = begin + data.getSize();
    return (size_t) (std::search (begin, end, text, text + std::strlen (text)) - begin);
}

juce::MemoryBlock flipByte (juce::MemoryBlock data, size_t at)
{
    data[at] = (char) (data[at] ^ 0x01);
    return data;
}

juce::MemoryBlock truncated (juce::MemoryBlock data)
{
    data.setSize (data.getSize() / 2);
    return data;
}

// Most significant byte first, as PNG stores its numbers: 40000 is 0x9c40 and becomes 00 00 9c 40.
// The four bytes must already lie inside the block.
void writeBigEndian (juce::MemoryBlock& data, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[at + (size_t) i] = (char) (value >> (24 - 8 * i));
}

/** A valid PNG whose header announces a picture of width × height. */
juce::MemoryBlock pngClaiming (juce::uint32 width, juce::uint32 height)
{
    auto data = png();
    const auto ihdr = find (data, "IHDR");
    // After the 4 type letters come the width at +4, the height at +8 and 5 more bytes, so the
    // checksum sits at +17. It is written last because it covers the new dimensions.
    writeBigEndian (data, ihdr + 4, width);
    writeBigEndian (data, ihdr + 8, height);
    // The chunk's CRC-32 covers its type and data; the block check is its complement.
    writeBigEndian (data, ihdr + 17, ~SpatialAudioRoomData::checkValue (static_cast<const char*> (data.getData()) + ihdr, 17));
    return data;
}

/** A valid JPEG whose frame header announces a picture of width × height. */
juce::MemoryBlock jpegClaiming (juce::uint16 width, juce::uint16 height)
{
    auto data = jpeg();
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    // Starts behind the two-byte start marker and stops at the first baseline (c0) or progressive
    // (c2) frame header. Two length bytes and a precision byte follow the marker, so the height is
    // at +5 and the width at +7. The bound keeps i + 8 inside the block.
    for (size_t i = 2; i + 9 < data.getSize(); ++i)
        if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2))
        {
            data[i + 5] = (char) (height >> 8);
            data[i + 6] = (char) height;
            data[i + 7] = (char) (width >> 8);
            data[i + 8] = (char) width;
            break;
        }
    return data;
}

struct HostilePicture
{
    const char* name;
    std::function<juce::MemoryBlock()> make;
    /** Part of the reason given; pictures too large are refused from their header. */
    const char* reason = "";
    morvek::PictureLimits limits = {};
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct.
void PrintTo (const HostilePicture& c, std::ostream* out)
{
    *out << c.name;
}

// IDAT + 6 skips the type letters and the two-byte zlib header, so the flip hits the first byte of
// compressed data. The ordinary 3 by 2 picture breaks a limit of 2 by its width. Literals holding
// zero bytes need their length given, or they would end early.
const HostilePicture hostilePictures[] = {
    // With the system's libpng the framework's loader ran on after this and ended the process.
    { "PngWithOneByteFlipped", [] { return flipByte (png(), find (png(), "IDAT") + 6); } },
    { "PngCutInHalf", [] { return truncated (png()); } },
    { "PngAnnouncingABillionPixels", [] { return pngClaiming (40000, 40000); }, "larger than allowed" },
    { "PngWiderThanAllowed", [] { return png(); }, "larger than allowed", { 2, 16384, (juce::int64) 64 << 20 } },
    { "JpegCutInHalf", [] { return truncated (jpeg()); } },
    { "JpegWithItsScanBroken", [] { return flipByte (flipByte (jpeg(), jpeg().getSize() - 40), jpeg().getSize() - 30); } },
    { "JpegAnnouncingFourBillionPixels", [] { return jpegClaiming (65000, 65000); }, "larger than allowed" },
    { "JpegWithoutPixels", [] { return jpegClaiming (0, 8); } },
    { "Gif", [] { return juce::MemoryBlock ("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14); } },
    { "Empty", [] { return juce::MemoryBlock(); } },
    { "PngSignatureAlone", [] { return juce::MemoryBlock ("\x89PNG\r\n\x1a\n", 8); } },
    { "JpegMarkerAlone", [] { return juce::MemoryBlock ("\xff\xd8\xff", 3); } },
};

class HostilePictureTest : public ::testing::TestWithParam<HostilePicture>
{
};
} // namespace

TEST (PictureDecoder, DecodesWhatTheFrameworkDecodes)
{
    juce::String why;
    // The pointer and the size come from two separate encodings, so the encoder must give the same
    // length each time.
    const auto decoded = morvek::decodePicture (png().getData(), png().getSize(), &why);
    ASSERT_TRUE (decoded.isValid()) << why;
    const auto reference = juce::ImageFileFormat::loadFrom (png().getData(), png().getSize());
    ASSERT_EQ (decoded.getBounds(), reference.getBounds());
    EXPECT_EQ (decoded.getFormat(), reference.getFormat());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ (decoded.getPixelAt (x, y).getARGB(), reference.getPixelAt (x, y).getARGB()) << x << "," << y;

    const auto photo = morvek::decodePicture (jpeg().getData(), jpeg().getSize(), &why);
    ASSERT_TRUE (photo.isValid()) << why;
    EXPECT_EQ (photo.getWidth(), 16);
    EXPECT_EQ (photo.getHeight(), 8);
    EXPECT_TRUE (photo.getPixelAt (15, 7).isOpaque());
    // JPEG is lossy, so the blue of 180 may come back as 176 to 184.
    EXPECT_NEAR (photo.getPixelAt (8, 4).getBlue(), juce::Colours::steelblue.getBlue(), 4);
}

TEST_P (HostilePictureTest, IsRefusedWithAReason)
{
    const auto data = GetParam().make();
    juce::String why;
    const auto image = morvek::decodePicture (data.getData(), data.getSize(), &why, GetParam().limits);
    EXPECT_FALSE (image.isValid());
    EXPECT_TRUE (why.isNotEmpty());
    EXPECT_TRUE (why.contains (GetParam().reason)) << why;
}

// The returned text becomes part of the test name, so names in the table must be unique and use
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Pictures, HostilePictureTest, ::testing::ValuesIn (hostilePictures), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST (PictureDecoder, FilesAreReadWhole)
{
    juce::String why;
    EXPECT_FALSE (
        morvek::decodePictureFile (juce::File::getCurrentWorkingDirectory().getChildFile ("no-such-picture.png"), &why).isValid());
    EXPECT_TRUE (why.isNotEmpty());
}

TEST (PictureDecoder, SizesAreReadFromTheHeaderAlone)
{
    // The JPEG without a frame holds one 4-byte segment and then the end marker. The overlong
    // segment claims 0xfff0, or 65520, bytes in a block of 8. A frame 0 wide and 8 high counts as
    // unread, and its 8 must not reach the caller either.
    const struct
    {
        const char* name;
        juce::MemoryBlock data;
        bool read;
        int width, height;
    } cases[] = {
        { "Png", png(), true, 3, 2 },
        { "Jpeg", jpeg (37, 11), true, 37, 11 },
        // Only the header counts: the size of a picture that would not decode is still read.
        { "PngCutInHalf", truncated (png()), true, 3, 2 },
        { "JpegFrameWithoutPixels", jpegClaiming (0, 8), false, 0, 0 },
        { "PngSignatureAlone", juce::MemoryBlock ("\x89PNG\r\n\x1a\n", 8), false, 0, 0 },
        { "JpegMarkerAlone", juce::MemoryBlock ("\xff\xd8\xff", 3), false, 0, 0 },
        { "JpegWithoutAFrame", juce::MemoryBlock ("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xd9", 10), false, 0, 0 },
        { "JpegSegmentRunningPastTheEnd", juce::MemoryBlock ("\xff\xd8\xff\xe0\xff\xf0\x00\x00", 8), false, 0, 0 },
        { "Gif", juce::MemoryBlock ("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14), false, 0, 0 },
        { "Empty", juce::MemoryBlock(), false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        int width = 0, height = 0;
        EXPECT_EQ (morvek::readPictureSize (c.data.getData(), c.data.getSize(), width, height), c.read) << c.name;
        EXPECT_EQ (width, c.width) << c.name;
        EXPECT_EQ (height, c.height) << c.name;
    }
}

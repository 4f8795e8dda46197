/*
 * Tells PNG from JPEG by the leading bytes and turns either into a framework image, with a single
 * text reason when it refuses. decodePictureFile loads a bounded file and passes it to
 * decodePicture, which picks decodePng or decodeJpeg. Both read the header, test the size against
 * the limits, then decode straight into the new image's own rows. encodePngQuickly goes the other
 * way, and readPictureSize parses header bytes itself without either library. The functions share
 * no state, and failures come back as an invalid image, an empty block or false.
 */
#include "core/PictureDecoder.h"

#include "core/BoundedFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <limits>
#include <png.h>
#include <vector>

// The framework's own loaders, built against the system's libpng and libjpeg,
// return from those libraries' error callbacks instead of leaving the decoder,
// which then runs on with broken state: one flipped byte of a downloaded
// picture was enough to end the process. These decoders use the libraries'
// error-returning paths and hand the framework finished pixels.

namespace morvek
{
namespace
{
// Writes the reason when the caller wants one and returns an invalid image. A successful decode
// leaves whyRefused untouched.
juce::Image refuse (juce::String* whyRefused, const juce::String& reason)
{
    if (whyRefused != nullptr)
        *whyRefused = reason;
    return {};
}

// Returns an empty string when the size is acceptable, otherwise the reason.
juce::String checkSize (juce::int64 width, juce::int64 height, const PictureLimits& limits)
{
    if (width <= 0 || height <= 0)
        return "picture without pixels";
    // The sides are tested before the product, so the 64-bit multiplication cannot overflow. With
    // the default limits 8192 x 8192 (67108864) passes, while 16384 x 16384 fails on the pixel
    // count although both sides are allowed.
    if (width > limits.maxWidth || height > limits.maxHeight || width * height > limits.maxPixels)
        return "picture of " + juce::String (width) + " x " + juce::String (height) + " pixels is larger than allowed";
    return {};
}

//==============================================================================
/** Frees what libpng holds for an image however the decode ends. */
struct PngImageHolder
{
    PngImageHolder()
    {
        // libpng expects a zeroed structure with its version set before the first call. The null
        // pointers also let the destructor run when nothing was read.
        std::memset (&image, 0, sizeof (image));
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngImageHolder() { png_image_free (&image); }

    png_image image;
    JUCE_DECLARE_NON_COPYABLE (PngImageHolder)
};

juce::Image decodePng (const void* data, size_t numBytes, juce::String* whyRefused, const PictureLimits& limits)
{
    PngImageHolder holder;
    auto& image = holder.image;

    if (png_image_begin_read_from_memory (&image, data, numBytes) == 0)
        return refuse (whyRefused, "PNG refused: " + juce::String (image.message));

    if (const auto tooLarge = checkSize (image.width, image.height, limits); tooLarge.isNotEmpty())
        return refuse (whyRefused, tooLarge);

    // Must be read before the next statement overwrites the file's own format with the requested
    // one.
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // The framework's pixels lie in memory as blue, green, red (and alpha).
    image.format = hasAlpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;

    // The pixels start uncleared because the decode fills them; after a failed decode the image is
    // dropped, never returned half written.
    juce::Image result (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) image.width, (int) image.height, false);
    {
        // The inner scope ends the pixel access before the image is returned.
        const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
        // No background colour is needed, since alpha is kept whenever the file has it. Samples
        // are 8 bits wide, so the stride libpng counts in components equals the framework's stride
        // in bytes.
        if (png_image_finish_read (&image, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
            return refuse (whyRefused, "PNG refused: " + juce::String (image.message));

        // The framework keeps alpha premultiplied.
        if (hasAlpha)
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
    }
    return result;
}

//==============================================================================
struct JpegErrors
{
    // Must stay the first member: leaveDecoder casts the library's pointer to it back to the whole
    // structure.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces the library's default fatal handler, which would exit the process. The text is
// formatted before the jump, while the decoder's state still exists, and control resumes at the
// setjmp in runJpegDecoder.
[[noreturn]] void leaveDecoder (j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*> (info->err);
    (*info->err->format_message) (info, errors->message);
    std::longjmp (errors->jump, 1);
}

// Negative levels are warnings about damaged data, the others trace messages. Apart from the early
// end, the decode goes on.
void onJpegMessage (j_common_ptr info, int level)
{
    // A file that ends early would decode as a grey lower part: refused like
    // any other broken picture. Other warnings are only counted.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        leaveDecoder (info);
}

// The library's default would print to the error stream.
void silenceJpeg (j_common_ptr)
{
}

/** Where the decoded rows go, chosen once the header is known. */
struct JpegTarget
{
    // Returns the address of the first row and sets lineStride, or returns null when there is no
    // memory.
    juce::uint8* (*allocate) (JpegTarget& self, int width, int height, int& lineStride) = nullptr;
    juce::Image image;
};

juce::uint8* allocateRgb (JpegTarget& self, int width, int height, int& lineStride)
{
    // Exceptions become null here because one passing through runJpegDecoder would skip its
    // jpeg_destroy_decompress calls.
    try
    {
        self.image = juce::Image (juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData pixels (self.image, juce::Image::BitmapData::writeOnly);
        lineStride = pixels.lineStride;
        return pixels.data;
    }
    catch (...)
    {
        return nullptr;
    }
}

/** Only plain data lives in this frame: the library leaves it by a long jump,
    which runs no destructors. */
bool runJpegDecoder (const juce::uint8* data,
                     size_t numBytes,
                     const PictureLimits& limits,
                     JpegTarget& target,
                     char* message,
                     size_t messageSize)
{
    jpeg_decompress_struct info;
    JpegErrors errors;

    // Fills in the whole handler table, so the replacements below have to come after it.
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = leaveDecoder;
    errors.manager.emit_message = onJpegMessage;
    errors.manager.output_message = silenceJpeg;
    errors.message[0] = 0;

    // Gives 0 when first reached and 1 when leaveDecoder jumps back. It has to be armed before the
    // first library call that can fail.
    if (setjmp (errors.jump) != 0)
    {
        std::snprintf (message, messageSize, "JPEG refused: %s", errors.message);
        jpeg_destroy_decompress (&info);
        return false;
    }

    jpeg_create_decompress (&info);
    // The library reads from these bytes without copying them, so they must stay valid until the
    // decode ends.
    jpeg_mem_src (&info, data, (unsigned long) numBytes);
    jpeg_read_header (&info, TRUE);

    // The bounds of checkSize, written out on plain numbers because that function returns a
    // juce::String, which has a destructor.
    const auto tooLarge = (juce::int64) info.image_width <= 0 || (juce::int64) info.image_height <= 0
                          || (juce::int64) info.image_width > limits.maxWidth || (juce::int64) info.image_height > limits.maxHeight
                          || (juce::int64) info.image_width * (juce::int64) info.image_height > limits.maxPixels;
    if (tooLarge)
    {
        std::snprintf (message, messageSize, "picture of %u x %u pixels is larger than allowed", info.image_width, info.image_height);
        jpeg_destroy_decompress (&info);
        return false;
    }

    // Set after the header, which resets it to a default, and before the start, which acts on it.
    // Three bytes per pixel then match the framework's RGB layout; a source the library cannot
    // convert ends in leaveDecoder.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress (&info);

    int lineStride = 0;
    auto* rows = target.allocate (target, (int) info.output_width, (int) info.output_height, lineStride);
    if (rows == nullptr)
    {
        std::snprintf (message, messageSize, "no memory for the picture");
        jpeg_destroy_decompress (&info);
        return false;
    }

    while (info.output_scanline < info.output_height)
    {
        // The library advances output_scanline itself. Rows may be padded, so the stride counts,
        // not width times 3: with a stride of 16, row 2 starts at byte 32.
        JSAMPROW row = rows + (size_t) info.output_scanline * (size_t) lineStride;
        jpeg_read_scanlines (&info, &row, 1);
    }

    // Can still fail and jump, in which case the filled image is refused too.
    jpeg_finish_decompress (&info);
    jpeg_destroy_decompress (&info);
    return true;
}

// Owns the image and the message outside the frame that a long jump may abandon, so their cleanup
// is not skipped.
juce::Image decodeJpeg (const void* data, size_t numBytes, juce::String* whyRefused, const PictureLimits& limits)
{
    JpegTarget target;
    target.allocate = allocateRgb;
    char message[JMSG_LENGTH_MAX + 64] = {};

    if (! runJpegDecoder (static_cast<const juce::uint8*> (data), numBytes, limits, target, message, sizeof (message)))
        return refuse (whyRefused, message);
    return target.image;
}

// The length is compared first, so input shorter than the signature is never read past its end.
bool startsWith (const void* data, size_t numBytes, const char* magic, size_t magicSize)
{
    return numBytes >= magicSize && std::memcmp (data, magic, magicSize) == 0;
}
} // namespace

juce::Image decodePicture (const void* data, size_t numBytes, juce::String* whyRefused, const PictureLimits& limits)
{
    if (data == nullptr || numBytes == 0)
        return refuse (whyRefused, "empty picture");

    // Unwinding out of decodePng still frees libpng's data through the holder.
    try
    {
        if (startsWith (data, numBytes, "\x89PNG\r\n\x1a\n", 8))
            return decodePng (data, numBytes, whyRefused, limits);
        if (startsWith (data, numBytes, "\xff\xd8\xff", 3))
            return decodeJpeg (data, numBytes, whyRefused, limits);
    }
    catch (const std::bad_alloc&)
    {
        return refuse (whyRefused, "no memory for the picture");
    }

    return refuse (whyRefused, "neither a PNG nor a JPEG picture");
}

juce::MemoryBlock encodePngQuickly (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    // PNG keeps alpha straight, the framework premultiplied.
    const auto image = source.convertedToFormat (juce::Image::ARGB);
    // Rows are packed without padding, 4 bytes a pixel: 100 x 50 needs 20000. Widening before
    // multiplying keeps large sizes from overflowing int.
    std::vector<juce::uint8> straight ((size_t) image.getWidth() * (size_t) image.getHeight() * 4);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        auto* out = straight.data();
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x, out += 4)
            {
                // Works on a copy, as the converted image may share its pixels with the source.
                // Red 64 at alpha 128 becomes 64 * 255 / 128 = 127.
                auto pixel = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                pixel.unpremultiply();
                out[0] = pixel.getBlue();
                out[1] = pixel.getGreen();
                out[2] = pixel.getRed();
                out[3] = pixel.getAlpha();
            }
    }

    PngImageHolder holder;
    auto& png = holder.image;
    png.width = (png_uint_32) image.getWidth();
    png.height = (png_uint_32) image.getHeight();
    png.format = PNG_FORMAT_BGRA;
    png.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = 0;
    // Without a buffer this call just reports the bytes needed. The stride of 0 tells libpng that
    // the rows are packed.
    if (png_image_write_to_memory (&png, nullptr, &size, 0, straight.data(), 0, nullptr) == 0 || size == 0)
        return {};
    juce::MemoryBlock bytes (size);
    if (png_image_write_to_memory (&png, bytes.getData(), &size, 0, straight.data(), 0, nullptr) == 0)
        return {};
    // The second call sets size to what it wrote, so the block is trimmed to that.
    bytes.setSize (size);
    return bytes;
}

// Leaves width and height untouched when it returns false, and applies no PictureLimits.
bool readPictureSize (const void* data, size_t numBytes, int& width, int& height)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // Neither reader checks bounds; callers do so first. Bytes 0x04 0x38 give 1080.
    const auto bigEndian16 = [bytes] (size_t at) { return (int) ((unsigned) bytes[at] << 8 | bytes[at + 1]); };
    const auto bigEndian32 = [bytes] (size_t at) {
        // Unsigned shifts and a 64-bit result keep values from 2^31 up positive, so take refuses
        // them instead of seeing a negative size.
        return (juce::int64) ((juce::uint32) bytes[at] << 24 | (juce::uint32) bytes[at + 1] << 16 | (juce::uint32) bytes[at + 2] << 8
                              | bytes[at + 3]);
    };
    const auto take = [&] (juce::int64 w, juce::int64 h) {
        if (w <= 0 || h <= 0 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
            return false;
        width = (int) w;
        height = (int) h;
        return true;
    };

    if (data == nullptr)
        return false;

    // PNG: the signature, then the IHDR chunk's length, name, width and height.
    if (startsWith (data, numBytes, "\x89PNG\r\n\x1a\n", 8))
        return numBytes >= 24 && std::memcmp (bytes + 12, "IHDR", 4) == 0 && take (bigEndian32 (16), bigEndian32 (20));

    if (! startsWith (data, numBytes, "\xff\xd8\xff", 3))
        return false;

    // JPEG: walk the marker segments up to the first start-of-frame, which
    // holds the height and then the width.
    for (size_t at = 2; at + 4 <= numBytes;)
    {
        // Segments must follow one another directly; anything but 0xff here means the walk has
        // lost its place.
        if (bytes[at] != 0xff)
            return false;
        const auto marker = bytes[at + 1];
        if (marker == 0xff) // fill byte
        {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) // no length follows
        {
            at += 2;
            continue;
        }

        // Counts its own two bytes but not the two of the marker.
        const auto length = (size_t) bigEndian16 (at + 2);
        // 0xc4, 0xc8 and 0xcc lie in the same range but do not start a frame: they are Huffman
        // tables, a reserved code and arithmetic-coding conditioning.
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
            return length >= 7 && at + 9 <= numBytes && take (bigEndian16 (at + 7), bigEndian16 (at + 5));
        if (marker == 0xd9 || marker == 0xda || length < 2) // end of picture or of headers: no frame came
            return false;
        // A segment at 2 with length 16 puts the next marker at 20. Lengths below 2 were refused
        // above, so the walk always moves forward.
        at += 2 + length;
    }
    return false;
}

juce::Image decodePictureFile (const juce::File& file, juce::String* whyRefused, const PictureLimits& limits)
{
    // No compressed picture within the limits comes near its own raw size.
    juce::MemoryBlock bytes;
    // Four bytes a pixel plus 1 MiB: 269484032 bytes with the default limits.
    if (const auto read = readFileBounded (file, limits.maxPixels * 4 + (1 << 20), bytes); read.failed())
        return refuse (whyRefused, read.getErrorMessage());
    return decodePicture (bytes.getData(), bytes.getSize(), whyRefused, limits);
}
} // namespace morvek

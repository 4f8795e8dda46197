/*
 * Turns the bytes of a WAV file into a float buffer, accepting a narrow set of formats. A walk
 * over the RIFF chunks checks the format chunk first, then takes the first data chunk and ends
 * there. The samples are not decoded here: once checked, they are wrapped in a freshly written
 * minimal header and handed to JUCE's WAV reader, so that reader sees no other part of the source.
 * Failures come back as a Result with a common prefix, and the buffer is then empty.
 */
#include "dsp/ResponseWavFile.h"

#include "core/BoundedFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace ResponseWavFile
{
namespace
{
juce::uint16 le16 (const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianShort (p);
}

juce::uint32 le32 (const juce::uint8* p)
{
    return juce::ByteOrder::littleEndianInt (p);
}

bool isChunk (const juce::uint8* p, const char* name)
{
    return std::memcmp (p, name, 4) == 0;
}

constexpr juce::uint16 formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;
// The tail shared by the sub-format identifiers of PCM and float data.
const juce::uint8 subFormatTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
// Front left, front right and front centre: the speakers of a mono or stereo file.
constexpr juce::uint32 monoOrStereoSpeakers = 0x7;

// After readFormat succeeds, tag is formatPcm or formatFloat, never formatExtensible, and channels
// and bits give a whole, non-zero number of bytes per frame.
struct Format
{
    juce::uint16 tag = 0, channels = 0, bits = 0;
    juce::uint32 sampleRate = 0;
};

juce::Result fail (const juce::String& why)
{
    return juce::Result::fail ("response refused: " + why);
}

juce::Result readFormat (const juce::uint8* chunk, juce::uint32 length, Format& format)
{
    if (length < 16)
        return fail ("format chunk too short");

    format.tag = le16 (chunk);
    format.channels = le16 (chunk + 2);
    format.sampleRate = le32 (chunk + 4);
    format.bits = le16 (chunk + 14);

    if (format.tag == formatExtensible)
    {
        // The extension size sits at byte 16 and its 22 bytes start at 18, so 18 + 22 = 40 bytes
        // must be there before the mask and sub-format are read.
        if (length < 40 || le16 (chunk + 16) < 22)
            return fail ("extensible format chunk too short");

        const auto mask = le32 (chunk + 20);
        // A mask of 0 names no speakers and passes. Mask 0x3 has two bits set, so it passes with
        // two channels and is refused with one.
        if ((mask & ~monoOrStereoSpeakers) != 0 || juce::countNumberOfBits (mask) > (int) format.channels)
            return fail ("speaker mask " + juce::String::toHexString ((int) mask) + " is not mono or stereo");

        const auto subFormat = le16 (chunk + 24);
        if (std::memcmp (chunk + 26, subFormatTail, sizeof (subFormatTail)) != 0
            || (subFormat != formatPcm && subFormat != formatFloat))
            return fail ("unknown extensible sample format");
        // From here on an extensible file is treated like a plain one, and the checks below and
        // plainWav need only the two simple tags.
        format.tag = subFormat;
    }

    if (format.channels != 1 && format.channels != 2)
        return fail (juce::String (format.channels) + " channels");
    if (format.sampleRate == 0)
        return fail ("sample rate of 0");

    const bool pcm = format.tag == formatPcm && (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
    const bool floats = format.tag == formatFloat && format.bits == 32;
    if (! pcm && ! floats)
        return fail ("sample format " + juce::String (format.tag) + " of " + juce::String (format.bits) + " bits");
    return juce::Result::ok();
}

/** The checked format and data as the plainest WAV there is. */
juce::MemoryBlock plainWav (const Format& format, const juce::uint8* samples, juce::uint32 numBytes)
{
    const juce::uint32 frameBytes = (juce::uint32) format.channels * (format.bits / 8u);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 8 + 16 for the format chunk and 8 for
    // the data header make 36.
    out.writeInt ((int) (36 + numBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) format.tag);
    out.writeShort ((short) format.channels);
    out.writeInt ((int) format.sampleRate);
    out.writeInt ((int) (format.sampleRate * frameBytes));
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) format.bits);
    out.write ("data", 4);
    out.writeInt ((int) numBytes);
    out.write (samples, numBytes);
    return out.getMemoryBlock();
}
} // namespace

juce::Result read (const void* data, size_t numBytes, juce::AudioBuffer<float>& buffer)
{
    buffer.setSize (0, 0);
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (numBytes < 12 || ! isChunk (bytes, "RIFF") || ! isChunk (bytes + 8, "WAVE"))
        return fail ("not a RIFF WAVE file");

    Format format;
    bool haveFormat = false;

    for (size_t pos = 12; pos + 8 <= numBytes;)
    {
        const auto* chunk = bytes + pos + 8;
        const auto length = le32 (bytes + pos + 4);
        // The loop condition keeps pos + 8 within numBytes, so this subtraction cannot wrap;
        // adding length to pos instead could, where size_t has 32 bits.
        if ((size_t) length > numBytes - pos - 8)
            return fail ("a chunk runs past the end of the file");

        if (isChunk (bytes + pos, "fmt "))
        {
            if (haveFormat)
                return fail ("two format chunks");
            if (const auto checked = readFormat (chunk, length, format); checked.failed())
                return checked;
            haveFormat = true;
        }
        else if (isChunk (bytes + pos, "data"))
        {
            if (! haveFormat)
                return fail ("sample data before the format");

            // readFormat has limited this to 1..8 bytes, so the division is never by zero. An
            // incomplete last frame is dropped: 1000 bytes of 24-bit stereo give 166 frames of 6
            // bytes, and 996 bytes are passed on.
            const auto frameBytes = (juce::uint32) format.channels * (format.bits / 8u);
            const auto frames = length / frameBytes;
            if (frames > (juce::uint32) maxSamples)
                return fail (juce::String (frames) + " samples, more than any response");

            const auto wav = plainWav (format, chunk, frames * frameBytes);
            // The stream refers to wav without copying it, so wav must outlive the reader, which
            // owns the stream.
            std::unique_ptr<juce::AudioFormatReader> reader (
                juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (wav, false), true));
            if (reader == nullptr || reader->numChannels != format.channels || reader->lengthInSamples != (juce::int64) frames)
                return fail ("the sample data cannot be read");

            buffer.setSize ((int) format.channels, (int) frames);
            // An empty data chunk is a success: the buffer keeps its channel count with 0 samples.
            if (frames > 0 && ! reader->read (&buffer, 0, (int) frames, 0, true, true))
            {
                buffer.setSize (0, 0);
                return fail ("the sample data cannot be read");
            }
            return juce::Result::ok();
        }

        // Chunks start at even offsets, so an odd length is followed by a pad byte: a 5-byte chunk
        // at 12 puts the next at 26.
        pos += 8 + (size_t) length + (length & 1u);
    }

    return fail (haveFormat ? "no sample data" : "no format chunk");
}

juce::Result readFile (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    // Emptied here too, because a failed load returns before read() can do it.
    buffer.setSize (0, 0);

    juce::MemoryBlock bytes;
    if (const auto loaded = morvek::readFileBounded (file, maxFileBytes, bytes); loaded.failed())
        return fail (loaded.getErrorMessage());
    return read (bytes.getData(), bytes.getSize(), buffer);
}
} // namespace ResponseWavFile

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Impulse-response files come with downloaded packages. The framework's WAV
    reader trusts their header (a channel count of 0xFFFF, thousands of
    channels or a length of a billion samples in a 60-byte file each end the
    host), so the header is read and checked here first, and the reader only
    ever sees a plain WAV made from the checked format and sample data. */
namespace ResponseWavFile
{
/** Ten seconds at 48 kHz: headphone responses are a few thousand samples. */
inline constexpr int maxSamples = 480000;
/** The largest response file that is read at all: the largest response, with
    room for the header and metadata chunks. */
inline constexpr juce::int64 maxFileBytes = (juce::int64) maxSamples * 2 * 4 + (1 << 20);

/** Reads a WAV impulse response of one or two channels (PCM of 8, 16, 24 or
    32 bits, or 32-bit float, also in the extensible form with a mono or
    stereo speaker mask) as float samples, without resampling or
    normalising. Fails, with the buffer cleared, on anything else: another
    channel count, a length beyond what the file holds or beyond maxSamples,
    an unknown sample format or a broken chunk. */
juce::Result read (const void* data, size_t numBytes, juce::AudioBuffer<float>& buffer);
juce::Result readFile (const juce::File& file, juce::AudioBuffer<float>& buffer);
} // namespace ResponseWavFile

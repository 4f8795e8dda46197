/*
 * Writes small wave files into the test home and reads them back through the impulse response
 * loader. A good file must come back sample for sample in a buffer reshaped to fit it; an
 * unreadable one must return false and leave the buffer without samples.
 */
#include "dsp/ConvolutionDSPBase.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// Deletes an old file first, because the output stream would append to it. 32 bits are stored as
// floats, so samples survive exactly. The writer owns the stream and completes the file when it
// goes at the end.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& data, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) data.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples()));
}
} // namespace

TEST (ImpulseResponseFiles, ReadWholeWithoutResamplingOrNormalising)
{
    const auto folder = TestHome::get().getChildFile ("irs");
    folder.createDirectory();

    juce::AudioBuffer<float> ir (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        // The channels differ, so swapping or mixing them would show. Resampling to 44.1 kHz would
        // leave about 276 samples, not 300.
        ir.setSample (0, i, 0.25f * std::sin (0.1f * (float) i));
        ir.setSample (1, i, i == 0 ? 0.5f : 0.0f);
    }
    // A 48 kHz file read for the 44.1 kHz slot keeps its samples as they are.
    writeWav (folder.getChildFile ("model_44100.wav"), ir, 48000.0);

    juce::AudioBuffer<float> read (1, 7);
    ASSERT_TRUE (ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (folder.getChildFile ("model_44100.wav"), read));
    ASSERT_EQ (read.getNumChannels(), 2);
    ASSERT_EQ (read.getNumSamples(), 300);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_FLOAT_EQ (read.getSample (ch, i), ir.getSample (ch, i));

    const std::pair<const char*, std::string> bad[] = {
        { "missing.wav", "" },
        { "garbage.wav", "RIFF....not a wave file at all" },
        { "text.txt", "hello" },
    };
    for (const auto& [name, content] : bad)
    {
        if (! content.empty())
            writeBytes (folder.getChildFile (name), content);
        juce::AudioBuffer<float> buffer (2, 10);
        EXPECT_FALSE (ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (folder.getChildFile (name), buffer)) << name;
        EXPECT_EQ (buffer.getNumSamples(), 0) << name;
    }

    // A valid file without samples still succeeds: only the return value tells it from a failed
    // read.
    juce::AudioBuffer<float> empty (1, 0);
    writeWav (folder.getChildFile ("empty.wav"), empty, 44100.0);
    juce::AudioBuffer<float> buffer (2, 10);
    EXPECT_TRUE (ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (folder.getChildFile ("empty.wav"), buffer));
    EXPECT_EQ (buffer.getNumSamples(), 0);
}

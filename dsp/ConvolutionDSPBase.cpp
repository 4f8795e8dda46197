#include "dsp/ConvolutionDSPBase.h"

#include <juce_audio_formats/juce_audio_formats.h>

bool ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    buffer.setSize (0, 0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    const auto length = (int) reader->lengthInSamples;
    buffer.setSize ((int) reader->numChannels, length);
    if (length == 0)
        return true;

    if (! reader->read (&buffer, 0, length, 0, true, true))
    {
        buffer.setSize (0, 0);
        return false;
    }
    return true;
}

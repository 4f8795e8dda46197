// Impulse-response WAV files of headphone models and compensations.
#include "FuzzFiles.h"
#include "FuzzTarget.h"

#include "dsp/ConvolutionDSPBase.h"
#include "dsp/ResponseWavFile.h"

AURALITH_FUZZ_TARGET (wav_response)
{
    juce::AudioBuffer<float> buffer;
    if (ResponseWavFile::read (data, size, buffer).wasOk())
    {
        // Whatever was accepted must be whole and readable.
        float sum = 0.0f;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += buffer.getSample (channel, i);
        (void) sum;
    }

    // The file path the content readers take, now and then.
    if (size > 0 && data[size - 1] == 0x5a)
    {
        const auto file = FuzzFiles::scratchFolder ("wav").getChildFile ("HP_48000.wav");
        FuzzFiles::write (file, data, size);
        ConvolutionDSPBase::loadIRfromWaveToAudioBuffer (file, buffer);
    }
    return 0;
}

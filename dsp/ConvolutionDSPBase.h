#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Base of the headphone convolvers. */
class ConvolutionDSPBase
{
public:
    virtual ~ConvolutionDSPBase() = default;

    /** Reads a whole impulse-response file (WAV, AIFF) as float samples,
        without resampling or normalising. False, with a cleared buffer, when
        no reader accepts the file or the read fails. */
    static bool loadIRfromWaveToAudioBuffer (const juce::File& file, juce::AudioBuffer<float>& buffer);
};

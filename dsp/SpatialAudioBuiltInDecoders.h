#pragma once

#include <juce_core/juce_core.h>

/** The decoder blocks built into the product ("DEC_nh999_default_VST_44100_bin" and
    "DEC_nh999_default_VST_48000_bin"): an order-5 binaural decoder with B = 64. */
namespace SpatialAudioBuiltInDecoders
{
/** The block for 44100 or 48000 Hz; null at any other rate. Valid for the program's lifetime. */
const juce::MemoryBlock* forSampleRate (double sampleRate);
} // namespace SpatialAudioBuiltInDecoders

/*
 * Copies two embedded decoder resources into static blocks on the first call, then hands out
 * pointers to them by exact sample rate.
 */
#include "dsp/SpatialAudioBuiltInDecoders.h"

#include "BinaryData.h"

namespace SpatialAudioBuiltInDecoders
{
namespace
{
juce::MemoryBlock named (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    // A resource that is not found becomes an empty block, so its rate still yields a non-null
    // pointer.
    return data != nullptr ? juce::MemoryBlock (data, std::size_t (size)) : juce::MemoryBlock();
}
} // namespace

const juce::MemoryBlock* forSampleRate (double sampleRate)
{
    static const juce::MemoryBlock at44100 = named ("DEC_nh999_default_VST_44100_bin");
    static const juce::MemoryBlock at48000 = named ("DEC_nh999_default_VST_48000_bin");
    if (sampleRate == 44100.0)
        return &at44100;
    if (sampleRate == 48000.0)
        return &at48000;
    return nullptr;
}
} // namespace SpatialAudioBuiltInDecoders

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A delay by whole samples for the paths that pass the chain by (the host's
    bypass, an offline render with auto-bypass), so that they stay as late as the
    latency the host was told and compensates for. It is fed every block, whether
    the chain runs or not, so a switch to the bypass continues from the matching
    sample. Allocates only in prepare. */
class BypassDelay
{
public:
    void prepare (int numChannels, int maximumDelay)
    {
        if (ring.getNumChannels() != numChannels || capacity != maximumDelay + 1)
        {
            capacity = maximumDelay + 1;
            ring.setSize (numChannels, capacity);
        }
        reset();
    }

    void reset() noexcept
    {
        ring.clear();
        writePosition = 0;
    }

    /** Clamped to the prepared maximum. */
    void setDelay (int samples) noexcept { delay = juce::jlimit (0, juce::jmax (0, capacity - 1), samples); }
    int getDelay() const noexcept { return delay; }

    /** Takes the first numSamples of every channel it was prepared for into the
        delay; with `replace` the buffer then holds the delayed signal instead. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples, bool replace) noexcept
    {
        if (capacity == 0)
            return;

        const auto channels = juce::jmin (buffer.getNumChannels(), ring.getNumChannels());
        int position = writePosition;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            auto* store = ring.getWritePointer (ch);
            position = writePosition;
            int readPosition = position - delay;
            if (readPosition < 0)
                readPosition += capacity;

            for (int i = 0; i < numSamples; ++i)
            {
                store[position] = data[i];
                if (replace)
                    data[i] = store[readPosition];
                if (++position == capacity)
                    position = 0;
                if (++readPosition == capacity)
                    readPosition = 0;
            }
        }
        writePosition = channels > 0 ? position : (writePosition + numSamples) % capacity;
    }

private:
    juce::AudioBuffer<float> ring;
    int capacity = 0;
    int writePosition = 0;
    int delay = 0;
};

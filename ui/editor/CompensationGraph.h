#pragma once

#include "ui/kit/FrequencyResponseGraph.h"
#include "ui/kit/MVBackgroundComponents.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** A small plot of a headphone-compensation magnitude response (20 Hz to
    20 kHz, -20 to +20 dB) from its own response buffer: at index i the
    level in dB at i x 48000 / (N / 2) Hz. */
class CompensationGraph : public MVComponentWithBackgroundClr
{
public:
    CompensationGraph();
    ~CompensationGraph() override;

    /** The graph fills the panel but a one-pixel border. */
    void resized() override;

    /** Replaces the curve's points from the response buffer. */
    void fillCurve (FrequencyResponseGraph::Curve& curve) const;

    juce::AudioBuffer<float> responseBuffer { 1, 4096 };
    FrequencyResponseGraph graph;
    float levelScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompensationGraph)
};

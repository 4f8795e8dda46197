/*
 * Plots a response buffer as a curve: the graph calls fillCurve through the lambda given to its
 * constructor, and fillCurve turns buffer levels into points.
 */
#include "ui/editor/CompensationGraph.h"

#include "core/RoomcraftConstants.h"

#include <cmath>

CompensationGraph::CompensationGraph()
    : graph (20.0f, 20000.0f, -20.0f, 20.0f, [this] (FrequencyResponseGraph::Curve& curve, void*) { fillCurve (curve); }, 1.5f, true, true)
{
    backgroundColour = juce::Colour (RoomcraftColours::EQgridBackground);
    useColour = true;
    graph.backgroundColour = juce::Colour (RoomcraftColours::EQgridBackground);
    graph.borderColour = juce::Colour (RoomcraftColours::EQgridBorder);
    graph.curveColour = juce::Colour (RoomcraftColours::morvekGreen);
    graph.curveFillColour = juce::Colour (RoomcraftColours::EQtranspGreenCurveFill);
    graph.majorGridColour = juce::Colour (RoomcraftColours::EQgridMajor);
    graph.minorGridColour = juce::Colour (RoomcraftColours::EQgridMinor);
    graph.startAtCurve = true;
    addAndMakeVisible (graph);
    // A new AudioBuffer's samples are uninitialised; clearing them makes the first curve a flat
    // line at 0 dB.
    responseBuffer.clear();
}

CompensationGraph::~CompensationGraph() = default;

void CompensationGraph::resized()
{
    graph.setBounds (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, getHeight() - 2));
}

// An empty buffer leaves the old points, while 1 to 7 samples clear them. With 4096 samples q is
// 1024 and index i lies at i x 23.4375 Hz, so i = 1 gives x = log10(23.4375), about 1.37. Index 0
// is skipped because log10(0) is not finite.
void CompensationGraph::fillCurve (FrequencyResponseGraph::Curve& curve) const
{
    const auto n = responseBuffer.getNumSamples();
    if (n <= 0)
        return;

    curve.dots.clear();
    if (n < 8)
        return;

    const auto q = n / 4;
    const auto* levels = responseBuffer.getReadPointer (0);
    for (int i = 1; i < q; ++i)
        curve.dots.push_back ({ std::log10 ((double) i / (2.0 * q) * 48000.0), (double) (levelScale * levels[i]) });
}

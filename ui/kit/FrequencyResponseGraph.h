#pragma once

#include "dsp/ParametricEQ.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A log-frequency / decibel graph: a grid of frequency and level lines and
    one response curve. The owner's callback fills the curve; the graph asks
    for it again only at the first paint after the owner set needsRebuild. */
class FrequencyResponseGraph : public juce::Component,
                               public juce::SettableTooltipClient
{
public:
    /** Points of a response, in ascending frequency. */
    struct Curve
    {
        struct Dot
        {
            double logFrequency; // log10 of the frequency in Hz
            double gainDb;
        };

        std::vector<Dot> dots;
    };

    /** A curve with the ranges it is drawn over; owners also draw small curves with it on its own. */
    struct InternalCurve : public Curve
    {
        float minLogFrequency = 0.0f, maxLogFrequency = 1.0f;
        float minDb = -1.0f, maxDb = 1.0f;
        float lineThickness = 1.0f;

        /** Draws the points into bounds (not clamped to it) with a line from
            the left edge and to the right edge, on the centre line or, with
            startAtCurve, level with the end points; a fill colour other than
            transparent black fills between the curve and the centre line. */
        void drawCurve (juce::Graphics& g,
                        const juce::Rectangle<float>& bounds,
                        juce::Colour curveColour,
                        juce::Colour fillColour,
                        bool startAtCurve) const;
    };

    using Filler = std::function<void (Curve&, void*)>;

    FrequencyResponseGraph (float minFrequency,
                            float maxFrequency,
                            float minDb,
                            float maxDb,
                            Filler curveFiller,
                            float lineThickness,
                            bool drawGrid = true,
                            bool fillBackground = false);
    ~FrequencyResponseGraph() override;

    /** What paint hands to the fill callback; none here. */
    virtual void* buildParameters() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    InternalCurve curve;
    Filler curveFiller;

    juce::Colour backgroundColour, borderColour, curveColour, curveFillColour, majorGridColour, minorGridColour;
    float borderThickness = 1.0f;
    bool needsRebuild = true;
    bool fillBackground = false;
    bool drawGrid = true;
    bool startAtCurve = false;

    const std::vector<float> minorFrequencies { 30,  40,  50,  60,   70,   80,   90,   200,  300,  400,  500, 600,
                                                700, 800, 900, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000 };
    std::vector<int> minorGridX, majorGridX;
    int zeroDbY = 0, plus10DbY = 0, minus10DbY = 0;
    const std::vector<float> majorFrequencies { 100, 1000, 10000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyResponseGraph)
};

namespace response
{
/** Replaces the curve's points with the magnitude response of the seven bands
    at 256 frequencies from 20 Hz to 20 kHz (equally spaced in log frequency),
    designed as the EQ designs them at the sample rate. Low shelves, peaks and
    high shelves count; a band of any other type, or switched off, counts as
    0 dB. Writes nothing when curve is null. */
void fillResponseCurves (FrequencyResponseGraph::Curve* curve, const morvek::ParametricEQ<7>& eq, double sampleRate);
} // namespace response

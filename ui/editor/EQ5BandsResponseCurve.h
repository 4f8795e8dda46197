#pragma once

#include "dsp/ParametricEQ.h"
#include "ui/kit/FrequencyResponseGraph.h"

#include <functional>

/** The graph inside an EQ dialog: the magnitude response of a 7-band EQ,
    drawn from the curve's own copy of the bands; every changed band is
    copied into the EQ given to the constructor (the dialog's) and reported
    through onBandChanged. */
class EQ5BandsResponseCurve : public FrequencyResponseGraph
{
public:
    /** What the fill function draws from: the bands and the rate they are designed at. */
    struct Parameters
    {
        morvek::ParametricEQ<7>::Bands bands;
        double sampleRate = 48000.0;
    };

    using FillFunction = std::function<void (FrequencyResponseGraph::Curve&, const Parameters&)>;

    EQ5BandsResponseCurve (morvek::ParametricEQ<7>& target, FillFunction fill);
    ~EQ5BandsResponseCurve() override;

    /** The curve's bands, at 48 kHz. */
    void* buildParameters() const override;

    /** Colours for an EQ that is switched on or off. */
    void setEnabledStyle (bool enabled);

    /** Takes band i of the curve's copy into the target and tells the owner. */
    void handlePointChange (int band);

    morvek::ParametricEQ<7>& targetEQ;
    morvek::ParametricEQ<7> curveEQ;
    std::array<juce::Label, 7> bandLabels;
    FillFunction fillCurve;
    mutable Parameters parameters;
    std::function<void (int band)> onBandChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQ5BandsResponseCurve)
};

#pragma once

#include "ui/kit/FrequencyResponseGraph.h"
#include "ui/kit/MVButton.h"

/** An on/off picture button that draws a miniature response curve of a
    7-band EQ over its face: in the on colour while on or held down, grey
    while off, at half alpha while disabled. Before its first refill it shows
    a flat line. */
class EQButton : public MVOnOffButton
{
public:
    using MVOnOffButton::MVOnOffButton;

    /** Sets both curves up over 20 Hz to 20 kHz and -20 to +20 dB; the owner
        calls it once after construction. */
    void initCurves();

    void paintButtonInternal (juce::Graphics& g, bool highlighted, bool down) override;

    FrequencyResponseGraph::InternalCurve responseCurve;
    FrequencyResponseGraph::InternalCurve flatCurve;
};

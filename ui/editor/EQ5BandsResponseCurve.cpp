#include "ui/editor/EQ5BandsResponseCurve.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

EQ5BandsResponseCurve::EQ5BandsResponseCurve (morvek::ParametricEQ<7>& target, FillFunction fill)
    : FrequencyResponseGraph (
          20.0f, 20000.0f, -20.0f, 20.0f,
          [this] (FrequencyResponseGraph::Curve& curve, void* built) {
              if (fillCurve && built != nullptr)
                  fillCurve (curve, *static_cast<const Parameters*> (built));
          },
          1.5f, true, false),
      targetEQ (target),
      fillCurve (std::move (fill))
{
    curveEQ.bands = targetEQ.bands;

    const char* names[] = { "LSF", "B1", "B2", "B3", "B4", "B5", "HSF" };
    for (size_t i = 0; i < bandLabels.size(); ++i)
    {
        auto& label = bandLabels[i];
        label.setText (names[i], juce::dontSendNotification);
        label.setSize (30, 16);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }
}

EQ5BandsResponseCurve::~EQ5BandsResponseCurve() = default;

void* EQ5BandsResponseCurve::buildParameters() const
{
    parameters.bands = curveEQ.bands;
    parameters.sampleRate = 48000.0;
    return &parameters;
}

void EQ5BandsResponseCurve::setEnabledStyle (bool enabled)
{
    borderColour = juce::Colour (RoomcraftColours::EQgridBorder);
    majorGridColour = juce::Colour (RoomcraftColours::EQgridMajor);
    minorGridColour = juce::Colour (RoomcraftColours::EQgridMinor);
    curveColour = juce::Colour (enabled ? RoomcraftColours::morvekGreen : RoomcraftColours::EQcurveDisabledCurveFill);
    curveFillColour = juce::Colour (enabled ? RoomcraftColours::EQtranspGreenCurveFill : RoomcraftColours::EQtranspDisabledCurveFill);
    repaint();
}

void EQ5BandsResponseCurve::handlePointChange (int band)
{
    if (band < 0 || band >= (int) curveEQ.bands.size())
        return;
    targetEQ.bands[(size_t) band] = curveEQ.bands[(size_t) band];
    if (onBandChanged)
        onBandChanged (band);
    needsRebuild = true;
    repaint();
}

#pragma once

#include "dsp/ParametricEQ.h"
#include "ui/kit/FrequencyResponseGraph.h"

#include <functional>
#include <memory>

class ControlPointInfoTip;

/** The framework's constrainer with a margin at the top left and one at the
    bottom right taken off the limits, so a handle can be kept below a gain
    ceiling that is lower than the graph's top. */
class ComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;

    juce::Point<int> topLeftMargin, bottomRightMargin;
};

/** The draggable handle of one band, at the band's frequency (horizontal,
    logarithmic) and gain (vertical) in its parent graph. Dragging moves it;
    dragging with Cmd held changes the band's Q instead; a double click
    resets gain and Q; the wheel changes Q. */
class ControlPoint : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    ControlPoint (morvek::EQBandParams& bandToEdit, juce::Label& bandLabel, float highestQ);
    ~ControlPoint() override;

    /** Centres the handle on a frequency and gain, refreshes a visible value
        box next to it and moves the band label along. */
    void setBoundsCenterFromParams (double frequency, double gain);

    /** Shows the value box next to the handle and restarts its hide delay. */
    void showInfoTip();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    std::function<void (int)> onChange;
    std::function<void (int)> onEnter;
    morvek::EQBandParams* band;
    juce::Label* label;
    float minLogFrequency = 1.30103f, maxLogFrequency = 4.30103f;
    float minGain = -20.0f, maxGain = 20.0f;
    float gainCeiling = 20.0f;
    bool dragging = false, qDragMode = false;
    float qAtDragStart = 0.0f;
    float qStepPerPixel = 0.01f;
    float resetGain = 0.0f;
    float wheelQStep = 1.0f;
    float minQ = 0.1f, maxQ;
    ControlPointInfoTip* infoTip = nullptr;
    ComponentBoundsConstrainer constrainer;
    juce::ComponentDragger dragger;
    int bandIndex = 0;
    int qDragStartY = 0;
    juce::Point<float> lastParentPosition;
    juce::Colour disabledColour, activeColour, fillColour;

    static constexpr int size = 24;

private:
    void placeFromBand();
    void placeInfoTip();
    void placeLabel (int centreX, int centreY);
    void changed();
    void setQ (float q);
    void dragQ (const juce::MouseEvent& e);
    void dragPosition (const juce::MouseEvent& e);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPoint)
};

/** The small box next to a handle that shows its band's frequency, gain and
    Q and takes typed values (applied on Return, clamped to the band's
    limits). It hides itself a while after the pointer and the keyboard
    focus have left it and its handle. */
class ControlPointInfoTip : public juce::Component,
                            private juce::Timer
{
public:
    ControlPointInfoTip (ControlPoint* handle, morvek::EQBandParams& bandToShow);
    ~ControlPointInfoTip() override;

    /** Writes the band's values into the three fields. */
    void update();

    /** Reads all three fields into the band (whichever got Return). */
    void applyTypedValues();

    /** The fields give away the keyboard focus and lose their selections. */
    void releaseFieldFocus();

    /** Starts (or restarts) the hide delay; stops it. */
    void startHideTimer() { startTimer (hideDelayMs); }
    void stopHideTimer() { stopTimer(); }
    bool isHideTimerRunning() const { return isTimerRunning(); }

    /** Colours for an EQ switched on or off. */
    void setEnabledStyle (bool enabled);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    /** What the timer does when the delay has passed (public for tests that
        step it instead of waiting). */
    void timerCallback() override;

    ControlPoint* point;
    juce::TextEditor freqField, gainField, qField;
    juce::Colour enabledBorderColour, disabledBorderColour, bodyColour;
    bool mouseOverPoint = false;
    int hideDelayMs = 2000;
    morvek::EQBandParams& band;

    static constexpr int width = 70;
    static constexpr int height = 63;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPointInfoTip)
};

/** The graph inside an EQ dialog: the magnitude response of a 7-band EQ,
    drawn from the curve's own copy of the bands, with a handle and a value
    box per band. Every changed band is copied into the EQ given to the
    constructor (the dialog's) and reported through onBandChanged. */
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

    /** Colours for an EQ that is switched on or off; everything keeps working. */
    void setEnabledStyle (bool enabled);

    /** Re-places every handle from its band (after the bands were replaced). */
    void placePointsFromBands();

    /** Takes band i of the curve's copy into the target and tells the owner. */
    void handlePointChange (int band);

    /** The pointer entered handle i: every other value box goes. */
    void handlePointEnter (int band);

    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    morvek::ParametricEQ<7>& targetEQ;
    morvek::ParametricEQ<7> curveEQ;
    std::array<juce::Label, 7> bandLabels;
    FillFunction fillCurve;
    mutable Parameters parameters;
    std::vector<std::unique_ptr<ControlPoint>> points;
    std::vector<std::unique_ptr<ControlPointInfoTip>> infoTips;
    std::function<void (int band)> onBandChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQ5BandsResponseCurve)
};

/*
 * Turns mouse gestures and typed text into changes of a seven-band EQ and draws the handles and
 * value boxes for it. Handles and boxes edit the same storage, the curve's own bands, through
 * pointers and references. After an edit, onChange leads to handlePointChange, which copies that
 * band into the target EQ, tells the owner and asks for a new curve. Position and value are tied
 * by one mapping used in both directions: three decades of frequency across the width and 40 dB
 * over the height. A gesture runs from mouseDown through mouseDrag to mouseUp and keeps its mode
 * in dragging and qDragMode.
 */
#include "ui/editor/EQ5BandsResponseCurve.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

#include <cmath>

namespace
{
/** The number a field starts with; text without one, or a value that is not
    finite, reads as 0 (which the callers treat as "nothing typed"). */
double leadingNumber (const juce::TextEditor& field)
{
    const auto value = field.getText().getDoubleValue();
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

//==============================================================================
void ComponentBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                              const juce::Rectangle<int>& previousBounds,
                                              const juce::Rectangle<int>& limits,
                                              bool isStretchingTop,
                                              bool isStretchingLeft,
                                              bool isStretchingBottom,
                                              bool isStretchingRight)
{
    // The margins shrink the limits before the framework's own check sees them: limits 0 to 200
    // with a top margin of 50 become 50 to 200. The jmax calls below turn margins larger than the
    // limits into an empty area instead of a negative one.
    const auto left = limits.getX() + topLeftMargin.x, top = limits.getY() + topLeftMargin.y;
    const auto right = juce::jmax (left, limits.getRight() - bottomRightMargin.x);
    const auto bottom = juce::jmax (top, limits.getBottom() - bottomRightMargin.y);
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom),
                                                   isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
}

//==============================================================================
ControlPoint::ControlPoint (morvek::EQBandParams& bandToEdit, juce::Label& bandLabel, float highestQ)
    : band (&bandToEdit),
      label (&bandLabel),
      maxQ (highestQ),
      disabledColour (RoomcraftColours::textDisabledClr),
      activeColour (RoomcraftColours::morvekGreen),
      fillColour (RoomcraftColours::EQPointFillClr)
{
}

ControlPoint::~ControlPoint() = default;

// Setting the bounds for the first time changes the size and so calls resized, which comes back
// here through placeFromBand. The second pass sets the same size, which ends the recursion.
void ControlPoint::setBoundsCenterFromParams (double frequency, double gain)
{
    const auto* graph = getParentComponent();
    if (graph == nullptr)
        return;

    const auto w = (double) graph->getWidth(), h = (double) graph->getHeight();
    // 200 Hz lies one decade above 20 Hz, so on a 954-pixel graph cx is 318. On a height of 200, a
    // gain of 10 dB gives cy = 200 - 30 / 40 * 200 = 50.
    const auto cx = (std::log10 (frequency) - (double) minLogFrequency) / 3.0 * w;
    const auto cy = h - (gain + 20.0) / 40.0 * h;
    setBounds (juce::roundToInt (cx) - size / 2, juce::roundToInt (cy) - size / 2, size, size);
    repaint();

    // A hidden box must be skipped, because placeInfoTip makes the box visible.
    if (infoTip != nullptr && infoTip->isVisible())
    {
        infoTip->update();
        placeInfoTip();
    }
    placeLabel ((int) cx, (int) cy);
}

void ControlPoint::placeFromBand()
{
    setBoundsCenterFromParams (band->frequency, band->gainDb);
}

// Handle and box are children of the same graph, so the handle's bounds can be used directly for
// the box.
void ControlPoint::placeInfoTip()
{
    const auto* graph = getParentComponent();
    if (infoTip == nullptr || graph == nullptr)
        return;

    const auto b = getBounds();
    // The box goes to the right of and below the handle, and each axis flips by itself when there
    // is no room. With the handle's right edge at 900 in a 954-pixel graph, 900 + 70 is too far,
    // so the box starts 70 pixels left of the handle.
    const auto x = b.getRight() + ControlPointInfoTip::width > graph->getWidth() ? b.getX() - ControlPointInfoTip::width : b.getRight();
    const auto y = b.getBottom() + ControlPointInfoTip::height > graph->getHeight() ? b.getY() - ControlPointInfoTip::height : b.getBottom();
    infoTip->setBounds (x, y, ControlPointInfoTip::width, ControlPointInfoTip::height);
    infoTip->setVisible (true);
    // False keeps the keyboard focus where it is.
    infoTip->toFront (false);
}

// For a 16-pixel label, a handle centre at y = 26 puts the label's centre at 16, while a centre at
// 25 moves it below, to 35.
void ControlPoint::placeLabel (int centreX, int centreY)
{
    if (label == nullptr)
        return;
    // Above the handle, unless that would push the label out of the graph's top.
    label->setCentrePosition (centreX, centreY - 10 < label->getHeight() ? centreY + 10 : centreY - 10);
}

// The text is refreshed before the box appears, so anything typed but not applied with Return is
// replaced by the band's values.
void ControlPoint::showInfoTip()
{
    if (infoTip == nullptr)
        return;
    infoTip->update();
    placeInfoTip();
    infoTip->startHideTimer();
}

void ControlPoint::changed()
{
    if (onChange)
        onChange (bandIndex);
}

// The upper limit comes from the constructor; the curve passes 2 for the two shelves and 10 for
// the bands between them.
void ControlPoint::setQ (float q)
{
    band->Q = juce::jlimit (minQ, maxQ, q);
}

void ControlPoint::paint (juce::Graphics& g)
{
    // The 24-pixel handle shows an 8-pixel circle; the 8 pixels around it only make it easier to
    // grab.
    const auto r = juce::Rectangle<float> (8.0f, 8.0f, (float) juce::jmax (0, getWidth() - 16), (float) juce::jmax (0, getHeight() - 16));
    g.setColour (fillColour);
    g.fillEllipse (r);

    // Returning here means a disabled band keeps its outline even while it is dragged.
    if (! band->enabled)
    {
        g.setColour (disabledColour);
        g.drawEllipse (r, 1.5f);
        return;
    }

    g.setColour (activeColour);
    if (dragging || qDragMode)
        g.fillEllipse (r);
    else
        g.drawEllipse (r, 1.5f);
}

void ControlPoint::resized()
{
    placeFromBand();

    // Half the handle stays inside the graph: its centre can reach every edge.
    constrainer.setMinimumOnscreenAmounts (getHeight() / 2, getWidth() / 2, getHeight() / 2, getWidth() / 2);
    const auto graphHeight = getParentComponent() != nullptr ? (float) getParentHeight() : 0.0f;
    // The margin is the distance from the 20 dB row down to the ceiling's row. A ceiling of 20
    // gives 0; a ceiling of 10 on a height of 200 gives 50.
    const auto ceilingY = juce::roundToInt (graphHeight - (gainCeiling + 20.0f) / 40.0f * graphHeight);
    const auto topY = juce::roundToInt (graphHeight - 40.0f / 40.0f * graphHeight);
    constrainer.topLeftMargin = { 0, ceilingY - topY };
    constrainer.bottomRightMargin = { 0, 0 };
}

void ControlPoint::mouseDown (const juce::MouseEvent& e)
{
    showInfoTip();
    if (infoTip != nullptr)
        infoTip->releaseFieldFocus();
    // The origin marks a gesture without a mode change so far, which lets dragPosition use the
    // framework's dragger.
    lastParentPosition = {};

    // A Q drag only records its starting value here. The dragger is not started, so mouseDrag has
    // to do that if the key is released midway.
    if (e.mods.isCommandDown())
    {
        qAtDragStart = band->Q;
        qDragMode = true;
        return;
    }

    dragger.startDraggingComponent (this, e);
    dragging = true;
    // The press itself is reported, before any movement, which also makes the other boxes give up
    // their focus.
    changed();
    repaint();
}

// The command key can be pressed or released during a drag. The event that notices the switch only
// records new reference points and changes no value, so neither Q nor the handle jumps.
void ControlPoint::mouseDrag (const juce::MouseEvent& e)
{
    const auto commandDown = e.mods.isCommandDown();
    if (qDragMode)
    {
        if (commandDown)
            dragQ (e);
        else
        {
            dragging = true;
            qDragMode = false;
            // From here on dragPosition moves by pointer steps, measured in the graph's
            // coordinates because the handle itself moves.
            if (auto* graph = getParentComponent())
                lastParentPosition = e.getEventRelativeTo (graph).position.roundToInt().toFloat();
            dragger.startDraggingComponent (this, e);
        }
        return;
    }

    if (! dragging)
        return;

    if (commandDown)
    {
        dragging = false;
        qDragMode = true;
        qAtDragStart = band->Q;
        lastParentPosition = {};
        // Stores the travel so far as the new zero. If the pointer is already 30 pixels down, a
        // later offset of 35 counts as 5 pixels of Q change.
        qDragStartY = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
        return;
    }

    dragPosition (e);
}

void ControlPoint::dragQ (const juce::MouseEvent& e)
{
    // Counted from the start of the Q drag rather than added up per event. Moving up raises Q: 50
    // pixels up from 1.0 gives 1.5. Travel beyond a limit has to be undone before Q moves again.
    const auto pixels = juce::roundToInt (e.position.y - e.mouseDownPosition.y) - qDragStartY;
    setQ (qAtDragStart - (float) pixels * qStepPerPixel);
    placeFromBand();
    repaint();
    changed();
    showInfoTip();
}

void ControlPoint::dragPosition (const juce::MouseEvent& e)
{
    auto* graph = getParentComponent();
    if (graph == nullptr)
        return;
    const auto w = graph->getWidth(), h = graph->getHeight();

    if (lastParentPosition.isOrigin())
        dragger.dragComponent (this, e, &constrainer);
    else
    {
        // After a Q drag the dragger's grip point is stale: move by the pointer's
        // own steps, and refuse a step that would take the centre off the graph.
        const auto pointer = e.getEventRelativeTo (graph).position.roundToInt().toFloat();
        const auto centre = getBounds().getCentre().toFloat() + (pointer - lastParentPosition);
        // Stored even when the step is refused below, so the next step is measured from the
        // pointer's latest position.
        lastParentPosition = pointer;
        if (centre.x >= 0.0f && centre.x <= (float) w && centre.y >= 0.0f && centre.y <= (float) h)
            setCentrePosition (centre.roundToInt());
    }

    const auto cx = getX() + getWidth() / 2, cy = getY() + getHeight() / 2;
    // An empty graph would divide by zero, so the band then keeps its values.
    if (w > 0 && h > 0)
    {
        // The inverse of setBoundsCenterFromParams: on a 954 by 200 graph, a centre at (318, 50)
        // gives 200 Hz and 10 dB. Working from whole pixels makes one pixel 0.2 dB at that height.
        band->frequency = (float) std::pow (10.0, (double) minLogFrequency + (double) cx / (double) w * 3.0);
        band->gainDb = -20.0f + (float) (h - cy) / (float) h * 40.0f;
    }
    // The band must be written first, because the handler copies it into the target EQ.
    changed();
    placeLabel (cx, cy);
    showInfoTip();
}

// The last drag event has already reported its values, so ending the gesture only clears its state
// and redraws the handle.
void ControlPoint::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    qDragMode = false;
    qDragStartY = 0;
    lastParentPosition = {};
    placeFromBand();
    repaint();
}

void ControlPoint::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isAnyModifierKeyDown())
        return;
    // The frequency is kept; a Q of 1 lies within the limits of both shelves and peaks.
    band->gainDb = resetGain;
    band->Q = 1.0f;
    placeFromBand();
    repaint();
    changed();
    showInfoTip();
}

void ControlPoint::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isAnyModifierKeyDown())
        return;
    if (infoTip != nullptr)
        infoTip->releaseFieldFocus();
    const auto step = wheel.deltaY * wheelQStep;
    // The sign is flipped when the system reports reversed scrolling. A deltaY of 0.1 takes Q from
    // 1.0 to 1.1, or to 0.9 when reversed.
    setQ (band->Q + (wheel.isReversed ? -step : step));
    placeFromBand();
    repaint();
    changed();
    showInfoTip();
}

void ControlPoint::mouseEnter (const juce::MouseEvent&)
{
    showInfoTip();
    // While this flag is set, the box's timer does not hide it.
    if (infoTip != nullptr)
        infoTip->mouseOverPoint = true;
    if (onEnter)
        onEnter (bandIndex);
}

void ControlPoint::mouseExit (const juce::MouseEvent&)
{
    // Showing the box again restarts the full delay; clearing the flag below then lets the timer
    // hide it.
    showInfoTip();
    if (infoTip != nullptr)
        infoTip->mouseOverPoint = false;
}

//==============================================================================
ControlPointInfoTip::ControlPointInfoTip (ControlPoint* handle, morvek::EQBandParams& bandToShow)
    : point (handle),
      enabledBorderColour (RoomcraftColours::morvekGreen),
      disabledBorderColour (RoomcraftColours::textDisabledClr),
      bodyColour (RoomcraftColours::mainGrey),
      band (bandToShow)
{
    for (auto* field : { &freqField, &gainField, &qField })
    {
        field->setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
        field->setColour (juce::TextEditor::textColourId, juce::Colour (RoomcraftColours::morvekGreen));
        // In a TextEditor the text colour applies to newly added text, so existing text has to be
        // recoloured separately.
        field->applyColourToAllText (juce::Colour (RoomcraftColours::morvekGreen));
        field->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        field->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        field->setColour (juce::CaretComponent::caretColourId, juce::Colour (RoomcraftColours::textLightGrey));
        field->setJustification (juce::Justification::centredLeft);
        field->setIndents (0, 4);
        field->setReturnKeyStartsNewLine (false);
        field->setPopupMenuEnabled (false);
        field->setSelectAllWhenFocused (true);
        field->onFocusLost = [field] { field->setHighlightedRegion ({}); };
        field->onReturnKey = [this, field] {
            // Applied before the focus goes, so the values are in the band when the field is left.
            // Losing the focus in other ways only clears the selection and applies nothing.
            applyTypedValues();
            field->giveAwayKeyboardFocus();
        };
        addAndMakeVisible (*field);
    }
    // The pointer entering a field counts as entering the box.
    addMouseListener (this, true);
    setSize (width, height);
}

ControlPointInfoTip::~ControlPointInfoTip()
{
    removeMouseListener (this);
}

void ControlPointInfoTip::update()
{
    freqField.setText (juce::String (juce::roundToInt (band.frequency)) + " Hz", false);
    gainField.setText (juce::String (band.gainDb, 1) + " dB", false);
    qField.setText (juce::String (band.Q, 2) + " Q", false);
    repaint();
}

void ControlPointInfoTip::applyTypedValues()
{
    // Zero means no number was found, so the frequency stays. Other values are clamped: 5 becomes
    // 20 Hz.
    if (const auto frequency = leadingNumber (freqField); frequency != 0.0)
        band.frequency = (float) juce::jlimit (20.0, 20000.0, frequency);

    // Zero is a valid gain, so it is taken as it is and an emptied field sets 0 dB.
    band.gainDb = (float) juce::jlimit (-20.0, 20.0, leadingNumber (gainField));

    // Zero keeps the old Q and negative numbers end at 0.1. Typing 15 gives 10 on a peak band and
    // 2 on other types.
    if (const auto q = leadingNumber (qField); q != 0.0)
        band.Q = q < 0.1 ? 0.1f : (float) juce::jmin (q, band.type == morvek::eqPeak ? 10.0 : 2.0);

    if (point != nullptr)
    {
        // Moving the handle also rewrites the visible box, so the fields then show the clamped
        // values.
        point->setBoundsCenterFromParams (band.frequency, band.gainDb);
        point->repaint();
        if (point->onChange)
            point->onChange (point->bandIndex);
    }
}

void ControlPointInfoTip::releaseFieldFocus()
{
    for (auto* field : { &freqField, &gainField, &qField })
    {
        // Only a field that holds the focus gives it away, so focus elsewhere in the window is not
        // disturbed.
        if (field->hasKeyboardFocus (true))
            field->giveAwayKeyboardFocus();
        field->setHighlightedRegion ({});
    }
}

void ControlPointInfoTip::setEnabledStyle (bool enabled)
{
    // This border is for bands that are on; a band that is off keeps disabledBorderColour
    // whichever style is set.
    enabledBorderColour = juce::Colour (enabled ? RoomcraftColours::morvekGreen : RoomcraftColours::textDisabledClr);
    const auto text = juce::Colour (enabled ? RoomcraftColours::morvekGreen : RoomcraftColours::textDimmedClr);
    for (auto* field : { &freqField, &gainField, &qField })
    {
        field->setColour (juce::TextEditor::textColourId, text);
        field->applyColourToAllText (text);
    }
    repaint();
}

void ControlPointInfoTip::paint (juce::Graphics& g)
{
    // The border is a full rounded rectangle, of which the body drawn over it leaves a 1.5-pixel
    // rim.
    g.setColour (band.enabled ? enabledBorderColour : disabledBorderColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (bodyColour);
    g.fillRoundedRectangle (1.5f, 1.5f, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f, 2.5f);
}

void ControlPointInfoTip::resized()
{
    // At 70 by 63 the inner area is 64 by 61, so the rows are 20 pixels high and start at y = 1,
    // 21 and 41.
    const juce::Rectangle<int> inner (5, 1, getWidth() - 6, getHeight() - 2);
    const auto row = inner.getHeight() / 3;
    freqField.setBounds (inner.getX(), inner.getY(), inner.getWidth(), row);
    gainField.setBounds (inner.getX(), inner.getY() + row, inner.getWidth(), row);
    qField.setBounds (inner.getX(), inner.getY() + 2 * row, inner.getWidth(), row);
}

void ControlPointInfoTip::mouseEnter (const juce::MouseEvent&)
{
    if (isVisible())
        startHideTimer();
}

void ControlPointInfoTip::focusOfChildComponentChanged (FocusChangeType)
{
    // Raises the box being typed in above its siblings, without moving the focus out of the field.
    if (hasKeyboardFocus (true))
        toFront (false);
}

void ControlPointInfoTip::timerCallback()
{
    // The timer keeps running while the box is in use, so the check repeats after another full
    // delay.
    if (mouseOverPoint || isMouseOver (true) || hasKeyboardFocus (true))
        return;
    releaseFieldFocus();
    setVisible (false);
    stopTimer();
}

//==============================================================================
EQ5BandsResponseCurve::EQ5BandsResponseCurve (morvek::ParametricEQ<7>& target, FillFunction fill)
    : FrequencyResponseGraph (
          20.0f, 20000.0f, -20.0f, 20.0f,
          [this] (FrequencyResponseGraph::Curve& curve, void* built) {
              // The cast relies on the pointer being the Parameters from buildParameters. The
              // lambda goes to the base class before fillCurve is initialised, so it may run only
              // after construction.
              if (fillCurve && built != nullptr)
                  fillCurve (curve, *static_cast<const Parameters*> (built));
          },
          1.5f, true, false),
      targetEQ (target),
      fillCurve (std::move (fill))
{
    // Copied before the handles and boxes are made, since they refer to these elements for their
    // whole life.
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
        // Clicks pass through the labels to whatever lies beneath them.
        label.setInterceptsMouseClicks (false, false);
        label.setVisible (true);
    }

    const auto lastBand = bandLabels.size() - 1;
    for (size_t i = 0; i < bandLabels.size(); ++i)
        // The shelves take a gentler slope than the peaks.
        points.push_back (std::make_unique<ControlPoint> (curveEQ.bands[i], bandLabels[i], i == 0 || i == lastBand ? 2.0f : 10.0f));

    for (size_t i = 0; i < points.size(); ++i)
    {
        auto& point = *points[i];
        auto tip = std::make_unique<ControlPointInfoTip> (&point, curveEQ.bands[i]);
        tip->setVisible (false);
        // Handle and box point at each other; the curve's two vectors own them.
        point.infoTip = tip.get();
        point.setVisible (true);
        // Unlike addAndMakeVisible, this keeps the visibility already set. Handles are added
        // first, so labels and boxes lie above them.
        addChildComponent (point);
        RoomcraftTooltipManager::setTooltip (point, RoomcraftTooltipManager::ttEQGraph);
        infoTips.push_back (std::move (tip));
    }

    for (size_t i = 0; i < points.size(); ++i)
    {
        points[i]->bandIndex = (int) i;
        points[i]->onChange = [this] (int band) { handlePointChange (band); };
        points[i]->onEnter = [this] (int band) { handlePointEnter (band); };
    }

    for (auto& label : bandLabels)
        addChildComponent (label);
    for (auto& tip : infoTips)
        addChildComponent (*tip);
}

EQ5BandsResponseCurve::~EQ5BandsResponseCurve() = default;

// The result points at a mutable member that the next call overwrites; the curve keeps ownership,
// so the caller must not delete it.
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

    for (auto& point : points)
    {
        point->activeColour = juce::Colour (enabled ? RoomcraftColours::morvekGreen : RoomcraftColours::textDisabledClr);
        point->fillColour = juce::Colour (RoomcraftColours::EQPointFillClr);
        point->disabledColour = juce::Colour (RoomcraftColours::textDisabledClr);
        point->repaint();
    }
    for (auto& tip : infoTips)
        tip->setEnabledStyle (enabled);
    repaint();
}

// Places handles without calling onChange, so loading bands is not reported as an edit.
void EQ5BandsResponseCurve::placePointsFromBands()
{
    for (size_t i = 0; i < points.size(); ++i)
        points[i]->setBoundsCenterFromParams (curveEQ.bands[i].frequency, curveEQ.bands[i].gainDb);
}

void EQ5BandsResponseCurve::handlePointChange (int band)
{
    if (band < 0 || band >= (int) curveEQ.bands.size())
        return;
    // Copied before the callback, so the owner finds the new values in the target EQ.
    targetEQ.bands[(size_t) band] = curveEQ.bands[(size_t) band];
    if (onBandChanged)
        onBandChanged (band);
    // The changed band's own box is skipped, so a field being typed in there does not lose its
    // focus at this point.
    for (size_t i = 0; i < infoTips.size(); ++i)
        if ((int) i != band)
            infoTips[i]->releaseFieldFocus();
    needsRebuild = true;
    repaint();
}

void EQ5BandsResponseCurve::handlePointEnter (int band)
{
    for (size_t i = 0; i < infoTips.size(); ++i)
    {
        if ((int) i == band)
            continue;
        auto& tip = *infoTips[i];
        // A flag left set would keep the box open when it is next shown, because the timer
        // callback checks it.
        tip.mouseOverPoint = false;
        tip.releaseFieldFocus();
        tip.stopHideTimer();
        tip.setVisible (false);
    }
}

void EQ5BandsResponseCurve::resized()
{
    // Handle positions depend on the graph's size, so they are recomputed after every resize.
    FrequencyResponseGraph::resized();
    placePointsFromBands();
}

// A click on the graph itself ends typing in any box; text not confirmed with Return is not
// applied.
void EQ5BandsResponseCurve::mouseDown (const juce::MouseEvent&)
{
    for (auto& tip : infoTips)
        tip->releaseFieldFocus();
}

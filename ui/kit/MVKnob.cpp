#include "ui/kit/MVKnob.h"

#include "ui/kit/MVPaintHelper.h"

#include <charconv>
#include <cmath>

void MVKnob::InitWithMRImage (const juce::Point<int>& position, MRImage* newImage, int newFrameCount)
{
    image = newImage;
    frameCount = newFrameCount;

    const auto [width, height] = image != nullptr ? image->getLogicalSize() : std::pair<int, int> { 0, 0 };
    // A count below one sizes the knob to the whole picture rather than dividing by zero.
    setBounds (position.x, position.y, width, height / juce::jmax (1, frameCount));
}

//==============================================================================
MVVolumeKnob::MVVolumeKnob (juce::AudioProcessorValueTreeState& state,
                            const juce::String& parameterID,
                            const juce::String& newSuffix,
                            juce::int64 tag)
    : MVKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox, tag), suffix (newSuffix)
{
    // An ID the tree does not hold leaves the knob unbound instead of
    // dereferencing a missing parameter.
    if (state.getParameter (parameterID) != nullptr)
        attachment = std::make_shared<MVSliderParameterBinding> (state, parameterID, *this);

    setComponentID (parameterID);
    installTextConversions();
    getValueObject().addListener (this);
}

MVVolumeKnob::MVVolumeKnob (const juce::String& newSuffix, juce::int64 tag)
    : MVKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox, tag), suffix (newSuffix)
{
    installTextConversions();
    getValueObject().addListener (this);
}

MVVolumeKnob::~MVVolumeKnob()
{
    getValueObject().removeListener (this);
    attachment.reset();
}

void MVVolumeKnob::installTextConversions()
{
    // Replaces the attachment's conversions, which would show the parameter's
    // own text; the knob shows and reads whole decibels with its suffix.
    textFromValueFunction = [this] (double value) { return valueToTextCstm (value); };
    valueFromTextFunction = [this] (const juce::String& text) {
        bool ok = false;
        return valueFromTextCstm (text, ok);
    };
}

juce::String MVVolumeKnob::valueToTextCstm (double value) const
{
    const auto whole = (long long) value;
    return (whole >= 1 ? "+" + juce::String (whole) : juce::String (whole)) + " " + suffix;
}

double MVVolumeKnob::valueFromTextCstm (const juce::String& text, bool& ok) const
{
    const auto cleaned = text.removeCharacters (suffix).removeCharacters (" ").trimStart().toStdString();

    // from_chars reads a decimal number the same in every locale (a host may
    // have set one with a decimal comma); it takes no plus sign, so one is
    // skipped here as a standard reader would.
    const char* first = cleaned.data();
    const char* const last = first + cleaned.size();
    if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-' && *(first + 1) != '+')
        ++first;

    double number = 0.0;
    const auto [end, error] = std::from_chars (first, last, number);
    ok = error == std::errc() && end != first && ! std::isnan (number);
    if (! ok)
        return getValue();

    return juce::jlimit (getMinimum(), getMaximum(), number);
}

void MVVolumeKnob::assignValueLabel (juce::Label* label)
{
    valueLabel = label;
    if (valueLabel == nullptr)
        return;

    valueLabel->setText (valueToTextCstm (getValue()), juce::dontSendNotification);

    if (valueLabel->isEditableOnSingleClick() || valueLabel->isEditableOnDoubleClick())
    {
        juce::Component::SafePointer<MVVolumeKnob> knob (this);
        valueLabel->onTextChange = [knob, label] {
            if (knob == nullptr)
                return;

            bool ok = false;
            const auto value = knob->valueFromTextCstm (label->getText(), ok);
            if (ok)
                knob->setValue (value, juce::sendNotificationAsync);

            // What was typed is replaced by the value text of what it set (or
            // of the unchanged value), also when the value does not change.
            label->setText (knob->valueToTextCstm (value), juce::dontSendNotification);
        };
    }
}

void MVVolumeKnob::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (getValueObject()) && valueLabel != nullptr)
        valueLabel->setText (valueToTextCstm (getValue()), juce::dontSendNotification);
}

void MVVolumeKnob::paint (juce::Graphics& g)
{
    if (image == nullptr)
        return;

    const juce::Graphics::ScopedSaveState saved (g);

    MVPaintHelper::paintMRImageWithScaleFactor (g, image, getLocalBounds());

    const auto minimum = getMinimum(), maximum = getMaximum();
    const auto span = maximum - minimum;
    const auto proportion = span != 0.0 ? (float) ((getValue() - minimum) / span) : 0.0f;
    const juce::Point<float> centre ((float) getWidth() / 2.0f, (float) getHeight() / 2.0f);
    const auto angle = rotaryStartAngle + proportion * rotaryAngleRange;

    g.setColour (pointerColour);
    g.drawLine ({ centre, centre + juce::Point<float> (radius * std::cos (angle), radius * std::sin (angle)) }, 1.0f);

    if (! drawRing)
        return;

    // Pie segments count their angles clockwise from twelve o'clock, the
    // knob's from three o'clock.
    const auto quarterTurn = juce::MathConstants<float>::halfPi;
    const auto zeroAngle = rotaryStartAngle + (span != 0.0 ? (float) ((0.0 - minimum) / span) : 0.0f) * rotaryAngleRange + quarterTurn;
    const auto valueAngle = angle + quarterTurn;
    const auto value = getValue();

    const auto fillRing = [&] (float from, float to, juce::Colour colour) {
        juce::Path ring;
        ring.addPieSegment (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, from, to, 0.9f);
        g.setColour (colour);
        g.fillPath (ring);
    };

    // Half a degree more, so that the thinnest positive ring still shows.
    constexpr float halfDegree = 0.008726647f;
    if (value > 0.1)
        fillRing (zeroAngle, valueAngle + halfDegree, positiveColour);
    else if (value < -0.1)
        fillRing (valueAngle, zeroAngle, pointerColour);
}

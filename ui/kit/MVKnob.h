#pragma once

#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVControlsListener.h"
#include "ui/kit/MVParameterBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Common base of the kit's rotary knobs: a tagged slider that shows one
    picture (not owned; the editor's picture store keeps it) and may drive a
    parameter. */
class MVKnob : public MVSliderWithTag
{
public:
    using MVSliderWithTag::MVSliderWithTag;

    /** Stores the picture and places the knob at position with the picture's
        logical width and one frame's height (integer division). */
    virtual void InitWithMRImage (const juce::Point<int>& position, MRImage* image, int frameCount);

    MRImage* getImage() const noexcept { return image; }
    int getFrameCount() const noexcept { return frameCount; }
    bool isBoundToParameter() const noexcept { return attachment != nullptr; }

protected:
    MRImage* image = nullptr;
    int frameCount = 1;
    std::shared_ptr<MVSliderParameterBinding> attachment;
};

/** The volume knob: a face picture, a pointer line, a ring segment from zero
    to the value, and a value text such as "+3 dB" for an optional value label,
    through which the user may also type a value. */
class MVVolumeKnob : public MVKnob,
                     public juce::Value::Listener
{
public:
    /** Bound to the parameter: range, value and gestures follow it. */
    MVVolumeKnob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& suffix, juce::int64 tag);

    /** Unbound: the owner sets range and value. */
    MVVolumeKnob (const juce::String& suffix, juce::int64 tag);

    ~MVVolumeKnob() override;

    void paint (juce::Graphics& g) override;
    void valueChanged (juce::Value& value) override;

    /** The label (not owned) shows the value text from now on and, when it is
        editable, sets the value from what the user types into it. */
    void assignValueLabel (juce::Label* label);

    /** The whole decibels of the value, truncated toward zero, with a plus
        sign from +1 up, then a space and the suffix: 3.7 gives "+3 dB". */
    juce::String valueToTextCstm (double value) const;

    /** The number a text starts with once the suffix's characters and every
        space are removed, limited to the knob's range; when there is none, ok
        is false and the result is the current value. */
    double valueFromTextCstm (const juce::String& text, bool& ok) const;

    juce::Colour pointerColour { 0xfa3c3c3c };
    juce::Colour positiveColour { 0xfad9d9d9 };
    bool drawRing = true;
    /** Radians, clockwise on screen from the positive x axis: the lower left. */
    float rotaryStartAngle = juce::MathConstants<float>::pi * 0.75f;
    float rotaryAngleRange = juce::MathConstants<float>::pi * 1.5f;
    /** Length of the pointer and outer radius of the ring, in pixels. */
    float radius = 61.0f;

    const juce::String& getSuffix() const noexcept { return suffix; }
    juce::Label* getValueLabel() const noexcept { return valueLabel; }

private:
    void installTextConversions();

    juce::Label* valueLabel = nullptr;
    juce::String suffix;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVVolumeKnob)
};

#pragma once

#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVControlsListener.h"
#include "ui/kit/MVParameterBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A tagged slider meant to be bound to a parameter. */
class MVSliderWithAttachment : public MVSliderWithTag
{
public:
    using MVSliderWithTag::MVSliderWithTag;
};

/** A linear slider drawn from two pictures: a track filling the slider and a
    thumb that travels along it. The thumb's half width is the thumb radius the
    framework lays the mouse travel out by, so the drawn thumb's centre stays
    under the mouse while dragging. */
class MVSlider : public MVSliderWithAttachment
{
public:
    /** Gives the framework the slider's thumb radius, whatever the slider. */
    class CustomMVSliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        int getSliderThumbRadius (juce::Slider&) override { return thumbRadius; }

        int thumbRadius = 12;
    };

    /** Bound to the parameter when the tree holds one with that ID. */
    MVSlider (juce::AudioProcessorValueTreeState& state,
              const juce::String& parameterID,
              juce::int64 tag,
              juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal);
    ~MVSlider() override;

    /** Stores the pictures; the thumb's logical width sets the thumb size and
        radius, and the track's logical size the slider's size at position. */
    void initWithMVImage (const juce::Point<int>& position, std::shared_ptr<MVImage> track, std::shared_ptr<MVImage> thumb);

    void paint (juce::Graphics& g) override;

    /** Where the thumb's top-left corner is drawn for the current value. */
    juce::Point<int> getThumbPosition() const;

    /** The thumb's distance from the track's top edge (horizontal) or left edge (vertical). */
    int thumbOffset = 0;

    int getThumbSize() const noexcept { return thumbSize; }
    bool isBoundToParameter() const noexcept { return attachment != nullptr; }
    const CustomMVSliderLookAndFeel& getCustomLookAndFeel() const noexcept { return lookAndFeel; }

private:
    bool isHorizontalStyle() const noexcept;

    CustomMVSliderLookAndFeel lookAndFeel;
    std::shared_ptr<MVImage> trackImage, thumbImage;
    int thumbSize = 0;
    std::shared_ptr<MVSliderParameterBinding> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVSlider)
};

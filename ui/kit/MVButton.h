#pragma once

#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVControlsListener.h"
#include "ui/kit/MVParameterBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A text button skinned with a film strip: one picture holding every visual
    state as equal frames stacked top to bottom. The button shows the frame of
    its state and draws its text over it in the text-button colours
    (textColourOnId while lit, textColourOffId otherwise, at half alpha while
    disabled). Strips of 1, 2, 4 or 6 frames:

      1 frame:  0 any state
      2 frames: 0 off, 1 on
      4 frames: 0 off, 1 off + mouse over, 2 on, 3 on + mouse over
      6 frames: 0 off, 1 off + over, 2 off + pressed, 3 on, 4 on + over, 5 on + pressed

    Any other count draws nothing. A button may drive a boolean parameter. */
class MVButton : public MVTextButtonWithTag
{
public:
    MVButton (juce::int64 tag, std::shared_ptr<MVImage> image, int frameCount);

    /** Bound to the parameter when the tree holds one with that ID (the toggle
        state follows it, a click writes it as one gesture); unbound otherwise.
        The component ID becomes the parameter ID either way. */
    MVButton (juce::AudioProcessorValueTreeState& state,
              const juce::String& parameterID,
              juce::int64 tag,
              std::shared_ptr<MVImage> image,
              int frameCount);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    virtual void paintButtonInternal (juce::Graphics& g, bool highlighted, bool down) = 0;

    /** Sets the picture and its frame count, and, when there is a picture,
        places the button at position with one frame's size. */
    void initWithMVImage (const juce::Point<int>& position, std::shared_ptr<MVImage> image, int frameCount);

    /** The off-text defaults to the on-text. */
    void setTexts (const juce::String& onText, const juce::String& offText = {});

    void setTextJustification (int justificationFlags) noexcept { textJustification = justificationFlags; }

    /** Space kept free between the button's edges and its text. */
    void setTextInsets (juce::BorderSize<int> insets) noexcept { textInsets = insets; }

    int getFrameLayout() const noexcept { return frameLayout; }
    int getFrameCount() const noexcept { return frameCount; }
    std::shared_ptr<MVImage> getImage() const { return image; }
    const juce::String& getOnText() const noexcept { return onText; }
    const juce::String& getOffText() const noexcept { return offText; }
    int getTextJustification() const noexcept { return textJustification; }
    juce::BorderSize<int> getTextInsets() const noexcept { return textInsets; }
    bool isBoundToParameter() const noexcept { return attachment != nullptr; }

    /** The frame layout of a frame count: 0, 1, 2 or 3 for 1, 2, 4 or 6
        frames, -1 (draw nothing) for any other. */
    static int frameLayoutFor (int frameCount) noexcept;

protected:
    /** Draws frame number frame of the picture and, when it is not empty,
        the text in the lit or the unlit colour. */
    void drawFrameAndText (juce::Graphics& g, int frame, const juce::String& text, bool lit);

    int frameLayout = -1;
    int frameCount = 0;
    std::shared_ptr<MVImage> image;
    juce::String onText;
    juce::String offText;
    int textJustification = juce::Justification::centred;
    juce::BorderSize<int> textInsets;
    std::shared_ptr<MVButtonParameterBinding> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVButton)
};

/** A momentary button: it shows its on frames while pressed; its toggle state
    changes only when its owner sets it. */
class MVKickButton : public MVButton
{
public:
    MVKickButton (juce::int64 tag, std::shared_ptr<MVImage> image, int frameCount);

    void paintButtonInternal (juce::Graphics& g, bool highlighted, bool down) override;
};

/** A latching button: each click toggles its state. */
class MVOnOffButton : public MVButton
{
public:
    MVOnOffButton (juce::int64 tag, std::shared_ptr<MVImage> image, int frameCount);
    MVOnOffButton (juce::AudioProcessorValueTreeState& state,
                   const juce::String& parameterID,
                   juce::int64 tag,
                   std::shared_ptr<MVImage> image,
                   int frameCount);

    void paintButtonInternal (juce::Graphics& g, bool highlighted, bool down) override;
    void clicked() override {}
};

/*
 * Shows a popover with a mix and a balance slider over a blurred picture of what lies behind it.
 * Becoming visible registers a global mouse listener; a mouse release outside then starts a timed
 * fade, and the fade's end hides the component, which stops the timer and removes the listener.
 * paint() takes the backdrop by moving the component aside for a moment, with snapshotTaken
 * keeping the repaint this causes from taking another.
 */
#include "ui/editor/CompensationSettingsComponent.h"

#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "platform/StackBlur.h"
#include "ui/kit/RoomcraftFonts.h"

#include <utility>

CompensationSettingsComponent::CompensationSettingsComponent (MRImagesContainer& images, RoomcraftAudioProcessor& processor,
                                                              MVControlsListener* listener)
    : compensationMixSlider (processor.getPrivateTree(), parameterIdAt (processor.getPrivateSpecs(), RoomcraftParamDefines::kCompensationMix), 7),
      balanceSlider (processor.getPrivateTree(), parameterIdAt (processor.getPrivateSpecs(), RoomcraftParamDefines::kBalance), 8),
      controlsListener (listener)
{
    backgroundColour = juce::Colours::transparentBlack;
    useColour = true;

    const auto thumb = images.getMVImageByName ("SliderHandle_svg");
    compensationMixSlider.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("CompMixSlider_svg"), thumb);
    compensationMixSlider.thumbOffset = 0;
    balanceSlider.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("Balance_slider_svg"), thumb);
    balanceSlider.thumbOffset = 2;
    // The wheel is off so that scrolling over the popover does not change a value.
    for (auto* slider : { &compensationMixSlider, &balanceSlider })
    {
        slider->setScrollWheelEnabled (false);
        slider->addListener (controlsListener);
    }

    contentWrap.backgroundColour = juce::Colour (RoomcraftColours::settingsBackground).withAlpha ((juce::uint8) 0xb2);
    contentWrap.borderColour = juce::Colour (RoomcraftColours::settingsBorder);
    addAndMakeVisible (contentWrap);

    compensationMixTrack.setBackgroundImage (images.getMVImageByName ("CompMixSliderBack_svg"));
    balanceTrack.setBackgroundImage (images.getMVImageByName ("Balance_slider_back_svg"));
    contentWrap.addAndMakeVisible (compensationMixTrack);
    contentWrap.addAndMakeVisible (balanceTrack);

    for (auto [row, slider] : { std::pair { &compensationMixRow, &compensationMixSlider }, std::pair { &balanceRow, &balanceSlider } })
    {
        // The row's own title is read and passed back in, so this call changes the colours and
        // font but keeps the text.
        row->setSettingsProperties (row->getTitleLabel().getText(), juce::Colour (0x00000000), juce::Colour (RoomcraftColours::settingsBorder),
                                    RoomcraftFonts::RegularHelvetica_n (12.0f));
        contentWrap.addItemToLayout (row);
        row->addItemToLayout (slider);
    }
}

CompensationSettingsComponent::~CompensationSettingsComponent()
{
    // Destroying a visible popover does not run visibilityChanged(), so the desktop would be left
    // with a dangling listener without this.
    if (listeningGlobally)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
    for (auto* slider : { &compensationMixSlider, &balanceSlider })
        slider->removeListener (controlsListener);
}

void CompensationSettingsComponent::resized()
{
    contentWrap.setTopLeftPosition (0, 0);
    contentWrap.setSize (getWidth(), contentWrap.getHeight());
    contentWrap.updateLayout();

    // The tracks are children of contentWrap while the slider's bounds are relative to its row, so
    // the two offsets are added: a row at (0, 30) with a slider centre at (100, 12) gives (100,
    // 42). This must follow updateLayout(), which can move the rows.
    const auto centreOf = [this] (SettingsRow& row, MVSlider& slider) {
        return row.getPosition() + slider.getBounds().getCentre();
    };
    compensationMixTrack.setCentrePosition (centreOf (compensationMixRow, compensationMixSlider));
    balanceTrack.setCentrePosition (centreOf (balanceRow, balanceSlider));
}

void CompensationSettingsComponent::paint (juce::Graphics& g)
{
    // Reads and clears the flag in one step, so it holds back a single paint. While the timer
    // runs, no picture is taken either, and the fade's repaints reuse the last backdrop.
    const auto tookSnapshot = std::exchange (snapshotTaken, false);
    auto* parent = getParentComponent();
    if (! tookSnapshot && ! isTimerRunning() && parent != nullptr && ! getBoundsInParent().isEmpty())
    {
        // Step aside so the picture of what lies behind holds none of the
        // popover; the moves cause one more paint, which only draws the
        // picture taken here.
        snapshotTaken = true;
        const auto area = getBoundsInParent();
        // Shifting by its own width and height clears the old area: 300 x 200 at (100, 50) moves
        // to (400, 250). The size is unchanged, so no new layout is triggered.
        setBounds (area + juce::Point<int> (area.getWidth(), area.getHeight()));
        auto picture = parent->createComponentSnapshot (area, true, 1.0f);
        setBounds (area);
        // An invalid picture leaves the previous backdrop in use.
        if (picture.isValid())
        {
            StackBlur::applyStackBlur (picture, 10);
            backdrop = picture;
        }
    }

    if (backdrop.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImageAt (backdrop, 0, 0);
    MVComponentWithBackgroundClr::paint (g);
}

void CompensationSettingsComponent::mouseUp (const juce::MouseEvent& event)
{
    // As a global listener this also receives releases on other components, whose positions are
    // relative to those components and must be converted first.
    const auto position = event.getEventRelativeTo (this).position.roundToInt();
    if (getLocalBounds().contains (position))
        return;
    // A release on the trigger button starts no fade and is left to the button itself.
    if (triggerButton != nullptr && triggerButton->getScreenBounds().contains (event.getScreenPosition()))
        return;

    fadeStartMs = juce::Time::getMillisecondCounter();
    startTimer (33);
}

void CompensationSettingsComponent::timerCallback()
{
    // Runs from 0 to 1 and is capped there, since a late timer tick can overshoot. Halfway through
    // fadeDurationMs the alpha is 0.5.
    const auto progress = juce::jmin (1.0f, (float) (juce::Time::getMillisecondCounter() - fadeStartMs) / (float) fadeDurationMs);
    setAlpha (1.0f - progress);
    if (progress >= 1.0f)
    {
        // Full alpha is restored for the next showing; hiding then stops the timer through
        // visibilityChanged().
        setAlpha (1.0f);
        setVisible (false);
    }
}

void CompensationSettingsComponent::visibilityChanged()
{
    // Also cancels a fade still running when the popover is shown again, which would otherwise
    // hide it and block a new backdrop.
    stopTimer();
    if (isVisible())
    {
        fadeStartMs = 0;
        setAlpha (1.0f);
        snapshotTaken = false;
        // listeningGlobally pairs each registration with one removal, even if this is called twice
        // for the same state.
        if (! listeningGlobally)
            juce::Desktop::getInstance().addGlobalMouseListener (this);
        listeningGlobally = true;
    }
    else if (listeningGlobally)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listeningGlobally = false;
    }
}

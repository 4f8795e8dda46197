#pragma once

#include "core/Parameters.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVSettingsContainers.h"
#include "ui/kit/MVSlider.h"

#include <memory>

class RoomcraftAudioProcessor;

/** The popover above the bottom bar's headphone group with the headphone
    compensation mix and the balance sliders (both bound to private
    parameters). A mouse release anywhere outside it and outside its trigger
    button fades it out over 100 ms. */
class CompensationSettingsComponent : public MVComponentWithBackgroundClr,
                                      public juce::Timer
{
public:
    CompensationSettingsComponent (MRImagesContainer& images, RoomcraftAudioProcessor& processor, MVControlsListener* listener);
    ~CompensationSettingsComponent() override;

    void mouseUp (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    MVSlider compensationMixSlider;
    MVSlider balanceSlider;
    CategoryContentWrap contentWrap;
    SettingsRow compensationMixRow { "Headphone compensation" };
    SettingsRow balanceRow { "Balance" };
    juce::Image backdrop;
    bool snapshotTaken = false;
    /** Clicks on it do not close the popover; set by the editor. */
    std::shared_ptr<juce::Component> triggerButton;
    int fadeDurationMs = 100;
    juce::uint32 fadeStartMs = 0;
    MVComponentWithBackgroundImg compensationMixTrack;
    MVComponentWithBackgroundImg balanceTrack;

private:
    MVControlsListener* controlsListener;
    bool listeningGlobally = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompensationSettingsComponent)
};

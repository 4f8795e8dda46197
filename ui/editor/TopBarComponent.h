#pragma once

#include "core/Parameters.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"
#include "ui/kit/MVPresetManagerComponent.h"

#include <juce_gui_extra/juce_gui_extra.h>

class MVPluginProcessorBase;

/** The black strip across the top of the window: maker logo, product logo,
    no-internet icon, preset selector, sync button over the start-up
    spinner, feedback and settings buttons and the power switch. It does no
    work of its own: its buttons report to the editor, the power switch
    drives the on/off parameter, the preset selector works on the presets. */
class TopBarComponent : public MVComponentWithBackgroundClr
{
public:
    /** A green rounded square with a black quarter wedge turning clockwise,
        repainted 60 times a second for its whole life. */
    class StartUpSpinner1 : public juce::AnimatedAppComponent
    {
    public:
        StartUpSpinner1();
        void paint (juce::Graphics& g) override;
        void update() override {}
    };

    TopBarComponent (MRImagesContainer& images, MVPluginProcessorBase& processor, const ParameterSpecs& publicSpecs, MVControlsListener* listener);
    ~TopBarComponent() override;

    /** Centres the product logo. */
    void resized() override;

    MVKickButton settingsButton;
    MVOnOffButton powerButton;
    MVKickButton logoButton;
    MVKickButton feedbackButton;
    MVKickButton syncButton;
    MVPresetManagerComponent presetSelector;
    MVComponentWithBackgroundImg productLogo;
    StartUpSpinner1 startUpSpinner;
    MVComponentWithBackgroundImg noInternetIcon;

private:
    MVControlsListener* controlsListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};

#pragma once

#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"

/** The consent card that asks, once, whether usage data may be sent: what is
    and is not tracked, "Allow", "Don't allow" and a link to the settings. Its
    three controls report to the editor by control ID; the card only hides
    itself when any of them is clicked. */
class PrivacyPopupComponent : public MVComponentWithBackgroundClr,
                              public juce::Button::Listener
{
public:
    enum ControlIds : int
    {
        settingsLinkId = 45,
        allowButtonId = 46,
        refuseButtonId = 47
    };

    explicit PrivacyPopupComponent (MRImagesContainer& images);
    ~PrivacyPopupComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** The three controls, which the editor also listens to. */
    juce::Array<juce::Button*> controls() { return { &allowButton, &refuseButton, &settingsLink }; }

    juce::Colour borderColour { juce::Colours::transparentBlack };
    juce::Label headlineLabel, invitationLabel, trackedHeadingLabel, trackedItemLabel, notTrackedHeadingLabel, notTrackedItemLabel, footerLabel;
    MVKickButton allowButton;
    MVKickButton refuseButton;
    MVHyperlinkButtonWithgTag settingsLink;

    static constexpr int cardWidth = 558;
    static constexpr int cardHeight = 346;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrivacyPopupComponent)
};

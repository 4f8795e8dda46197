/*
 * Keeps a label showing the tooltip of whatever control the mouse is over. Each timer tick reaches
 * timerCallback, which finds the component under the mouse and hands it to updateFor; that asks
 * getTipFor for the text and compares it with what the last tick stored. Once disableTooltips has
 * set the shared flag, both steps return early and the label stays empty.
 */
#include "ui/kit/MVTooltipComponent.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

// The 700 ms delay only satisfies the base constructor: timerCallback is overridden below, so
// nothing waits for it.
MVTooltipComponent::MVTooltipComponent() : juce::TooltipWindow (nullptr, 700)
{
    label.setEditable (false, false, false);
    label.setWantsKeyboardFocus (false);
    label.setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    addAndMakeVisible (label);
}

void MVTooltipComponent::disableTooltips (bool)
{
    disabled = true;
    label.setText ({}, juce::dontSendNotification);
}

float MVTooltipComponent::getDesktopScaleFactor() const
{
    // The safe pointer turns null when the component is deleted, and the global scale is used
    // instead.
    if (auto* component = lastComponent.getComponent())
        return juce::Component::getApproximateScaleFactorForComponent (component);

    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

void MVTooltipComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MVTooltipComponent::resized()
{
    label.setBounds (getLocalBounds());
}

juce::String MVTooltipComponent::getTipFor (juce::Component& component)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        if (! component.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();

    return {};
}

void MVTooltipComponent::timerCallback()
{
    if (disabled)
        return;

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A touch has no hover position, so it passes null, which empties the line.
    updateFor (source.isTouch() ? nullptr : source.getComponentUnderMouse(), source.getScreenPosition());
}

void MVTooltipComponent::updateFor (juce::Component* newComponent, juce::Point<float> mouseScreenPosition)
{
    if (disabled)
        return;

    // The line only follows the mouse within its own window.
    if (newComponent != nullptr && getParentComponent() != nullptr && newComponent->getPeer() != getPeer())
        return;

    const auto newTip = newComponent != nullptr ? getTipFor (*newComponent) : juce::String();
    lastMousePosition = mouseScreenPosition;

    // Compared before the stored values are overwritten. The text is compared too, so a control
    // that changes its tip under a resting mouse still updates the line.
    const bool changed = newTip != lastTip || newComponent != lastComponent.getComponent();
    lastComponent = newComponent;
    lastTip = newTip;

    if (changed)
        label.setText (newTip, juce::dontSendNotification);
}

#pragma once

#include "ui/kit/MVButton.h"
#include "ui/kit/MVComboBox.h"

#include <functional>
#include <map>
#include <memory>

/** An invisible kit combo box that stands for a radio group of kit buttons:
    one item per button, the selected item mirrors the button that is on and a
    click on a button selects its item. Being a combo box, it binds a choice
    parameter through the framework's combo-box attachment, so that the
    parameter, the buttons and the owner (onSelect) follow each other.

    A button's key is its item's index + 1. Never shown. */
class MVButtonsGroupAlias : public MVComboBox,
                            public juce::Button::Listener
{
public:
    /** Filled from the choice parameter parameterID of the tree and bound to
        it; stays empty (and binds nothing) when there is no such parameter. */
    MVButtonsGroupAlias (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID);
    ~MVButtonsGroupAlias() override;

    /** Adds a button of the group under key; an alias without a parameter
        gets an item for it (ID key, text the key). */
    void addSubButtons (std::shared_ptr<MVButton> button, int key);

    void paint (juce::Graphics& g) override;

    /** The framework's notification, then the buttons and onSelect follow the selection. */
    void handleAsyncUpdate() override;

    /** A button switched on selects its item; one switched off is switched
        back on: a button of the group cannot be turned off by a click. */
    void buttonClicked (juce::Button* button) override;

    /** Called with the selected key (0 for none) after every selection change. */
    std::function<void (int key)> onSelect;

    std::map<int, std::shared_ptr<MVButton>> buttons;
};

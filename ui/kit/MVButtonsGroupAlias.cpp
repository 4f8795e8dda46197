#include "ui/kit/MVButtonsGroupAlias.h"

MVButtonsGroupAlias::MVButtonsGroupAlias (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID) : MVComboBox (-1)
{
    auto* parameter = tree.getParameter (parameterID);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        addItemList (choice->choices, 1);

        const auto current = parameter->getCurrentValueAsText();
        const auto index = choice->choices.indexOf (current);
        if (index >= 0)
            setSelectedId (index + 1, juce::sendNotificationAsync);
    }

    // Also without the parameter: an attachment that binds nothing marks the
    // alias as bound, so buttons added later bring no items of their own.
    attachment = std::make_shared<MVComboBoxParameterBinding> (tree, parameterID, *this);
}

MVButtonsGroupAlias::~MVButtonsGroupAlias()
{
    // The owner may keep the buttons longer than the alias.
    for (auto& [key, button] : buttons)
        button->removeListener (this);

    buttons.clear();
    onSelect = nullptr;
}

void MVButtonsGroupAlias::addSubButtons (std::shared_ptr<MVButton> button, int key)
{
    if (button == nullptr)
        return;

    button->addListener (this);
    const bool added = buttons.emplace (key, button).second;

    if (added && attachment == nullptr && key != 0)
        addItem (juce::String (key), key);
}

void MVButtonsGroupAlias::paint (juce::Graphics&)
{
}

void MVButtonsGroupAlias::handleAsyncUpdate()
{
    const juce::Component::SafePointer<MVButtonsGroupAlias> alive (this);
    MVComboBox::handleAsyncUpdate();
    if (alive == nullptr)
        return;

    const auto key = getSelectedItemIndex() + 1;
    for (auto& [buttonKey, button] : buttons)
        button->setToggleState (buttonKey == key, juce::dontSendNotification);

    if (onSelect != nullptr)
        onSelect (key);
}

void MVButtonsGroupAlias::buttonClicked (juce::Button* clicked)
{
    if (! clicked->getToggleState())
    {
        clicked->setToggleState (true, juce::dontSendNotification);
        return;
    }

    // A button that is not of the group means the first item.
    auto key = 1;
    for (const auto& [buttonKey, button] : buttons)
    {
        if (button.get() == clicked)
        {
            key = buttonKey;
            break;
        }
    }

    setSelectedItemIndex (key - 1, juce::sendNotificationAsync);
}

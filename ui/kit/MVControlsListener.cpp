/*
 * Turns the separate JUCE listener callbacks into calls of controlChanged. Each callback passes
 * its source and a matching ControlAction to forward, which looks for the tag mix-in and drops the
 * event if there is none. No callback here sends untickableItemClicked.
 */
#include "ui/kit/MVControlsListener.h"

template <typename Source>
void MVControlsListener::forward (Source* source, ControlAction action)
{
    if (source == nullptr)
        return;

    // A cross-cast between sibling bases, resolved at run time from the JUCE object, so Source
    // must be a polymorphic class. MVControlBase has no virtual functions, so the way back to a
    // concrete control needs a static_cast.
    if (auto* control = dynamic_cast<MVControlBase*> (source))
        controlChanged (control, action);
}

void MVControlsListener::buttonClicked (juce::Button* button)
{
    forward (button, ControlAction::buttonClicked);
}

void MVControlsListener::buttonStateChanged (juce::Button* button)
{
    forward (button, ControlAction::buttonStateChanged);
}

void MVControlsListener::comboBoxChanged (juce::ComboBox* comboBox)
{
    forward (comboBox, ControlAction::comboBoxChanged);
}

void MVControlsListener::labelTextChanged (juce::Label* label)
{
    forward (label, ControlAction::labelTextChanged);
}

void MVControlsListener::scrollBarMoved (juce::ScrollBar* scrollBar, double)
{
    forward (scrollBar, ControlAction::scrollBarMoved);
}

void MVControlsListener::sliderValueChanged (juce::Slider* slider)
{
    forward (slider, ControlAction::sliderValueChanged);
}

void MVControlsListener::sliderDragStarted (juce::Slider* slider)
{
    forward (slider, ControlAction::sliderDragStarted);
}

void MVControlsListener::sliderDragEnded (juce::Slider* slider)
{
    forward (slider, ControlAction::sliderDragEnded);
}

void MVControlsListener::textEditorTextChanged (juce::TextEditor& editor)
{
    // The editor callbacks receive a reference, so its address is taken to fit the pointer that
    // forward expects.
    forward (&editor, ControlAction::textEditorTextChanged);
}

void MVControlsListener::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    forward (&editor, ControlAction::returnKeyPressed);
}

void MVControlsListener::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    forward (&editor, ControlAction::escapeKeyPressed);
}

void MVControlsListener::textEditorFocusLost (juce::TextEditor& editor)
{
    forward (&editor, ControlAction::textEditorFocusLost);
}

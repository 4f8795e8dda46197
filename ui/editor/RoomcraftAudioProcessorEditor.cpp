#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"

RoomcraftAudioProcessorEditor::RoomcraftAudioProcessorEditor (RoomcraftAudioProcessor& p)
    : MVPluginEditorBase (p), processor (p)
{
    setSize (720, 440);
    startTimer (20);
}

RoomcraftAudioProcessorEditor::~RoomcraftAudioProcessorEditor() = default;

void RoomcraftAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (RoomcraftColours::mainGrey));

    g.setColour (juce::Colour (RoomcraftColours::morvekGreen));
    g.setFont (juce::Font (28.0f, juce::Font::bold));
    g.drawFittedText (processor.getName(), getLocalBounds().removeFromTop (getHeight() / 2), juce::Justification::centredBottom, 1);

    g.setColour (juce::Colour (RoomcraftColours::textDimmedClr));
    g.setFont (juce::Font (15.0f));
    g.drawFittedText ("Spatial audio for headphones", getLocalBounds().removeFromBottom (getHeight() / 2).reduced (8), juce::Justification::centredTop, 1);
}

void RoomcraftAudioProcessorEditor::processorParameterChanged (long long) { repaint(); }

void RoomcraftAudioProcessorEditor::processorPrivateParameterChanged (long long) { repaint(); }

void RoomcraftAudioProcessorEditor::controlChanged (MVControlBase*, ControlAction) {}

void RoomcraftAudioProcessorEditor::nonParamsDataUpdated (bool, bool) { repaint(); }

void RoomcraftAudioProcessorEditor::outputEQWasReset() { repaint(); }

void RoomcraftAudioProcessorEditor::roomEQWasReset (juce::int64) { repaint(); }

#pragma once

#include "ui/kit/MVPluginEditorBase.h"

class RoomcraftAudioProcessor;

/** The product's editor window. For now a plain window with the product name;
    the panels arrive with the UI kit. */
class RoomcraftAudioProcessorEditor : public MVPluginEditorBase
{
public:
    explicit RoomcraftAudioProcessorEditor (RoomcraftAudioProcessor& processor);
    ~RoomcraftAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    void processorParameterChanged (long long index) override;
    void processorPrivateParameterChanged (long long index) override;

    /** Refreshes the controls that show non-parameter items. */
    void nonParamsDataUpdated (bool fromState, bool fromPreset);

private:
    RoomcraftAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomcraftAudioProcessorEditor)
};

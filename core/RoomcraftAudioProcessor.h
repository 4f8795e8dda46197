#pragma once

#include "core/MVPluginProcessorBase.h"
#include "core/PersistanceSettingsHandler.h"

#include <atomic>

/** The product's audio processor: one per plug-in instance, one in the
    standalone application. */
class RoomcraftAudioProcessor : public MVPluginProcessorBase
{
public:
    RoomcraftAudioProcessor();
    ~RoomcraftAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using MVPluginProcessorBase::processBlock;

    juce::AudioProcessorEditor* createEditor() override;

    /** Writes "PersistentState.xml" and hands the host the same state. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Restores from "PersistentState.xml"; the bytes passed are ignored, so
        every instance starts from the state saved last. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void nonParamsDataUpdated (bool fromState, bool fromPreset) override;
    void createNonParDataManager() override;

    //==============================================================================
    /** Stores the choice in "Settings.json". */
    void setSendUsageData (bool on);

    /** Tells the host that the state changed although no automatable
        parameter did. */
    void notifyHostAboutInternalChange();

    PersistanceSettingsHandler settings;

    /** Set as the constructor's last step. */
    std::atomic<bool> constructed { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomcraftAudioProcessor)
};

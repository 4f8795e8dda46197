#include "core/RoomcraftAudioProcessor.h"

#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"
#include "ui/kit/MVPluginEditorBase.h"

RoomcraftAudioProcessor::RoomcraftAudioProcessor()
    : settings (PersistanceSettingsHandler::defaultFile())
{
    createPluginStateXMLHandler();
    createPresetManager (this, &parameters);
    createNonParDataManager();
    nonParDataManager->populateNonParDataWithDefaultValues();

    settings.load();

    if (presetsManager != nullptr)
        presetsManager->resetToDefaults();

    nonParamsDataUpdated (false, false);

    // Every start rewrites the settings with what was just loaded, so the file
    // exists (and is valid) after the first run.
    setSendUsageData (settings.sendUsageData);

    setStateInformation (nullptr, 0);

    constructed.exchange (true);
}

RoomcraftAudioProcessor::~RoomcraftAudioProcessor() = default;

//==============================================================================
void RoomcraftAudioProcessor::prepareToPlay (double, int) {}

void RoomcraftAudioProcessor::releaseResources() {}

void RoomcraftAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Audio passes through unchanged; outputs without a matching input are silent.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* RoomcraftAudioProcessor::createEditor()
{
    return new RoomcraftAudioProcessorEditor (*this);
}

//==============================================================================
void RoomcraftAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto handler = getPluginStateXMLHandler();
    if (handler == nullptr)
        return;

    if (auto state = handler->getPluginXMLState (true))
    {
        PersistentState::writeToFile (*state);
        destData.reset();
        copyXmlToBinary (*state, destData);
    }
}

void RoomcraftAudioProcessor::setStateInformation (const void*, int)
{
    auto handler = getPluginStateXMLHandler();
    if (handler == nullptr)
        return;

    if (auto state = PersistentState::readFromFile())
        handler->setPluginXMLState (*state, true, false);
}

//==============================================================================
void RoomcraftAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    MVPluginProcessorBase::parameterChanged (parameterID, newValue);
}

void RoomcraftAudioProcessor::nonParamsDataUpdated (bool fromState, bool fromPreset)
{
    pushEditorMessage ([fromState, fromPreset] (MVPluginEditorBase* editor) {
        if (auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor))
            e->nonParamsDataUpdated (fromState, fromPreset);
    });

    if (presetsManager != nullptr)
        presetsManager->edited = true;

    notifyHostAboutInternalChange();
}

void RoomcraftAudioProcessor::createNonParDataManager()
{
    nonParDataManager = std::make_shared<NonParameterDataManager>();
}

//==============================================================================
void RoomcraftAudioProcessor::setSendUsageData (bool on)
{
    settings.update ([on] (PersistanceSettingsHandler& s) { s.sendUsageData = on; });
}

void RoomcraftAudioProcessor::notifyHostAboutInternalChange()
{
    if (auto* internalState = parameters.getParameter (RoomcraftParamDefines::paramNames[RoomcraftParamDefines::kInternalState]))
    {
        internalState->beginChangeGesture();
        internalState->setValueNotifyingHost (-1.0f);
        internalState->endChangeGesture();
    }

    updateHostDisplay (ChangeDetails().withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true)
                           .withNonParameterStateChanged (true));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RoomcraftAudioProcessor();
}

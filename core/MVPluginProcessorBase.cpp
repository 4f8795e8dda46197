/*
 * Keeps a plug-in's parameters in two trees, the public one here and the private one in a nested
 * HiddenProcessor, and ties them to presets, saved state and the editor. A change in either tree
 * sets the flag of its index and the common anyParameterChanged, and marks the preset as edited
 * when the parameter belongs to presets. Between startTicking and stopTicking a 100 ms timer runs
 * extraTimerFunction and passes queued messages to the open editor. The state handler and the
 * presets manager come from their create methods; until those are called, the code that uses them
 * does nothing.
 */
#include "core/MVPluginProcessorBase.h"

#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "core/ProductInfo.h"
#include "core/UserFolders.h"
#include "ui/kit/MVPluginEditorBase.h"

std::atomic<int> MVPluginProcessorBase::numProcessorInstances { 0 };

const juce::Identifier HiddenProcessor::privateParametersId { "privateParameters" };

// The owner is still under construction at this point, so only its address is kept. specs has to
// be filled before the tree, whose layout is made from it.
HiddenProcessor::HiddenProcessor (MVPluginProcessorBase& ownerToUse)
    : specs (RoomcraftParamDefines::makeSpecs (RoomcraftParamDefines::privateParamNames, RoomcraftParamDefines::firstPrivateIndex)),
      privateParameters (*this, privateParametersId, ParameterHelper::createPrivateLayout (specs)),
      owner (&ownerToUse)
{
    for (const auto& [index, id] : specs)
    {
        privateParameters.addParameterListener (id, this);
        // Creates the entry that parameterChanged later looks up with find.
        privateChangedFlags[index] = false;
    }
}

HiddenProcessor::~HiddenProcessor()
{
    // The tree is a member and outlives this body, so the listeners can still be taken off it.
    for (const auto& entry : specs)
        privateParameters.removeParameterListener (entry.second, this);
}

void HiddenProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Any thread, the audio thread included: the flags were all made at
    // construction, so finding one never inserts (nor allocates).
    for (const auto& [index, id] : specs)
    {
        if (id == parameterID)
        {
            if (const auto flag = privateChangedFlags.find (index); flag != privateChangedFlags.end())
                flag->second = true;
            break;
        }
    }

    // The owner searches publicSpecs only. What this call adds for a private parameter is the
    // edited mark and anyParameterChanged.
    owner->parameterChanged (parameterID, newValue);
}

//==============================================================================
MVPluginProcessorBase::MVPluginProcessorBase()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      publicSpecs (RoomcraftParamDefines::makeSpecs (RoomcraftParamDefines::paramNames, RoomcraftParamDefines::firstPublicIndex)),
      parameters (*this, "parameters", ParameterHelper::createPublicLayout (publicSpecs)),
      hiddenProcessor (*this),
      privateSpecs (hiddenProcessor.specs)
{
    ++numProcessorInstances;

    for (const auto& [index, id] : publicSpecs)
    {
        parameters.addParameterListener (id, this);
        publicChangedFlags[index] = false;
    }

    // The framework starts each tree's timer in the tree's own constructor,
    // before our class around it is whole. Taking the timers' lock here (this
    // processor's own timer is not running yet) orders all that construction
    // before the trees' first tick on the message thread, 100 ms after they
    // started.
    stopTimer();
}

MVPluginProcessorBase::~MVPluginProcessorBase()
{
    // Comes first so that no tick runs extraTimerFunction or delivers messages while the rest is
    // taken down.
    stopTicking();
    --numProcessorInstances;

    for (const auto& entry : publicSpecs)
        parameters.removeParameterListener (entry.second, this);
}

const juce::String MVPluginProcessorBase::getName() const
{
    return ProductInfo::productName;
}

const juce::String MVPluginProcessorBase::getProgramName (int)
{
    return getNumPrograms() == 1 ? "Default" : juce::String();
}

//==============================================================================
void MVPluginProcessorBase::parameterChanged (const juce::String& parameterID, float)
{
    // Without a manager there is no preset to mark. Both trees are asked because HiddenProcessor
    // sends its changes here too.
    if (auto manager = presetsManager)
        if (parameters.isParameterInPreset (parameterID) || getPrivateTree().isParameterInPreset (parameterID))
            manager->edited = true;

    // Any thread, the audio thread included: the flags were all made at
    // construction, so finding one never inserts (nor allocates).
    for (const auto& [index, id] : publicSpecs)
    {
        if (id == parameterID)
        {
            if (const auto flag = publicChangedFlags.find (index); flag != publicChangedFlags.end())
                flag->second = true;
            break;
        }
    }

    // Set for every reported change, also when the id is not among the public ones.
    anyParameterChanged = true;
}

void MVPluginProcessorBase::nonParamsDataUpdated (bool, bool) {}

void MVPluginProcessorBase::createPluginStateXMLHandler()
{
    stateHandler = std::make_shared<MVPluginStateXML> (this);
}

std::shared_ptr<MVPluginStateXML> MVPluginProcessorBase::getPluginStateXMLHandler() const
{
    return stateHandler;
}

void MVPluginProcessorBase::createPresetManager (MVPluginProcessorBase* processor, juce::AudioProcessorValueTreeState* tree)
{
    auto manager = std::make_shared<MVPresetsManager> (processor, tree);

    // Seed a first presets folder with the factory presets; an existing one is the user's.
    const auto presetsFolder = MVPresetsManager::defaultDirectory();
    // Copies only into a folder it has just created. One that exists is left alone even when
    // empty, so presets the user deleted do not come back.
    if (! presetsFolder.exists() && presetsFolder.createDirectory().wasOk())
    {
        const auto factory = getSupportInstallationFolder().getChildFile ("Presets");
        if (factory.getFullPathName().isNotEmpty() && factory.isDirectory())
            factory.copyDirectoryTo (presetsFolder);
    }

    presetsManager = std::move (manager);
}

juce::File MVPluginProcessorBase::getSupportInstallationFolder() const
{
    return UserFolders::installedContentRoot();
}

void MVPluginProcessorBase::startTicking()
{
    // Flag and timer change together under the lock, so a tick cannot see one without the other.
    const juce::ScopedLock sl (tickLock);
    ticking = true;
    startTimer (100);
}

void MVPluginProcessorBase::stopTicking()
{
    // Waits for a tick that is running on another thread, so none is under way after the return.
    // The lock is re-entrant, so a call from inside a tick does not block itself.
    const juce::ScopedLock sl (tickLock);
    ticking = false;
    stopTimer();
}

void MVPluginProcessorBase::timerCallback()
{
    const juce::ScopedLock sl (tickLock);
    // A tick that was already due when stopTicking ran gets as far as this and leaves.
    if (! ticking)
        return;

    // Runs on each tick, before the queue is looked at and with tickLock held, so long work here
    // holds up startTicking and stopTicking.
    extraTimerFunction();

    juce::Array<EditorMessage> pending;
    {
        const juce::ScopedLock sl (editorQueue.lock);
        if (editorQueue.messages.isEmpty())
            return;
        // Taking the whole list in one swap keeps the queue's lock short. The messages then run
        // without it, so one of them may push another, which waits for the next tick.
        pending.swapWith (editorQueue.messages);
    }

    // Messages run in the order they were pushed. If no editor of this type is open, they go away
    // with pending and are not kept for a later one.
    if (auto* editor = dynamic_cast<MVPluginEditorBase*> (getActiveEditor()))
        for (auto& message : pending)
            if (message)
                message (editor);
}

//==============================================================================
float MVPluginProcessorBase::readParameter (const ParameterSpecs& specs,
                                            const juce::AudioProcessorValueTreeState& tree,
                                            int index,
                                            bool normalised)
{
    // The cast turns -1 into a huge key, so the test for a negative index below is what rules it
    // out. An unknown index reads as 0, the same as a real value of 0.
    const auto it = specs.find ((juce::uint64) index);
    if (index < 0 || it == specs.end())
        return 0.0f;

    auto* p = tree.getParameter (it->second);
    if (p == nullptr)
        return 0.0f;

    // The parameter holds its value as 0 to 1. With a linear range of -60 to 0, for example, 0.5
    // is returned as it is or converted to -30.
    const auto value = p->getValue();
    return normalised ? value : p->convertFrom0to1 (value);
}

float MVPluginProcessorBase::getParameterNormalizedValue (int index) const
{
    return readParameter (publicSpecs, parameters, index, true);
}

float MVPluginProcessorBase::getParameterDenormalizedValue (int index) const
{
    return readParameter (publicSpecs, parameters, index, false);
}

float MVPluginProcessorBase::getPrivateParameterNormalizedValue (int index) const
{
    return readParameter (privateSpecs, hiddenProcessor.privateParameters, index, true);
}

float MVPluginProcessorBase::getPrivateParameterDenormalizedValue (int index) const
{
    return readParameter (privateSpecs, hiddenProcessor.privateParameters, index, false);
}

void MVPluginProcessorBase::setNonParamsData (unsigned index, const juce::var& value)
{
    if (auto manager = nonParDataManager)
        manager->setValue (index, value);
}

juce::var MVPluginProcessorBase::getNonParamsData (unsigned index) const
{
    if (auto manager = nonParDataManager)
        return manager->getValue (index);
    // A void value stands for a manager that has not been set.
    return {};
}

void MVPluginProcessorBase::pushEditorMessage (EditorMessage message)
{
    // Callers on other threads wait only while a message is added or the list is swapped, not
    // while messages run.
    const juce::ScopedLock sl (editorQueue.lock);
    editorQueue.messages.add (std::move (message));
}

//==============================================================================
void MVPluginProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    // With no handler or no XML, destData is left as it came.
    if (auto handler = stateHandler)
        if (auto xml = handler->getPluginXMLState (true))
            copyXmlToBinary (*xml, destData);
}

void MVPluginProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    // The local copy keeps the handler alive until the restore has finished.
    auto handler = stateHandler;
    if (handler == nullptr)
        return;

    // The bytes are parsed within PersistentState::limits first; when that yields no XML, the
    // current state stays as it is.
    if (auto xml = morvek::parseXmlBinaryGuarded (data, sizeInBytes, PersistentState::limits))
        handler->setPluginXMLState (*xml, true, false);
}

#pragma once

#include "core/NonParameterData.h"
#include "core/Parameters.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>

class MVPluginEditorBase;
class MVPluginProcessorBase;
class MVPluginStateXML;
class MVPresetsManager;

/** Owner of the private parameter tree: a processor that is never played and
    never shown to a host. */
class HiddenProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener
{
public:
    static const juce::Identifier privateParametersId;

    explicit HiddenProcessor (MVPluginProcessorBase& owner);
    ~HiddenProcessor() override;

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    ParameterSpecs specs;
    MVAudioProcessorValueTreeState privateParameters;
    MVPluginProcessorBase* owner;
    std::map<juce::uint64, std::atomic<bool>> privateChangedFlags;
};

/** The maker's processor framework: both parameter trees reachable by index,
    change flags for the editor, the non-parameter data, the state handler, the
    presets, and a 100 ms message-thread timer that delivers queued work to the
    open editor. */
class MVPluginProcessorBase : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::Timer
{
public:
    using EditorMessage = std::function<void (MVPluginEditorBase*)>;

    MVPluginProcessorBase();
    ~MVPluginProcessorBase() override;

    //==============================================================================
    const juce::String getName() const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    /** Stores only the binary XML form of the state; the product replaces this. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Applies a binary XML blob; the product replaces this. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    virtual void nonParamsDataUpdated (bool fromState, bool fromPreset);
    virtual void createNonParDataManager() = 0;
    virtual void createPluginStateXMLHandler();
    virtual std::shared_ptr<MVPluginStateXML> getPluginStateXMLHandler() const;
    virtual void createPresetManager (MVPluginProcessorBase* processor, juce::AudioProcessorValueTreeState* tree);
    void timerCallback() override;
    virtual juce::File getSupportInstallationFolder() const;
    virtual void extraTimerFunction() {}

    //==============================================================================
    float getParameterNormalizedValue (int index) const;
    float getParameterDenormalizedValue (int index) const;
    float getPrivateParameterNormalizedValue (int index) const;
    float getPrivateParameterDenormalizedValue (int index) const;

    void setNonParamsData (unsigned index, const juce::var& value);
    juce::var getNonParamsData (unsigned index) const;

    /** Queues work for the editor; runs on the message thread at the next tick
        when an editor is open then, otherwise it is dropped. Any thread. */
    void pushEditorMessage (EditorMessage message);

    std::shared_ptr<MVPresetsManager> getPresetsManager() const { return presetsManager; }
    std::shared_ptr<NonParameterDataManagerBase> getNonParDataManager() const { return nonParDataManager; }

    MVAudioProcessorValueTreeState& getPublicTree() noexcept { return parameters; }
    MVAudioProcessorValueTreeState& getPrivateTree() noexcept { return hiddenProcessor.privateParameters; }
    HiddenProcessor& getHiddenProcessor() noexcept { return hiddenProcessor; }
    const ParameterSpecs& getPublicSpecs() const noexcept { return publicSpecs; }
    const ParameterSpecs& getPrivateSpecs() const noexcept { return privateSpecs; }

    static std::atomic<int> numProcessorInstances;

protected:
    /** The product's constructor calls this as its last step: the timer runs from
        then on. Started earlier, a tick on the message thread (a plug-in on Linux
        has one of its own, apart from the host's thread that constructs) would
        run the product's per-tick step on a half-built object. */
    void startTicking();

    /** The product's destructor calls this first. When it returns no tick runs
        and none will, also one that was running on the message thread while
        the host destroys the processor on another. */
    void stopTicking();

    struct EditorMessageQueue
    {
        juce::CriticalSection lock;
        juce::Array<EditorMessage> messages;
    };

    ParameterSpecs publicSpecs;
    MVAudioProcessorValueTreeState parameters;
    HiddenProcessor hiddenProcessor;
    const ParameterSpecs& privateSpecs;
    std::shared_ptr<MVPluginStateXML> stateHandler;
    std::shared_ptr<MVPresetsManager> presetsManager;
    std::shared_ptr<NonParameterDataManagerBase> nonParDataManager;

public:
    /** Written on whatever thread changes a parameter, drained by the editor. */
    std::map<juce::uint64, std::atomic<bool>> publicChangedFlags;
    std::atomic<bool> anyParameterChanged { true };

protected:
    EditorMessageQueue editorQueue;

private:
    // Held for the whole of each tick, so that stopping waits for a running one.
    juce::CriticalSection tickLock;
    bool ticking = false;

    static float readParameter (const ParameterSpecs&, const juce::AudioProcessorValueTreeState&, int index, bool normalised);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVPluginProcessorBase)
};

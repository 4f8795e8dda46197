#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class MVPluginProcessorBase;

/** Base of the product's editor window: the type the processor's editor
    messages are called with, and the consumer of the processor's
    parameter-changed flags. */
class MVPluginEditorBase : public juce::AudioProcessorEditor,
                           public juce::Timer
{
public:
    explicit MVPluginEditorBase (MVPluginProcessorBase& processor);
    ~MVPluginEditorBase() override;

    /** Drains the processor's change flags; a subclass that overrides this
        calls it first. The concrete editor starts the timer. */
    void timerCallback() override;

    virtual void processorParameterChanged (long long index) = 0;
    virtual void processorPrivateParameterChanged (long long index) = 0;

    static std::atomic<int> numEditorInstances;

protected:
    MVPluginProcessorBase& processorBase;
};

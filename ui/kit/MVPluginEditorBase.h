#pragma once

#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVControlsListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class MVPluginProcessorBase;

/** Base of the product's editor window: the listener of its tagged controls,
    the owner of its content panel and of a picture store holding every
    embedded picture, the consumer of the processor's parameter-changed flags,
    and the type the processor's editor messages are called with. The
    concrete editor sizes the window, adds the content panel and starts the
    timer. */
class MVPluginEditorBase : public juce::AudioProcessorEditor,
                           public MVControlsListener,
                           public juce::Timer
{
public:
    explicit MVPluginEditorBase (MVPluginProcessorBase& processor);
    ~MVPluginEditorBase() override;

    /** Reports each parameter changed since the last tick once, public ones
        before private ones. A subclass that overrides this calls it first. */
    void timerCallback() override;

    virtual void processorParameterChanged (long long index) = 0;
    virtual void processorPrivateParameterChanged (long long index) = 0;

    /** Editors open in this process. */
    static std::atomic<int> numEditorInstances;

protected:
    MVPluginProcessorBase& processorBase;

    /** The window's content panel; every panel is added to it. */
    MVComponentWithBackgroundImg background;

    /** Every embedded picture, by resource name. */
    MRImagesContainer imageStore;
};

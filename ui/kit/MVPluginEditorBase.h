#pragma once

#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVControlsListener.h"
#include "platform/X11EventPump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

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

    /** Shows on the parameter-bound controls the values that parameters took
        on other threads, then reports each parameter changed since the last
        tick once, public ones before private ones. A subclass that overrides
        this calls it first. */
    void timerCallback() override;

    virtual void processorParameterChanged (long long index) = 0;
    virtual void processorPrivateParameterChanged (long long index) = 0;

    /** Editors open in this process. */
    static std::atomic<int> numEditorInstances;

    /** While one exists, editors built leave these embedded resources out of
        their picture store, as if the program had been built without them
        (what a missing picture does to the window). Message thread only. */
    class ScopedPicturesLeftOut
    {
    public:
        explicit ScopedPicturesLeftOut (const juce::StringArray& resourceNames);
        ~ScopedPicturesLeftOut();

    private:
        juce::StringArray previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedPicturesLeftOut)
    };

protected:
    MVPluginProcessorBase& processorBase;

private:
    /** No click of the window's may wait unread for the mouse's next move. */
    juce::SharedResourcePointer<X11EventPump> x11EventPump;

protected:

    /** The window's content panel; every panel is added to it. */
    MVComponentWithBackgroundImg background;

private:
    /** The embedded resources the picture store is filled from. */
    const std::vector<const char*> pictureResources;

protected:
    /** Every embedded picture, by resource name. */
    MRImagesContainer imageStore;
};

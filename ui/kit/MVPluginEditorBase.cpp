/*
 * Fills each editor's picture store, while the editor is constructed, with the embedded resources
 * minus a process-wide list of excluded names, and turns the processor's change flags into one
 * callback per raised flag on a timer tick.
 */
#include "ui/kit/MVPluginEditorBase.h"

#include "BinaryData.h"
#include "core/MVPluginProcessorBase.h"
#include "ui/kit/MVParameterBinding.h"

std::atomic<int> MVPluginEditorBase::numEditorInstances { 0 };

namespace
{
juce::StringArray& picturesLeftOut()
{
    static juce::StringArray names;
    return names;
}

std::vector<const char*> embeddedResourcesToLoad()
{
    std::vector<const char*> names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (! picturesLeftOut().contains (BinaryData::namedResourceList[i]))
            names.push_back (BinaryData::namedResourceList[i]);
    return names;
}
} // namespace

// The old list is copied before the names are added, so these objects nest; they must end in
// reverse order of creation for the right list to come back.
MVPluginEditorBase::ScopedPicturesLeftOut::ScopedPicturesLeftOut (const juce::StringArray& resourceNames) : previous (picturesLeftOut())
{
    picturesLeftOut().addArray (resourceNames);
}

MVPluginEditorBase::ScopedPicturesLeftOut::~ScopedPicturesLeftOut()
{
    picturesLeftOut() = previous;
}

MVPluginEditorBase::MVPluginEditorBase (MVPluginProcessorBase& p)
    : juce::AudioProcessorEditor (p),
      processorBase (p),
      pictureResources (embeddedResourcesToLoad()),
      imageStore (pictureResources.data(), (int) pictureResources.size())
{
    ++numEditorInstances;
}

MVPluginEditorBase::~MVPluginEditorBase()
{
    --numEditorInstances;
}

void MVPluginEditorBase::timerCallback()
{
    // Parameters the host moved on its audio thread reach their controls here.
    MVParameterBinding::deliverPendingValues();

    // Cleared before the scan, so that raising it during the scan brings another one at the next
    // tick.
    if (! processorBase.anyParameterChanged.exchange (false))
        return;

    for (auto& [index, flag] : processorBase.publicChangedFlags)
        if (flag.exchange (false))
            processorParameterChanged ((long long) index);

    for (auto& [index, flag] : processorBase.getHiddenProcessor().privateChangedFlags)
        if (flag.exchange (false))
            processorPrivateParameterChanged ((long long) index);
}

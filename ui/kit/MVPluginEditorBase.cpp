#include "ui/kit/MVPluginEditorBase.h"

#include "BinaryData.h"
#include "core/MVPluginProcessorBase.h"

std::atomic<int> MVPluginEditorBase::numEditorInstances { 0 };

MVPluginEditorBase::MVPluginEditorBase (MVPluginProcessorBase& p)
    : juce::AudioProcessorEditor (p), processorBase (p), imageStore (BinaryData::namedResourceList, BinaryData::namedResourceListSize)
{
    ++numEditorInstances;
}

MVPluginEditorBase::~MVPluginEditorBase()
{
    --numEditorInstances;
}

void MVPluginEditorBase::timerCallback()
{
    if (! processorBase.anyParameterChanged.exchange (false))
        return;

    for (auto& [index, flag] : processorBase.publicChangedFlags)
        if (flag.exchange (false))
            processorParameterChanged ((long long) index);

    for (auto& [index, flag] : processorBase.getHiddenProcessor().privateChangedFlags)
        if (flag.exchange (false))
            processorPrivateParameterChanged ((long long) index);
}

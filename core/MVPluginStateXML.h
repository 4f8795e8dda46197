#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class MVPluginProcessorBase;

/** Builds, applies and validates the "PlugInState" element: both parameter
    trees, the non-parameter data and the current preset. */
class MVPluginStateXML
{
public:
    static const juce::Identifier rootTreeTag;
    static const juce::Identifier productNameTag;
    static const juce::Identifier productVersionTag;
    static const juce::Identifier presetTreeTag;
    static const juce::Identifier presetTreeNameAttr;
    static const juce::Identifier presetTreeEditedAttr;
    static const juce::Identifier nonParDataTag;

    explicit MVPluginStateXML (MVPluginProcessorBase* processor);
    virtual ~MVPluginStateXML() = default;

    /** Null when bound to no processor. */
    virtual std::unique_ptr<juce::XmlElement> getPluginXMLState (bool includeNonParData) const;

    /** A state restore passes (true, false), a preset load (false, true). */
    virtual void setPluginXMLState (juce::XmlElement& state, bool fromState, bool fromPreset) const;

    /** True for a complete state of this product. */
    virtual bool validatePluginXMLState (juce::XmlElement& state);

private:
    MVPluginProcessorBase* processor;
};

/** "PersistentState.xml": the one state file shared by every instance. */
namespace PersistentState
{
juce::File getPersistentStateFile();

/** Replaces the file whole through a hidden temporary file in its folder; a
    failure leaves the previous file in place. */
void writeToFile (const juce::XmlElement& state);

/** The element parsed from the file, or null when it is missing, a folder or
    not XML. */
std::unique_ptr<juce::XmlElement> readFromFile();
} // namespace PersistentState

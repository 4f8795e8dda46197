#pragma once

#include "core/XmlGuard.h"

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

/** What a state text may be: the product writes about 1.3 KB, three elements
    deep; the room-EQ and roominess texts grow with the catalogue, never near
    these. Anything beyond is refused before it is parsed. */
inline constexpr morvek::XmlLimits limits { 1024 * 1024, 8 };

/** The element parsed from the file, or null when it is missing, a folder, not
    XML, or beyond the limits. */
std::unique_ptr<juce::XmlElement> readFromFile();
} // namespace PersistentState

/*
 * Turns the processor's state into one XML element, applies such an element back, and keeps one
 * copy on disk. Building gathers the product name, the preset info, both parameter trees and the
 * non-parameter data from the processor; applying hands each child it finds back to its owner and
 * passes over those that are absent. Applying checks only the root tag, so a caller that needs a
 * complete state of this product runs the validation first, as the preset scan does. The functions
 * for the shared file only move an element to and from disk and neither validate nor apply it.
 */
#include "core/MVPluginStateXML.h"

#include "content/ContentFiles.h"
#include "core/MVPluginProcessorBase.h"
#include "core/MVPresetsManager.h"
#include "core/ProductInfo.h"
#include "core/UserFolders.h"

const juce::Identifier MVPluginStateXML::rootTreeTag { "PlugInState" };
const juce::Identifier MVPluginStateXML::productNameTag { "ProductName" };
const juce::Identifier MVPluginStateXML::productVersionTag { "ProductVersion" };
const juce::Identifier MVPluginStateXML::presetTreeTag { "LastPresetInfo" };
const juce::Identifier MVPluginStateXML::presetTreeNameAttr { "Name" };
const juce::Identifier MVPluginStateXML::presetTreeEditedAttr { "Edited" };
const juce::Identifier MVPluginStateXML::nonParDataTag { "NonParData" };

namespace
{
/** The tag up to its first ":", compared exactly. */
bool isStateTag (const juce::XmlElement& e)
{
    // With no ":" the whole tag is compared, so "PlugInState" and "PlugInState:x" both pass, while
    // "pluginstate" fails although the child lookups ignore case.
    return e.getTagName().upToFirstOccurrenceOf (":", false, false) == MVPluginStateXML::rootTreeTag.toString();
}

// Only direct children are searched and the first match wins. The result still belongs to the
// given element and must not outlive it.
const juce::XmlElement* firstChildIgnoringCase (const juce::XmlElement& e, const juce::String& tag)
{
    for (auto* child : e.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}
} // namespace

MVPluginStateXML::MVPluginStateXML (MVPluginProcessorBase* p) : processor (p) {}

std::unique_ptr<juce::XmlElement> MVPluginStateXML::getPluginXMLState (bool includeNonParData) const
{
    if (processor == nullptr)
        return nullptr;

    juce::ValueTree state (rootTreeTag);
    state.setProperty (productNameTag, processor->getName(), nullptr);
    // Recorded only: neither applying nor validating reads the version.
    state.setProperty (productVersionTag, ProductInfo::packedVersion, nullptr);

    juce::ValueTree presetInfo (presetTreeTag);
    juce::String presetName;
    bool edited = false;
    if (auto presets = processor->getPresetsManager())
    {
        // With no current preset this is an empty string, which applyLastPresetInfo does not take
        // for a path, so a restore then leaves the current index alone.
        presetName = presets->getCurrentPresetFile().getFullPathName();
        edited = presets->edited;
    }
    presetInfo.setProperty (presetTreeNameAttr, presetName, nullptr);
    presetInfo.setProperty (presetTreeEditedAttr, edited, nullptr);
    state.appendChild (presetInfo, nullptr);

    // copyState brings the tree up to date with the parameters and returns an independent copy, so
    // the live tree does not become a child of this one.
    state.appendChild (processor->getPublicTree().copyState(), nullptr);
    state.appendChild (processor->getPrivateTree().copyState(), nullptr);

    // Without the data an empty element is still written. Applying it changes no item, because
    // only properties present in the tree are taken over.
    auto nonParData = juce::ValueTree (nonParDataTag);
    if (auto manager = processor->getNonParDataManager(); includeNonParData && manager != nullptr)
        nonParData = manager->toValueTree();
    state.appendChild (nonParData, nullptr);

    return state.createXml();
}

void MVPluginStateXML::setPluginXMLState (juce::XmlElement& state, bool fromState, bool fromPreset) const
{
    if (processor == nullptr || ! isStateTag (state))
        return;

    // A state restore replaces everything; a preset keeps what presets don't carry.
    for (auto* tree : { &processor->getPublicTree(), &processor->getPrivateTree() })
        if (auto* child = firstChildIgnoringCase (state, tree->state.getType().toString()))
            tree->replaceState (juce::ValueTree::fromXml (*child), ! fromState);

    if (auto* info = firstChildIgnoringCase (state, presetTreeTag.toString()))
    {
        const auto name = info->getStringAttribute (presetTreeNameAttr);
        const auto edited = info->getBoolAttribute (presetTreeEditedAttr, false);
        if (auto presets = processor->getPresetsManager())
            presets->applyLastPresetInfo (name, edited);
    }

    if (auto* nonPar = firstChildIgnoringCase (state, nonParDataTag.toString()))
    {
        const auto tree = juce::ValueTree::fromXml (*nonPar);
        if (auto manager = processor->getNonParDataManager(); tree.isValid() && manager != nullptr)
        {
            // A preset changes only items marked as part of presets; a state restore may change
            // every stored item.
            manager->fromValueTree (tree, fromPreset);
            // Called once after the whole batch, so the processor finds all items already
            // restored.
            processor->nonParamsDataUpdated (fromState, fromPreset);
        }
    }
}

bool MVPluginStateXML::validatePluginXMLState (juce::XmlElement& state)
{
    if (processor == nullptr || ! isStateTag (state))
        return false;

    if (! state.hasAttribute (productNameTag.toString())
        || state.getStringAttribute (productNameTag) != processor->getName())
        return false;

    // Both parameter trees must be present, but their contents are not examined. The preset info
    // is not required, and neither is the non-parameter data below.
    if (firstChildIgnoringCase (state, processor->getPublicTree().state.getType().toString()) == nullptr
        || firstChildIgnoringCase (state, processor->getPrivateTree().state.getType().toString()) == nullptr)
        return false;

    if (auto* nonPar = firstChildIgnoringCase (state, nonParDataTag.toString()))
        return juce::ValueTree::fromXml (*nonPar).isValid();

    return true;
}

//==============================================================================
namespace PersistentState
{
juce::File getPersistentStateFile()
{
    return UserFolders::settingsFolder().getChildFile (ContentFiles::persistentStateFile.toString());
}

void writeToFile (const juce::XmlElement& state)
{
    const auto target = getPersistentStateFile();
    target.getParentDirectory().createDirectory();

    const auto text = state.toString(); // declaration, 60-column wrapping, "\r\n" line ends

    // Being in the target's folder, the temporary file can replace the target by a rename. Its
    // destructor deletes it on the early returns below.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the replacement; Windows would refuse to move a
        // file that is still open.
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return;

        out.writeText (text, false, false, nullptr);
        // Buffered bytes reach the disk only here, so the status has to be read after the flush to
        // notice a full disk.
        out.flush();
        if (out.getStatus().failed())
            return;
    }

    temp.overwriteTargetFileWithTemporary();
}

std::unique_ptr<juce::XmlElement> readFromFile()
{
    const auto file = getPersistentStateFile();
    if (! file.existsAsFile())
        return nullptr;
    return morvek::parseXmlFileGuarded (file, limits);
}
} // namespace PersistentState

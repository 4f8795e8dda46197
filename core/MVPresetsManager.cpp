/*
 * Indexes the preset files below one folder and loads, saves and tracks them. A scan parses and
 * validates each file and numbers the accepted ones from 1; that number is the key shared by the
 * parallel maps, and 0 means no current preset. Loading applies the state kept in memory by the
 * last scan through the processor's state handler, while saving gets its element from the same
 * handler, writes the file and scans again. A scan can renumber presets, so anything that must
 * last refers to them by path. One re-entrant lock guards the index, and the edited flag is atomic
 * because it is also written outside that lock.
 */
#include "core/MVPresetsManager.h"

#include "core/MVPluginProcessorBase.h"
#include "core/MVPluginStateXML.h"
#include "core/UserFolders.h"
#include "core/Utf8Text.h"
#include "core/XmlGuard.h"

const juce::Identifier MVPresetsManager::presetFileTreeTag { "PlugInPreset" };
const juce::Identifier MVPresetsManager::presetFileBuiltInAttr { "BuiltIn" };

namespace
{
// A preset holds the state of a few dozen parameters and the room EQ of each
// space, four elements deep: a few kilobytes, tens for a large catalogue.
const morvek::XmlLimits presetFileLimits { (juce::int64) 4 << 20, 16 };
} // namespace

MVPresetsManager::MVPresetsManager (MVPluginProcessorBase* p, juce::AudioProcessorValueTreeState* t)
    : processor (p), tree (t)
{
}

juce::File MVPresetsManager::defaultDirectory()
{
    static const juce::File folder = UserFolders::userDocumentsRoot().getChildFile ("Presets");
    return folder;
}

// "Halls/Big.xml" below the presets folder becomes "Halls/Big", and "Big.xml.xml" becomes
// "Big.xml", since only the last ending is cut. getCurrentPresetFile reverses this by adding
// ".xml" again.
juce::String MVPresetsManager::relativeNameOf (const juce::File& file)
{
    return file.getRelativePathFrom (defaultDirectory()).upToLastOccurrenceOf (".xml", false, false);
}

int MVPresetsManager::getCurrentIndex() const
{
    const juce::ScopedLock sl (lock);
    return currentIndex;
}

juce::File MVPresetsManager::getCurrentPresetFile() const
{
    const juce::ScopedLock sl (lock);
    const auto it = relativeNames.find (currentIndex);
    return it != relativeNames.end() ? defaultDirectory().getChildFile (it->second + ".xml") : juce::File();
}

void MVPresetsManager::applyLastPresetInfo (const juce::String& presetPath, bool wasEdited)
{
    const juce::ScopedLock sl (lock);

    // Preset files written by savePreset carry an empty name and so skip this block, which lets
    // loadPreset keep the index it has just set. A path that the index does not hold also leaves
    // the current index as it was.
    if (juce::File::isAbsolutePath (presetPath))
    {
        const auto it = indicesByName.find (relativeNameOf (juce::File (presetPath)));
        if (it != indicesByName.end())
            currentIndex = it->second;
    }

    edited = wasEdited;
}

//==============================================================================
void MVPresetsManager::orderFolderFirst (juce::Array<juce::File>& files, const juce::File& folder) const
{
    // A folder's own presets first in path order, then each subfolder's, recursively.
    // juce::File orders paths as the platform does: with letter case on Linux.
    juce::Array<juce::File> own;
    std::map<juce::String, juce::Array<juce::File>> bySubfolder;
    // Remembers the subfolders in the order of the sorted files; iterating the map instead would
    // follow plain string order, which can differ from the platform's path order.
    juce::StringArray subfolderOrder;

    // For b.xml, Amb/x.xml, Amb/Deep/y.xml and a.xml the result is a.xml, b.xml, Amb/x.xml,
    // Amb/Deep/y.xml: own files first, then Amb, whose own x.xml again precedes its subfolder
    // Deep.
    std::sort (files.begin(), files.end());

    for (const auto& f : files)
    {
        const auto relative = f.getRelativePathFrom (folder);
        if (! relative.contains (separator))
        {
            own.add (f);
            continue;
        }

        const auto sub = relative.upToFirstOccurrenceOf (separator, false, false);
        if (! subfolderOrder.contains (sub))
            subfolderOrder.add (sub);
        bySubfolder[sub].add (f);
    }

    files = own;
    for (const auto& sub : subfolderOrder)
    {
        auto& group = bySubfolder[sub];
        // Each level strips one folder name from the relative paths, so the recursion ends once a
        // group holds only its folder's own files.
        orderFolderFirst (group, folder.getChildFile (sub));
        files.addArray (group);
    }
}

void MVPresetsManager::reloadPresets()
{
    const juce::ScopedLock sl (lock);

    // Cleared before the folder is looked for, so a missing folder gives an empty index and not a
    // stale one.
    relativeNames.clear();
    displayNames.clear();
    folders.clear();
    builtInFlags.clear();
    indicesByName.clear();
    states.clear();

    const auto root = defaultDirectory();
    if (! root.isDirectory())
        return;

    auto files = root.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                      true,
                                      "*.xml",
                                      juce::File::FollowSymlinks::noCycles);
    orderFolderFirst (files, root);

    auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;
    // Advances only when a file is accepted, so the numbers have no gaps: if the second of three
    // files is rejected, the others become 1 and 2.
    int counter = 1;

    for (const auto& file : files)
    {
        const auto folder = file.getParentDirectory().getRelativePathFrom (root);
        // Counts folder levels below the root: "A/B" has two and is kept, "A/B/C" has three and is
        // skipped.
        if (folder.contains (separator) && juce::StringArray::fromTokens (folder, separator, {}).size() > maximumDepth)
            continue;

        juce::String text;
        if (handler == nullptr || ! morvek::readUtf8TextFile (file, presetFileLimits.maxBytes, text))
            continue;
        auto xml = morvek::parseXmlGuarded (text, presetFileLimits);
        if (xml == nullptr)
            continue;

        juce::XmlElement* state = nullptr;
        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase (MVPluginStateXML::rootTreeTag.toString()))
            {
                state = child;
                break;
            }

        if (state == nullptr || ! handler->validatePluginXMLState (*state))
            continue;

        const auto relativeName = relativeNameOf (file);
        relativeNames[counter] = relativeName;
        displayNames[counter] = file.getFileNameWithoutExtension();
        folders[counter] = folder;
        builtInFlags[counter] = xml->getBoolAttribute (presetFileBuiltInAttr, false);
        indicesByName.emplace (relativeName, counter);
        // The element belongs to xml, which is freed at the end of this pass, so the map stores a
        // copy of its own.
        states.emplace (counter, *state);
        ++counter;
    }
}

bool MVPresetsManager::loadPreset (int index)
{
    const juce::ScopedLock sl (lock);

    const auto it = states.find (index);
    if (relativeNames.count (index) == 0 || it == states.end())
    {
        // An unknown index also drops the preset that was current before; the parameters and the
        // edited flag stay untouched.
        currentIndex = 0;
        return false;
    }

    currentIndex = index;

    // The processor needs no null check here, because a scan stores states only when it got a
    // handler from it.
    if (auto handler = processor->getPluginStateXMLHandler())
    {
        auto state = it->second; // applying may rescan; work on a copy
        handler->setPluginXMLState (state, false, true);
    }

    // Must follow the applying step, which takes over the edited attribute found in the preset's
    // own data.
    edited = false;
    return true;
}

int MVPresetsManager::savePreset (const juce::File& file, bool overwrite, bool includeNonParData)
{
    auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;
    if (handler == nullptr)
        return noStateHandler;

    if (file.getFullPathName().isNotEmpty() && file.exists() && ! overwrite)
        return fileExists;

    edited = false;

    auto state = handler->getPluginXMLState (includeNonParData);
    if (state == nullptr)
        return writeFailed;

    if (auto* info = state->getChildByName (MVPluginStateXML::presetTreeTag))
    {
        // The handler wrote the path of the preset current until now. Left in, loading this file
        // later would make that other preset current.
        info->setAttribute (MVPluginStateXML::presetTreeNameAttr, juce::String());
        info->setAttribute (MVPluginStateXML::presetTreeEditedAttr, false);
    }

    juce::XmlElement preset (presetFileTreeTag);
    preset.setAttribute (presetFileBuiltInAttr, false);
    // Ownership passes to the preset element, which deletes the state together with itself.
    preset.addChildElement (state.release());

    if (! preset.writeTo (file))
        return writeFailed;

    // Held across both the scan and the lookup, so the number found belongs to this scan and no
    // other thread can renumber in between.
    const juce::ScopedLock sl (lock);
    reloadPresets();
    // A file saved outside the indexed folders leaves no preset current.
    const auto it = indicesByName.find (relativeNameOf (file));
    currentIndex = it != indicesByName.end() ? it->second : 0;
    return saved;
}

void MVPresetsManager::resetToDefaults()
{
    // These are the public parameters only; the private ones belong to the hidden processor.
    // Default values are normalised, as setValueNotifyingHost expects.
    if (processor != nullptr)
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());

    // Taken after the parameter changes, so this method does not hold the lock while hosts and
    // listeners are notified.
    const juce::ScopedLock sl (lock);
    currentIndex = 0;
    reloadPresets();
}

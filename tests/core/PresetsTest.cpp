/*
 * Checks how preset files are indexed, loaded, saved and first put in place. Tests write files
 * below the default preset folder, then rescan it with reloadPresets or build a new processor,
 * which scans on construction. The manager numbers presets from 1, and 0 means that no indexed
 * preset is current. Loading and saving also move the current index and the edited flag, so these
 * are checked along with the values.
 */
#include "core/BuildSettings.h"
#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

namespace
{
class Presets : public FreshHomeTest
{
protected:
    static juce::File folder() { return MVPresetsManager::defaultDirectory(); }

    /** Writes a valid preset of this product at the relative path. */
    static void writePreset (RoomcraftAudioProcessor& p, const juce::String& relativePath, bool builtIn = false)
    {
        const auto file = folder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        juce::XmlElement preset ("PlugInPreset");
        preset.setAttribute ("BuiltIn", builtIn);
        // The new element takes ownership of its child, so the state is released from its smart
        // pointer to avoid deleting it twice.
        preset.addChildElement (p.getPluginStateXMLHandler()->getPluginXMLState (true).release());
        ASSERT_TRUE (preset.writeTo (file));
    }

    // Lists the names in the order the index map is walked, so comparing the result checks the
    // numbering too.
    static std::vector<juce::String> indexedNames (MVPresetsManager& m)
    {
        std::vector<juce::String> names;
        for (const auto& [index, name] : m.relativeNames)
            names.push_back (name);
        return names;
    }
};
} // namespace

TEST_F (Presets, IndexOrderIsFolderFirst)
{
    RoomcraftAudioProcessor processor;
    // Written in an order unlike the expected one, so the result has to come from sorting. Files
    // of a folder come before those of its subfolders: Sub/b and Sub/c get 4 and 5, Sub/Deeper/d
    // gets 6.
    for (auto path : { "B.xml", "a.xml", "Sub/c.xml", "Sub/Deeper/d.xml", "Sub/b.xml", "A/z.xml" })
        writePreset (processor, path);

    auto presets = processor.getPresetsManager();
    presets->reloadPresets();

    // Linux compares paths with letter case, so "B" sorts before "a" (and "A/"
    // before "Sub/"); on a case-insensitive system "a" would come first.
    const std::vector<juce::String> expected { "B", "a", "A/z", "Sub/b", "Sub/c", "Sub/Deeper/d" };
    EXPECT_EQ (indexedNames (*presets), expected);
    EXPECT_EQ (presets->relativeNames.begin()->first, 1) << "indices start at 1";
    EXPECT_EQ (presets->folders[3], "A");
    EXPECT_EQ (presets->folders[1], ".");
    EXPECT_EQ (presets->displayNames[6], "d");
    EXPECT_EQ (presets->indicesByName["Sub/c"], 5);
}

TEST_F (Presets, ScanSkipsWhatIsNotAPresetOfThisProduct)
{
    RoomcraftAudioProcessor processor;
    // Presets are found up to two folders down, so this one is indexed and the next, one level
    // deeper, is not.
    writePreset (processor, "X/Y/two-down.xml");
    writePreset (processor, "X/Y/Z/three-down.xml");
    writePreset (processor, ".hidden.xml");
    writePreset (processor, "kept.xml");
    folder().getChildFile ("notes.txt").replaceWithText ("<PlugInPreset/>");
    folder().getChildFile ("broken.xml").replaceWithText ("<PlugInPreset><PlugInState");
    // Well-formed and with both parameter trees, so it is the product name that rules it out.
    folder().getChildFile ("foreign.xml").replaceWithText ("<PlugInPreset><PlugInState ProductName=\"Other\"><parameters/><privateParameters/></PlugInState></PlugInPreset>");

    auto presets = processor.getPresetsManager();
    presets->reloadPresets();
    EXPECT_EQ (indexedNames (*presets), (std::vector<juce::String> { "kept", "X/Y/two-down" }));
}

TEST_F (Presets, LoadingAppliesPresetValuesButNotPluginState)
{
    RoomcraftAudioProcessor processor;
    auto& pub = processor.getPublicTree();

    // These values go into the file and are then changed in the processor, so each check after
    // loading can tell the two apart: Volume returns from -6 to 6 and the engine order from 3 to
    // 5, while Plugin State stays at 1 although the file holds 0.
    setPlainValue (pub, "Volume", 6.0f);
    setPlainValue (pub, "Plugin State", 0.0f);
    processor.setNonParamsData (NonParameterDataManager::kSpatialEngineOrder, 5);
    writePreset (processor, "Loud.xml");

    setPlainValue (pub, "Volume", -6.0f);
    setPlainValue (pub, "Plugin State", 1.0f);
    processor.setNonParamsData (NonParameterDataManager::kSpatialEngineOrder, 3);

    auto presets = processor.getPresetsManager();
    presets->reloadPresets();
    ASSERT_TRUE (presets->loadPreset (1));

    EXPECT_NEAR (plainValue (pub, "Volume"), 6.0f, 1e-4f);
    EXPECT_EQ (plainValue (pub, "Plugin State"), 1.0f);
    EXPECT_EQ ((int) processor.getNonParamsData (NonParameterDataManager::kSpatialEngineOrder), 5);
    EXPECT_EQ (presets->getCurrentIndex(), 1);
    EXPECT_FALSE (presets->edited.load());

    // There is only one preset. The failed load still clears the current index, while the
    // parameter values stay.
    EXPECT_FALSE (presets->loadPreset (7));
    EXPECT_EQ (presets->getCurrentIndex(), 0);
    EXPECT_NEAR (plainValue (pub, "Volume"), 6.0f, 1e-4f) << "a missing index changes no state";
}

TEST_F (Presets, SavingMakesThePresetCurrentAndClean)
{
    RoomcraftAudioProcessor processor;
    auto presets = processor.getPresetsManager();
    const auto file = folder().getChildFile ("Mine/Night.xml");
    // savePreset does not create missing folders, as the write failure further down shows.
    file.getParentDirectory().createDirectory();

    presets->edited = true;
    ASSERT_EQ (presets->savePreset (file, false, true), MVPresetsManager::saved);
    EXPECT_EQ (presets->getCurrentIndex(), presets->indicesByName["Mine/Night"]);
    // Looking up an unknown name in the map adds it with index 0, so the comparison above would
    // also hold for a preset that was not indexed.
    EXPECT_NE (presets->getCurrentIndex(), 0);
    EXPECT_FALSE (presets->edited.load());

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PlugInPreset");
    EXPECT_EQ (xml->getStringAttribute ("BuiltIn"), "0");
    auto* info = xml->getChildByName ("PlugInState")->getChildByName ("LastPresetInfo");
    // The state inside a preset file names no preset of its own and is stored as unedited,
    // although the flag was set before saving.
    EXPECT_EQ (info->getStringAttribute ("Name"), "");
    EXPECT_EQ (info->getStringAttribute ("Edited"), "0");

    setPlainValue (processor.getPublicTree(), "Plugin State", 0.0f);
    EXPECT_FALSE (presets->edited.load()) << "the on/off switch is not part of a preset";
    setPlainValue (processor.getPublicTree(), "Volume", 1.0f);
    EXPECT_TRUE (presets->edited.load());

    const auto sizeBefore = file.getSize();
    setPlainValue (processor.getPublicTree(), "Volume", 12.0f);
    // With false as the second argument an existing file is kept: its size stays the same, and the
    // refused save leaves the volume at 12.
    EXPECT_EQ (presets->savePreset (file, false, true), MVPresetsManager::fileExists);
    EXPECT_EQ (file.getSize(), sizeBefore);
    EXPECT_NEAR (plainValue (processor.getPublicTree(), "Volume"), 12.0f, 1e-4f);

    const auto unwritable = folder().getChildFile ("NoSuchFolder/x.xml");
    EXPECT_EQ (presets->savePreset (unwritable, true, true), MVPresetsManager::writeFailed);

    const auto outside = TestHome::get().getChildFile ("elsewhere.xml");
    // Written successfully, but with no index to point to, the current one falls back to 0.
    EXPECT_EQ (presets->savePreset (outside, true, true), MVPresetsManager::saved);
    EXPECT_EQ (presets->getCurrentIndex(), 0) << "a preset outside the folder is not indexed";
}

TEST_F (Presets, FirstStartSeedsFactoryPresetsOnlyOnce)
{
    // Factory presets live in the installed-content folder, a setting of the build.
    const auto installed = TestHome::get().getChildFile ("installed");
    // The settings object is shared by the whole test program, so the old folder is kept here and
    // put back at the end.
    const auto previous = BuildSettings::get().installedContentFolder;
    BuildSettings::get().installedContentFolder = installed;

    {
        RoomcraftAudioProcessor maker;
        juce::XmlElement preset ("PlugInPreset");
        preset.setAttribute ("BuiltIn", true);
        preset.addChildElement (maker.getPluginStateXMLHandler()->getPluginXMLState (true).release());
        installed.getChildFile ("Presets/Factory").createDirectory();
        ASSERT_TRUE (preset.writeTo (installed.getChildFile ("Presets/Factory/Studio.xml")));
    }
    // The folder has to be missing for the next construction to copy the factory presets; building
    // the first processor may already have created it.
    folder().deleteRecursively();

    {
        RoomcraftAudioProcessor processor;
        auto presets = processor.getPresetsManager();
        ASSERT_EQ (presets->relativeNames.size(), 1u);
        EXPECT_EQ (presets->relativeNames[1], "Factory/Studio");
        EXPECT_TRUE (presets->builtInFlags[1]);
    }

    // An existing folder is the user's: nothing is copied again.
    folder().getChildFile ("Factory/Studio.xml").deleteFile();
    // Both a deleted preset and one newly added to the installed content are offered here; an
    // empty index shows that neither was copied.
    installed.getChildFile ("Presets/Factory/Studio.xml").copyFileTo (installed.getChildFile ("Presets/Other.xml"));
    {
        RoomcraftAudioProcessor processor;
        EXPECT_TRUE (processor.getPresetsManager()->relativeNames.empty());
    }

    BuildSettings::get().installedContentFolder = previous;
}

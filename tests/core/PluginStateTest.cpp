/*
 * Checks how the plug-in's state is laid out as XML, saved, restored and validated. A save goes
 * through getStateInformation, which fills the host's block and also writes the state file; a new
 * processor reads that file at the end of its construction. The tests therefore prepare the file
 * first and construct the processor afterwards. Others pass XML straight to the state handler,
 * where applying a state and validating it follow different rules.
 */
#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
using Items = NonParameterDataManager;

class PluginState : public FreshHomeTest
{
protected:
    static juce::File stateFile() { return PersistentState::getPersistentStateFile(); }

    // Besides returning the host's block, this replaces the state file as a side effect, which
    // several tests depend on.
    static juce::MemoryBlock saveState (RoomcraftAudioProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    }
};
} // namespace

TEST_F (PluginState, ElementLayout)
{
    RoomcraftAudioProcessor processor;
    auto state = processor.getPluginStateXMLHandler()->getPluginXMLState (false);
    ASSERT_NE (state, nullptr);

    EXPECT_EQ (state->getTagName(), "PlugInState");
    EXPECT_EQ (state->getStringAttribute ("ProductName"), "Auralith 2");
    EXPECT_EQ (state->getStringAttribute ("ProductVersion"), "131075");
    // The children are then read by position, so their order is part of the format. The count is
    // asserted first because a missing child would give a null pointer.
    ASSERT_EQ (state->getNumChildElements(), 4);
    EXPECT_EQ (state->getChildElement (0)->getTagName(), "LastPresetInfo");
    EXPECT_EQ (state->getChildElement (0)->getStringAttribute ("Name"), "");
    EXPECT_EQ (state->getChildElement (1)->getTagName(), "parameters");
    EXPECT_EQ (state->getChildElement (1)->getNumChildElements(), 4);
    EXPECT_EQ (state->getChildElement (2)->getTagName(), "privateParameters");
    EXPECT_EQ (state->getChildElement (2)->getNumChildElements(), 5);
    EXPECT_EQ (state->getChildElement (3)->getTagName(), "NonParData");
    EXPECT_EQ (state->getChildElement (3)->getNumAttributes(), 0) << "without the data the element is empty";

    auto full = processor.getPluginStateXMLHandler()->getPluginXMLState (true);
    EXPECT_EQ (full->getChildElement (3)->getNumAttributes(), 16);
}

TEST_F (PluginState, SaveWritesTheFileAndRestoreReadsItBack)
{
    {
        // This processor is gone before the next one is built, so the values can only come back
        // through the file.
        RoomcraftAudioProcessor processor;
        setPlainValue (processor.getPublicTree(), "Volume", -7.5f);
        setPlainValue (processor.getPrivateTree(), "Balance", -0.25f);
        processor.setNonParamsData (Items::kSpatialEngineOrder, 5);
        // Does not fit in 32 bits: cut to its low 32 bits it would come back as 705032704.
        processor.setNonParamsData (Items::kSelectedEnvironment, (juce::int64) 5000000000);

        const auto blob = saveState (processor);
        // JUCE puts an 8-byte header before the XML text, so a longer block has content.
        EXPECT_GT (blob.getSize(), 8u);
        ASSERT_TRUE (stateFile().existsAsFile());
        EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize())->getTagName(), "PlugInState");
    }

    RoomcraftAudioProcessor restored; // construction ends by restoring from the file
    EXPECT_NEAR (plainValue (restored.getPublicTree(), "Volume"), -7.5f, 1e-4f);
    EXPECT_NEAR (plainValue (restored.getPrivateTree(), "Balance"), -0.25f, 1e-4f);
    EXPECT_EQ ((int) restored.getNonParamsData (Items::kSpatialEngineOrder), 5);
    EXPECT_EQ ((juce::int64) restored.getNonParamsData (Items::kSelectedEnvironment), (juce::int64) 5000000000);
}

TEST_F (PluginState, HostBlobIsIgnoredInFavourOfTheFile)
{
    RoomcraftAudioProcessor first;
    setPlainValue (first.getPublicTree(), "Volume", 4.0f);
    const auto firstBlob = saveState (first);

    // Starts at 4 dB, restored from the first save, and is then moved to -4 dB. The older block
    // and the file now disagree, which shows which of them wins.
    RoomcraftAudioProcessor second;
    setPlainValue (second.getPublicTree(), "Volume", -4.0f);
    saveState (second); // saved last: the file now holds -4 dB

    RoomcraftAudioProcessor reopened;
    reopened.setStateInformation (firstBlob.getData(), (int) firstBlob.getSize());
    EXPECT_NEAR (plainValue (reopened.getPublicTree(), "Volume"), -4.0f, 1e-4f);
}

TEST_F (PluginState, DamagedOrForeignFilesNeitherCrashNorGetLost)
{
    // The last two contents are well-formed XML with a Volume of 12, so wrongly accepting them
    // would show as 12 instead of the default 0. One differs from the real root tag only in the
    // case of its first letter. The garbage length of 16 includes the literal's closing zero byte.
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "garbage", std::string ("\x01\xff\xfe garbage <<<", 16) },
        { "truncated", "<?xml version=\"1.0\"?>\r\n<PlugInState ProductName=\"Auralith 2\"><parameters><PARAM id=\"Volume\" val" },
        { "foreign", "<?xml version=\"1.0\"?>\r\n<SomethingElse><parameters><PARAM id=\"Volume\" value=\"12\"/></parameters></SomethingElse>" },
        { "case of root", "<plugInState><parameters><PARAM id=\"Volume\" value=\"12\"/></parameters></plugInState>" },
    };

    for (const auto& [name, content] : cases)
    {
        stateFile().getParentDirectory().createDirectory();
        writeBytes (stateFile(), content);

        // Built after the file is written, since construction already tries to restore from it.
        // The call with no data below makes it try a second time.
        RoomcraftAudioProcessor processor;
        EXPECT_NEAR (plainValue (processor.getPublicTree(), "Volume"), 0.0f, 1e-4f) << name;
        processor.setStateInformation (nullptr, 0);
        EXPECT_NEAR (plainValue (processor.getPublicTree(), "Volume"), 0.0f, 1e-4f) << name;

        juce::MemoryBlock onDisk;
        stateFile().loadFileAsData (onDisk);
        // Both sides pass through the same UTF-8 conversion, because the garbage is not valid
        // UTF-8 and could not be compared as plain text.
        EXPECT_EQ (onDisk.toString().toStdString(), juce::String::fromUTF8 (content.data(), (int) content.size()).toStdString())
            << name << ": restoring must not change the file";
    }

    stateFile().deleteFile();
    stateFile().createDirectory(); // a folder where the file should be
    RoomcraftAudioProcessor processor;
    EXPECT_TRUE (stateFile().isDirectory());
}

TEST_F (PluginState, RootTagAndChildTagMatching)
{
    RoomcraftAudioProcessor processor;
    auto handler = processor.getPluginStateXMLHandler();

    struct Case
    {
        const char* xml;
        float expectedVolume;
    };
    // The cases share one processor and build on each other: the refused roots expect 5 because
    // that is what the second case left behind. A root may carry a suffix after a colon, but its
    // letter case must match and extra letters are refused. The child tag matches in either case.
    // None of these states has a ProductName or a private tree, so applying a state demands less
    // than validatePluginXMLState does.
    const Case cases[] = {
        { "<PlugInState:v2><parameters><PARAM id=\"Volume\" value=\"3\"/></parameters></PlugInState:v2>", 3.0f },
        { "<PlugInState><PARAMETERS><PARAM id=\"Volume\" value=\"5\"/></PARAMETERS></PlugInState>", 5.0f },
        { "<PluginState><parameters><PARAM id=\"Volume\" value=\"9\"/></parameters></PluginState>", 5.0f },
        { "<PlugInStateX><parameters><PARAM id=\"Volume\" value=\"9\"/></parameters></PlugInStateX>", 5.0f },
    };

    for (const auto& c : cases)
    {
        auto xml = juce::parseXML (c.xml);
        ASSERT_NE (xml, nullptr) << c.xml;
        handler->setPluginXMLState (*xml, true, false);
        EXPECT_NEAR (plainValue (processor.getPublicTree(), "Volume"), c.expectedVolume, 1e-4f) << c.xml;
    }
}

TEST_F (PluginState, RestoreTakesPresetInfoAndEndsEdited)
{
    const auto folder = MVPresetsManager::defaultDirectory();
    {
        // The preset is saved before the tested processor is built, so that one finds it on
        // construction as its only preset, with index 1.
        RoomcraftAudioProcessor maker;
        ASSERT_EQ (maker.getPresetsManager()->savePreset (folder.getChildFile ("Warm.xml"), true, true), 0);
    }

    RoomcraftAudioProcessor processor;
    auto presets = processor.getPresetsManager();
    auto handler = processor.getPluginStateXMLHandler();

    auto state = handler->getPluginXMLState (true);
    state->getChildByName ("LastPresetInfo")->setAttribute ("Name", folder.getChildFile ("Warm.xml").getFullPathName());
    // Asks for an unedited state, so the edited flag seen below can only come from applying the
    // state itself.
    state->getChildByName ("LastPresetInfo")->setAttribute ("Edited", "0");
    handler->setPluginXMLState (*state, true, false);

    EXPECT_EQ (presets->getCurrentIndex(), 1);
    EXPECT_TRUE (presets->edited.load()) << "applying the restored non-parameter data marks the state edited";

    // Without "LastPresetInfo" the current preset stays.
    auto withoutInfo = handler->getPluginXMLState (true);
    withoutInfo->removeChildElement (withoutInfo->getChildByName ("LastPresetInfo"), true);
    // Makes preset 1 current and clean again before the state without preset information is
    // applied.
    presets->loadPreset (1);
    handler->setPluginXMLState (*withoutInfo, true, false);
    EXPECT_EQ (presets->getCurrentIndex(), 1);
}

TEST_F (PluginState, Validation)
{
    RoomcraftAudioProcessor processor;
    auto handler = processor.getPluginStateXMLHandler();
    const auto valid = handler->getPluginXMLState (true)->toString();

    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> change;
        bool valid;
    };
    // Only the root tag, the exact product name and the two parameter trees decide. Another
    // version, or a state lacking the preset information or the non-parameter data, still passes.
    const Case cases[] = {
        { "complete", [] (juce::XmlElement&) {}, true },
        { "other version", [] (juce::XmlElement& e) { e.setAttribute ("ProductVersion", 65536); }, true },
        { "no preset info", [] (juce::XmlElement& e) { e.removeChildElement (e.getChildByName ("LastPresetInfo"), true); }, true },
        { "no non-parameter data", [] (juce::XmlElement& e) { e.removeChildElement (e.getChildByName ("NonParData"), true); }, true },
        { "name in other case", [] (juce::XmlElement& e) { e.setAttribute ("ProductName", "auralith 2"); }, false },
        { "no name", [] (juce::XmlElement& e) { e.removeAttribute ("ProductName"); }, false },
        { "no private tree", [] (juce::XmlElement& e) { e.removeChildElement (e.getChildByName ("privateParameters"), true); }, false },
        { "no public tree", [] (juce::XmlElement& e) { e.removeChildElement (e.getChildByName ("parameters"), true); }, false },
        { "other root", [] (juce::XmlElement& e) { e.setTagName ("PlugInPreset"); }, false },
    };

    for (const auto& c : cases)
    {
        // Parsed anew for each case, so one case's removal does not carry over into the next.
        auto xml = juce::parseXML (valid);
        c.change (*xml);
        EXPECT_EQ (handler->validatePluginXMLState (*xml), c.valid) << c.what;
    }
}

TEST_F (PluginState, FileFormatAndAtomicReplacement)
{
    RoomcraftAudioProcessor processor;
    // Removed after construction, so that it is the save itself that has to bring the folder back.
    stateFile().getParentDirectory().deleteRecursively();

    saveState (processor);
    ASSERT_TRUE (stateFile().existsAsFile()) << "the first save creates the Settings folder";

    juce::MemoryBlock bytes;
    stateFile().loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
    // With the CRLF pairs taken out, a line feed that is still found must have stood alone.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CRLF";

    // A save that goes through a temporary file must not leave it behind, so the state file has to
    // be the only file in the folder.
    const auto leftovers = stateFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (leftovers.size(), 1);
    EXPECT_EQ (leftovers[0], stateFile());
}

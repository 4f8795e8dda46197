#include "content/RoomcraftDCLoader.h"
#include "core/MVPluginStateXML.h"
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/SmallStack.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
/** Preset and favourites files that crashed, hung or misled their readers. */
struct HostileXml
{
    const char* name;
    // Made when the case runs: the largest are megabytes, which every test
    // process would otherwise build and copy at start-up.
    std::string (*bytes)();
};

void PrintTo (const HostileXml& c, std::ostream* out)
{
    *out << c.name;
}

const HostileXml hostileXml[] = {
    { "NestedTwentyThousandDeep", [] { return std::string ("<PlugInPreset>" + repeated ("<a>", 20000)); } },
    { "LargerThanAnyTheProductWrites", [] { return std::string ("<PlugInPreset x=\"" + std::string ((size_t) 5 << 20, 'x') + "\"/>"); } },
    { "NotUtf8", [] { return std::string ("<PlugInPreset><PlugInState ProductName=\"Auralith 2\" a=\"\xf0\"/></PlugInPreset>"); } },
    { "InstructionBeforeText", [] { return std::string ("<PlugInPreset><a><?x?>text</a></PlugInPreset>"); } },
    // The reader ends a tag at a character that is neither a name character nor
    // white space, and reads what a quote seemed to hide as elements.
    { "NameEndingInAByteOrderMark",
      [] { return std::string ("<PlugInPreset><P\xef\xbb\xbfx a=\"" + repeated ("<a>", 20000) + "\"/></PlugInPreset>"); } },
    { "AttributeCutShort", [] { return std::string ("<PlugInPreset><a b=c d=\"" + repeated ("<a>", 20000) + "\"/></PlugInPreset>"); } },
    { "NumberBeyondTheReader",
      [] {
          return std::string (
              "<PlugInPreset><PlugInState ProductName=\"Auralith 2\"><p value=\"1e99999999999\"/></PlugInState></PlugInPreset>");
      } },
};

class HostileXmlFile : public FreshHomeTest,
                       public ::testing::WithParamInterface<HostileXml>
{
};
} // namespace

TEST_P (HostileXmlFile, IsSkippedByThePresetIndexAndTheFavouritesReader)
{
    RoomcraftAudioProcessor processor;
    auto presets = processor.getPresetsManager();

    const auto good = MVPresetsManager::defaultDirectory().getChildFile ("Good.xml");
    ASSERT_EQ (presets->savePreset (good, true, true), MVPresetsManager::saved) << "a preset the product wrote itself";
    writeBytes (MVPresetsManager::defaultDirectory().getChildFile ("Hostile.xml"), GetParam().bytes());

    writeBytes (RoomcraftDCLoader::getFavouritesFileFullPath (eDCSpace), GetParam().bytes());
    processor.contentLoader->favouriteSpaces[99] = "kept until the file is read";

    runOnSmallStack ([&] {
        presets->reloadPresets();
        processor.contentLoader->loadFavourites (eDCSpace);
    });

    std::vector<juce::String> listed;
    for (const auto& [index, name] : presets->relativeNames)
        listed.push_back (name);
    EXPECT_EQ (listed, std::vector<juce::String> { "Good" });
    EXPECT_TRUE (processor.contentLoader->favouriteSpaces.empty());
}

INSTANTIATE_TEST_SUITE_P (Files, HostileXmlFile, ::testing::ValuesIn (hostileXml), [] (const auto& info) {
    return std::string (info.param.name);
});

// Files read whole from content are held to a size limit of their kind,
// checked before reading: a package may unpack to gigabytes. The fixtures
// grow valid files with sparse zeros, so a file beyond its limit costs nothing
// to make, and reading it whole would take the memory it claims.
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/BoundedFile.h"
#include "core/BuildSettings.h"
#include "core/JsonGuard.h"
#include "core/PictureDecoder.h"
#include "dsp/ResponseWavFile.h"
#include "dsp/SpatialAudioRoomData.h"
#include "support/ContentFixtures.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace ContentFixtures;

namespace
{
// Growing a file this way appends zeros and keeps its existing bytes. This overload throws on
// failure, so a resize that did not happen cannot pass for a refusal.
void resize (const juce::File& file, juce::int64 size)
{
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) size);
}

/** One kind of file a reader takes whole from content. */
struct OversizedCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // The largest accepted size in bytes; the test makes the file one byte larger.
    juce::int64 limit;
    /** Writes a valid item into the home; the file of the kind. */
    std::function<juce::File()> write;
    /** Reads it as the product does (a fresh loader each time); whether the file was taken. */
    std::function<bool (RoomcraftDCLoader&, const juce::File&)> taken;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OversizedCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const OversizedCase& c, std::ostream* out)
{
    *out << c.name;
}

juce::File userFolder (eDCType type)
{
    return RoomcraftDCLoader::getDynamicContentFolderFullPath (type);
}

// Writes the whole space but returns one of its encoder files, so only that one is grown. For
// "DIF" it is ENC1_DIF_48000.bin.
juce::File spaceWithEncoderFiles (const char* part)
{
    const auto folder = makeSpaceFolder (userFolder (eDCSpace), { 1, "Hall" });
    writeEncoderFiles (folder, 1, 48000, {}, {});
    return folder.getChildFile (juce::String ("ENC1_") + part + "_48000.bin");
}

// The steps run in order and stop at the first failure: load the space, preload its data, then
// compare the type. The comparison matters because a space can still load with one of its two
// blocks missing.
bool spaceDataTaken (RoomcraftDCLoader& loader, const juce::File& file, juce::int32 binType)
{
    return loader.loadSingleSpaceFromFolder (file.getParentDirectory(), false)
           && loader.preloadENCdataForSpaceAndPlaybackSystem (1, 11, 48000.0)
           && loader.getENCdataForSpaceAndPlaybackSystemBinType (1, 11) == binType;
}

// Both the bundle and the bin are written whichever name is asked for, so the file that is not
// grown stays valid and cannot cause the refusal.
juce::File compensationsFolder (const char* name)
{
    const auto folder = userFolder (eDCCompensation);
    writeCompensationsBundleJson (folder, { 1 });
    const auto bin = makeCompensationsBin ({ { 1, { 0.5f, 0.25f }, { 0.125f } } });
    folder.getChildFile ("compensations.bin").replaceWithData (bin.getData(), bin.getSize());
    return folder.getChildFile (name);
}

bool compensationTaken (RoomcraftDCLoader& loader, const juce::File& file)
{
    // The load's own result is not used; the file counts as taken when compensation 1 is in the
    // map afterwards.
    loader.loadHeaphoneCompensationsFromFolder (file.getParentDirectory());
    return loader.compensations.count (1) == 1;
}

const OversizedCase oversizedCases[] = {
    { "EncoderBlockDiffuse", SpatialAudioRoomData::maxBlockFileBytes, [] { return spaceWithEncoderFiles ("DIF"); },
      [] (RoomcraftDCLoader& l, const juce::File& f) { return spaceDataTaken (l, f, SpaceContentENCdata::directAndDiffuse); } },
    // Without its direct block a space plays the diffuse one alone.
    { "EncoderBlockDirect", SpatialAudioRoomData::maxBlockFileBytes, [] { return spaceWithEncoderFiles ("DIR"); },
      [] (RoomcraftDCLoader& l, const juce::File& f) { return spaceDataTaken (l, f, SpaceContentENCdata::directAndDiffuse); } },
    { "DecoderBlock", SpatialAudioRoomData::maxBlockFileBytes,
      [] {
          return makeBinauralProfileFolder (userFolder (eDCBinauralProfile), { 6, "Profile" }).getChildFile ("DEC_48000.bin");
      },
      [] (RoomcraftDCLoader& l, const juce::File& f) { return l.loadSingleBinauralProfileFromFolder (f.getParentDirectory()); } },
    { "CompensationsBin", CompensationsBinParser::maxFileBytes, [] { return compensationsFolder ("compensations.bin"); },
      compensationTaken },
    { "CompensationsBundleJson", morvek::maxJsonFileBytes (morvek::JsonFileKind::compensations),
      [] { return compensationsFolder ("CompensationsBundle.json"); }, compensationTaken },
    { "HeadphoneResponseWav", ResponseWavFile::maxFileBytes,
      [] {
          return makeHeadphonesFolder (userFolder (eDCHeadphones), { 31, "Phones" }).getChildFile ("SIM_48000.wav");
      },
      [] (RoomcraftDCLoader& l, const juce::File& f) {
          // The sample count shows that the response itself was read, not merely that the
          // headphones were loaded. It comes after the load because at() throws when entry 31 is
          // absent.
          return l.loadSingleHeaphonesFromFolder (f.getParentDirectory(), false) && l.headphones.at (31).ir48k.getNumSamples() == 70;
      } },
    { "Picture", morvek::PictureLimits().maxPixels * 4 + (1 << 20),
      [] {
          // The limit above is worked out here from the pixel limit: with 1,000,000 pixels it
          // would be 4,000,000 + 1,048,576 = 5,048,576 bytes. It has to keep matching what the
          // decoder accepts. This reader takes the file directly and leaves the loader unused.
          const auto file = TestHome::get().getChildFile ("Picture.jpg");
          writePicture (file);
          return file;
      },
      [] (RoomcraftDCLoader&, const juce::File& f) { return morvek::decodePictureFile (f).isValid(); } },
};

// Runs one case of the table per test, with the home cleared and the installed content folder
// redirected into it.
class OversizedFile : public ::testing::TestWithParam<OversizedCase>
{
protected:
    void SetUp() override
    {
        TestHome::clear();
        // BuildSettings is shared by the whole process, so the old folder is kept here and put
        // back in TearDown for the tests that follow.
        previousInstalled = BuildSettings::get().installedContentFolder;
        BuildSettings::get().installedContentFolder = TestHome::get().getChildFile ("installed");
    }

    void TearDown() override { BuildSettings::get().installedContentFolder = previousInstalled; }

    // A new loader for each attempt keeps data from an earlier, accepted read from making a
    // refused file look taken.
    static bool takenByAFreshLoader (const juce::File& file)
    {
        RoomcraftDCLoader loader (std::make_shared<RoomcraftDCParserDownloader>());
        return GetParam().taken (loader, file);
    }

    juce::File previousInstalled;
};
} // namespace

TEST (BoundedFile, ReadsUpToTheLimitAndNoFurther)
{
    TestHome::clear();
    const auto file = TestHome::get().getChildFile ("bytes.bin");
    writeBytes (file, std::string (100, 'x'));

    // Starts with 9 bytes so that the size shows the read replaces the contents: 100 afterwards,
    // not 109.
    juce::MemoryBlock bytes ("left over", 9);
    EXPECT_TRUE (morvek::readFileBounded (file, 100, bytes).wasOk());
    EXPECT_EQ (bytes.getSize(), 100u);

    // One byte over the limit is refused, and the block is emptied, so the 100 bytes of the
    // earlier read do not remain.
    const auto refused = morvek::readFileBounded (file, 99, bytes);
    EXPECT_EQ (refused.getErrorMessage(), morvek::fileTooLarge);
    EXPECT_EQ (bytes.getSize(), 0u);

    writeBytes (file, "");
    // An empty file at limit 0 is a success, since its size equals the limit. A missing file, a
    // folder and an empty path are failures instead.
    EXPECT_TRUE (morvek::readFileBounded (file, 0, bytes).wasOk());
    EXPECT_TRUE (morvek::readFileBounded (TestHome::get().getChildFile ("missing"), 100, bytes).failed());
    EXPECT_TRUE (morvek::readFileBounded (TestHome::get(), 100, bytes).failed()) << "a folder";
    EXPECT_TRUE (morvek::readFileBounded (juce::File(), 100, bytes).failed());
}

TEST_P (OversizedFile, IsRefusedUnreadBeyondItsLimit)
{
    const auto file = GetParam().write();
    // If the untouched file were not taken, the refusal at the end would prove nothing, so the
    // test stops here.
    ASSERT_TRUE (takenByAFreshLoader (file)) << "the file as made";

    // Trailing zeros alone do not spoil it: a refusal below is for the size.
    resize (file, file.getSize() + 4096);
    ASSERT_TRUE (takenByAFreshLoader (file)) << "the file with zeros after it";

    // One byte past the limit is the smallest size that must be refused. The padded file accepted
    // above has to be within the limit, so each fixture must stay at least 4096 bytes below it.
    resize (file, GetParam().limit + 1);
    EXPECT_FALSE (takenByAFreshLoader (file));
}

// Names each test after its case, giving for example
// Readers/OversizedFile.IsRefusedUnreadBeyondItsLimit/DecoderBlock, so one reader can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P (Readers, OversizedFile, ::testing::ValuesIn (oversizedCases), [] (const auto& info) {
    return std::string (info.param.name);
});

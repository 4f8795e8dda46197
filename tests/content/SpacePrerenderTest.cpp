/*
 * Builds a small content library on disk, renders a space through a binaural profile and checks
 * what the loader's cache then holds. The fixture writes the encoder and decoder blocks and
 * registers both folders; its helper preloads the encoder data before it renders. The cache is
 * keyed by profile, then by playback system, and one entry holds a variant for each order and
 * rate. Tests read it through a lookup that reports validity per variant, or look directly into
 * the map.
 */
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/ContentFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace fx = SpatialAudioFixtures;

namespace
{
void writeBlock (const juce::File& file, const std::vector<std::uint8_t>& block)
{
    file.replaceWithData (block.data(), block.size());
}

/** A space (id 1, playback system 11) and a default binaural profile (id 7) whose
    blocks the renderer accepts, at 44.1 and 48 kHz. */
class SpacePrerender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before the folders are made, so a test doesn't start with content left by an
        // earlier one.
        TestHome::clear();
        loader = std::make_unique<RoomcraftDCLoader> (std::make_shared<RoomcraftDCParserDownloader>());

        const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace), { 1, "Room" });
        const auto profile = ContentFixtures::makeBinauralProfileFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile),
                                                                         { 7, "Default", true });
        const auto encoder = fx::encoderBlock (fx::randomRoom (64, 2, 2, 4, 1));
        // Order n needs (n + 1) squared channels: 16 for order 3, 36 for order 5, the highest
        // order rendered here.
        const auto decoder = fx::decoderBlock (fx::randomDecoder (64, 36, 100, 2)); // enough channels for order 5
        // The rate is part of the file name, as in ENC1_DIR_44100.bin. Direct and diffuse share
        // one block, since the tests check which slots are filled, not how they sound.
        for (const auto* rate : { "44100", "48000" })
        {
            writeBlock (space.getChildFile (juce::String ("ENC1_DIR_") + rate + ".bin"), encoder);
            writeBlock (space.getChildFile (juce::String ("ENC1_DIF_") + rate + ".bin"), encoder);
            writeBlock (profile.getChildFile (juce::String ("DEC_") + rate + ".bin"), decoder);
        }

        ASSERT_TRUE (loader->loadSingleSpaceFromFolder (space, false));
        ASSERT_TRUE (loader->loadSingleBinauralProfileFromFolder (profile));
        spaceFolder = space;
    }

    // Returns false if either step fails, so a failed preload never reaches the renderer. The
    // default shouldExit never asks to stop.
    bool prerender (int order, double rate, std::function<bool()> shouldExit = [] { return false; })
    {
        if (! loader->preloadENCdataForSpaceAndPlaybackSystem (1, 11, rate))
            return false;
        return loader->prerenderSpaceData (7, 1, 11, order, shouldExit, rate);
    }

    std::unique_ptr<RoomcraftDCLoader> loader;
    juce::File spaceFolder;
};
} // namespace

TEST_F (SpacePrerender, FilesTheFourResponsesOfOneVariant)
{
    ASSERT_TRUE (prerender (3, 48000.0));

    bool valid = false;
    auto* entry = loader->getPrerenderedSpaceData (7, 11, 3, valid, 48000.0);
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (valid);
    EXPECT_EQ (entry->space.ID, 1);
    EXPECT_EQ (entry->binType, SpaceContentENCdata::directAndDiffuse);
    for (bool direct : { true, false })
        for (bool right : { false, true })
        {
            const auto& response = entry->response (3, direct, 48000.0, right);
            EXPECT_EQ (response.getNumChannels(), 2);
            EXPECT_GT (response.getNumSamples(), 0);
        }

    // Order 5 has the same profile and playback system as the entry just found, so only the flag
    // can tell that this variant is absent.
    loader->getPrerenderedSpaceData (7, 11, 5, valid, 48000.0);
    EXPECT_FALSE (valid) << "order 5 was not rendered";
}

TEST_F (SpacePrerender, VariantsOfOneEntryAccumulate)
{
    // The higher order goes first, so a later render of order 3, or of another rate, would be
    // caught if it replaced the earlier variant.
    ASSERT_TRUE (prerender (5, 48000.0));
    ASSERT_TRUE (prerender (3, 48000.0));
    ASSERT_TRUE (prerender (3, 44100.0));

    bool valid = false;
    for (const auto& [order, rate] : { std::pair { 5, 48000.0 }, { 3, 48000.0 }, { 3, 44100.0 } })
    {
        loader->getPrerenderedSpaceData (7, 11, order, valid, rate);
        EXPECT_TRUE (valid) << "order " << order << " at " << rate;
    }
    EXPECT_EQ (loader->prerenderCache.size(), 1u);
    EXPECT_EQ (loader->prerenderCache.at (7).size(), 1u);

    // The same playback system under another profile is another entry (profile 0 is the default).
    ASSERT_TRUE (loader->prerenderSpaceData (0, 1, 11, 3, [] { return false; }, 48000.0));
    // The outer key is the id as requested: were 0 stored under the default's own id 7, the size
    // would stay 1.
    EXPECT_EQ (loader->prerenderCache.size(), 2u);
}

TEST_F (SpacePrerender, AnExitRequestLeavesTheCacheUntouched)
{
    ASSERT_TRUE (prerender (3, 48000.0));
    // The sample address is kept, not the values: a repeated render could give equal samples in a
    // new buffer, which only the address would reveal.
    const auto before = loader->prerenderCache.at (7).at (11).response (3, true, 48000.0, false).getReadPointer (0);

    EXPECT_FALSE (prerender (3, 48000.0, [] { return true; }));
    EXPECT_EQ (loader->prerenderCache.at (7).at (11).response (3, true, 48000.0, false).getReadPointer (0), before);

    // Calls the renderer directly, because the helper could already return false at its preload
    // step and leave the renderer's own check untested.
    EXPECT_FALSE (loader->prerenderSpaceData (7, 1, 11, 3, [] { return false; }, 96000.0)) << "no data exists for other rates";
}

TEST_F (SpacePrerender, DiffuseOnlySpacesHaveEmptyDirectSlots)
{
    // Deleted after SetUp registered the folder but before the helper's preload, which therefore
    // finds only the diffuse file at this rate.
    spaceFolder.getChildFile ("ENC1_DIR_48000.bin").deleteFile();
    ASSERT_TRUE (prerender (3, 48000.0));

    bool valid = false;
    auto* entry = loader->getPrerenderedSpaceData (7, 11, 3, valid, 48000.0);
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (valid);
    EXPECT_EQ (entry->binType, SpaceContentENCdata::diffuseOnly);
    // The direct slot can still be asked for; it holds zero samples.
    EXPECT_EQ (entry->response (3, true, 48000.0, false).getNumSamples(), 0);
    EXPECT_GT (entry->response (3, false, 48000.0, false).getNumSamples(), 0);
}

TEST_F (SpacePrerender, MissingDataFilesNothing)
{
    EXPECT_FALSE (loader->prerenderSpaceData (9, 1, 11, 3, [] { return false; }, 48000.0)) << "unknown profile";
    // Checks the outer map, so even an empty entry left under profile 9 would fail.
    EXPECT_TRUE (loader->prerenderCache.empty());
}

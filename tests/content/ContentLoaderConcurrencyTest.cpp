/*
 * Four threads work on one loader at once: one rereads a binaural profile, one adds and removes a
 * second space, one looks data up and copies it, and one prerenders the first space. Everything
 * they share is loaded and checked on the main thread before they start. The final expectations
 * read the outcome after every thread has joined.
 */
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "dsp/SpatialAudioFixtures.h"
#include "support/ContentFixtures.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ContentFixtures;

// Run under ThreadSanitizer by scripts/tsan.sh (it selects tests named "Concurrency").
TEST (ContentLoaderConcurrency, RereadsAndRemovalsRacePrerendersAndLookups)
{
    TestHome::clear();
    RoomcraftDCLoader loader (std::make_shared<RoomcraftDCParserDownloader>());

    const auto spaces = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace);
    const auto profiles = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile);
    // Blocks the renderer accepts, so that the prerender really renders.
    const auto encoder = SpatialAudioFixtures::encoderBlock (SpatialAudioFixtures::randomRoom (64, 2, 2, 4, 1));
    const auto decoder = SpatialAudioFixtures::decoderBlock (SpatialAudioFixtures::randomDecoder (64, 36, 100, 2));

    const auto kept = makeSpaceFolder (spaces, { 1, "Kept" });
    for (auto name : { "ENC1_DIR_48000.bin", "ENC1_DIF_48000.bin" })
        kept.getChildFile (name).replaceWithData (encoder.data(), encoder.size());
    ASSERT_TRUE (loader.loadSingleSpaceFromFolder (kept, false));
    const auto profileFolder = makeBinauralProfileFolder (profiles, { 7, "Default", true });
    profileFolder.getChildFile ("DEC_48000.bin").replaceWithData (decoder.data(), decoder.size());
    ASSERT_TRUE (loader.loadSingleBinauralProfileFromFolder (profileFolder));
    ASSERT_TRUE (loader.preloadENCdataForSpaceAndPlaybackSystem (1, 11, 48000.0));

    constexpr int rounds = 25;
    std::atomic<int> lookupsWithData { 0 }, transientCopies { 0 };

    std::thread profileRereads ([&] {
        for (int i = 0; i < rounds; ++i)
            loader.loadSingleBinauralProfileFromFolder (profileFolder);
    });

    std::thread removals ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            // The folder is made anew each round, so every round has a space to load, preload and
            // then remove.
            const auto transient = makeSpaceFolder (spaces, { 2, "Transient" });
            writeEncoderFiles (transient, 1, 48000, {}, {});
            loader.loadSingleSpaceFromFolder (transient, false);
            loader.preloadENCdataForSpaceAndPlaybackSystem (2, 21, 48000.0);
            // The list names space 1 alone, so space 2, just loaded, has to go while space 1
            // stays.
            loader.checkLocalContentAgainstReceivedSpacesPreviews ({ 1 });
        }
    });

    std::thread lookups ([&] {
        for (int i = 0; i < rounds * 4; ++i)
        {
            // As the DSP loader thread does: preload, then look up and copy under roomDataLock.
            const juce::ScopedLock sl (loader.roomDataLock);
            // The lock belongs to one iteration, so this continue releases it too.
            if (! loader.preloadENCdataForSpaceAndPlaybackSystem (1, 11, 48000.0))
                continue;

            // The lookup hands back pointers, not copies, so the lock must be held until the bytes
            // are copied out.
            const juce::MemoryBlock* enc = nullptr;
            const juce::MemoryBlock* dec = nullptr;
            if (loader.findEncDecData (0, 1, 11, true, &enc, &dec, 48000.0))
            {
                juce::MemoryBlock copy (*enc);
                copy.append (dec->getData(), dec->getSize());
                lookupsWithData += copy.getSize() > 0 ? 1 : 0;
            }

            const juce::MemoryBlock* transientEnc = nullptr;
            // The result is ignored because space 2 may be absent at this moment. The pointer
            // starts as null in each iteration, so a non-null value comes from this lookup.
            loader.findEncDecData (0, 2, 21, false, &transientEnc, &dec, 48000.0);
            if (transientEnc != nullptr)
            {
                // Reading the block of a space that another thread removes, under the lock.
                const juce::MemoryBlock copy (*transientEnc);
                transientCopies += copy.isEmpty() ? 0 : 1;
            }
        }
    });

    std::atomic<int> prerendered { 0 };
    std::thread prerenders ([&] {
        // The argument alternates 3, 5, 3, 5, and all four calls must succeed although the profile
        // is reread meanwhile.
        for (int i = 0; i < 4; ++i)
            prerendered += loader.prerenderSpaceData (0, 1, 11, i % 2 == 0 ? 3 : 5, [] { return false; }, 48000.0) ? 1 : 0;
    });

    // Joining first makes it sound to read loader.spaces below without the lock. How many
    // transient copies were made depends on scheduling, so no expectation rests on that count.
    profileRereads.join();
    prerenders.join();
    removals.join();
    lookups.join();

    EXPECT_GT (lookupsWithData.load(), 0);
    EXPECT_EQ (prerendered.load(), 4);
    EXPECT_EQ (loader.spaces.count (2), 0u);
    EXPECT_EQ (loader.spaces.count (1), 1u);
}

#include "content/ContentDownloadTransport.h"
#include "support/PackageFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/RoomFixtures.h"
#include "support/TestCertificates.h"
#include "support/TestHome.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;
using PackageFixtures::Entry;
using Items = NonParameterDataManager;

namespace
{
// The same 9 is written out in the backend paths, the folder name 9_Hall and the picture name, so
// a change here has to be made there too.
constexpr juce::int64 spaceId = 9;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

/** The package of space 9 as the backend ships it: a room whose every part is
    a unit impulse, so what it plays is the input one data block late. */
juce::MemoryBlock roomPackage()
{
    const auto encoder = RoomFixtures::fx::encoderBlock (RoomFixtures::impulseRoom());
    const juce::MemoryBlock block (encoder.data(), encoder.size());
    const juce::String top = "9_Hall/";
    // The parts refer to one another: DefaultPlaybackSystem 91 is the ID in ps1.json, which the
    // description lists, and the BinFileBaseName there, ENC1, begins the names of the data files.
    // Renaming one means renaming its partner.
    std::vector<Entry> entries {
        Entry::json (top + "Description.json",
                     object ({ { "ID", spaceId },
                               { "Name", "Hall" },
                               { "Version", 1 },
                               { "Sort", 4 },
                               { "Category", 1 },
                               { "TileImage", "Tile.jpg" },
                               { "PreviewDialogImage", "Preview.jpg" },
                               { "DefaultPlaybackSystem", 91 },
                               { "PlaybackSystemsJSONs", juce::Array<juce::var> { object ({ { "Name", "ps1.json" } }) } } })),
        Entry::json (top + "ps1.json", object ({ { "ID", "91" }, { "Name", "Stereo" }, { "ImageName", "ps1.jpg" }, { "BinFileBaseName", "ENC1" } })),
        Entry::picture (top + "Tile.jpg"),
        Entry::picture (top + "Preview.jpg"),
        Entry::picture (top + "ps1.jpg"),
    };
    for (const auto* rate : { "44100", "48000" })
        for (const auto* part : { "_DIR_", "_DIF_" })
            entries.push_back (Entry::file (top + "ENC1" + part + rate + ".bin", block));
    return PackageFixtures::makeZip (entries);
}

// The body is assigned with its length because a zip holds zero bytes, at which a plain C string
// would end.
ScriptedResponse fileAnswer (const juce::MemoryBlock& data)
{
    ScriptedResponse response;
    response.headers = { { "Content-Type", "application/zip" } };
    response.body.assign (static_cast<const char*> (data.getData()), data.getSize());
    return response;
}

/** A user with the catalogue's preview of space 9 (not on disk), the default
    binaural profile installed, and the editor open on the spaces browser;
    the backend and the package host are a stand-in on 127.0.0.1. */
class ContentRequestRoad : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        const auto profile = ContentFixtures::makeBinauralProfileFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile),
                                                                         { 7, "Default", true });
        const auto decoder = RoomFixtures::fx::decoderBlock (RoomFixtures::impulseDecoder());
        // Impulse data for both rates, so that the decoder, like the room, leaves one clear peak
        // for impulseDelay to find.
        for (const auto* rate : { "44100", "48000" })
            profile.getChildFile (juce::String ("DEC_") + rate + ".bin").replaceWithData (decoder.data(), decoder.size());

        backend = std::make_unique<BackendStandIn>();
        fixture = std::make_unique<EditorOnProcessor>();
        auto& p = processor();
        backend->trustFrom (p);
        HttpsDownloadTransport::Options options;
        options.trustedAuthorities = juce::File (TestCertificates::get().authorityFile);
        p.parserDownloader->setTransport (std::make_shared<HttpsDownloadTransport> (options));
        p.settings.update ([] (PersistanceSettingsHandler& s) { s.zeroLatency = false; });
        p.setNonParamsData (Items::kSpatialEngineOn, false);
        p.setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 7);

        auto& loader = *p.contentLoader;
        const auto pictures = TestHome::get().getChildFile ("catalogue");
        ContentFixtures::writePicture (pictures.getChildFile ("tile9.jpg"));
        loader.pictureStore->LoadResourcesFromFolder (pictures);
        juce::String fileName ("tile9.jpg");
        preview.ID = spaceId;
        preview.Name = "Hall";
        preview.Sort = 4;
        preview.Category = 1;
        preview.DescriptionType = (BaseContentDescription::descType) 1;
        preview.TileImage = MRImagesContainer::prependParentFoldersToImageName (pictures.getChildFile (fileName),
                                                                                MRImagesContainer::normal2juceResname (fileName), 1);
        preview.PreviewDialogText = "A hall";
        {
            // The loader's map is changed under its lock, and the inner scope gives the lock back
            // before the editor opens. The entry has to be in place by then, as a tile for it is
            // expected right after opening.
            const juce::ScopedLock sl (loader.spacesLock);
            loader.spaces[spaceId] = preview;
        }
        fixture->openEditor();
        UiTest::dispatchPending();
        ASSERT_EQ (editor().spacesBrowser.tiles.count (spaceId), 1u);
    }

    RoomcraftAudioProcessor& processor() { return fixture->processor(); }
    RoomcraftAudioProcessorEditor& editor() { return fixture->editor(); }
    // Looks the tile up afresh on each call and throws if it is gone. The first test compares the
    // addresses to see that installing did not replace it.
    SpaceButton& tile() { return *editor().spacesBrowser.tiles.at (spaceId); }

    void serveLink()
    {
        // A download takes two requests: this answer carries the address of the zip, and the test
        // scripts what that address returns.
        backend->server.answer ("GET", "/rooms/id/9/download",
                                ScriptedResponse::json ("{\"zipFileLink\": \"" + backend->server.baseUrl() + "/files/9.zip\"}"));
    }

    /** Clicks the tile, then "Download" in the preview that opens. */
    void requestTheRoom()
    {
        tile().triggerClick();
        UiTest::dispatchPending();
        auto& dialog = editor().previewDialog;
        ASSERT_TRUE (dialog.isVisible());
        ASSERT_TRUE (dialog.downloadButton.isVisible());
        dialog.downloadButton.triggerClick();
        // Ends on either outcome, a started download or an error, and leaves it to the caller to
        // check which one came. A failed ASSERT in here returns from the helper, not from the
        // test.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return dialog.downloadingButton.isVisible() || editor().errorDialog.isVisible(); }));
    }

    /** Waits for the transfer to end, then lets the processor collect it and the editor show it. */
    void finishTheTransfer()
    {
        auto& p = processor();
        // A failed transfer counts as a result too, so the failure tests can wait here; a
        // cancelled one leaves none.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return p.parserDownloader->hasResults(); }, 60.0));
        // Sets the counter one short of its period, so that the single timer call below is the one
        // that collects. The editor's tick comes last, as it shows what the processor has
        // collected.
        p.collectTick = p.collectEvery - 1;
        p.timerCallback();
        fixture->tick();
    }

    /** Plays an impulse after the room has loaded; the sample of the output's peak after it. */
    long impulseDelay()
    {
        auto& p = processor();
        p.prepareToPlay (48000.0, 512);
        const auto& loader = p.spatialWrapper.getLoader();
        // An EXPECT, because ASSERT needs a function that returns void. Without the wait the
        // impulse could pass before the room's data is in use.
        EXPECT_TRUE (UiTest::pumpUntil ([&] { return loader.isFinished(); }, 60.0));
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // 60 blocks of 512 samples are 30720, or 0.64 s at 48 kHz. The buffer is cleared each time
        // because processBlock leaves its output in it.
        for (int i = 0; i < 60; ++i) // the swap and its fades
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
        std::vector<float> out;
        for (int i = 0; i < 40; ++i)
        {
            buffer.clear();
            // One impulse at sample 100 of the first block, on both channels; silence follows,
            // which gives the output 40 blocks, or 20480 samples, to appear in.
            if (i == 0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, 100, 1.0f);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        // Compares magnitudes, so an inverted peak counts as well. With a latency of L and the
        // room's 64 samples the peak lies at index 100 + L + 64, and the result is L + 64. For
        // silent output max_element returns the first sample and the result is -100, which fails
        // the comparison in the test.
        const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        return (long) (peak - out.begin()) - 100;
    }

    SpaceContentDescription preview;
    // Members are destroyed in reverse order, so the processor and its editor go before the
    // backend they talk to.
    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<EditorOnProcessor> fixture;
};
} // namespace

TEST_F (ContentRequestRoad, ATileNotOnDiskIsDownloadedInstalledSelectedAndPlayed)
{
    serveLink();
    backend->server.answer ("GET", "/files/9.zip", fileAnswer (roomPackage()));
    auto* const before = &tile();
    EXPECT_TRUE (tile().cloudBadge.isVisible());

    requestTheRoom();
    ASSERT_FALSE (editor().errorDialog.isVisible()) << editor().errorDialog.messageLabel.getText();
    fixture->snapshot ("preview-downloading");
    finishTheTransfer();

    EXPECT_FALSE (editor().previewDialog.isVisible()) << "the dialog of the installed item closes";
    EXPECT_FALSE (editor().errorDialog.isVisible());
    ASSERT_EQ (&tile(), before) << "the tile keeps its identity";
    EXPECT_EQ (tile().record.DescriptionType, BaseContentDescription::fullContent);
    EXPECT_TRUE (tile().star->isVisible());
    EXPECT_FALSE (tile().cloudBadge.isVisible());
    EXPECT_FALSE (tile().progressIndicator.isVisible());
    fixture->snapshot ("installed");

    tile().triggerClick();
    UiTest::dispatchPending();
    // The click that opened the preview before now selects the room, as it is on disk. The stored
    // choice and the engine's target are checked before impulseDelay waits for the data to load.
    EXPECT_EQ ((juce::int64) processor().getNonParamsData (Items::kSelectedEnvironment), spaceId);
    EXPECT_EQ (processor().spatialWrapper.getTargetSpaceId(), spaceId);
    EXPECT_TRUE (tile().getToggleState());

    // The room's impulse comes one block of its data (64 samples) after the
    // plain path's latency: the output is the room's, not the input.
    const auto delay = impulseDelay();
    EXPECT_EQ (delay, (long) processor().getLatencySamples() + 64);
}

namespace
{
struct FailedRequest
{
    const char* name;
    // A function rather than a ready response, so that the zip is made when its test runs and not
    // while the table is initialised.
    std::function<ScriptedResponse()> package;
    /** Why the dialog says the room failed. */
    const char* expectedReason;
};

ScriptedResponse notFound()
{
    ScriptedResponse r;
    r.status = 404;
    r.reason = "Not Found";
    return r;
}

const FailedRequest failedRequests[] = {
    { "PackageNotFound", notFound, "Status code: 404" },
    { "CutOffBody",
      [] {
          // The full size is announced before the body is halved; in the other order the header
          // would fit the short body and the transfer would look complete. A package of 10000
          // bytes announces 10000 and sends 5000.
          auto r = fileAnswer (roomPackage());
          r.headers.emplace_back ("Content-Length", std::to_string (r.body.size()));
          r.body.resize (r.body.size() / 2);
          return r;
      },
      "the download broke off before its end" },
    // Arrives whole with status 200, and is refused at installation: an entry would land outside its folder.
    { "RefusedAtInstall", [] { return fileAnswer (PackageFixtures::makeZip ({ Entry::file ("9_Hall/../../outside.txt", "x") })); },
      "the package could not be installed" },
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailedRequest.
void PrintTo (const FailedRequest& c, std::ostream* out)
{
    *out << c.name;
}
} // namespace

class FailedContentRequest : public ContentRequestRoad,
                             public ::testing::WithParamInterface<FailedRequest>
{
};

TEST_P (FailedContentRequest, ShowsTheErrorAndLeavesTheTileAsItWas)
{
    serveLink();
    backend->server.answer ("GET", "/files/9.zip", GetParam().package());
    requestTheRoom();
    finishTheTransfer();

    EXPECT_TRUE (editor().errorDialog.isVisible());
    EXPECT_EQ (editor().errorDialog.titleLabel.getText(), "Problem with content download");
    // The room is named, with what went wrong.
    EXPECT_EQ (editor().errorDialog.messageLabel.getText(),
               "There was problem downloading some content: \nHall (" + juce::String (GetParam().expectedReason) + ").");
    EXPECT_NE (tile().record.DescriptionType, BaseContentDescription::fullContent);
    EXPECT_TRUE (tile().cloudBadge.isVisible());
    EXPECT_FALSE (tile().progressIndicator.isVisible());
    EXPECT_FALSE (tile().star->isVisible());
    // This covers the refused package too, whose entry names the folder before it climbs out of
    // it.
    EXPECT_FALSE (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace).getChildFile ("9_Hall").exists());
    fixture->snapshot ("error");
}

INSTANTIATE_TEST_SUITE_P (Transfers, FailedContentRequest, ::testing::ValuesIn (failedRequests),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (ContentRequestRoad, NoPackageAddressShowsThatTheContentCouldNotBeDownloaded)
{
    // The link request itself fails, so no transfer begins and there is no result for
    // finishTheTransfer to wait for. The error is already up when requestTheRoom returns.
    backend->server.answer ("GET", "/rooms/id/9/download", notFound());
    requestTheRoom();
    EXPECT_TRUE (editor().errorDialog.isVisible());
    EXPECT_EQ (editor().errorDialog.titleLabel.getText(), "Could not download the content");
    EXPECT_TRUE (editor().previewDialog.downloadButton.isVisible()) << "the preview stays as it was";
    EXPECT_FALSE (processor().parserDownloader->isDownloadListed (spaceId));
}

TEST_F (ContentRequestRoad, CancellingDuringATransferStopsItAndResetsTheDialogAndTheTile)
{
    serveLink();
    // Announces 100000 bytes, sends 1000 and holds the connection open, so the transfer does not
    // end by itself and can be cancelled at a known point.
    ScriptedResponse stalled;
    stalled.headers = { { "Content-Type", "application/zip" }, { "Content-Length", "100000" } };
    stalled.body.assign (1000, 'z');
    stalled.keepOpenAfterAnswer = true;
    backend->server.answer ("GET", "/files/9.zip", stalled);
    requestTheRoom();
    ASSERT_TRUE (processor().parserDownloader->isDownloadListed (spaceId));

    // The tile's ring follows the bytes that arrived.
    ASSERT_TRUE (UiTest::pumpUntil ([&] {
        // The editor takes over the progress on its tick, so the condition has to drive it.
        fixture->tick();
        return tile().progressIndicator.isVisible() && tile().progressIndicator.progress > 0.0f;
    }));
    EXPECT_FALSE (tile().cloudBadge.isVisible());
    // 1000 of 100000 bytes is 0.01; values from 0.005 to 0.015 pass.
    EXPECT_NEAR (editor().previewDialog.progressIndicator.progress, 0.01f, 0.005f);

    editor().previewDialog.downloadingButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (processor().parserDownloader->isDownloadListed (spaceId));
    EXPECT_TRUE (editor().previewDialog.downloadButton.isVisible());
    EXPECT_FALSE (editor().previewDialog.downloadingButton.isVisible());
    EXPECT_FALSE (tile().progressIndicator.isVisible());
    EXPECT_TRUE (tile().cloudBadge.isVisible());
    EXPECT_FALSE (processor().parserDownloader->hasResults()) << "a cancelled transfer reports nothing";
}

#include "core/RoomcraftAudioProcessor.h"
#include "support/ContentFixtures.h"
#include "support/PackageFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInBackend.h"
#include "support/TestCertificates.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using PackageFixtures::Entry;

namespace
{
/** Headphone packages served by the HTTPS stand-in, collected by the processor's timer. */
class DownloadCollection : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        processor = std::make_unique<RoomcraftAudioProcessor>();
        HttpsDownloadTransport::Options options;
        options.trustedAuthorities = juce::File (TestCertificates::get().authorityFile);
        processor->parserDownloader = std::make_shared<RoomcraftDCParserDownloader> (std::make_shared<HttpsDownloadTransport> (options));
    }

    void download (juce::int64 id, const std::string& path, ScriptedResponse response)
    {
        server.answer ("GET", path, std::move (response));
        HeadphonesContentDescription record;
        record.ID = id;
        record.Name = "Phones" + juce::String (id);
        juce::StringArray errors;
        ASSERT_EQ (processor->parserDownloader->startAsyncDownloadForDC (id, eDCHeadphones, juce::URL (juce::String (server.baseUrl() + path)),
                                                                        errors, record),
                   0);

        // The transfer runs on its own thread; the limit only keeps a broken build from hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (processor->parserDownloader->copyResults().count (id) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    static ScriptedResponse package (juce::int64 id)
    {
        // A complete headphone model: description, pictures and both responses.
        const auto folder = TestHome::get().getChildFile ("source");
        folder.deleteRecursively();
        const auto item = ContentFixtures::makeHeadphonesFolder (folder, { id, "Phones" + juce::String (id) });
        std::vector<Entry> entries;
        for (const auto& f : item.findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            entries.push_back (Entry::file ("hp/" + f.getFileName(), data));
        }
        const auto zip = PackageFixtures::makeZip (entries);
        ScriptedResponse response;
        response.headers = { { "Content-Type", "application/zip" } };
        response.body.assign (static_cast<const char*> (zip.getData()), zip.getSize());
        return response;
    }

    StandInBackend server { StandInBackend::Security::https };
    std::unique_ptr<RoomcraftAudioProcessor> processor;
};
} // namespace

TEST_F (DownloadCollection, FinishedDownloadsAreReadInAndReportedOnce)
{
    ScriptedResponse notFound;
    notFound.status = 404;
    download (41, "/files/41.zip", notFound);
    download (42, "/files/42.zip", package (42));

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    auto* e = dynamic_cast<RoomcraftAudioProcessorEditor*> (editor.get());
    ASSERT_NE (e, nullptr);

    processor->collectTick = -1; // the next tick collects
    processor->timerCallback();  // collects and queues the editor message
    processor->timerCallback();  // delivers it

    ASSERT_EQ (e->finishedDownloads.size(), 2u);
    EXPECT_FALSE (e->finishedDownloads.at (41).first);
    EXPECT_EQ (e->finishedDownloads.at (41).second, "Status code: 404");
    EXPECT_TRUE (e->finishedDownloads.at (42).first) << e->finishedDownloads.at (42).second;
    EXPECT_EQ (e->finishedDownloads.at (42).second, "Phones42");
    EXPECT_TRUE (e->dynamicContentChanged);
    EXPECT_EQ (processor->contentLoader->headphones.count (42), 1u);
    EXPECT_TRUE (processor->contentLoader->headphones.at (42).description.newlyDownloaded);

    EXPECT_FALSE (processor->parserDownloader->hasResults()) << "each result is collected once";
    EXPECT_FALSE (processor->parserDownloader->isDownloadListed (42));
}

// Closing the product (its editor, then its processor, as the standalone
// window and a host do) while the backend holds back an answer: no thread may
// be left waiting for the request's time-out, nor write anything afterwards.

#include "backend/BackendTestSupport.h"
#include "content/ContentDownloadTransport.h"
#include "content/ContentLicensesStatusHandler.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "support/Eventually.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace EditorFixtures;

namespace
{
/** How the product comes to wait for the held answer. */
enum class Waits
{
    startUpRoutine, // the synchronisation at start
    logout,         // the account panel's "Log out"
    login,          // the account panel's "Submit"
    downloadLink    // the preview dialog's download
};

struct HeldAnswer
{
    const char* name;
    const char* method;
    const char* path; // below the API's base path, where the stand-in also serves the pictures
    Waits waits;
};

const HeldAnswer heldAnswers[] = {
    { "status", "GET", "/status", Waits::startUpRoutine },
    { "rooms", "GET", "/rooms", Waits::startUpRoutine },
    { "news", "GET", "/news", Waits::startUpRoutine },
    { "softwareUpdate", "GET", "/update/software", Waits::startUpRoutine },
    { "tilePicture", "GET", "/pictures/tile.jpg", Waits::startUpRoutine },
    { "logout", "POST", "/user/logout", Waits::logout },
    { "login", "POST", "/user/login", Waits::login },
    { "downloadLink", "GET", "/rooms/id/5/download", Waits::downloadLink },
};

void PrintTo (const HeldAnswer& held, std::ostream* out)
{
    *out << held.method << " " << held.path;
}

/** Every file and folder below the home with its content, to tell whether
    anything was written. */
std::map<juce::String, juce::MemoryBlock> everythingIn (const juce::File& root)
{
    std::map<juce::String, juce::MemoryBlock> found;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles))
    {
        juce::MemoryBlock content;
        if (! entry.isDirectory())
            entry.getFile().loadFileAsData (content);
        found[entry.getFile().getRelativePathFrom (root)] = content;
    }
    return found;
}

bool requested (const StandInBackend& server, const std::string& method, const std::string& target)
{
    for (const auto& r : server.requests())
        if (r.method == method && r.target == target)
            return true;
    return false;
}

class ClosingWhileBackendHolds : public FreshHomeTest, public testing::WithParamInterface<HeldAnswer>
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        ASSERT_TRUE (ContentLicensesStatusHandler::storeTokensFile (storedLogin()).wasOk());

        auto& server = backend.server;
        const auto pictures = server.baseUrl() + "/pictures/";
        server.answer ("GET", "/status", ScriptedResponse::json (R"({"message": ""})"));
        server.answer ("GET", "/user/loginstatus", ScriptedResponse::json (R"({"status": 1})"));
        server.answer ("GET", "/rooms",
                       ScriptedResponse::json (R"([{"id": 5, "version": 1, "name": "Hall", "TileImage": ")" + pictures + R"(tile.jpg",
                                                    "previewImageLarge": ")"
                                               + pictures + R"(tile.jpg"}])"));
        for (const auto* list : { "/binauralprofiles", "/headphoneEmulations", "/compensationsbundle" })
            server.answer ("GET", list, ScriptedResponse::json ("[]"));
        server.answer ("POST", "/user/logout", ScriptedResponse::json ("{}"));
        ScriptedResponse held;
        held.neverAnswer = true;
        server.answer (GetParam().method, GetParam().path, held);

        fixture = std::make_unique<EditorOnProcessor>();
        backend.trustFrom (fixture->processor());
        HttpsDownloadTransport::Options options;
        options.trustedAuthorities = juce::File (TestCertificates::get().authorityFile);
        fixture->processor().parserDownloader->setTransport (std::make_shared<HttpsDownloadTransport> (options));
        fixture->openEditor();
    }

    void TearDown() override
    {
        fixture.reset();
    }

    /** Makes the product ask for the held answer, and waits until it has. */
    void makeItWait()
    {
        auto& processor = fixture->processor();
        auto& editor = fixture->editor();
        auto& panel = editor.accountLoginPanel;
        switch (GetParam().waits)
        {
            case Waits::startUpRoutine:
                processor.startStartUpRoutine();
                break;
            case Waits::logout:
                panel.loggedIn = true;
                panel.openForLogin();
                ASSERT_TRUE (panel.logOutButton.isVisible());
                panel.logOutButton.triggerClick();
                UiTest::dispatchPending();
                break;
            case Waits::login:
                panel.openForLogin();
                panel.userNameEditor.setText ("me", false);
                panel.passwordEditor.setText ("secret", false);
                panel.submitButton.triggerClick();
                UiTest::dispatchPending();
                break;
            case Waits::downloadLink:
            {
                SpaceContentDescription space;
                space.ID = 5;
                space.Name = "Hall";
                editor.previewDialog.itemId = 5;
                editor.previewDialog.itemType = eDCSpace;
                editor.previewDialog.item = space;
                editor.downloadPreviewedContent();
                break;
            }
        }

        const auto target = "/api/v5/auralith" + std::string (GetParam().path);
        ASSERT_TRUE (eventually ([&] { return requested (backend.server, GetParam().method, target); })) << target << " was not asked for";
    }

    ScopedBuildSettings settings;
    BackendStandIn backend;
    std::unique_ptr<EditorOnProcessor> fixture;
};
} // namespace

TEST_P (ClosingWhileBackendHolds, EndsAtOnceWithTheWorkersAndWritesNothing)
{
    makeItWait();
    const auto before = everythingIn (TestHome::get());
    std::weak_ptr<ContentLicensesStatusHandler> coordinator = fixture->processor().coordinator;

    // The request's own time-out is 30 s; without it the closing takes a few
    // milliseconds. The deadline is generous for a busy machine.
    const auto started = std::chrono::steady_clock::now();
    fixture.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT (took, std::chrono::seconds (2)) << std::chrono::duration_cast<std::chrono::milliseconds> (took).count() << " ms";

    EXPECT_TRUE (coordinator.expired()) << "the coordinator went, and with it its joined workers";
    EXPECT_TRUE (everythingIn (TestHome::get()) == before) << "something was written while closing";
}

INSTANTIATE_TEST_SUITE_P (Requests, ClosingWhileBackendHolds, testing::ValuesIn (heldAnswers), [] (const auto& info) { return std::string (info.param.name); });

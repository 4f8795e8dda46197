/*
 * Runs the content downloader against local HTTPS servers that give scripted answers, from the
 * start of a transfer to the installed folder. A test registers an answer, starts a transfer for
 * an id and polls until the result for that id appears, since the work happens on other threads.
 * The result and the listed download are then removed separately. Refused starts, failed
 * transfers, cancelling and destruction in the middle of a transfer or an installation are covered
 * too, with checks on what is left on disk. The last test fetches single pictures, which gives its
 * answer directly from the call.
 */
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/MVJSONHelper.h"
#include "support/Eventually.h"
#include "support/PackageFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInBackend.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

using PackageFixtures::Entry;
using Result = RoomcraftDCParserDownloader::AsyncDownloadResult;

namespace
{
// The local servers use certificates from a test authority that the system does not know. Naming
// its file here lets the normal certificate check run and succeed, so nothing has to be switched
// off.
std::shared_ptr<ContentDownloadTransport> transportTrustingTheTestAuthority()
{
    HttpsDownloadTransport::Options options;
    options.trustedAuthorities = juce::File (TestCertificates::get().authorityFile);
    return std::make_shared<HttpsDownloadTransport> (options);
}

// The body is assigned by pointer and length because zip and picture data can contain zero bytes,
// which would end a plain C string early.
ScriptedResponse fileAnswer (const juce::MemoryBlock& data, const char* contentType = "application/zip")
{
    ScriptedResponse response;
    response.headers = { { "Content-Type", contentType } };
    response.body.assign (static_cast<const char*> (data.getData()), data.getSize());
    return response;
}

// This is the catalogue's view of the item. Its id and name decide the folder name, and its name
// appears in the result even when the transfer fails.
HeadphonesContentDescription phones (juce::int64 id = 31)
{
    HeadphonesContentDescription r;
    r.ID = id;
    r.Name = "Open Back";
    r.Version = 2;
    r.Sort = 3;
    return r;
}

juce::MemoryBlock phonesPackage()
{
    // The raw pointer has no other owner: the juce::var built from it below takes a counted
    // reference and frees the object when the last one goes.
    auto* description = new juce::DynamicObject();
    description->setProperty ("ID", 31);
    description->setProperty ("Version", 2);
    return PackageFixtures::makeZip ({ Entry::json ("hp/Description.json", juce::var (description)),
                                       Entry::file ("hp/HP_44100.wav", "riff"), Entry::picture ("hp/Tile.jpg") });
}

// The folder name is the id, an underscore and the name with its space replaced. The package's own
// top folder, hp, does not appear in the installed path.
juce::File phonesFolder()
{
    return RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones).getChildFile ("31_Open_Back");
}

class ContentDownloadsTest : public FreshHomeTest
{
protected:
    // The base class runs first, so the downloader is created after the fresh home has been set
    // up.
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        parser = std::make_shared<RoomcraftDCParserDownloader> (transportTrustingTheTestAuthority());
    }

    // The answer is registered before the address is handed out, so a transfer started with the
    // returned URL cannot arrive too early.
    juce::URL serve (const std::string& path, ScriptedResponse response, StandInBackend& from)
    {
        from.answer ("GET", path, std::move (response));
        return juce::URL (juce::String (from.baseUrl() + path));
    }

    juce::URL serve (const std::string& path, ScriptedResponse response) { return serve (path, std::move (response), server); }

    // Gives 0 when the transfer was started and -1 when it was refused. Reasons are added to the
    // end of errors, which keeps earlier entries.
    int start (const juce::URL& url, juce::StringArray& errors, juce::int64 id = 31)
    {
        return parser->startAsyncDownloadForDC (id, eDCHeadphones, url, errors, phones (id));
    }

    // Uses EXPECT because ASSERT needs a function that returns void. After a timeout the test goes
    // on with a default result, so the later checks may fail too. Reading leaves the result with
    // the downloader until removeResult() is called.
    Result awaitResult (juce::int64 id = 31)
    {
        EXPECT_TRUE (eventually ([&] { return parser->copyResults().count (id) != 0; }));
        return parser->copyResults()[id];
    }

    /** A transfer whose body stalls after its first kilobyte. */
    juce::URL stalledTransfer()
    {
        // The header promises 100000 bytes, 1000 are sent and the connection stays open. The
        // transfer therefore neither completes nor fails by itself and holds still for the test.
        ScriptedResponse response;
        response.headers = { { "Content-Type", "application/zip" }, { "Content-Length", "100000" } };
        response.body.assign (1000, 'z');
        response.keepOpenAfterAnswer = true;
        return serve ("/files/slow.zip", response);
    }

    // The order of these two members matters. Members are destroyed in reverse, so the downloader
    // goes first and stops its transfers while the server still exists.
    StandInBackend server { StandInBackend::Security::https };
    std::shared_ptr<RoomcraftDCParserDownloader> parser;
};

// The tests whose threads meet, run again under ThreadSanitizer by scripts/tsan.sh.
using ContentDownloadsConcurrency = ContentDownloadsTest;
} // namespace

TEST_F (ContentDownloadsTest, PackageIsDownloadedInstalledAndItsResultCollectedOnce)
{
    const auto package = phonesPackage();
    juce::StringArray errors;
    ASSERT_EQ (start (serve ("/files/31.zip", fileAnswer (package)), errors), 0) << errors.joinIntoString ("\n");
    EXPECT_TRUE (parser->isDownloadListed (31));

    const auto result = awaitResult();
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.failure, Result::Failure::none);
    EXPECT_EQ (result.type, eDCHeadphones);
    EXPECT_EQ (result.httpStatus, 200);
    EXPECT_FALSE (result.compensationsReplaced);
    EXPECT_EQ (result.folder, phonesFolder());
    EXPECT_TRUE (phonesFolder().getChildFile ("HP_44100.wav").existsAsFile());
    EXPECT_FALSE (RoomcraftDCParserDownloader::getDownloadsTemporaryFolder().getChildFile ("31").exists())
        << "an install leaves no package behind";

    // Reading the flag also clears it, so the second call gives false as long as no new progress
    // has come in.
    EXPECT_TRUE (parser->exchangeProgressChanged());
    EXPECT_FALSE (parser->exchangeProgressChanged());
    const auto progress = parser->getDownloadsProgress();
    ASSERT_EQ (progress.size(), 1u);
    EXPECT_EQ (progress[0].downloadedBytes, (juce::int64) package.getSize());

    // The job stays listed with its result until the collector takes both.
    EXPECT_EQ (start (juce::URL ("https://127.0.0.1/again.zip"), errors), -1);
    EXPECT_EQ (errors.strings.getLast(), "Downloader for this task already exists!");

    // Results and downloads are kept in two lists. Both entries have to be removed before the id
    // counts as free, and removing one does not remove the other.
    ASSERT_EQ (parser->copyResults().size(), 1u);
    parser->removeResult (31);
    parser->removeDownload (31);
    EXPECT_FALSE (parser->hasResults());
    EXPECT_FALSE (parser->isDownloadListed (31));
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (ContentDownloadsConcurrency, TransfersOfDifferentIdsInstallSideBySide)
{
    const auto package = fileAnswer (phonesPackage());
    // The same package is served three times, and its description says ID 31 each time. The
    // folders still come out as 31, 32 and 33, so the id given at the start decides and not the
    // one inside the package.
    for (const juce::int64 id : { 31, 32, 33 })
    {
        juce::StringArray errors;
        ASSERT_EQ (start (serve ("/files/" + std::to_string (id) + ".zip", package), errors, id), 0) << errors.joinIntoString ("\n");
    }

    ASSERT_TRUE (eventually ([&] { return parser->copyResults().size() == 3; }));
    for (const auto& [id, result] : parser->copyResults())
    {
        EXPECT_TRUE (result.ok) << id;
        EXPECT_EQ (result.folder.getFileName(), juce::String (id) + "_Open_Back");
        EXPECT_TRUE (result.folder.getChildFile ("HP_44100.wav").existsAsFile()) << id;
    }
}

namespace
{
// The answer is a function, not a finished response, so packages are built when a test runs and
// not while static objects are being set up.
struct FailedTransfer
{
    const char* name;
    StandInBackend::Security security;
    std::function<ScriptedResponse()> answer;
    int expectedStatus;
    Result::Failure expectedFailure;
};

// Each row fails at a later or earlier stage. The status tells how far it got: 0 means the
// connection was rejected before an HTTP answer, and 200 with notInstalled means the transfer
// succeeded but the package was refused, here because an entry's path climbs out of its folder.
const FailedTransfer failedTransfers[] = {
    { "NotFound", StandInBackend::Security::https,
      [] {
          ScriptedResponse r;
          r.status = 404;
          r.reason = "Not Found";
          return r;
      },
      404, Result::Failure::httpStatus },
    { "TruncatedBody", StandInBackend::Security::https,
      [] {
          auto r = fileAnswer (phonesPackage());
          // The length is taken before the body is halved, so the header promises twice what
          // arrives. With the order reversed the answer would be consistent, and the broken zip
          // would fail at a later stage instead of as cutShort.
          r.headers.emplace_back ("Content-Length", std::to_string (r.body.size()));
          r.body.resize (r.body.size() / 2);
          return r;
      },
      200, Result::Failure::cutShort },
    { "UntrustedCertificate", StandInBackend::Security::httpsUntrusted, [] { return fileAnswer (phonesPackage()); }, 0,
      Result::Failure::noAnswer },
    { "RefusedAtInstall", StandInBackend::Security::https,
      [] { return fileAnswer (PackageFixtures::makeZip ({ Entry::file ("hp/../../outside.txt", "x") })); }, 200,
      Result::Failure::notInstalled },
};

// GoogleTest finds this function through the parameter's namespace and prints the name of the row.
// Without it a failure would show the raw bytes of the struct.
void PrintTo (const FailedTransfer& c, std::ostream* out)
{
    *out << c.name;
}

class FailedTransferTest : public ContentDownloadsTest,
                           public ::testing::WithParamInterface<FailedTransfer>
{
};
} // namespace

TEST_P (FailedTransferTest, GivesAFailedResultAndLeavesTheInstalledVersion)
{
    // An older version is put in place first, so the test can show that a failed update leaves it
    // untouched. The snapshot covers the whole headphones folder and would also reveal stray new
    // files beside it.
    const auto installed = phonesFolder().getChildFile ("Description.json");
    installed.getParentDirectory().createDirectory();
    installed.replaceWithText ("{\"ID\": 31, \"Version\": 1}");
    const auto before = PackageFixtures::snapshot (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones));

    // A second server is needed because the kind of certificate is chosen when a server is
    // created, and the fixture's own is fixed to a trusted one.
    StandInBackend other (GetParam().security);
    juce::StringArray errors;
    ASSERT_EQ (start (serve ("/files/31.zip", GetParam().answer(), other), errors), 0);

    const auto result = awaitResult();
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.httpStatus, GetParam().expectedStatus);
    EXPECT_EQ (result.failure, GetParam().expectedFailure);
    EXPECT_EQ (result.name, "Open Back") << "the catalogue's name, for the report";
    EXPECT_EQ (result.folder, juce::File());
    EXPECT_EQ (PackageFixtures::snapshot (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones)), before);
    EXPECT_FALSE (RoomcraftDCParserDownloader::getDownloadsTemporaryFolder().getChildFile ("31").exists())
        << "what the failed transfer wrote leaves the download cache";
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P (Downloads, FailedTransferTest, ::testing::ValuesIn (failedTransfers), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST_F (ContentDownloadsConcurrency, StalledTransferReportsProgressRefusesADuplicateAndStopsWhenCancelled)
{
    juce::StringArray errors;
    ASSERT_EQ (start (stalledTransfer(), errors), 0);

    // The size is tested before the first element is read, because the list may still be empty
    // when polling begins. Waiting for exactly 1000 bytes makes sure the transfer has reached the
    // point where it stalls.
    ASSERT_TRUE (eventually ([&] {
        const auto progress = parser->getDownloadsProgress();
        return progress.size() == 1 && progress[0].downloadedBytes == 1000;
    }));
    // The total comes from the announced Content-Length, not from what has arrived so far.
    EXPECT_EQ (parser->getDownloadsProgress()[0].totalBytes, 100000);
    EXPECT_TRUE (parser->exchangeProgressChanged());

    // The package lies under our own name in a folder only its owner can enter.
    const auto downloads = RoomcraftDCParserDownloader::getDownloadsTemporaryFolder();
    EXPECT_TRUE (downloads.getChildFile ("31").getChildFile (RoomcraftDCParserDownloader::packageFileName).existsAsFile());
    // The last part of the address must not decide the file name on disk, since the server side
    // chooses it.
    EXPECT_FALSE (downloads.getChildFile ("31/slow.zip").exists());
    for (const auto& folder : { downloads, downloads.getChildFile ("31") })
    {
        // The word struct is required, because stat is also the name of the function called below.
        struct stat info
        {
        };
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        // st_mode also holds the file type, so the mask keeps just the permission bits. 0700 means
        // read, write and enter for the owner and nothing for others.
        EXPECT_EQ (info.st_mode & 0777, 0700u) << folder.getFullPathName();
    }

    // The id is still listed, so the second start is refused while the first goes on. errors was
    // empty until now, which is why the whole array can be compared with one message.
    EXPECT_EQ (start (stalledTransfer(), errors), -1);
    EXPECT_EQ (errors, juce::StringArray ("Downloader for this task already exists!"));

    // Returns once the transfer has stopped: no result can come any more.
    parser->removeDownload (31);
    EXPECT_FALSE (parser->isDownloadListed (31));
    EXPECT_FALSE (parser->hasResults());
}

TEST_F (ContentDownloadsConcurrency, DestructionStopsOpenTransfers)
{
    juce::StringArray errors;
    ASSERT_EQ (start (stalledTransfer(), errors), 0);
    // Waiting for the first progress makes sure that destruction meets a transfer that is
    // receiving data, not one that has yet to connect.
    ASSERT_TRUE (eventually ([&] { return parser->exchangeProgressChanged(); }));
    // This call has to return although the server keeps the connection open. If it waited for the
    // end of the body, the test would hang here.
    parser.reset();
    SUCCEED();
}

TEST_F (ContentDownloadsTest, RedirectToPlainHttpIsNotFollowed)
{
    // The plain server offers a complete, valid package. If the redirect were followed, the
    // installation would succeed and the checks on its requests and on the folder would notice.
    StandInBackend plain (StandInBackend::Security::plainHttp);
    const auto plainAddress = serve ("/files/31.zip", fileAnswer (phonesPackage()), plain);

    ScriptedResponse redirect;
    redirect.status = 302;
    redirect.reason = "Found";
    redirect.headers = { { "Location", plainAddress.toString (true).toStdString() } };

    juce::StringArray errors;
    ASSERT_EQ (start (serve ("/files/31.zip", redirect), errors), 0);
    const auto result = awaitResult();
    EXPECT_FALSE (result.ok);
    // The redirect itself is reported as the outcome: 302 counts as a failed status, not as a
    // missing answer.
    EXPECT_EQ (result.httpStatus, 302);
    EXPECT_EQ (result.failure, Result::Failure::httpStatus);
    EXPECT_TRUE (plain.requests().empty());
    EXPECT_FALSE (phonesFolder().exists());
}

TEST_F (ContentDownloadsTest, TransfersThatCannotStartAreRefusedWithTheirReason)
{
    const struct
    {
        const char* address;
        juce::StringArray expected;
    } cases[] = {
        { "", juce::StringArray ("Wrong download URL by backend!", "") },
        { "http://127.0.0.1:9/files/31.zip", juce::StringArray ("Could not start downloading, task problem") },
        { "ftp://127.0.0.1/files/31.zip", juce::StringArray ("Could not start downloading, task problem") },
    };
    for (const auto& c : cases)
    {
        // Created anew for each case, because refusals add to the array and an earlier message
        // would spoil the comparison.
        juce::StringArray errors;
        EXPECT_EQ (start (juce::URL (c.address), errors), -1) << c.address;
        EXPECT_EQ (errors, c.expected) << c.address;
        // A refused start must not leave the id behind, or a later attempt with a good address
        // would be turned away as a duplicate.
        EXPECT_FALSE (parser->isDownloadListed (31)) << c.address;
    }
}

namespace
{
// Stops an installation at a known point: it signals that it has been entered, then blocks until
// the test lets it go on to the real work. This makes the overlap with destruction certain instead
// of a matter of timing.
class HeldInstallation : public RoomcraftDCParserDownloader
{
public:
    HeldInstallation (std::shared_ptr<ContentDownloadTransport> t, juce::WaitableEvent& e, juce::WaitableEvent& r)
        : RoomcraftDCParserDownloader (std::move (t)), entered (e), release (r)
    {
    }

    bool decompressDownloadedContent (std::shared_ptr<Downloader> job, juce::File& folder, bool& replaced) override
    {
        // Copied first: the derived part is gone while the base destructor waits.
        auto& holdRelease = release;
        entered.signal();
        // A timeout of -1 waits without limit, so the installation goes on when the test signals
        // and not before.
        holdRelease.wait (-1);
        return RoomcraftDCParserDownloader::decompressDownloadedContent (std::move (job), folder, replaced);
    }

private:
    // Both events belong to the test and are held by reference, so they must outlive the
    // installation that uses them.
    juce::WaitableEvent& entered;
    juce::WaitableEvent& release;
};
} // namespace

TEST_F (ContentDownloadsConcurrency, DestructionWaitsForARunningInstallation)
{
    juce::WaitableEvent entered, release;
    parser = std::make_shared<HeldInstallation> (transportTrustingTheTestAuthority(), entered, release);

    juce::StringArray errors;
    ASSERT_EQ (start (serve ("/files/31.zip", fileAnswer (phonesPackage())), errors), 0);
    ASSERT_TRUE (entered.wait (30000));

    // The lock object is fetched before destruction starts and is shared, so its counters can
    // still be read after the downloader is gone.
    const auto visitors = parser->getVisitorLock();
    // Destruction blocks until the installation ends, so it needs its own thread. On the test's
    // thread it would wait for a release that could no longer be given.
    std::thread destroyer ([this] { parser.reset(); });
    // The release comes after this flag has been seen, which proves that destruction had begun
    // while the installation was still held. The count of 1 is that installation.
    ASSERT_TRUE (eventually ([&] { return visitors->dying.load(); }));
    EXPECT_EQ (visitors->visitors.load(), 1);

    release.signal();
    destroyer.join();

    EXPECT_EQ (visitors->visitors.load(), 0);
    // The installation ran to its end although the downloader was already being destroyed, so no
    // half-written folder is left.
    EXPECT_TRUE (phonesFolder().getChildFile ("HP_44100.wav").existsAsFile());
    EXPECT_TRUE (phonesFolder().getChildFile ("Description.json").existsAsFile());
    EXPECT_FALSE (RoomcraftDCParserDownloader::getDownloadsTemporaryFolder().getChildFile ("31").exists());
}

TEST_F (ContentDownloadsTest, PicturesAreFetchedIntoTheFolderAndChecked)
{
    const auto folder = TestHome::get().getChildFile ("preview");
    const auto picture = Entry::picture ("p.jpg").data;

    // The third row is sent as image/jpeg but holds plain text, so it passes just when the bytes
    // are checked and not the header. No answer is registered for missing.jpg, and the last two
    // rows have addresses that are not HTTPS.
    const struct
    {
        const char* name;
        juce::String address;
        bool ok;
    } cases[] = {
        { "picture", serve ("/img/tile.jpg", fileAnswer (picture, "image/jpeg")).toString (true), true },
        { "not found", juce::String (server.baseUrl() + "/img/missing.jpg"), false },
        { "not a picture", serve ("/img/text.jpg", fileAnswer (juce::MemoryBlock ("text", 4), "image/jpeg")).toString (true), false },
        { "not a web address", "no address", false },
        { "plain http", "http://127.0.0.1:9/img/tile.jpg", false },
    };
    for (const auto& c : cases)
    {
        // The table is const, so the call gets copies that it could change. The file name is
        // compared afterwards to show that a successful fetch leaves it as given.
        auto address = c.address;
        juce::String fileName ("TileImage.jpg");
        EXPECT_EQ (parser->downloadImageToFolder (folder, address, fileName), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ (fileName, "TileImage.jpg");
            // One fetch has to produce two files, the @2x picture and the one under the plain
            // name. The second is decoded as well, since a file that exists could still be
            // damaged.
            EXPECT_TRUE (folder.getChildFile ("TileImage@2x.jpg").existsAsFile());
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getChildFile ("TileImage.jpg")).isValid());
        }
        // Emptied after each case, so files from a successful row cannot be mistaken for the work
        // of a later one.
        folder.deleteRecursively();
    }
}

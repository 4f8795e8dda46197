/*
 * Keeps the login and the locally stored content in step with the backend, using three worker
 * threads that share one facade for their requests. The start-up routine confirms the login,
 * reconciles the space and headphone previews on disk with the catalogues, then starts downloads
 * and fetches news, compensations and update information; the other two threads carry out a login
 * and a separate update check. Results reach the one listener through report(), under a lock that
 * setListener() takes exclusively. Closing has a fixed order: exit flags, then the ending of
 * requests and picture downloads, then the wait for the threads.
 */
#include "content/ContentLicensesStatusHandler.h"

#include "backend/EventTracker.h"
#include "backend/VADEZOrivazo.h"
#include "content/ContentFiles.h"
#include "content/NewsFile.h"
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "core/UserFolders.h"

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/** The tokens file is written by the login thread and the start-up routine. */
std::mutex tokensFileLock;

/** What differs between the two catalogues the start-up routine reconciles. */
template <typename Record>
struct Catalogue;

template <>
struct Catalogue<SpaceContentDescription>
{
    static constexpr eDCType type = eDCSpace;
    // Space descriptions are enciphered on disk. readJson() and writeJson() both follow this flag,
    // so a description is read back in the form in which it was written.
    static constexpr bool enciphered = true;
    static juce::String folderName (const SpaceContentDescription& r) { return r.getSpaceFolderName(); }
    static SpaceContentDescription fromJson (const juce::var& v) { return SpaceContentDescription::fromJson (v); }

    // The received record names its pictures by their download sources, the stored one by their
    // local file names. The local names must be carried over, since the pictures are not
    // downloaded again for an unchanged item.
    static void takeLocalNames (SpaceContentDescription& r, const SpaceContentDescription& stored)
    {
        r.TileImage = stored.TileImage;
        r.PreviewDialogImage = stored.PreviewDialogImage;
    }
};

template <>
struct Catalogue<HeadphonesContentDescription>
{
    static constexpr eDCType type = eDCHeadphones;
    static constexpr bool enciphered = false;
    static juce::String folderName (const HeadphonesContentDescription& r) { return r.getHeadphonesFolderName(); }
    static HeadphonesContentDescription fromJson (const juce::var& v) { return HeadphonesContentDescription::fromJson (v); }

    static void takeLocalNames (HeadphonesContentDescription& r, const HeadphonesContentDescription& stored)
    {
        r.TileImage = stored.TileImage;
        r.BigImage = stored.BigImage;
        r.PreviewDialogImage = stored.PreviewDialogImage;
        r.BinFileBaseName = stored.BinFileBaseName;
    }
};

juce::Result readJson (const juce::File& file, juce::var& value, bool enciphered)
{
    return enciphered ? MVJSONHelper::loadFileEncodedCombined (file, value, BuildSettings::get().cipherKeyText)
                      : MVJSONHelper::loadFile (file, value);
}

juce::Result writeJson (const juce::File& file, const juce::var& value, bool enciphered)
{
    return enciphered ? MVJSONHelper::writeToFileEncodedCombined (file, value, BuildSettings::get().cipherKeyText)
                      : MVJSONHelper::writeToFile (file, value);
}

/** Brings one type folder in line with the catalogue's previews: the items on
    disk as preview or installed item end up in `folders` and `ids`, the
    previews to download automatically in `autoDownloads` (first per Sort). */
template <typename Record>
void reconcilePreviews (std::vector<Record> received,
                        const RoomcraftDCParserDownloader& parserDownloader,
                        const juce::Thread& worker,
                        juce::Array<juce::File>& folders,
                        juce::Array<juce::int64>& ids,
                        std::map<juce::int64, Record>& autoDownloads)
{
    using Kind = Catalogue<Record>;
    const auto typeFolder = RoomcraftDCLoader::getDynamicContentFolderFullPath (Kind::type);

    for (auto& record : received)
    {
        // Closing: the items not reached yet stay as they are until the next start.
        if (worker.threadShouldExit())
            return;

        // Records of another description type are passed over: they appear in neither folders nor
        // ids, and nothing on disk is changed for them.
        if (record.DescriptionType != BaseContentDescription::previewOnly)
            continue;

        const auto itemFolder = typeFolder.getChildFile (Kind::folderName (record));
        record.folder = itemFolder;
        const auto descriptionFile = itemFolder.getChildFile (ContentFiles::descriptionFile.toString());

        bool onDisk = false;
        if (itemFolder.isDirectory())
        {
            juce::var json;
            if (descriptionFile.existsAsFile() && readJson (descriptionFile, json, Kind::enciphered).wasOk() && json.isObject())
            {
                const auto stored = Kind::fromJson (json);
                // Equal versions keep the item, and any difference replaces it: with version 3
                // stored, a received 4 leads to a new download of the preview, and so does a
                // received 2.
                if (stored.Version == record.Version)
                {
                    // An installed item keeps its installed type here, which also keeps it out of
                    // the automatic downloads below.
                    record.DescriptionType = stored.DescriptionType;
                    Kind::takeLocalNames (record, stored);
                    // Sort can change in the catalogue without a new version, so it is corrected
                    // in the stored description alone, without fetching the pictures again.
                    if (stored.Sort != record.Sort)
                        RoomcraftDCParserDownloader::fixSortAndCategoryRemoveApiResponse (descriptionFile, record, Kind::enciphered);
                    ids.add (record.ID);
                    folders.add (itemFolder);
                    onDisk = true;
                }
            }

            // Reached for a missing, unreadable or outdated description. The whole folder goes, so
            // that no old file mixes with the new preview.
            if (! onDisk)
                itemFolder.deleteRecursively();
        }

        if (! onDisk)
        {
            RoomcraftDCParserDownloader::checkDestinationContentFolderForOlderVersionsAndDelete (typeFolder, Kind::type, record.ID,
                                                                                                 record.Version);
            if (itemFolder.createDirectory().failed())
            {
                itemFolder.deleteRecursively();
                continue;
            }

            juce::String tileName (ContentFiles::TileImgName), previewName (ContentFiles::PreviewImgName);
            if (! parserDownloader.downloadImageToFolder (itemFolder, record.TileImage, tileName)
                || ! parserDownloader.downloadImageToFolder (itemFolder, record.PreviewDialogImage, previewName))
            {
                // A transfer ended by closing leaves the folder to the next
                // start, which replaces an item without its description.
                if (worker.threadShouldExit())
                    return;
                itemFolder.deleteRecursively();
                continue;
            }

            record.TileImage = tileName;
            record.PreviewDialogImage = previewName;
            ids.add (record.ID);
            // The description is written after both pictures are in place. A folder without a
            // readable description is thrown away at the next start, so an interrupted download is
            // not taken for a complete item.
            writeJson (descriptionFile, record.toJson(), Kind::enciphered);
            folders.add (itemFolder);
        }

        if (record.DescriptionType == BaseContentDescription::previewOnly && record.autoDownload)
            autoDownloads.emplace (record.Sort, record);
    }
}

/** Makes a file or folder readable by its owner only. */
void restrictToOwner (const juce::File& f, mode_t mode)
{
    ::chmod (f.getFullPathName().toRawUTF8(), mode);
}
} // namespace

//==============================================================================
template <typename Call>
void ContentLicensesStatusHandler::report (Call&& call)
{
    // Reports from several threads may run side by side under the shared lock. It is held through
    // the call, so setListener() does not return while the old listener is still being called.
    const std::shared_lock<std::shared_mutex> hold (listenerLock);
    if (listener != nullptr)
        call (*listener);
}

ContentLicensesStatusHandler::ContentLicensesStatusHandler (std::shared_ptr<RoomcraftDCParserDownloader> pd,
                                                            std::shared_ptr<RoomcraftDCLoader> l,
                                                            const juce::String& wrapperTypeName)
    : parserDownloader (std::move (pd)), loader (std::move (l)), facade (std::make_shared<VADEZOrivazo> (wrapperTypeName))
{
    // The threads are created here but not started. They hold the facade as a plain pointer, which
    // stays valid because the destructor waits for them before any member is released.
    startUpRoutine = std::make_shared<StartUpRoutine> (*this, facade.get());
    loginThread = std::make_shared<LoginThread> (*this, facade.get());
    checkForUpdatesThread = std::make_shared<CheckForUpdatesThread> (*this, facade.get());

    const auto folder = getTokensFile().getParentDirectory();
    if (! folder.isDirectory() && folder.createDirectory().wasOk())
        restrictToOwner (folder, 0700);

    eventTracker = makeMixpanelEventTracker (wrapperTypeName);
}

ContentLicensesStatusHandler::~ContentLicensesStatusHandler()
{
    // Clearing the listener first waits for a report in progress and makes later ones do nothing,
    // so the threads can finish without calling a listener that may be going away.
    setListener (nullptr);

    // No time limit and never killed: with their requests ended the threads
    // return at their next step.
    shutDown();
    // The wait happens here, while the members the threads use still exist; the thread destructors
    // then find nothing running.
    for (juce::Thread* thread : { static_cast<juce::Thread*> (startUpRoutine.get()), static_cast<juce::Thread*> (loginThread.get()),
                                  static_cast<juce::Thread*> (checkForUpdatesThread.get()) })
        thread->stopThread (-1);
}

void ContentLicensesStatusHandler::signalWorkersToExit()
{
    startUpRoutine->signalThreadShouldExit();
    loginThread->signalThreadShouldExit();
    checkForUpdatesThread->signalThreadShouldExit();
}

void ContentLicensesStatusHandler::shutDown()
{
    // The exit requests first: a step whose request is ended by what follows
    // sees them and goes no further.
    signalWorkersToExit();
    facade->shutDown();
    parserDownloader->stopPictureDownloads();
}

void ContentLicensesStatusHandler::setListener (ContentLicenseListener* newListener)
{
    const std::unique_lock<std::shared_mutex> hold (listenerLock);
    listener = newListener;
}

int ContentLicensesStatusHandler::startAsyncDownloadForDC (juce::int64 id,
                                                           eDCType type,
                                                           juce::StringArray& errors,
                                                           ContentDescriptionVariant record) const
{
    // An empty address is passed on: the parser-downloader reports the failure.
    const auto address = facade->getFullFileDownloadLink (id, type);
    return parserDownloader->startAsyncDownloadForDC (id, type, address, errors, std::move (record));
}

//==============================================================================
juce::File ContentLicensesStatusHandler::getTokensFile()
{
    return UserFolders::userContentRoot()
        .getChildFile (ContentFiles::tokensFolder.toString())
        .getChildFile (ContentFiles::tokensFile.toString());
}

juce::Result ContentLicensesStatusHandler::storeTokensFile (const TokensDescription& tokens)
{
    const std::lock_guard<std::mutex> hold (tokensFileLock);

    const auto file = getTokensFile();
    const auto folder = file.getParentDirectory();
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return created;
        restrictToOwner (folder, 0700);
    }

    // The file is owner-only before the token goes into it.
    const auto path = file.getFullPathName();
    // The mode counts only when open() creates the file, and without O_TRUNC an existing file
    // keeps its content. The chmod that follows covers a file that already existed with wider
    // permissions.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close (fd);
    restrictToOwner (file, 0600);

    // The time stamp goes into a copy: the caller's tokens keep the time they came with.
    auto stored = tokens;
    stored.timeStamp = juce::Time::getCurrentTime().toISO8601 (true);
    return MVJSONHelper::writeToFileEncodedCombined (file, stored.toJson(), BuildSettings::get().cipherKeyText);
}

// A missing, unreadable or malformed file yields default-constructed tokens, so a caller sees no
// error and has to judge by the tokens themselves.
TokensDescription ContentLicensesStatusHandler::loadTokensFile()
{
    const auto file = getTokensFile();
    if (! file.existsAsFile())
        return {};

    juce::var json;
    if (MVJSONHelper::loadFileEncodedCombined (file, json, BuildSettings::get().cipherKeyText, morvek::JsonFileKind::tokens).failed()
        || ! json.isObject())
        return {};
    return TokensDescription::fromJson (json);
}

double ContentLicensesStatusHandler::loginAgeInHours (const juce::String& timeStamp)
{
    const auto stored = juce::Time::fromISO8601 (timeStamp).toMilliseconds();
    const auto now = juce::Time::currentTimeMillis();
    return static_cast<double> (now - stored) * 0.001 / 3600.0;
}

//==============================================================================
void ContentLicensesStatusHandler::checkForSoftwareUpdate()
{
    // The facade delivers inside its request; the report is made here, on the
    // worker thread, after the request has ended.
    bool delivered = false;
    SoftwareUpdateDescription update;
    facade->checkSoftwareUpdate ([&] (SoftwareUpdateDescription answer) {
        update = std::move (answer);
        delivered = true;
    });

    if (delivered)
        report ([&] (ContentLicenseListener& l) { l.softwareUpdateCallback (update); });
}

// Sets delivered when the backend answers, even with an empty list, and the caller reports on that
// basis. A download that cannot be started has no effect on ids, which receives each profile
// listed.
void ContentLicensesStatusHandler::updateBinauralProfiles (juce::Array<juce::int64>& ids, bool& delivered)
{
    std::vector<BinauralProfileDescription> profiles;
    facade->getBinauralProfiles ([&] (const std::vector<BinauralProfileDescription>& answer) {
        profiles = answer;
        delivered = true;
    });

    juce::StringArray errors;
    for (const auto& profile : profiles)
    {
        parserDownloader->startAsyncDownloadForDC (profile.ID, eDCBinauralProfile, juce::URL (profile.zipFileLink), errors, profile);
        ids.add (profile.ID);
    }
}

void ContentLicensesStatusHandler::updateLatestNews (NewsDescription received)
{
    const auto folder = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCNews);

    NewsDescription previous;
    previous.WasRead = true;
    if (folder.isDirectory())
    {
        juce::var json;
        const auto stored = folder.getChildFile (ContentFiles::newsFile.toString());
        if (stored.existsAsFile() && MVJSONHelper::loadFile (stored, json, morvek::JsonFileKind::news).wasOk() && json.isObject())
            previous = NewsDescription::fromJson (json);
        // The stored news has to be read before this, because its read mark lives in the folder
        // being deleted. Deleting the folder also removes the old picture.
        folder.deleteRecursively();
    }

    if (folder.createDirectory().failed())
        return;

    juce::String pictureName (ContentFiles::NewsImgName);
    const bool pictureStored = parserDownloader->downloadImageToFolder (folder, received.ImgName, pictureName);
    received.ImgName = pictureName;
    // The read mark survives a repeated fetch of the same news: with ID 7 stored as read, a
    // received 7 stays read and a received 8 starts unread.
    received.WasRead = previous.ID == received.ID ? previous.WasRead : false;

    // The description is written last and only with its picture in place, so a stored news file
    // refers to a picture that was downloaded.
    if (pictureStored)
        NewsFile::write (folder.getChildFile (ContentFiles::newsFile.toString()), received);
}

void ContentLicensesStatusHandler::updateHeadphoneCompensations()
{
    bool delivered = false;
    HeadphoneCompensationBundleDescription bundle;
    facade->getHeadphoneCompensationsBundle ([&] (const HeadphoneCompensationBundleDescription& answer) {
        bundle = answer;
        delivered = true;
    });
    if (! delivered)
        return;

    const auto stored = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCCompensation)
                            .getChildFile (ContentFiles::compensationsBundleFile.toString());
    if (stored.existsAsFile())
    {
        juce::var json;
        HeadphoneCompensationBundleDescription current;
        if (MVJSONHelper::loadFile (stored, json, morvek::JsonFileKind::compensations).wasOk() && json.isObject())
            current = HeadphoneCompensationBundleDescription::fromJson (json);
        // Only a strictly newer bundle is fetched: with version 4 stored, a received 4 or 3 ends
        // here and a 5 is downloaded. Without a stored file the version is not looked at.
        if (! (static_cast<juce::int64> (bundle.Version) > static_cast<juce::int64> (current.Version)))
            return;
    }

    juce::StringArray errors;
    parserDownloader->startAsyncDownloadForDC (bundle.ID, eDCCompensationBundle, juce::URL (bundle.zipFileLink), errors, bundle);
}

//==============================================================================
ContentLicensesStatusHandler::StartUpRoutine::StartUpRoutine (ContentLicensesStatusHandler& o, VADEZOrivazo* f)
    : juce::Thread ("ContentLicensesStatusHandlerStartUpRoutine"), owner (o), facade (f)
{
}

ContentLicensesStatusHandler::StartUpRoutine::~StartUpRoutine()
{
    // The thread must have ended before this object goes, since run() uses its members. The -1
    // means waiting without a time limit.
    stopThread (-1);
}

// Runs the steps in a fixed order and checks for an exit request between them. Each way out passes
// through finish(), directly or by logOut(), so a listener that stays set gets one
// startUpRoutineFinished() for the startUpRoutineStarted() it received.
void ContentLicensesStatusHandler::StartUpRoutine::run()
{
    auto& o = owner;
    const auto finish = [&o] { o.report ([] (ContentLicenseListener& l) { l.startUpRoutineFinished(); }); };
    const auto logOut = [&] {
        facade->resetTokens();
        const auto tokens = facade->getTokens();
        o.report ([&] (ContentLicenseListener& l) { l.loginCallback (tokens); });
        finish();
    };

    const bool online = facade->testIfOnline();
    o.report ([] (ContentLicenseListener& l) { l.startUpRoutineStarted(); });

    if (online)
    {
        // A status message from the backend ends the routine at once. The login is neither checked
        // nor reset, and stored content stays as it is.
        facade->checkBackendStatus();
        if (facade->getStatusMessage().isNotEmpty())
            return finish();
    }

    if (facade->getTokens().token.isEmpty())
        return logOut();

    const bool confirmed = facade->checkLoginStatus() && facade->getTokens().token.isNotEmpty();
    // This comes before the logout decision: a request ended by closing would look like a refused
    // login and log the user out.
    if (threadShouldExit())
        return finish();
    if (confirmed)
        storeTokensFile (facade->getTokens());

    const double age = loginAgeInHours (facade->getTokens().timeStamp);
    // Offline, a login younger than offlineGraceHours is left as it is, but the content steps need
    // the backend and are skipped.
    if (! online && age < offlineGraceHours)
        return finish();
    // Past the check above, being offline means the grace period is over, so the routine goes on
    // just for a confirmed login while online. Offline and too old, or online and not confirmed,
    // both lead to the logout.
    if (! (confirmed && (online || age < offlineGraceHours)))
        return logOut();

    if (threadShouldExit())
        return finish();

    // A list that could not be fetched makes no report: the listener would
    // take it for an empty catalogue and remove stored content.
    {
        juce::Array<juce::int64> ids;
        bool delivered = false;
        o.updateBinauralProfiles (ids, delivered);
        if (delivered)
            o.report ([&] (ContentLicenseListener& l) { l.binauralProfilesCallback (ids); });
        if (threadShouldExit())
            return finish();
    }

    std::map<juce::int64, SpaceContentDescription> autoSpaces;
    {
        std::vector<SpaceContentDescription> previews;
        const bool delivered = facade->getRoomPreviews ([&] (const std::vector<SpaceContentDescription>& answer) { previews = answer; });
        juce::Array<juce::File> folders;
        juce::Array<juce::int64> ids;
        if (delivered)
            reconcilePreviews (std::move (previews), *o.parserDownloader, *this, folders, ids, autoSpaces);
        // Closing can stop the reconciliation halfway. The check keeps such a partial list from
        // being reported as the full catalogue.
        if (threadShouldExit())
            return finish();
        if (delivered)
            o.report ([&] (ContentLicenseListener& l) { l.previewsSpacesUpdatedCallback (folders, ids); });
        if (threadShouldExit())
            return finish();
    }

    std::map<juce::int64, HeadphonesContentDescription> autoHeadphones;
    {
        std::vector<HeadphonesContentDescription> previews;
        const bool delivered =
            facade->getHeadphonesPreviews ([&] (const std::vector<HeadphonesContentDescription>& answer) { previews = answer; });
        juce::Array<juce::File> folders;
        juce::Array<juce::int64> ids;
        if (delivered)
            reconcilePreviews (std::move (previews), *o.parserDownloader, *this, folders, ids, autoHeadphones);
        if (threadShouldExit())
            return finish();
        if (delivered)
            o.report ([&] (ContentLicenseListener& l) { l.previewsHeadphonesUpdatedCallback (folders, ids); });
    }

    // Downloads start after both catalogues have been dealt with. The map is ordered by Sort, so
    // entries with 30, 10 and 20 go out as 10, 20, 30.
    for (const auto& [sort, record] : autoSpaces)
    {
        if (threadShouldExit())
            return finish();
        juce::StringArray errors;
        o.startAsyncDownloadForDC (record.ID, eDCSpace, errors, record);
    }
    for (const auto& [sort, record] : autoHeadphones)
    {
        if (threadShouldExit())
            return finish();
        juce::StringArray errors;
        o.startAsyncDownloadForDC (record.ID, eDCHeadphones, errors, record);
    }

    {
        bool delivered = false;
        NewsDescription news;
        facade->getLatestNews ([&] (NewsDescription answer) {
            news = std::move (answer);
            delivered = true;
        });
        // The step replaces the stored news: not once closing has begun.
        if (delivered && ! threadShouldExit())
            o.updateLatestNews (news);
        if (threadShouldExit())
            return finish();
        // Reported even when no news arrived or the picture failed: the listener learns that the
        // step has ended, not that something is new.
        o.report ([] (ContentLicenseListener& l) { l.newsUpdatedCallback(); });
    }

    o.updateHeadphoneCompensations();

    if (threadShouldExit())
        return finish();
    o.checkForSoftwareUpdate();

    finish();
}

//==============================================================================
ContentLicensesStatusHandler::LoginThread::LoginThread (ContentLicensesStatusHandler& o, VADEZOrivazo* f)
    : juce::Thread ("ContentLicensesStatusHandlerLoginThread"), owner (o), facade (f)
{
}

ContentLicensesStatusHandler::LoginThread::~LoginThread()
{
    stopThread (-1);
}

bool ContentLicensesStatusHandler::LoginThread::login (const juce::String& newUserName, const juce::String& newPassword)
{
    const std::lock_guard<std::mutex> hold (credentialsLock);
    // One login at a time: a second call while the thread runs is refused and leaves the pending
    // credentials untouched.
    if (isThreadRunning())
        return false;
    userName = newUserName;
    password = newPassword;
    // The thread starts while the lock is held, so run() waits at the same lock until this call is
    // done with the credentials.
    return startThread();
}

void ContentLicensesStatusHandler::LoginThread::run()
{
    juce::String name, secret;
    {
        const std::lock_guard<std::mutex> hold (credentialsLock);
        // Swapping with empty strings moves the credentials out of the members, so they do not
        // stay there once the login attempt begins.
        std::swap (name, userName);
        std::swap (secret, password);
    }

    auto result = facade->userLogin (name, secret);
    secret.clear();

    // Without a token the login is of no use: it counts as failed.
    if (result.token.isEmpty())
        result = {};

    // The facade is given the result in either case, while the file is written for a successful
    // login alone, so a failed attempt leaves the stored tokens file as it was.
    facade->setAuthorizationTokens (result);
    if (result.loginSuccessful)
        storeTokensFile (result);

    const auto tokens = facade->getTokens();
    owner.report ([&] (ContentLicenseListener& l) { l.loginCallback (tokens); });
}

//==============================================================================
ContentLicensesStatusHandler::CheckForUpdatesThread::CheckForUpdatesThread (ContentLicensesStatusHandler& o, VADEZOrivazo* f)
    : juce::Thread ("ContentLicensesStatusCheckForUpdatesThread"), owner (o), facade (f)
{
}

ContentLicensesStatusHandler::CheckForUpdatesThread::~CheckForUpdatesThread()
{
    stopThread (-1);
}

// The same step closes the start-up routine; this thread offers it on its own, with no login check
// or content update before it.
void ContentLicensesStatusHandler::CheckForUpdatesThread::run()
{
    owner.checkForSoftwareUpdate();
}

/*
 * Downloads content packages, unpacks and installs them into the per-type content folders, and
 * reads the JSON descriptions of what is installed. A started download is listed in downloads;
 * when its transfer ends, Downloader::finished calls finishCallback, which unpacks and installs
 * the package and then files an outcome in results for the owner to poll, copy and remove.
 * Pictures take a separate, blocking path through downloadImageToFolder. downloadsLock,
 * resultsLock and pictureWaitsLock each guard one piece of shared state, and a Downloader is
 * released with none of them held, because ending its transfer can wait for a handler that needs a
 * lock. Destruction relies on the visitor count: completions in progress finish first, later ones
 * turn back.
 */
#include "content/RoomcraftDCParserDownloader.h"

#include "content/ContentFiles.h"
#include "content/RoomcraftDCLoader.h"
#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "core/MVJSONObject.h"
#include "core/MVLogging.h"
#include "core/ProductInfo.h"

#include <algorithm>
#include <cstdio>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <sys/stat.h>
#endif

namespace
{
// An empty path stands for "no file", so an unresolved name can be passed in without a separate
// test.
bool namesAFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

// The load result is not passed on: callers take a void value as failure.
juce::var readPlain (const juce::File& file, morvek::JsonFileKind kind = morvek::JsonFileKind::description)
{
    juce::var value;
    MVJSONHelper::loadFile (file, value, kind);
    return value;
}

// Returns 0 on success and -1 otherwise. The output is assigned only after a successful read, so
// on -1 the caller's record is unchanged.
template <typename Record>
int readPlainRecord (const juce::File& file, Record& out)
{
    if (! namesAFile (file))
        return -1;

    const auto value = readPlain (file);
    if (value.isVoid())
        return -1;

    out = Record::fromJson (value);
    // The assignment above replaces the whole record, so the folder has to be set after it.
    out.folder = file.getParentDirectory();
    return 0;
}
} // namespace

// A space's own description is stored enciphered, while the playback system files it names are
// plain JSON. The output is filled before those names are checked, so a caller must look at the
// return value: on -1 the record may already hold the new space.
int RoomcraftDCParserDownloader::loadSpaceContentDescriptionJSONFile (const juce::File& file, SpaceContentDescription& out)
{
    if (! namesAFile (file))
        return -1;

    juce::var value;
    MVJSONHelper::loadFileEncodedCombined (file, value, BuildSettings::get().cipherKeyText);
    if (value.isVoid())
        return -1;

    out = SpaceContentDescription::fromJson (value);
    out.folder = file.getParentDirectory();

    // A description without a list is still a valid space, with no playback systems.
    const auto* list = value[SpaceContentDescription::id_PlaybackSystemsJSONs].getArray();
    if (list == nullptr)
        return 0;

    // Positions count the systems that load, not the entries of the list: if the second of three
    // files is unreadable, the first and third get keys 1 and 2.
    juce::int64 position = 1;
    for (const auto& entry : *list)
    {
        const auto name = entry[PlaybackSystemDescription::id_PSName].toString();
        const auto psFile = BaseContentDescription::resolveInFolder (out.folder, name);

        // A name that leads outside the item folder rejects the whole space.
        if (name.isNotEmpty() && psFile == juce::File())
            return -1;

        // A missing or unreadable system is logged and skipped; the space still loads with the
        // others.
        const auto json = namesAFile (psFile) ? readPlain (psFile) : juce::var();
        if (json.isVoid())
        {
            globalLogger().add ("Could not parse playback system json file: " + out.folder.getChildFile (name).getFullPathName());
            continue;
        }

        auto system = PlaybackSystemDescription::fromJson (json);
        system.folder = psFile.getParentDirectory();
        // The folder name goes in front so that equal picture names from two folders stay apart:
        // "front.png" in folder "12_Hall" becomes "12_Hall_front.png".
        system.ImageName = system.folder.getFileName() + "_" + system.ImageName;
        out.playbackSystems[position++] = system;
    }

    return 0;
}

int RoomcraftDCParserDownloader::loadHeadphonesContentDescriptionJSONFile (const juce::File& file, HeadphonesContentDescription& out)
{
    return readPlainRecord (file, out);
}

int RoomcraftDCParserDownloader::loadHeadphoneCompensationDescriptionJSONFile (const juce::File& file,
                                                                               HeadphoneCompensationDescription& out)
{
    return readPlainRecord (file, out);
}

// Fills the record field by field with the same keys that binauralProfileJson writes. The output
// is untouched when the file is missing or unreadable.
int RoomcraftDCParserDownloader::loadBinauralProfileDescriptionJSONFile (const juce::File& file, BinauralProfileDescription& out)
{
    if (! namesAFile (file))
        return -1;

    const auto value = readPlain (file);
    if (value.isVoid())
        return -1;

    using P = BinauralProfileDescription;
    // Going through text accepts an id stored either as a number or as a string, at full 64-bit
    // range; text without a leading number gives 0.
    out.ID = value[P::id_ID].toString().getLargeIntValue();
    out.binauralId = value[P::id_binauralId].toString().getLargeIntValue();
    out.Version = (juce::int64) (int) value[P::id_Version];
    out.Name = value[P::id_Name].toString();
    out.BinFileBaseName = value[P::id_binFileBaseName].toString();
    out.zipFileLink = value[P::id_zipFileLink].toString();
    out.isDefaultProfile = (bool) value[P::id_isDefault];
    out.isUserProfile = (bool) value[P::id_isUserProfile];
    out.folder = file.getParentDirectory();
    return 0;
}

//==============================================================================
namespace
{
using FollowSymlinks = juce::File::FollowSymlinks;

const juce::String descriptionFileName = ContentFiles::descriptionFile.toString();

/** Creates a folder (with its parents) that only its owner can enter. A
    symbolic link in its place is refused. */
bool makePrivateFolder (const juce::File& folder)
{
    // The link test is needed because createDirectory also succeeds for a folder that already
    // exists, including one reached through a link.
    if (folder.isSymbolicLink() || ! folder.createDirectory())
        return false;
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // The mode is set on an existing folder too, which narrows one that was open to others.
    // Parents created on the way keep their default mode, so each level that must be private needs
    // its own call.
    return ::chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0;
#else
    return true;
#endif
}

/** Copies a folder's files and subfolders into another, replacing files of the
    same name; symbolic links are neither followed nor copied. */
bool copyTreeInto (const juce::File& from, const juce::File& to)
{
    // The target is merged into, not emptied: files that only it holds stay there. The first
    // failure stops the copy and leaves it partial, so a caller that needs the old state must keep
    // its own copy.
    if (to.isSymbolicLink() || ! to.createDirectory())
        return false;

    for (const auto& child : from.findChildFiles (juce::File::findFilesAndDirectories, false, "*", FollowSymlinks::no))
    {
        if (child.isSymbolicLink())
            continue;

        const auto target = to.getChildFile (child.getFileName());
        // Folders recurse and files are copied; either kind of failure ends the whole copy.
        if (child.isDirectory() ? ! copyTreeInto (child, target) : ! child.copyFileTo (target))
            return false;
    }
    return true;
}

// The list is complete before it is returned, so callers can rename or delete the files while they
// loop over it.
juce::Array<juce::File> filesBelow (const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles (juce::File::findFiles, true, pattern, FollowSymlinks::no);
}

/** Reads a package's plain description; void unless it is a JSON object. */
juce::var readPackageDescription (const juce::File& file)
{
    if (! namesAFile (file))
        return {};
    // Valid JSON that is not an object, such as an array, counts as unreadable here, because the
    // callers go on to edit its members.
    const auto value = readPlain (file);
    return value.isObject() ? value : juce::var();
}

/** The top folder of an unpacked package: the first folder in name order. */
juce::File firstFolderIn (const juce::File& folder)
{
    // The order of a directory listing depends on the file system; sorting makes the choice the
    // same everywhere. Files lying beside the folders are ignored.
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*", FollowSymlinks::no);
    folders.sort();
    for (const auto& candidate : folders)
        if (! candidate.isSymbolicLink())
            return candidate;
    return {};
}

/** Pictures take their two-times-scale name, with a half-size picture beside
    them under the name they had. */
void adaptPictures (const juce::File& top, const MRImagesContainer& store)
{
    // This pass has to come first: the next one looks for "*.jpg" only and would miss pictures
    // still named "*.jpeg".
    for (const auto& file : filesBelow (top, "*.jpeg"))
        file.moveFileTo (file.withFileExtension ("jpg"));

    // Each file is taken by value because renameFileToRetina gets it by reference, and the
    // validity check must work on what that call leaves in it. The check's answer is not used, so
    // a bad picture does not stop an installation.
    for (auto file : filesBelow (top, "*.jpg"))
    {
        MRImagesContainer::renameFileToRetina (file);
        juce::String name;
        store.isFileValidImage (file, name);
    }
}

// The record type follows from the reader passed in. An unreadable description gives -1, which
// ranks below every version from 0 upwards, so deleteOlderVersions treats such a folder as
// outdated.
template <typename Record>
juce::int64 versionRead (int (*reader) (const juce::File&, Record&), const juce::File& description)
{
    Record record;
    return reader (description, record) == 0 ? (juce::int64) record.Version : -1;
}

// Each type needs its own reader, since an installed space description is enciphered and the
// others are plain. Types without an item description give -1.
juce::int64 storedVersion (const juce::File& description, eDCType type)
{
    using P = RoomcraftDCParserDownloader;
    switch (type)
    {
        case eDCSpace: return versionRead (&P::loadSpaceContentDescriptionJSONFile, description);
        case eDCHeadphones: return versionRead (&P::loadHeadphonesContentDescriptionJSONFile, description);
        case eDCCompensation: return versionRead (&P::loadHeadphoneCompensationDescriptionJSONFile, description);
        case eDCBinauralProfile: return versionRead (&P::loadBinauralProfileDescriptionJSONFile, description);
        default: return -1;
    }
}

/** Removes the folders of one item whose version is lower, and those without a
    description; `keep` (the folder just installed) is never removed. */
void deleteOlderVersions (const juce::File& destination, eDCType type, juce::int64 id, juce::int64 version, const juce::File& keep)
{
    for (const auto& folder : destination.findChildFiles (juce::File::findDirectories, false, "*", FollowSymlinks::no))
    {
        if (folder == keep)
            continue;

        // Folder names begin with the id, so "42_Large Hall" yields 42 and matches whatever the
        // item is called now. A name without a leading number reads as 0.
        const auto idText = folder.getFileName().upToFirstOccurrenceOf ("_", false, false);
        if (idText.getLargeIntValue() != id)
            continue;

        // A link is removed as a link: what it points at is not ours.
        const auto description = folder.getChildFile (descriptionFileName);
        // The comparison is strict: installing version 3 removes folders of version 2 and
        // unreadable ones (-1), but another folder that also holds version 3 stays. The cheap
        // tests run first, so a description is read only when it exists in a real folder.
        if (folder.isSymbolicLink() || ! description.existsAsFile() || storedVersion (description, type) < version)
            folder.deleteRecursively (false);
    }
}

// The keys must stay in step with loadBinauralProfileDescriptionJSONFile, which reads them back.
// The download link is written empty, so the address does not end up in the installed file.
juce::var binauralProfileJson (const BinauralProfileDescription& p)
{
    using P = BinauralProfileDescription;
    return MVJSONObject::makeObject ({ { P::id_ID, p.ID },
                                       { P::id_binauralId, p.binauralId },
                                       { P::id_Version, p.Version },
                                       { P::id_Name, p.Name },
                                       { P::id_binFileBaseName, p.BinFileBaseName },
                                       { P::id_zipFileLink, juce::String() },
                                       { P::id_isDefault, p.isDefaultProfile },
                                       { P::id_isUserProfile, p.isUserProfile } });
}

/** The name of the content a package is downloaded for; empty for a record without one. */
juce::String contentName (const ContentDescriptionVariant& record)
{
    if (const auto* space = std::get_if<SpaceContentDescription> (&record))
        return space->Name;
    if (const auto* headphones = std::get_if<HeadphonesContentDescription> (&record))
        return headphones->Name;
    if (const auto* compensation = std::get_if<HeadphoneCompensationDescription> (&record))
        return compensation->Name;
    if (const auto* bundle = std::get_if<HeadphoneCompensationBundleDescription> (&record))
        return bundle->Name;
    if (const auto* profile = std::get_if<BinauralProfileDescription> (&record))
        return profile->Name;
    return {};
}
} // namespace

//==============================================================================
Downloader::Downloader (const juce::URL& u, juce::int64 i, ContentDescriptionVariant d) : url (u), id (i), description (std::move (d))
{
}

// Destroying a job ends its transfer and may wait for the handler, so it must not happen while
// downloadsLock is held.
Downloader::~Downloader()
{
    // The transfer reports into the fields below: stop it before they go.
    task.reset();
}

void Downloader::progress (juce::URL::DownloadTask* t, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // The counters are stored before the listener is told, so a reader woken by the notice finds
    // the new figures. A picture download has no listener and only updates the counters.
    downloadedBytes = bytesDownloaded;
    totalBytes = totalLength;
    if (auto* target = listener.get())
        target->progressCallbak (id, t, bytesDownloaded, totalLength);
}

void Downloader::finished (juce::URL::DownloadTask* t, bool success)
{
    // The id and the listener are copied to locals first because the job may be gone by the time
    // they are used. The success flag is stored before the signal, since the thread waiting on the
    // event reads it as soon as it wakes.
    const auto jobId = id;
    auto* target = listener.get();
    transferSucceeded = success;
    transferEnded.signal();

    // The handler may release this job: nothing of it is touched afterwards.
    if (target != nullptr)
        target->finishCallback (jobId, t, success);
}

//==============================================================================
RoomcraftDCParserDownloader::VisitorLock::Guard::Guard (std::shared_ptr<VisitorLock> l) : lock (std::move (l))
{
    // The guard shares ownership of the lock, so the count, mutex and condition stay valid for its
    // destructor even when the downloader itself is destroyed right after the last visitor leaves.
    ++lock->visitors;
}

RoomcraftDCParserDownloader::VisitorLock::Guard::~Guard()
{
    if (--lock->visitors == 0)
    {
        // Taking the mutex before notifying closes a gap: without it the count could reach zero
        // after the waiter tested it but before it slept, and the wake-up would be lost.
        const std::lock_guard<std::mutex> hold (lock->mutex);
        lock->noVisitors.notify_all();
    }
}

void RoomcraftDCParserDownloader::VisitorLock::waitUntilNoVisitors()
{
    std::unique_lock<std::mutex> hold (mutex);
    // Returns at once when nobody is inside; the condition is tested again after each wake-up, so
    // a spurious one does no harm.
    noVisitors.wait (hold, [this] { return visitors.load() == 0; });
}

//==============================================================================
RoomcraftDCParserDownloader::RoomcraftDCParserDownloader (std::shared_ptr<ContentDownloadTransport> t)
    : spacesFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace)),
      headphonesFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCHeadphones)),
      compensationsFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCCompensation)),
      binauralProfilesFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile)),
      newsFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCNews)),
      pictureStore (std::make_shared<MRImagesContainer>()),
      transport (t != nullptr ? std::move (t) : std::make_shared<HttpsDownloadTransport>()),
      visitorLock (std::make_shared<VisitorLock>())
{
}

RoomcraftDCParserDownloader::~RoomcraftDCParserDownloader()
{
    // The order matters. A completion counts itself in before it reads the flag, and here the flag
    // is set before the count is awaited, so each completion is either waited for or sees the flag
    // and leaves.
    visitorLock->dying = true;
    visitorLock->waitUntilNoVisitors();

    // Stop the open transfers while every member is still alive: a transfer
    // that ends meanwhile finds `dying` set and leaves at once.
    std::map<juce::int64, std::shared_ptr<Downloader>> open;
    {
        // The jobs are moved out under the lock but destroyed after it is released, because ending
        // a transfer can block.
        const std::lock_guard<std::mutex> hold (downloadsLock);
        open.swap (downloads);
    }
    open.clear();

    // Weak references to this object turn null here, so a job still held elsewhere finds no
    // listener.
    masterReference.clear();
}

// Each download gets a subfolder below this one, named after its id.
juce::File RoomcraftDCParserDownloader::getDownloadsTemporaryFolder()
{
    // The system's temporary folder is shared between users on Linux.
#if JUCE_LINUX || JUCE_BSD
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
#else
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory);
#endif
    return root.getChildFile (ProductInfo::companyName).getChildFile ("Downloads");
}

// Returns 0 once the transfer is running; its outcome arrives later in results. On -1 nothing new
// is listed and errors holds at least one line saying why.
int RoomcraftDCParserDownloader::startAsyncDownloadForDC (juce::int64 id,
                                                          eDCType type,
                                                          const juce::URL& url,
                                                          juce::StringArray& errors,
                                                          ContentDescriptionVariant description)
{
    const juce::String alreadyListed ("Downloader for this task already exists!");
    // This early test keeps a repeated start from deleting the running download's file further
    // down. It does not settle a race between two threads; the emplace does that.
    if (isDownloadListed (id))
    {
        errors.add (alreadyListed);
        return -1;
    }

    // The text leaves out the query parameters, so they appear neither in these tests nor in the
    // error lines.
    const auto address = url.toString (false);
    if (address.isEmpty())
    {
        errors.add ("Wrong download URL by backend!");
        errors.add (address);
        return -1;
    }
    if (! address.containsChar ('/'))
    {
        errors.add ("Could not parse file name from URL!");
        return -1;
    }

    const juce::String taskProblem ("Could not start downloading, task problem");
    const auto downloadsFolder = getDownloadsTemporaryFolder();
    const auto folder = downloadsFolder.getChildFile (juce::String (id));
    // The shared folder is made private before the one for this id is created inside it; a failure
    // at either level ends the start.
    if (! makePrivateFolder (downloadsFolder) || ! makePrivateFolder (folder))
    {
        errors.add (taskProblem);
        return -1;
    }

    // The job keeps the catalogue record, because the installation takes the id, version and
    // folder name from it, not from the package.
    auto job = std::make_shared<Downloader> (url, id, std::move (description));
    job->contentType = type;
    // Our own name: the address's last segment is the backend's text.
    job->targetFile = folder.getChildFile (packageFileName);
    job->listener = this;
    // A package left by an earlier attempt has to go first. If it cannot be deleted, the start
    // fails before anything is listed.
    if (job->targetFile.exists() && ! job->targetFile.deleteFile())
    {
        errors.add (taskProblem);
        return -1;
    }

    // Listed before the transfer starts, so its completion always finds it.
    {
        const std::lock_guard<std::mutex> hold (downloadsLock);
        // An existing entry is not replaced: the thread that loses the race drops its own job and
        // the listed one goes on.
        if (! downloads.emplace (id, job).second)
        {
            errors.add (alreadyListed);
            return -1;
        }
    }

    auto task = transport->startDownload (url, job->targetFile, job.get());
    if (task == nullptr)
    {
        // Unlisting lets the same id be tried again.
        removeDownload (id);
        errors.add (taskProblem);
        return -1;
    }
    // The transfer may already have ended by now. The completion handler uses the task passed to
    // it as an argument, so it does not depend on this assignment.
    job->task = std::move (task);
    return 0;
}

// Blocks the caller, with no time limit, until the transfer ends or stopPictureDownloads is
// called. On entry fileName is the name to save under; on success it becomes the name the picture
// store gives, and on failure it is unchanged.
bool RoomcraftDCParserDownloader::downloadImageToFolder (const juce::File& folder, juce::String& url, juce::String& fileName) const
{
    if (! juce::URL::isProbablyAWebsiteURL (url))
        return false;

    const auto target = folder.getChildFile (fileName);
    // This job lives on the stack and has no listener, so its end only sets the flag and signals
    // the event awaited below.
    Downloader local (juce::URL (url), 0, {});

    if (target.existsAsFile())
        target.deleteFile();
    if (! target.getParentDirectory().isDirectory() && ! target.getParentDirectory().createDirectory())
        return false;

    {
        // The flag is tested and the event registered under one lock, so a stop request either
        // finds this event in the list or is seen here before the transfer starts.
        const std::lock_guard<std::mutex> hold (pictureWaitsLock);
        if (picturesStopped)
            return false;
        pictureWaits.push_back (&local.transferEnded);
    }
    // Has to run before the local job goes out of scope, or stopPictureDownloads would signal an
    // event that no longer exists. It also returns the stop flag as read under the same lock.
    const auto leave = [this, &local] {
        const std::lock_guard<std::mutex> hold (pictureWaitsLock);
        pictureWaits.erase (std::remove (pictureWaits.begin(), pictureWaits.end(), &local.transferEnded), pictureWaits.end());
        return picturesStopped;
    };

    local.task = transport->startDownload (local.url, target, &local);
    if (local.task == nullptr)
    {
        leave();
        return false;
    }

    // Woken by the end of the transfer or by a stop request. The test that follows calls leave
    // first, so the event is taken off the list whatever the outcome.
    local.transferEnded.wait (-1);
    // Stopped: the transfer ends with `local`, before the file is looked at.
    if (leave() || ! local.transferSucceeded || local.task->statusCode() != 200)
        return false;

    auto file = target;
    MRImagesContainer::renameFileToRetina (file);
    juce::String name;
    if (! pictureStore->isFileValidImage (file, name))
        return false;

    fileName = name;
    return true;
}

void RoomcraftDCParserDownloader::stopPictureDownloads()
{
    // The lock is held through the loop. A woken thread needs it in its leave step before it can
    // destroy its event, so the listed pointers stay valid until all are signalled.
    const std::lock_guard<std::mutex> hold (pictureWaitsLock);
    picturesStopped = true;
    for (auto* wait : pictureWaits)
        wait->signal();
}

void RoomcraftDCParserDownloader::progressCallbak (juce::int64, juce::URL::DownloadTask*, juce::int64, juce::int64)
{
    // Only a flag is raised: any number of reports between two polls merge into one, and the
    // figures themselves come from getDownloadsProgress.
    progressChanged.exchange (true);
}

// Does the whole installation before it returns, so the transfer's callback lasts as long as
// unpacking and copying take.
void RoomcraftDCParserDownloader::finishCallback (juce::int64 id, juce::URL::DownloadTask* task, bool success)
{
    // A status of 0 means that no answer came, and is reported as such below.
    const int status = task != nullptr ? task->statusCode() : 0;

    // Held to the end of the function, so the destructor cannot pass while a package is being
    // installed or its result filed.
    const VisitorLock::Guard guard (visitorLock);
    if (visitorLock->dying)
        return;

    std::shared_ptr<Downloader> job;
    {
        // The shared pointer keeps the job alive during the installation even if removeDownload
        // unlists it meanwhile.
        const std::lock_guard<std::mutex> hold (downloadsLock);
        if (const auto found = downloads.find (id); found != downloads.end())
            job = found->second;
    }
    // Cancelled by the editor: nobody waits for a result.
    if (job == nullptr)
        return;

    using Failure = AsyncDownloadResult::Failure;
    AsyncDownloadResult result;
    result.id = id;
    result.type = job->contentType;
    result.httpStatus = status;
    result.name = contentName (job->description);

    // Both conditions are needed: an error page can arrive as a complete transfer, and a 200
    // answer can break off halfway.
    if (success && status == 200)
    {
        juce::File folder;
        bool replaced = false;
        result.ok = decompressDownloadedContent (job, folder, replaced);
        result.compensationsReplaced = replaced;
        if (result.ok)
            result.folder = folder;
        else
            result.failure = Failure::notInstalled;
    }
    else
    {
        // A 200 whose transfer failed was cut off (or could not be stored):
        // its status says nothing about what went wrong.
        result.failure = status == 0 ? Failure::noAnswer : status == 200 ? Failure::cutShort : Failure::httpStatus;

        // What a failed transfer wrote (an error page, half a package) is of no use to a later attempt.
        if (job->targetFile != juce::File())
            job->targetFile.getParentDirectory().deleteRecursively (false);
    }

    const std::lock_guard<std::mutex> hold (resultsLock);
    results.emplace (id, result); // an earlier result not yet collected stays
}

//==============================================================================
bool RoomcraftDCParserDownloader::exchangeProgressChanged()
{
    // Reading and clearing happen in one step, so a report that arrives in between is not lost.
    return progressChanged.exchange (false);
}

// Returns a snapshot. The two counters of a job are read one after the other, so they may stem
// from two successive reports.
std::vector<RoomcraftDCParserDownloader::DownloadProgress> RoomcraftDCParserDownloader::getDownloadsProgress() const
{
    std::vector<DownloadProgress> list;
    const std::lock_guard<std::mutex> hold (downloadsLock);
    for (const auto& [id, job] : downloads)
        list.push_back ({ id, job->contentType, job->downloadedBytes.load(), job->totalBytes.load() });
    return list;
}

// Stays true after the transfer has ended, until removeDownload is called; the same id cannot be
// started again before that.
bool RoomcraftDCParserDownloader::isDownloadListed (juce::int64 id) const
{
    const std::lock_guard<std::mutex> hold (downloadsLock);
    return downloads.count (id) != 0;
}

// Also how a download is cancelled: a completion that comes later finds no job and files no
// result, while one that already holds the job installs and reports as usual. An unknown id does
// nothing.
void RoomcraftDCParserDownloader::removeDownload (juce::int64 id)
{
    std::shared_ptr<Downloader> job;
    {
        const std::lock_guard<std::mutex> hold (downloadsLock);
        if (const auto found = downloads.find (id); found != downloads.end())
        {
            job = std::move (found->second);
            downloads.erase (found);
        }
    }
    // Released outside the lock: stopping a transfer waits for its thread,
    // whose completion handler takes the lock.
    job.reset();
}

bool RoomcraftDCParserDownloader::hasResults() const
{
    const std::lock_guard<std::mutex> hold (resultsLock);
    return ! results.empty();
}

// The copy lets the caller go through the outcomes without the lock. The entries stay until
// removeResult is called for them.
std::map<juce::int64, RoomcraftDCParserDownloader::AsyncDownloadResult> RoomcraftDCParserDownloader::copyResults() const
{
    const std::lock_guard<std::mutex> hold (resultsLock);
    return results;
}

// Needed before the next outcome of the same id can be filed, because finishCallback keeps an
// entry that is already there.
void RoomcraftDCParserDownloader::removeResult (juce::int64 id)
{
    const std::lock_guard<std::mutex> hold (resultsLock);
    results.erase (id);
}

//==============================================================================
bool RoomcraftDCParserDownloader::decompressDownloadedContent (std::shared_ptr<Downloader> job,
                                                               juce::File& installedFolder,
                                                               bool& compensationsReplaced)
{
    if (job == nullptr)
        return false;

    const auto package = job->targetFile;
    if (package.getFullPathName().isEmpty() || ! package.existsAsFile())
        return false;

    // The package and everything unpacked from it go with the attempt, installed
    // or not: a refused package would otherwise stay in the user's cache for good.
    const auto temporaryFolder = package.getParentDirectory();
    // The folder deleted afterwards is the package's parent, so a package must have a folder of
    // its own: whatever else lies there goes with it.
    const bool installed = unpackAndInstall (*job, package, temporaryFolder, installedFolder, compensationsReplaced);
    temporaryFolder.deleteRecursively (false);
    return installed;
}

// Unpacks into a fresh folder beside the package and hands its top folder to installItem. It
// cleans up nothing on failure, since the caller deletes the whole temporary folder either way.
bool RoomcraftDCParserDownloader::unpackAndInstall (const Downloader& job,
                                                    const juce::File& package,
                                                    const juce::File& temporaryFolder,
                                                    juce::File& installedFolder,
                                                    bool& compensationsReplaced)
{
    const auto unpackFolder = temporaryFolder.getChildFile (unpackFolderName);

    // What an earlier failed attempt left must not become part of this package.
    if (unpackFolder.exists() && ! unpackFolder.deleteRecursively (false))
        return false;
    if (! unpackFolder.createDirectory())
        return false;

    if (const auto unpacked = PackageArchive::unpack (package, unpackFolder, destinationFolder (job.contentType), packageLimits);
        unpacked.failed())
    {
        globalLogger().add ("Package refused: " + package.getFullPathName() + ": " + unpacked.getErrorMessage());
        return false;
    }

    package.deleteFile();

    // Only this one folder is installed; anything the package holds beside it is discarded with
    // the temporary folder.
    const auto top = firstFolderIn (unpackFolder);
    return top != juce::File() && installItem (job, top, temporaryFolder, installedFolder, compensationsReplaced);
}

// Single compensations and the bundle share one folder. Types without installable packages give an
// empty file.
juce::File RoomcraftDCParserDownloader::destinationFolder (eDCType type) const
{
    switch (type)
    {
        case eDCSpace: return spacesFolder;
        case eDCHeadphones: return headphonesFolder;
        case eDCCompensation:
        case eDCCompensationBundle: return compensationsFolder;
        case eDCBinauralProfile: return binauralProfilesFolder;
        default: return {};
    }
}

// The switch first brings the description into its installed form and picks destination, name, id
// and version; the shared part below it then copies the folder. A record whose kind does not match
// the content type is refused before anything is written.
bool RoomcraftDCParserDownloader::installItem (const Downloader& job,
                                               const juce::File& top,
                                               const juce::File& temporaryFolder,
                                               juce::File& installedFolder,
                                               bool& compensationsReplaced)
{
    const auto description = top.getChildFile (descriptionFileName);
    const auto& record = job.description;
    const auto& keyText = BuildSettings::get().cipherKeyText;

    juce::File destination;
    juce::String folderName;
    juce::int64 id = 0, version = 0;

    switch (job.contentType)
    {
        case eDCSpace:
        {
            const auto* space = std::get_if<SpaceContentDescription> (&record);
            // The package must bring a readable description, since the next steps edit it instead
            // of building one.
            if (space == nullptr || readPackageDescription (description).isVoid())
                return false;

            fixSortAndCategoryRemoveApiResponse (description, record, false);
            // Read again because the call above rewrote the file. It is then enciphered over
            // itself, in the form loadSpaceContentDescriptionJSONFile expects; after that a plain
            // read no longer works, so this has to be the last edit.
            const auto value = readPackageDescription (description);
            if (value.isVoid() || MVJSONHelper::writeToFileEncodedCombined (description, value, keyText).failed())
                return false;

            // Matches at any depth and by ending, so a file such as "FrontSpeakers.json" does not
            // reach the installed folder.
            for (const auto& file : filesBelow (top, "*Speakers.json"))
                file.deleteFile();

            destination = spacesFolder;
            folderName = space->getSpaceFolderName();
            id = space->ID;
            version = space->Version;
            break;
        }
        case eDCHeadphones:
        {
            const auto* headphones = std::get_if<HeadphonesContentDescription> (&record);
            if (headphones == nullptr || readPackageDescription (description).isVoid())
                return false;

            // The description gets its new sort and category but stays plain, as the headphones
            // reader expects.
            fixSortAndCategoryRemoveApiResponse (description, record, false);
            destination = headphonesFolder;
            folderName = headphones->getHeadphonesFolderName();
            id = headphones->ID;
            version = headphones->Version;
            break;
        }
        case eDCCompensation:
        {
            const auto* compensation = std::get_if<HeadphoneCompensationDescription> (&record);
            // Written entirely from the catalogue record, so the package needs no description of
            // its own and one it brings is replaced.
            if (compensation == nullptr || MVJSONHelper::writeToFile (description, compensation->toJson()).failed())
                return false;

            destination = compensationsFolder;
            folderName = BaseContentDescription::itemFolderName (compensation->ID, compensation->Brand + "_" + compensation->Name);
            id = compensation->ID;
            version = compensation->Version;
            break;
        }
        case eDCBinauralProfile:
        {
            const auto* profile = std::get_if<BinauralProfileDescription> (&record);
            // Built from the record as well; the package only has to supply the data files.
            if (profile == nullptr || MVJSONHelper::writeToFile (description, binauralProfileJson (*profile)).failed())
                return false;

            destination = binauralProfilesFolder;
            folderName = BaseContentDescription::itemFolderName (profile->ID, profile->Name);
            id = profile->ID;
            version = profile->Version;
            break;
        }
        case eDCCompensationBundle:
        {
            const auto* bundle = std::get_if<HeadphoneCompensationBundleDescription> (&record);
            // A bundle replaces files in the shared compensations folder and has no item folder,
            // so it returns here and skips the copy and version clean-up below.
            if (bundle == nullptr || ! installBundle (top, *bundle, compensationsReplaced))
                return false;
            installedFolder = compensationsFolder;
            return true;
        }
        default: return false;
    }

    // Done while the files are still in the temporary folder, so the installed folder receives
    // finished pictures.
    adaptPictures (top, *pictureStore);

    const auto target = destination.getChildFile (folderName);

    // A same-named folder is updated in place; keep a copy so that a failed
    // copy gives the user back the version that worked.
    const auto previous = temporaryFolder.getChildFile ("previous");
    const bool hadPrevious = target.isDirectory();
    // Without a complete backup the update is called off while the installed folder is still
    // untouched.
    if (hadPrevious && ! copyTreeInto (target, previous))
        return false;

    if (! copyTreeInto (top, target))
    {
        // The half-copied folder has to be deleted before the restore, because copying merges and
        // would leave new files among the old ones.
        target.deleteRecursively (false);
        if (hadPrevious)
            copyTreeInto (previous, target);
        return false;
    }

    installedFolder = target;
    // Runs only after the copy succeeded, so a failed update never costs the user an older folder.
    deleteOlderVersions (destination, job.contentType, id, version, target);
    return true;
}

// True with compensationsReplaced unset means the stored bundle was already as new; true with it
// set means the data was exchanged and should be reloaded. False means the old data file is still
// in place.
bool RoomcraftDCParserDownloader::installBundle (const juce::File& top,
                                                 const HeadphoneCompensationBundleDescription& record,
                                                 bool& compensationsReplaced)
{
    const auto& folder = compensationsFolder;
    const auto storedFile = folder.getChildFile (ContentFiles::compensationsBundleFile.toString());
    if (storedFile.existsAsFile())
    {
        const auto stored = HeadphoneCompensationBundleDescription::fromJson (readPlain (storedFile, morvek::JsonFileKind::compensations));
        // Equal versions count as up to date: with 7 stored, a downloaded 7 changes nothing and an
        // 8 is installed.
        if (record.Version <= stored.Version)
            return true;
    }

    const auto list =
        readPlain (top.getChildFile (ContentFiles::compensationsDownloadBundleFile.toString()), morvek::JsonFileKind::compensations);
    // Both the list and the data file must be there before anything in the installed folder is
    // touched.
    const auto data = top.getChildFile (ContentFiles::compensationsBundleBinFile.toString());
    if (list.isVoid() || ! namesAFile (data))
        return false;

    // A copy, because the record is const and the stored description also needs the map built from
    // the package's list.
    auto bundle = record;
    HeadphoneCompensationBundleDescription::loadCompensationsBundleFileToMap (list, bundle.compensations);

    // The data file is replaced by one rename, so a failed copy leaves the old one whole.
    const auto target = folder.getChildFile (ContentFiles::compensationsBundleBinFile.toString());
    // The staged copy lies in the destination folder itself, which keeps the rename within one
    // file system; the temporary folder may be on another.
    const auto staged = folder.getChildFile ("." + target.getFileName() + ".download");
    if (! data.copyFileTo (staged) || std::rename (staged.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        staged.deleteFile();
        return false;
    }
    compensationsReplaced = true;

    // The description is written after the data, so the stored version rises only once the new
    // data is there. If the program ends in between, the old number remains and the next download
    // installs again. The link is cleared so that it is not stored.
    bundle.zipFileLink = {};
    MVJSONHelper::writeToFile (storedFile, bundle.toJson());

    // The new data is in place: only now do the old compensations go.
    for (const auto& old : folder.findChildFiles (juce::File::findDirectories, false, "*", FollowSymlinks::no))
        old.deleteRecursively (false);
    return true;
}

// Carries the sort and category of the catalogue record into a description file, removes the
// stored API response, and writes the file back in the form it was read. A failed read changes
// nothing, and records other than spaces and headphones only lose the API response.
void RoomcraftDCParserDownloader::fixSortAndCategoryRemoveApiResponse (const juce::File& file,
                                                                       ContentDescriptionVariant record,
                                                                       bool enciphered)
{
    const auto& keyText = BuildSettings::get().cipherKeyText;
    juce::var value;
    const auto read = enciphered ? MVJSONHelper::loadFileEncodedCombined (file, value, keyText) : MVJSONHelper::loadFile (file, value);
    if (read.failed())
        return;

    // JSON that is not an object would leave this map empty and lose its content on writing, so
    // callers check for an object beforehand, as installItem does.
    MVJSONObject::Members members;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            // A single void value, which is what JUCE makes of a JSON null, abandons the rewrite
            // and leaves the file exactly as it was.
            if (property.value.isVoid())
                return;
            members[property.name] = property.value;
        }

    // Values from the package are overwritten. Spaces and headphones share the same two keys.
    const auto setSortAndCategory = [&members] (juce::int64 sort, juce::int32 category) {
        members[SpaceContentDescription::id_Sort] = sort;
        members[BaseContentDescription::id_Category] = category;
    };
    if (const auto* space = std::get_if<SpaceContentDescription> (&record))
        setSortAndCategory (space->Sort, space->Category);
    else if (const auto* headphones = std::get_if<HeadphonesContentDescription> (&record))
        setSortAndCategory (headphones->Sort, headphones->Category);

    members.erase (BaseContentDescription::id_ApiResponse);

    const auto rewritten = MVJSONObject::makeObject (members);
    // The form must match the one read: a plain reader cannot use an enciphered file, nor the
    // reverse.
    if (enciphered)
        MVJSONHelper::writeToFileEncodedCombined (file, rewritten, keyText);
    else
        MVJSONHelper::writeToFile (file, rewritten);
}

void RoomcraftDCParserDownloader::checkDestinationContentFolderForOlderVersionsAndDelete (const juce::File& destination,
                                                                                          eDCType type,
                                                                                          juce::int64 id,
                                                                                          juce::int64 version)
{
    // No folder is exempt here, unlike during an installation: one of the given version stays
    // because it is not lower, but it is removed if its description is missing or unreadable.
    deleteOlderVersions (destination, type, id, version, {});
}

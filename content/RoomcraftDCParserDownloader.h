#pragma once

#include "content/ContentDescriptions.h"
#include "content/ContentDownloadTransport.h"
#include "content/PackageArchive.h"
#include "ui/kit/MRImagesContainer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** One transfer of a content package or a picture: the transfer's listener,
    which forwards progress and completion, tagged with the content id, to the
    parser-downloader. */
class Downloader : public juce::URL::DownloadTaskListener
{
public:
    /** Receives a job's reports on the transfer's own thread. */
    class DownloaderProgressListener
    {
    public:
        virtual ~DownloaderProgressListener() = default;

        virtual void progressCallbak (juce::int64 id,
                                      juce::URL::DownloadTask* task,
                                      juce::int64 bytesDownloaded,
                                      juce::int64 totalLength) = 0;
        virtual void finishCallback (juce::int64 id, juce::URL::DownloadTask* task, bool success) = 0;

        using WeakRef = juce::WeakReference<DownloaderProgressListener, juce::ReferenceCountedObject>;

    protected:
        /** Cleared by the implementation once no transfer can report any more. */
        WeakRef::Master masterReference;
        friend class juce::WeakReference<DownloaderProgressListener, juce::ReferenceCountedObject>;
    };

    Downloader (const juce::URL& url, juce::int64 id, ContentDescriptionVariant description);
    ~Downloader() override;

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    const juce::URL url;
    /** The running transfer; destroying it stops a transfer still running. */
    std::unique_ptr<juce::URL::DownloadTask> task;
    const juce::int64 id;
    juce::File targetFile;
    eDCType contentType = eDCNone;
    const ContentDescriptionVariant description;
    DownloaderProgressListener::WeakRef listener;
    /** Written on the transfer's thread, read by the editor's poll. */
    std::atomic<juce::int64> totalBytes { 1 };
    std::atomic<juce::int64> downloadedBytes { 0 };

    /** Signalled when the transfer has ended, for callers that wait for it;
        `transferSucceeded` is valid from then on. */
    juce::WaitableEvent transferEnded { true };
    std::atomic<bool> transferSucceeded { false };

    JUCE_DECLARE_NON_COPYABLE (Downloader)
};

/** Downloads, unpacks and installs content packages, fetches catalogue
    pictures, and reads the description files of installed items.

    Jobs are kept one per content id from the start of their transfer until
    the processor collects their result (or the editor cancels them). Packages
    are installed on the transfer's thread; destruction waits for a running
    installation and stops every open transfer. */
class RoomcraftDCParserDownloader : public Downloader::DownloaderProgressListener
{
public:
    /** The outcome of one finished job, kept until collected. */
    struct AsyncDownloadResult
    {
        juce::int64 id = 0;
        eDCType type = eDCNone;
        /** The package was installed; false for every transfer that failed. */
        bool ok = false;
        /** The compensation data file was replaced by a newer bundle's. */
        bool compensationsReplaced = false;
        /** HTTP status of the transfer; 0 without a transfer. */
        juce::int32 httpStatus = 0;
        /** The installed item folder (the compensations folder for a bundle). */
        juce::File folder;

        /** What went wrong, for telling the user; none when ok. */
        enum class Failure
        {
            none,
            /** The server answered with a status other than 200 (httpStatus). */
            httpStatus,
            /** No answer: the server could not be reached or not be trusted. */
            noAnswer,
            /** The server answered 200, but the transfer ended before the package did. */
            cutShort,
            /** The package arrived whole but was refused or could not be installed. */
            notInstalled
        };
        Failure failure = Failure::none;
        /** The content's name as the catalogue record of the download gave it. */
        juce::String name;
    };

    /** Counts the completion handlers running, so that destruction can wait for them. */
    struct VisitorLock
    {
        std::atomic<juce::int32> visitors { 0 };
        std::atomic<bool> dying { false };

        class Guard
        {
        public:
            explicit Guard (std::shared_ptr<VisitorLock> lock);
            ~Guard();

        private:
            std::shared_ptr<VisitorLock> lock;
            JUCE_DECLARE_NON_COPYABLE (Guard)
        };

        /** Returns once no handler runs. */
        void waitUntilNoVisitors();

    private:
        std::mutex mutex;
        std::condition_variable noVisitors;
    };

    /** Progress of one listed job, as the editor shows it. */
    struct DownloadProgress
    {
        juce::int64 id = 0;
        eDCType type = eDCNone;
        juce::int64 downloadedBytes = 0;
        juce::int64 totalBytes = 1;
    };

    /** The transport defaults to HTTPS with the system's trusted authorities. */
    explicit RoomcraftDCParserDownloader (std::shared_ptr<ContentDownloadTransport> transport = nullptr);
    ~RoomcraftDCParserDownloader() override;

    /** Replaces the transport (to trust other authorities). Only before the
        first download starts: running transfers keep the one they began with. */
    void setTransport (std::shared_ptr<ContentDownloadTransport> newTransport) { transport = std::move (newTransport); }

    //==============================================================================
    /** Starts the download of a content package. 0 when the transfer was
        started, -1 otherwise with the reason appended to `errors`. */
    int startAsyncDownloadForDC (juce::int64 id,
                                 eDCType type,
                                 const juce::URL& url,
                                 juce::StringArray& errors,
                                 ContentDescriptionVariant description);

    /** Fetches a picture into a folder, blocking until the transfer ends (worker
        threads only). True when it was stored and decodes; `fileName` then
        names the one-times picture written beside the two-times file. */
    bool downloadImageToFolder (const juce::File& folder, juce::String& url, juce::String& fileName) const;

    /** For closing: ends every picture transfer under way (its wait returns
        false at once) and refuses every later one. Any thread; final. */
    void stopPictureDownloads();

    void progressCallbak (juce::int64 id, juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;
    void finishCallback (juce::int64 id, juce::URL::DownloadTask* task, bool success) override;

    //==============================================================================
    // The editor's poll and cancel, and the processor's collection.

    /** True once since the last call when any transfer reported progress. */
    bool exchangeProgressChanged();

    /** Every listed job, in ascending id order. */
    std::vector<DownloadProgress> getDownloadsProgress() const;

    bool isDownloadListed (juce::int64 id) const;

    /** Removes the job of an id; a transfer still running is stopped. Safe to
        call while the job's completion handler runs. */
    void removeDownload (juce::int64 id);

    bool hasResults() const;

    /** A copy of the results not yet collected, by id. */
    std::map<juce::int64, AsyncDownloadResult> copyResults() const;

    /** Removes one collected result. */
    void removeResult (juce::int64 id);

    std::shared_ptr<VisitorLock> getVisitorLock() const { return visitorLock; }

    //==============================================================================
    /** Installs the package of a job whose transfer succeeded (transfer thread
        only). True when the item was installed into `installedFolder`. */
    virtual bool decompressDownloadedContent (std::shared_ptr<Downloader> job, juce::File& installedFolder, bool& compensationsReplaced);

    /** Rewrites a package description with the catalogue's "Sort" and
        "Category" and without "apiResponse"; keys in code-point order. */
    static void fixSortAndCategoryRemoveApiResponse (const juce::File& descriptionFile, ContentDescriptionVariant record, bool enciphered);

    /** Deletes the folders of an item older than `version` from a type folder. */
    static void checkDestinationContentFolderForOlderVersionsAndDelete (const juce::File& destination,
                                                                        eDCType type,
                                                                        juce::int64 id,
                                                                        juce::int64 version);

    /** Bounds on what a package may unpack to; set before any download starts
        (tests scale them down). */
    void setPackageLimits (const PackageLimits& limits) { packageLimits = limits; }

    /** The per-user folder holding one temporary folder per downloading id;
        created on demand, readable by its owner only. */
    static juce::File getDownloadsTemporaryFolder();

    /** The name every package file is stored under in its temporary folder. */
    static inline const juce::String packageFileName { "package.zip" };
    static inline const juce::String unpackFolderName { "unzip" };

    //==============================================================================
    /** A space's "Description.json" (enciphered form) with the playback
        systems its "PlaybackSystemsJSONs" entries name. 0 read, -1 not read. */
    static int loadSpaceContentDescriptionJSONFile (const juce::File& file, SpaceContentDescription& out);

    /** Plain "Description.json" files; 0 read, -1 not read. */
    static int loadHeadphonesContentDescriptionJSONFile (const juce::File& file, HeadphonesContentDescription& out);
    static int loadHeadphoneCompensationDescriptionJSONFile (const juce::File& file, HeadphoneCompensationDescription& out);
    static int loadBinauralProfileDescriptionJSONFile (const juce::File& file, BinauralProfileDescription& out);

private:
    /** Unpacks the package into the temporary folder and installs the item it holds. */
    bool unpackAndInstall (const Downloader& job,
                           const juce::File& package,
                           const juce::File& temporaryFolder,
                           juce::File& installedFolder,
                           bool& compensationsReplaced);
    bool installItem (const Downloader& job,
                      const juce::File& top,
                      const juce::File& temporaryFolder,
                      juce::File& installedFolder,
                      bool& compensationsReplaced);
    juce::File destinationFolder (eDCType type) const;
    bool installBundle (const juce::File& top, const HeadphoneCompensationBundleDescription& record, bool& compensationsReplaced);

    juce::File spacesFolder, headphonesFolder, compensationsFolder, binauralProfilesFolder, newsFolder;
    std::shared_ptr<MRImagesContainer> pictureStore;
    std::shared_ptr<ContentDownloadTransport> transport;
    PackageLimits packageLimits;

    std::map<juce::int64, std::shared_ptr<Downloader>> downloads;
    std::atomic<bool> progressChanged { false };
    mutable std::mutex downloadsLock;
    std::map<juce::int64, AsyncDownloadResult> results;
    mutable std::mutex resultsLock;
    std::shared_ptr<VisitorLock> visitorLock;

    // The waits of the picture transfers under way, for stopPictureDownloads().
    mutable std::mutex pictureWaitsLock;
    mutable std::vector<juce::WaitableEvent*> pictureWaits;
    bool picturesStopped = false;

    JUCE_DECLARE_NON_COPYABLE (RoomcraftDCParserDownloader)
};

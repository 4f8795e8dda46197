#pragma once

#include "content/ContentDescriptions.h"
#include "content/ContentLicenseListener.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

class EventTracker;
class RoomcraftDCLoader;
class RoomcraftDCParserDownloader;
class VADEZOrivazo;

/** Keeps the program in line with the backend: owns the backend facade, the
    usage tracker and the three worker threads (start-up synchronisation,
    login, update check), keeps the login in "Tokens.json" and starts content
    downloads by id. Reports go to one ContentLicenseListener.

    Destruction clears the listener (waiting for a report under way), then
    asks each worker thread to stop, ends the backend requests and picture
    transfers they wait in, and waits for each without a time limit: no
    thread is left waiting for the network, so the wait is short. */
class ContentLicensesStatusHandler
{
public:
    /** Synchronises the program with the backend in one pass. */
    class StartUpRoutine : public juce::Thread
    {
    public:
        StartUpRoutine (ContentLicensesStatusHandler& owner, VADEZOrivazo* facade);
        ~StartUpRoutine() override;
        void run() override;

    private:
        ContentLicensesStatusHandler& owner;
        VADEZOrivazo* const facade;
    };

    /** Logs the user into the account. */
    class LoginThread : public juce::Thread
    {
    public:
        LoginThread (ContentLicensesStatusHandler& owner, VADEZOrivazo* facade);
        ~LoginThread() override;

        /** Hands over the credentials and starts the login. False, with
            nothing kept, while a login is still running. */
        bool login (const juce::String& userName, const juce::String& password);

        void run() override;

    private:
        ContentLicensesStatusHandler& owner;
        VADEZOrivazo* const facade;

        // Held only from the hand-over until the run has taken them.
        std::mutex credentialsLock;
        juce::String userName, password;
    };

    /** Asks the backend for the newest software version. */
    class CheckForUpdatesThread : public juce::Thread
    {
    public:
        CheckForUpdatesThread (ContentLicensesStatusHandler& owner, VADEZOrivazo* facade);
        ~CheckForUpdatesThread() override;
        void run() override;

    private:
        ContentLicensesStatusHandler& owner;
        VADEZOrivazo* const facade;
    };

    /** wrapperTypeName: the framework's name of the running wrapper; it goes
        into the backend's User-Agent and the usage events. */
    ContentLicensesStatusHandler (std::shared_ptr<RoomcraftDCParserDownloader> parserDownloader,
                                  std::shared_ptr<RoomcraftDCLoader> loader,
                                  const juce::String& wrapperTypeName);
    ~ContentLicensesStatusHandler();

    //==============================================================================
    /** Null stops every further report. Setting it waits until reports under
        way have returned, so it must not be called from inside a report. */
    void setListener (ContentLicenseListener* newListener);

    /** Asks the backend for the package address of a space (1) or headphone
        model (3) and starts its download (blocks while the address is
        fetched). 0 when the download started, -1 with a line in `errors`. */
    int startAsyncDownloadForDC (juce::int64 id, eDCType type, juce::StringArray& errors, ContentDescriptionVariant record) const;

    /** Asks every worker thread to end at its next step, without waiting. */
    void signalWorkersToExit();

    /** For closing: asks every worker thread to end, and ends at once the
        backend requests and catalogue-picture transfers they wait in, and
        every later one (also those of the editor's background requests),
        without waiting. Final. */
    void shutDown();

    //==============================================================================
    /** The user's "MORVEK/Auralith 2/ContentLicenses/Tokens.json"; touches nothing. */
    static juce::File getTokensFile();

    /** Writes the login to the tokens file (enciphered, readable by its owner
        only) with the current time as its timeStamp; the record's own
        timeStamp is not written. Writers are serialised. */
    static juce::Result storeTokensFile (const TokensDescription& tokens);

    /** The stored login; the logged-out record when the file is missing or
        cannot be read or deciphered. */
    static TokensDescription loadTokensFile();

    /** How long ago a timeStamp of the tokens file was, in hours; an empty or
        unreadable one counts from time zero. */
    static double loginAgeInHours (const juce::String& timeStamp);

    /** How long a login stays valid without a connection to the backend. */
    static constexpr double offlineGraceHours = 672.0;

    //==============================================================================
    std::shared_ptr<VADEZOrivazo> getFacade() const { return facade; }
    std::shared_ptr<EventTracker> getEventTracker() const { return eventTracker; }
    std::shared_ptr<RoomcraftDCParserDownloader> getParserDownloader() const { return parserDownloader; }
    std::shared_ptr<RoomcraftDCLoader> getLoader() const { return loader; }

    StartUpRoutine& getStartUpRoutine() { return *startUpRoutine; }
    LoginThread& getLoginThread() { return *loginThread; }
    CheckForUpdatesThread& getCheckForUpdatesThread() { return *checkForUpdatesThread; }

private:
    /** Calls the listener, if any, unless it is being cleared. */
    template <typename Call>
    void report (Call&& call);

    /** The update check's steps, on the calling thread. */
    void checkForSoftwareUpdate();

    void updateBinauralProfiles (juce::Array<juce::int64>& ids, bool& delivered);
    void updateLatestNews (NewsDescription received);
    void updateHeadphoneCompensations();

    std::shared_ptr<RoomcraftDCParserDownloader> parserDownloader;
    std::shared_ptr<RoomcraftDCLoader> loader;
    ContentLicenseListener* listener = nullptr;
    // Reports hold it shared for the length of the call; clearing the
    // listener holds it exclusively, so it waits for them.
    std::shared_mutex listenerLock;
    std::shared_ptr<VADEZOrivazo> facade;
    std::shared_ptr<StartUpRoutine> startUpRoutine;
    std::shared_ptr<LoginThread> loginThread;
    std::shared_ptr<CheckForUpdatesThread> checkForUpdatesThread;
    std::shared_ptr<EventTracker> eventTracker;

    JUCE_DECLARE_NON_COPYABLE (ContentLicensesStatusHandler)
};

#pragma once

#include "api/api/ApiClient.h"
#include "api/api/ApiConfiguration.h"
#include "api/api/BinauralprofilesApi.h"
#include "api/api/CompensationsApi.h"
#include "api/api/CompensationsbundleApi.h"
#include "api/api/HeadphonesApi.h"
#include "api/api/NewsApi.h"
#include "api/api/RoomsApi.h"
#include "api/api/StatusApi.h"
#include "api/api/TrackApi.h"
#include "api/api/UpdateApi.h"
#include "api/api/UserApi.h"
#include "content/ContentDescriptions.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace boost::asio
{
class io_context;
}

/** The one way into the maker's backend web service.

    Every operation blocks its caller until the request has ended and never
    throws for a failed request: the caller gets the converted answer or an
    empty result. The login record and the "Authorization" header it puts on
    every request, and the backend status message, are shared between the
    worker threads and the message thread and are guarded by one lock, which is
    held only to copy them, never while a request runs. */
class VADEZOrivazo
{
public:
    /** wrapperTypeName: the framework's name of the plug-in wrapper in use
        ("VST3", "LV2", "Standalone"). Sends nothing and starts no thread. */
    explicit VADEZOrivazo (const juce::String& wrapperTypeName);
    ~VADEZOrivazo();

    VADEZOrivazo (const VADEZOrivazo&) = delete;
    VADEZOrivazo& operator= (const VADEZOrivazo&) = delete;

    //==============================================================================
    /** Keeps a copy of the login and sends its token from the next request on. */
    void setAuthorizationTokens (const TokensDescription& t);

    /** Forgets the login: no token is sent any more. */
    void resetTokens();

    TokensDescription getTokens() const;
    bool isOnline() const noexcept { return online.load(); }
    bool isBackendOk() const noexcept { return backendOk.load(); }
    juce::String getStatusMessage() const;

    /** Ends every request under way at once and fails every later one, the
        online test's connection attempts included: the program is closing,
        and no thread may wait for the network any more. A wait under way
        returns as after a failed request. Any thread; final. */
    void shutDown();

    /** The User-Agent text every request carries. */
    juce::String getUserAgent() const;

    /** The client's settings, shared with every request (tests add their
        certificate authority here). */
    std::shared_ptr<org::openapitools::client::api::ApiConfiguration> getConfiguration() const { return configuration; }

    /** The User-Agent text from its pieces: "bundle/version (wrapper; host;
        system; processor; language)". */
    static juce::String makeUserAgent (const juce::String& bundleIdentifier,
                                       const juce::String& version,
                                       const juce::String& wrapperTypeName,
                                       const juce::String& hostName,
                                       const juce::String& operatingSystem,
                                       const juce::String& processorModel,
                                       const juce::String& languageCode);

    //==============================================================================
    /** Tries a plain TCP connection to the backend host, then to each resolver
        of the build settings, and stops at the first that connects. */
    bool testIfOnline();

    /** Asks the backend for its status message; an empty message means the
        backend is in service. A failure's text becomes the message. */
    void checkBackendStatus();

    /** The login record of a successful login; the empty record when the
        login failed or the answer carried no token. */
    TokensDescription userLogin (const juce::String& userName, const juce::String& password);

    /** Sends the logout with the login that is held and forgets that login at
        once, before any answer: whoever asks afterwards, and every later
        request, sees the user logged out. The returned wait blocks until the
        answer and is true when the backend answered without error; it may run
        on another thread, and more than once. */
    std::function<bool()> beginUserLogout();

    /** beginUserLogout(), waited for. */
    bool userLogout();

    /** True when the backend still accepts the login that is held. */
    bool checkLoginStatus() const;

    //==============================================================================
    using SpacesCallback = std::function<void (const std::vector<SpaceContentDescription>&)>;
    using HeadphonesCallback = std::function<void (const std::vector<HeadphonesContentDescription>&)>;
    using BinauralProfilesCallback = std::function<void (const std::vector<BinauralProfileDescription>&)>;
    using CompensationsBundleCallback = std::function<void (const HeadphoneCompensationBundleDescription&)>;
    using NewsCallback = std::function<void (NewsDescription)>;
    using SoftwareUpdateCallback = std::function<void (SoftwareUpdateDescription)>;

    /** The spaces on offer, as preview records. The callback runs once on the
        calling thread after the request, with an empty list after a failure;
        the result tells whether the request succeeded, so that a failure is
        not mistaken for an empty catalogue. */
    bool getRoomPreviews (const SpacesCallback& callback) const;

    /** The headphone models on offer, as preview records; as getRoomPreviews. */
    bool getHeadphonesPreviews (const HeadphonesCallback& callback) const;

    /** The default and the user's own binaural profiles. The callback runs
        inside the request's continuation, on a thread of the task scheduler
        while the caller waits, and only when the request succeeded. */
    void getBinauralProfiles (const BinauralProfilesCallback& callback) const;

    /** The first headphone-compensation bundle on offer; delivered as
        getBinauralProfiles, and not at all when none is offered. */
    void getHeadphoneCompensationsBundle (const CompensationsBundleCallback& callback);

    /** The package address of a space (type 1) or a headphone model (type 3);
        empty on failure, for any other type and for an address that is not
        https. */
    juce::URL getFullFileDownloadLink (juce::int64 id, eDCType type) const;

    /** The current news item; delivered as getBinauralProfiles. */
    void getLatestNews (const NewsCallback& callback) const;

    /** The newest software version; delivered as getBinauralProfiles. A link
        that is not https is dropped. */
    void checkSoftwareUpdate (const SoftwareUpdateCallback& callback) const;

private:
    std::shared_ptr<org::openapitools::client::api::ApiConfiguration> configuration;
    std::shared_ptr<org::openapitools::client::api::ApiClient> client;
    std::shared_ptr<org::openapitools::client::api::RoomsApi> roomsApi;
    std::shared_ptr<org::openapitools::client::api::HeadphonesApi> headphonesApi;
    std::shared_ptr<org::openapitools::client::api::UserApi> userApi;
    std::shared_ptr<org::openapitools::client::api::CompensationsApi> compensationsApi;
    std::shared_ptr<org::openapitools::client::api::CompensationsbundleApi> compensationsbundleApi;
    std::shared_ptr<org::openapitools::client::api::BinauralprofilesApi> binauralprofilesApi;
    std::shared_ptr<org::openapitools::client::api::NewsApi> newsApi;
    std::shared_ptr<org::openapitools::client::api::UpdateApi> updateApi;
    std::shared_ptr<org::openapitools::client::api::TrackApi> trackApi;
    std::shared_ptr<org::openapitools::client::api::StatusApi> statusApi;

    /** The online test's attempt under way, so that shutDown() can end it. */
    std::mutex onlineTestLock;
    boost::asio::io_context* onlineTestAttempt = nullptr;
    bool shutDownCalled = false;

    /** One attempt of the online test: a plain TCP connection, nothing sent.
        The deadline runs from before the name is resolved. */
    bool canConnect (const std::string& host, const std::string& port, std::chrono::milliseconds deadline);

    mutable std::mutex sharedStateLock;
    TokensDescription tokens;
    std::atomic<bool> online { false };
    std::atomic<bool> backendOk { false };
    juce::String statusMessage;
    const juce::String wrapperTypeName;

    std::string userAgentText() const;
};

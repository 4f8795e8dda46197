/*
 * Gives the program blocking calls on top of the REST library's asynchronous tasks: a call starts
 * a request, converts the answer in a continuation and waits on the calling thread. All API
 * objects share one client and one configuration, so a token set there goes out with the requests
 * made afterwards. Failures come back as false, an empty value or a callback that is not called.
 * One lock guards the tokens and the status message; another lets shutDown() interrupt a
 * connection test that runs on a different thread.
 */
#include "backend/VADEZOrivazo.h"

#include "api/api/ApiException.h"
#include "api/api/BackendAddress.h"
#include "backend/BackendRecords.h"
#include "backend/HostDescription.h"
#include "core/BuildSettings.h"
#include "core/ProductInfo.h"
#include "core/Utf8Text.h"
#include "platform/SystemFacts.h"

#include <boost/asio.hpp>

#include <optional>

namespace api = org::openapitools::client::api;
namespace model = org::openapitools::client::model;

namespace
{
/** Waits for a request and its continuation. A failed request (transport,
    HTTP status, content type, decoding, or a callback that threw inside the
    continuation) yields false and its text; nothing is rethrown. */
template <typename T>
bool waitForRequest (const pplx::task<T>& task, std::string& errorText)
{
    try
    {
        // wait() rethrows whatever the request or its continuation threw. A cancelled task throws
        // nothing: it gives false and leaves the text as it was.
        return task.wait() == pplx::completed;
    }
    catch (const api::ApiException& e)
    {
        errorText = e.what();
    }
    catch (const std::exception& e)
    {
        errorText = e.what();
    }
    return false;
}

// For callers that act on success or failure alone and have no use for the error text.
template <typename T>
bool waitForRequest (const pplx::task<T>& task)
{
    std::string ignored;
    return waitForRequest (task, ignored);
}

/** The preview form of delivery: the converted list goes to the callback
    after the wait, on the calling thread, and is empty after a failure. */
template <typename Entry, typename Record>
bool deliverPreviews (const pplx::task<std::vector<std::shared_ptr<Entry>>>& answer,
                      Record (*convert) (const Entry&),
                      const std::function<void (const std::vector<Record>&)>& callback)
{
    // The continuation writes to this local by reference, which is valid because the function does
    // not return before the wait has ended.
    std::vector<Record> result;
    const auto request = answer.then ([&result, convert] (std::vector<std::shared_ptr<Entry>> entries) {
        for (const auto& entry : entries)
            result.push_back (convert (*entry));
    });

    // If converting the third of five entries throws, two records are already in the list;
    // clearing it keeps a partial list from being delivered.
    const bool ok = waitForRequest (request);
    if (! ok)
        result.clear();
    // Called after success and failure alike. It runs outside the guarded wait, so an exception it
    // throws reaches the caller.
    callback (result);
    return ok;
}

} // namespace

//==============================================================================
VADEZOrivazo::VADEZOrivazo (const juce::String& wrapperType) : wrapperTypeName (wrapperType)
{
    configuration = std::make_shared<api::ApiConfiguration>();
    configuration->setBaseUrl (api::backendBaseUrl());

    // Host detection has no plug-in host to find in the standalone application, so the wrapper's
    // own name is used there.
    const auto hostName = wrapperTypeName == "Standalone" ? juce::String ("Standalone") : HostDescription::hostName();
    // Built once and kept in the configuration; the requests below read it from there.
    configuration->setUserAgent (makeUserAgent (BuildSettings::get().bundleIdentifier, ProductInfo::versionText, wrapperTypeName, hostName,
                                                SystemFacts::operatingSystem(), SystemFacts::processorModel(),
                                                SystemFacts::userLanguageCode())
                                     .toStdString());

    // Has to exist before the API objects, which all send through it and so see the same base
    // address and headers.
    client = std::make_shared<api::ApiClient> (configuration);
    roomsApi = std::make_shared<api::RoomsApi> (client);
    headphonesApi = std::make_shared<api::HeadphonesApi> (client);
    userApi = std::make_shared<api::UserApi> (client);
    compensationsApi = std::make_shared<api::CompensationsApi> (client);
    compensationsbundleApi = std::make_shared<api::CompensationsbundleApi> (client);
    binauralprofilesApi = std::make_shared<api::BinauralprofilesApi> (client);
    newsApi = std::make_shared<api::NewsApi> (client);
    updateApi = std::make_shared<api::UpdateApi> (client);
    trackApi = std::make_shared<api::TrackApi> (client);
    statusApi = std::make_shared<api::StatusApi> (client);
}

VADEZOrivazo::~VADEZOrivazo() = default;

// Joins the parts unchanged, for example "com.example.app/1.2.0 (VST3; SomeHost; SomeOS; SomeCPU;
// en)".
juce::String VADEZOrivazo::makeUserAgent (const juce::String& bundleIdentifier,
                                          const juce::String& version,
                                          const juce::String& wrapperType,
                                          const juce::String& hostName,
                                          const juce::String& operatingSystem,
                                          const juce::String& processorModel,
                                          const juce::String& languageCode)
{
    return bundleIdentifier + "/" + version + " (" + wrapperType + "; " + hostName + "; " + operatingSystem + "; " + processorModel + "; "
           + languageCode + ")";
}

juce::String VADEZOrivazo::getUserAgent() const
{
    return juce::String::fromUTF8 (configuration->getUserAgent().c_str());
}

// The same text as getUserAgent(), left as UTF-8 bytes because the API calls take a std::string.
std::string VADEZOrivazo::userAgentText() const
{
    return configuration->getUserAgent();
}

//==============================================================================
void VADEZOrivazo::setAuthorizationTokens (const TokensDescription& t)
{
    // Record and header change under one lock, so two simultaneous calls cannot leave the tokens
    // of one beside the header of the other.
    const std::lock_guard<std::mutex> guard (sharedStateLock);
    tokens = t;
    configuration->setDefaultHeaderValue ("Authorization", "Bearer " + t.token.toStdString());
}

void VADEZOrivazo::resetTokens()
{
    // The header is not removed; it is rewritten from a default-constructed record.
    setAuthorizationTokens (TokensDescription {});
}

TokensDescription VADEZOrivazo::getTokens() const
{
    // The copy is made while the lock is held, so a caller never gets a half-updated record.
    const std::lock_guard<std::mutex> guard (sharedStateLock);
    return tokens;
}

juce::String VADEZOrivazo::getStatusMessage() const
{
    const std::lock_guard<std::mutex> guard (sharedStateLock);
    return statusMessage;
}

//==============================================================================
void VADEZOrivazo::shutDown()
{
    client->shutDown();

    // Flag and stop share the lock with the registration in canConnect(): a test either sees the
    // flag and gives up, or is already registered and is stopped here. The flag is never cleared,
    // so later tests fail at once.
    const std::lock_guard<std::mutex> guard (onlineTestLock);
    shutDownCalled = true;
    if (onlineTestAttempt != nullptr)
        onlineTestAttempt->stop();
}

// Tries a TCP connection on an event loop of its own, run by the calling thread. True means that a
// connection was made; no data is exchanged, and the socket closes when the method returns.
bool VADEZOrivazo::canConnect (const std::string& host, const std::string& port, std::chrono::milliseconds deadline)
{
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;

    try
    {
        asio::io_context io;
        tcp::resolver resolver (io);
        tcp::socket socket (io);
        asio::steady_timer timer (io);
        bool connected = false;

        // Registered before anything can wait, and left before the context
        // goes; a stop() before run() makes run() return at once.
        {
            const std::lock_guard<std::mutex> guard (onlineTestLock);
            if (shutDownCalled)
                return false;
            onlineTestAttempt = &io;
        }
        // Clears the registration on every way out, exceptions included. Being declared after the
        // context, it is destroyed first, and taking the lock makes it wait for a shutDown() that
        // is just using the pointer.
        struct Leave
        {
            VADEZOrivazo& owner;
            ~Leave()
            {
                const std::lock_guard<std::mutex> guard (owner.onlineTestLock);
                owner.onlineTestAttempt = nullptr;
            }
        } leave { *this };

        // The clock starts before name resolution, so that time counts too: with a deadline of
        // 1000 ms and 300 ms spent resolving, 700 ms remain for connecting.
        timer.expires_after (deadline);
        // A cancelled timer calls this with an error, so the socket is closed only on real expiry.
        // Closing it makes the pending connect finish with an error.
        timer.async_wait ([&socket] (const boost::system::error_code& error) {
            if (! error)
            {
                boost::system::error_code ignored;
                socket.close (ignored);
            }
        });

        // Name resolution cannot be ended early; the test build's endpoints
        // and the public resolvers are addresses, which resolve at once.
        const auto addresses = resolver.resolve (host, port);
        // Tries the resolved addresses in turn. Cancelling the timer lets run() return as soon as
        // the result is known; otherwise it would wait out the whole deadline.
        asio::async_connect (socket, addresses, [&connected, &timer] (const boost::system::error_code& error, const tcp::endpoint&) {
            connected = ! error;
            timer.cancel();
        });

        // Both handlers run inside this call, on this thread, so the flag they share needs no
        // lock. After a stop() it returns with the flag still false unless the connect had already
        // succeeded.
        io.run();
        return connected;
    }
    catch (const std::exception&)
    {
        // A name that does not resolve arrives here as an exception and counts as not reachable.
        return false;
    }
}

bool VADEZOrivazo::testIfOnline()
{
    const auto& settings = BuildSettings::get();
    const std::chrono::milliseconds deadline (settings.onlineTestTimeoutMs);

    // The back end is tried first, then the resolvers in the order of the settings.
    std::vector<std::pair<std::string, std::string>> endpoints;
    endpoints.emplace_back (juce::URL (settings.backendHost).getDomain().toStdString(), settings.onlineTestBackendPort.toStdString());
    for (const auto& resolver : settings.onlineTestResolvers)
    {
        // Splits at the last colon: "resolver.example:5353" gives that host and port 5353, while
        // "resolver.example" alone gets port 53.
        if (resolver.containsChar (':'))
            endpoints.emplace_back (resolver.upToLastOccurrenceOf (":", false, false).toStdString(),
                                    resolver.fromLastOccurrenceOf (":", false, false).toStdString());
        else
            endpoints.emplace_back (resolver.toStdString(), "53");
    }

    // The first success ends the test. The endpoints are tried one after another, so with three of
    // them and a 500 ms deadline an offline machine can wait 1500 ms, and longer if resolving is
    // slow.
    for (const auto& [host, port] : endpoints)
    {
        if (canConnect (host, port, deadline))
        {
            online = true;
            return true;
        }
    }

    online = false;
    return false;
}

void VADEZOrivazo::checkBackendStatus()
{
    // The answer is collected in locals and the lock taken only after the wait, so
    // getStatusMessage() is not held up by the network.
    std::string message;
    std::string errorText;
    const auto request =
        statusApi->statusMessage().then ([&message] (std::shared_ptr<model::StatusResponse> answer) { message = answer->message.get(); });
    waitForRequest (request, errorText);

    // An error takes the place of any server message, so users of the status find both in the same
    // field.
    if (! errorText.empty())
        message = errorText;

    const std::lock_guard<std::mutex> guard (sharedStateLock);
    statusMessage = morvek::stringFromUtf8OrEmpty (message.data(), message.size());
    // An empty message means the back end is well; a text such as "Maintenance" is stored and
    // makes this false. The test uses the received bytes, not the converted string.
    backendOk = message.empty();
}

// Only fetches the tokens. Later requests are not authorised by them until they are passed to
// setAuthorizationTokens().
TokensDescription VADEZOrivazo::userLogin (const juce::String& userName, const juce::String& password)
{
    TokensDescription result;

    auto body = std::make_shared<model::UserLoginInfo>();
    body->username.set (userName.toStdString());
    body->password.set (password.toStdString());

    // The user name is given to the conversion along with the answer, so that the returned record
    // is built from both.
    const auto request = userApi->userLogin (userAgentText(), body).then ([&result, userName] (std::shared_ptr<model::User> answer) {
        result = BackendRecords::toTokens (*answer, userName);
    });
    // Also reached when the conversion throws; the caller then gets a default record.
    if (! waitForRequest (request))
        return {};
    return result;
}

// Starts the logout and returns a function that waits for its result, so the caller can drop the
// login at once and wait elsewhere or not at all.
std::function<bool()> VADEZOrivazo::beginUserLogout()
{
    // The request takes its headers, the token among them, when it is made.
    std::optional<pplx::task<void>> request;
    // Making the request can itself throw; that must not keep the local tokens from being reset
    // below.
    try
    {
        request = userApi->userLogout (userAgentText());
    }
    catch (const std::exception&)
    {
    }
    // Done whatever the server answers: a failed logout still ends the login on this side. It must
    // follow the request, which would otherwise go out without the user's token.
    resetTokens();

    if (! request.has_value())
        return [] { return false; };
    // The outcome is taken in a continuation of its own, so that a failure is
    // observed even when the wait is never made (a queue dropped at closing):
    // the REST library traps on a failed task that nobody looked at.
    const auto outcome = request->then ([] (const pplx::task<void>& finished) {
        std::string ignored;
        return waitForRequest (finished, ignored);
    });
    // Holds only the task, not this object, and get() may be called repeatedly with the same
    // result.
    return [outcome] { return outcome.get(); };
}

bool VADEZOrivazo::userLogout()
{
    // The first call starts the request and drops the tokens, the second waits. A false result
    // therefore still leaves the user logged out locally.
    return beginUserLogout()();
}

bool VADEZOrivazo::checkLoginStatus() const
{
    // Stays false if the request fails, so the result does not tell "logged out" from "could not
    // ask". Any non-zero status counts as logged in.
    bool loggedIn = false;
    const auto request = userApi->userLoginstatus (userAgentText()).then ([&loggedIn] (std::shared_ptr<model::UserLoginStatus> answer) {
        loggedIn = answer->status.get() != 0;
    });
    waitForRequest (request);
    return loggedIn;
}

//==============================================================================
bool VADEZOrivazo::getRoomPreviews (const SpacesCallback& callback) const
{
    // An empty list can mean no rooms or a failed request; the returned flag tells them apart.
    return deliverPreviews (roomsApi->findAllRooms (userAgentText()), BackendRecords::toSpacePreview, callback);
}

bool VADEZOrivazo::getHeadphonesPreviews (const HeadphonesCallback& callback) const
{
    return deliverPreviews (headphonesApi->findAllHeadphoneEmulations (userAgentText()), BackendRecords::toHeadphonesPreview, callback);
}

void VADEZOrivazo::getBinauralProfiles (const BinauralProfilesCallback& callback) const
{
    // Unlike the previews, the callback runs inside the continuation, possibly on a thread of the
    // REST library, and is not called after a failure. What it throws is swallowed by the wait.
    const auto request = binauralprofilesApi->findAllBinauralProfiles (userAgentText())
                             .then ([&callback] (std::vector<std::shared_ptr<model::BinauralProfile>> entries) {
                                 std::vector<BinauralProfileDescription> profiles;
                                 for (const auto& entry : entries)
                                 {
                                     auto record = BackendRecords::toBinauralProfile (*entry);
                                     // Keeps default and user profiles only: of five entries with
                                     // one of each, two are delivered. If none qualifies, the
                                     // callback still gets an empty list.
                                     if (record.isDefaultProfile || record.isUserProfile)
                                         profiles.push_back (std::move (record));
                                 }
                                 callback (profiles);
                             });
    waitForRequest (request);
}

void VADEZOrivazo::getHeadphoneCompensationsBundle (const CompensationsBundleCallback& callback)
{
    const auto request = compensationsbundleApi->findCompensationsBundle (userAgentText())
                             .then ([&callback] (std::vector<std::shared_ptr<model::HeadphoneCompensationsBundle>> entries) {
                                 // Only the first bundle is used. An empty answer leaves the
                                 // callback uncalled, just as a failed request does.
                                 if (! entries.empty())
                                     callback (BackendRecords::toCompensationsBundle (*entries.front()));
                             });
    waitForRequest (request);
}

//==============================================================================
juce::URL VADEZOrivazo::getFullFileDownloadLink (juce::int64 id, eDCType type) const
{
    // Starts as an empty task, on which then() would throw, so any type other than the two handled
    // here has to return before the continuation is attached.
    pplx::task<std::shared_ptr<model::ContentDownloadLink>> answer;
    if (type == eDCSpace)
        answer = roomsApi->downloadRoomData (id, userAgentText());
    else if (type == eDCHeadphones)
        answer = headphonesApi->downloadHeadphoneEmulationData (id);
    else
        return {};

    juce::URL result;
    const auto request = answer.then ([&result] (std::shared_ptr<model::ContentDownloadLink> answer) {
        const auto& link = answer->zipFileLink.get();
        const auto text = morvek::stringFromUtf8OrEmpty (link.data(), link.size());
        // The package is downloaded and unpacked into the user's folders.
        if (BackendRecords::isSecureAddress (text))
            result = juce::URL (text);
    });
    if (! waitForRequest (request))
        return {};
    return result;
}

void VADEZOrivazo::getLatestNews (const NewsCallback& callback) const
{
    // The callback is captured by reference; the wait below keeps it alive until the continuation
    // has finished. It is called once on success and not at all on failure.
    const auto request = newsApi->getNews (userAgentText()).then ([&callback] (std::shared_ptr<model::News> answer) {
        callback (BackendRecords::toNews (*answer));
    });
    waitForRequest (request);
}

void VADEZOrivazo::checkSoftwareUpdate (const SoftwareUpdateCallback& callback) const
{
    // By the time this method returns, the callback has either run or will not run, so callers
    // need no waiting of their own.
    const auto request = updateApi->getUpdate (userAgentText()).then ([&callback] (std::shared_ptr<model::SoftwareUpdate> answer) {
        callback (BackendRecords::toSoftwareUpdate (*answer));
    });
    waitForRequest (request);
}

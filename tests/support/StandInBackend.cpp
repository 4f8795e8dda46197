/*
 * Runs a small HTTP/1.1 server on one background thread and answers from a script that the test's
 * thread fills. Each accepted connection carries one request: its head is read, then its body, the
 * request is recorded and matched, and the answer is sent at once, held back or left out. Script,
 * log and counters are shared between the two threads under one mutex, while connections and held
 * answers belong to the server's thread alone. Scripts should be set before the client sends,
 * because the answer is chosen as the request completes.
 */
#include "support/StandInBackend.h"

#include "api/api/ApiConfiguration.h"
#include "support/TestCertificates.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <type_traits>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

ScriptedResponse ScriptedResponse::json (std::string body, int status, std::string reason)
{
    // The headers keep their default, so the answer is declared as application/json.
    ScriptedResponse response;
    response.status = status;
    response.reason = std::move (reason);
    response.body = std::move (body);
    return response;
}

size_t RecordedRequest::count (const std::string& name) const
{
    size_t n = 0;
    for (const auto& header : headers)
        if (boost::algorithm::iequals (header.first, name))
            ++n;
    return n;
}

std::string RecordedRequest::header (const std::string& name) const
{
    for (const auto& header : headers)
        if (boost::algorithm::iequals (header.first, name))
            return header.second;
    return {};
}

//==============================================================================
struct StandInBackend::Impl
{
    explicit Impl (Security s) : security (s)
    {
        // For plain HTTP tls stays empty, and accept() chooses the connection type by that.
        if (security != Security::plainHttp)
        {
            const auto& certificates = TestCertificates::get();
            const bool trusted = security == Security::https;
            tls.emplace (asio::ssl::context::tls_server);
            tls->use_certificate_chain (asio::buffer (trusted ? certificates.serverCertificate : certificates.untrustedCertificate));
            tls->use_private_key (asio::buffer (trusted ? certificates.serverKey : certificates.untrustedKey), asio::ssl::context::pem);
        }

        const tcp::endpoint endpoint (asio::ip::make_address ("127.0.0.1"), 0);
        acceptor.open (endpoint.protocol());
        acceptor.bind (endpoint);
        acceptor.listen();
        port = acceptor.local_endpoint().port();

        // The first accept is queued before the thread starts: run() returns as soon as it has no
        // work. The socket already listens, so a client may connect as soon as the constructor is
        // done.
        accept();
        thread = std::thread ([this] { io.run(); });
    }

    ~Impl()
    {
        // The thread must have ended before the two lists are cleared, since its handlers use them
        // without a lock. Clearing them drops the connections kept open, which refer to this
        // object and its io context.
        io.stop();
        thread.join();
        unanswered.clear();
        held.clear();
    }

    void accept()
    {
        acceptor.async_accept ([this] (boost::system::error_code error, tcp::socket socket) {
            if (error)
                return;

            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++accepted;
            }
            // No list of running connections is kept: each one lives through the shared pointer
            // captured by its pending handler, and is destroyed, closing its socket, once no
            // handler or list holds it.
            if (tls.has_value())
                std::make_shared<Connection<asio::ssl::stream<tcp::socket>>> (*this, std::move (socket), *tls)->start();
            else
                std::make_shared<Connection<tcp::socket>> (*this, std::move (socket))->start();

            // Queues the next accept, which also keeps run() from running out of work.
            accept();
        });
    }

    void paddingSent (size_t length)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        paddingBytes += length;
    }

    void sentWhole()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++answersWhole;
    }

    // Logs the request and picks its answer under one lock. This happens before anything is sent,
    // so a client that has its answer can count on finding the request in the log. The answer is
    // returned as a copy, so later changes to the script don't touch one under way.
    ScriptedResponse record (const RecordedRequest& request)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back (request);

        // The whole target has to match, query included; a target with varying parameters falls
        // through to the fallback.
        const auto found = script.find ({ request.method, request.target });
        if (found != script.end())
            return found->second;
        if (fallback.has_value())
            return *fallback;

        ScriptedResponse missing;
        missing.status = 404;
        missing.reason = "Not Found";
        missing.headers = { { "Content-Type", "text/plain" } };
        missing.body = "no scripted answer for " + request.method + " " + request.target;
        return missing;
    }

    /** The status line, the headers and the part of the body held in the script. */
    static std::string format (const ScriptedResponse& response)
    {
        // HTTP gives 1xx, 204 and 304 answers no body, so for these neither framing header nor
        // body is written, whatever the script holds.
        const bool bodyAllowed = response.status >= 200 && response.status != 204 && response.status != 304;
        using Framing = ScriptedResponse::Framing;

        std::ostringstream out;
        out << "HTTP/1.1 " << response.status << " " << response.reason << "\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : response.headers)
        {
            out << name << ": " << value << "\r\n";
            // A scripted Content-Length replaces the computed one. A script can thus announce 100
            // bytes, send 10 and leave the client waiting for the rest.
            hasLength = hasLength || boost::algorithm::iequals (name, "Content-Length");
        }
        // With untilClosed neither header is added, and the client finds the end of the body by
        // the close.
        if (bodyAllowed && response.framing == Framing::chunked)
            out << "Transfer-Encoding: chunked\r\n";
        else if (bodyAllowed && response.framing == Framing::contentLength && ! hasLength)
            out << "Content-Length: " << response.body.size() + response.paddingBytes << "\r\n";
        out << "Connection: close\r\n\r\n";
        if (bodyAllowed)
            out << (response.framing == Framing::chunked ? chunk (response.body) : response.body);
        return out.str();
    }

    static std::string chunk (const std::string& data)
    {
        // A chunk of size zero would end the whole body, so empty data gives no chunk;
        // sendPadding() writes the end mark.
        if (data.empty())
            return {};
        std::ostringstream out;
        // The size is in hexadecimal: 65536 bytes are announced as "10000".
        out << std::hex << data.size() << "\r\n" << data << "\r\n";
        return out.str();
    }

    template <typename Stream>
    class Connection : public std::enable_shared_from_this<Connection<Stream>>
    {
    public:
        template <typename... Args>
        Connection (Impl& o, Args&&... args) : owner (o), stream (std::forward<Args> (args)...)
        {
        }

        void start()
        {
            // shared_from_this() needs an owner already in place, so the work starts here and not
            // in the constructor. When the handshake fails, nothing more is queued and the
            // connection goes away with its handler.
            auto self = this->shared_from_this();
            if constexpr (isTls)
                stream.async_handshake (asio::ssl::stream_base::server, [self] (boost::system::error_code error) {
                    if (! error)
                        self->readHead();
                });
            else
                readHead();
        }

    private:
        static constexpr bool isTls = ! std::is_same_v<Stream, tcp::socket>;

        void readHead()
        {
            auto self = this->shared_from_this();
            asio::async_read_until (stream, buffer, "\r\n\r\n", [self] (boost::system::error_code error, size_t headLength) {
                if (! error)
                    self->parseHead (headLength);
            });
        }

        void parseHead (size_t headLength)
        {
            const auto data = buffer.data();
            const std::string head (asio::buffers_begin (data), asio::buffers_begin (data) + static_cast<std::ptrdiff_t> (headLength));
            // The read may have gone past the blank line. Only the head is removed, and what stays
            // in the buffer is the start of the body.
            buffer.consume (headLength);

            std::istringstream lines (head);
            std::string line;
            std::getline (lines, line);
            std::istringstream requestLine (line);
            requestLine >> request.method >> request.target;

            while (std::getline (lines, line))
            {
                // getline splits at the line feed and leaves the carriage return, which would
                // otherwise end up in the header's value.
                boost::algorithm::trim_right_if (line, [] (char c) { return c == '\r'; });
                const auto colon = line.find (':');
                if (line.empty() || colon == std::string::npos)
                    continue;
                auto value = line.substr (colon + 1);
                boost::algorithm::trim_left (value);
                request.headers.emplace_back (line.substr (0, colon), value);
            }

            const auto length = request.header ("Content-Length");
            contentLength = length.empty() ? 0 : std::stoul (length);

            // A short body often arrives together with the head. Otherwise just the rest is read:
            // with a length of 10 and 4 bytes in the buffer, 6 more.
            if (buffer.size() >= contentLength)
                return finish();

            auto self = this->shared_from_this();
            asio::async_read (stream, buffer, asio::transfer_exactly (contentLength - buffer.size()), [self] (boost::system::error_code error, size_t) {
                if (! error)
                    self->finish();
            });
        }

        void finish()
        {
            const auto data = buffer.data();
            request.body.assign (asio::buffers_begin (data), asio::buffers_begin (data) + static_cast<std::ptrdiff_t> (contentLength));

            const auto response = owner.record (request);
            auto self = this->shared_from_this();
            if (response.neverAnswer)
            {
                // With no operation pending, this list is all that keeps the connection alive and
                // its socket open.
                owner.unanswered.push_back (self);
                return;
            }
            if (response.heldUntilReleased)
            {
                // The closure keeps both the connection and its own copy of the answer until
                // releaseHeld() runs it.
                owner.held.push_back ([self, response] { self->send (response); });
                return;
            }
            send (response);
        }

        void send (const ScriptedResponse& response)
        {
            auto self = this->shared_from_this();
            // The text is kept in a member because the write continues after this function returns
            // and asio does not copy the buffer.
            out = format (response);
            const bool keepOpen = response.keepOpenAfterAnswer;
            const bool bodyAllowed = response.status >= 200 && response.status != 204 && response.status != 304;
            padding = bodyAllowed ? response.paddingBytes : 0;
            chunked = bodyAllowed && response.framing == ScriptedResponse::Framing::chunked;
            asio::async_write (stream, asio::buffer (out), [self, keepOpen] (boost::system::error_code error, size_t) {
                // A chunked answer goes on even without padding, since its end mark is still to be
                // sent.
                if (! error && (self->padding > 0 || self->chunked))
                    return self->sendPadding();
                if (! error)
                    self->owner.sentWhole();
                if (keepOpen && ! error)
                {
                    self->owner.unanswered.push_back (self);
                    return;
                }
                self->close();
            });
        }

        /** The padding in pieces, each written once the one before has gone:
            what the client does not take stays unsent. */
        void sendPadding()
        {
            auto self = this->shared_from_this();
            // With 100000 bytes of padding the pieces are 65536 and 34464. A chunked answer then
            // comes here once more with length 0 and sends the end mark; one with a Content-Length
            // stops after the second piece.
            const auto length = static_cast<size_t> (std::min<std::uint64_t> (padding, pieceBytes));
            padding -= length;
            const bool last = length == 0;
            if (chunked)
                out = last ? std::string ("0\r\n\r\n") : chunk (std::string (length, ' '));
            else
                out.assign (length, ' ');
            asio::async_write (stream, asio::buffer (out), [self, length, last] (boost::system::error_code error, size_t) {
                if (error)
                    return self->close();
                self->owner.paddingSent (length);
                if (! last && (self->padding > 0 || self->chunked))
                    return self->sendPadding();
                self->owner.sentWhole();
                self->close();
            });
        }

        void close()
        {
            // The error code overloads don't throw when the client has already gone.
            boost::system::error_code ignored;
            stream.lowest_layer().shutdown (tcp::socket::shutdown_both, ignored);
            stream.lowest_layer().close (ignored);
        }

        // Bounds the memory an answer's padding takes, however large it is.
        static constexpr std::uint64_t pieceBytes = 64 * 1024;
        std::uint64_t padding = 0;
        bool chunked = false;

        Impl& owner;
        Stream stream;
        asio::streambuf buffer;
        RecordedRequest request;
        size_t contentLength = 0;
        std::string out;
    };

    const Security security;
    asio::io_context io;
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor { io };
    unsigned short port = 0;
    std::thread thread;

    // Guards the members from script to answersWhole, which the test's thread and the server's
    // thread both use. The port needs no lock: it is set before the thread starts and not changed
    // again.
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, ScriptedResponse> script;
    std::vector<RecordedRequest> recorded;
    std::optional<ScriptedResponse> fallback;
    size_t accepted = 0;
    std::uint64_t paddingBytes = 0;
    size_t answersWhole = 0;

    // Only touched on the server's thread, and after it has ended.
    std::vector<std::shared_ptr<void>> unanswered;
    std::vector<std::function<void()>> held;
};

//==============================================================================
StandInBackend::StandInBackend (Security security) : impl (std::make_unique<Impl> (security)) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
StandInBackend::~StandInBackend() = default;

std::string StandInBackend::hostUrl() const
{
    const char* scheme = impl->security == Security::plainHttp ? "http" : "https";
    return std::string (scheme) + "://127.0.0.1:" + std::to_string (impl->port);
}

std::string StandInBackend::baseUrl() const
{
    return hostUrl() + org::openapitools::client::api::ApiConfiguration::basePath;
}

void StandInBackend::answer (const std::string& method, const std::string& path, ScriptedResponse response)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    // The key holds the base path, as the request's target does. Scripting the same method and
    // path again replaces the earlier answer.
    impl->script[{ method, org::openapitools::client::api::ApiConfiguration::basePath + path }] = std::move (response);
}

void StandInBackend::answerAnyOther (ScriptedResponse response)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    impl->fallback = std::move (response);
}

void StandInBackend::releaseHeld()
{
    // Posted to the server's thread, the one that may touch the held list and the connections. The
    // call returns without waiting, and a request that reaches the list after this has run stays
    // held until the next call.
    asio::post (impl->io, [i = impl.get()] {
        auto answers = std::move (i->held);
        i->held.clear();
        for (auto& answer : answers)
            answer();
    });
}

size_t StandInBackend::connectionCount() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->accepted;
}

std::vector<RecordedRequest> StandInBackend::requests() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->recorded;
}

std::uint64_t StandInBackend::paddingBytesSent() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->paddingBytes;
}

size_t StandInBackend::answersSentWhole() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->answersWhole;
}

std::string StandInBackend::refusingHostUrl()
{
    // The port stays bound, without listening and without address reuse, for as
    // long as the process lives: a connection to it is refused, and no stand-in
    // of a test running alongside can be given the same port and then count a
    // connection meant to be refused as its own.
    static std::mutex lock;
    // Declared before the list so that it is destroyed after the sockets that use it.
    static asio::io_context io;
    static std::list<tcp::socket> held;

    const std::scoped_lock scoped (lock);
    auto& socket = held.emplace_back (io);
    socket.open (tcp::v4());
    socket.bind (tcp::endpoint (asio::ip::make_address ("127.0.0.1"), 0));
    return "http://127.0.0.1:" + std::to_string (socket.local_endpoint().port());
}

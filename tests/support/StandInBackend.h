#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** What the stand-in answers to one method and path. */
struct ScriptedResponse
{
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers { { "Content-Type", "application/json" } };
    std::string body;

    /** Keeps the connection open and never answers (for time-outs). */
    bool neverAnswer = false;
    /** Sends the answer, then keeps the connection open (with a larger
        Content-Length header: a body that stalls). */
    bool keepOpenAfterAnswer = false;
    /** Answers only when the test calls releaseHeld(). */
    bool heldUntilReleased = false;

    /** How the body is delimited: by a Content-Length header, by chunks
        (chunked transfer coding), or by the end of the connection. */
    enum class Framing
    {
        contentLength,
        chunked,
        untilClosed
    };
    Framing framing = Framing::contentLength;

    /** Spaces sent after `body` (JSON stays valid), piece by piece as the
        client takes them and never held whole: an answer of any size. The
        Content-Length header counts them. */
    std::uint64_t paddingBytes = 0;

    static ScriptedResponse json (std::string body, int status = 200, std::string reason = "OK");
};

/** One request as the stand-in received it, headers in their order and spelling. */
struct RecordedRequest
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /** How often a header occurs (names compared without regard to case). */
    size_t count (const std::string& name) const;
    /** The first value of a header, empty when there is none. */
    std::string header (const std::string& name) const;
};

/** A stand-in of the backend web service on 127.0.0.1 (an ephemeral port),
    over plain HTTP or HTTPS. It answers requests below the API's base path
    from a script (an unscripted request gets 404) and records every request.

    HTTPS uses the process's TestCertificates: a server certificate issued by
    the test authority, or an untrusted self-signed one. */
class StandInBackend
{
public:
    enum class Security
    {
        plainHttp,
        https,
        httpsUntrusted
    };

    explicit StandInBackend (Security security = Security::plainHttp);
    ~StandInBackend();

    StandInBackend (const StandInBackend&) = delete;
    StandInBackend& operator= (const StandInBackend&) = delete;

    /** Scheme, address and port, e.g. "https://127.0.0.1:40123". */
    std::string hostUrl() const;
    /** hostUrl() followed by the API's base path. */
    std::string baseUrl() const;

    /** Scripts the answer to a method and a path below the base path. */
    void answer (const std::string& method, const std::string& path, ScriptedResponse response);

    /** Scripts the answer to every request no script matches (by default 404),
        for services whose paths carry varying queries. */
    void answerAnyOther (ScriptedResponse response);

    /** Sends the answers held so far (those scripted with heldUntilReleased). */
    void releaseHeld();

    /** Connections accepted so far, whether or not a request followed
        (a client that refuses the certificate still counts). */
    size_t connectionCount() const;

    /** Every request received so far, in order. */
    std::vector<RecordedRequest> requests() const;

    /** Padding bytes handed to the network so far, over all answers. */
    std::uint64_t paddingBytesSent() const;

    /** Answers whose every byte went out, padding included. */
    size_t answersSentWhole() const;

    /** An http URL of 127.0.0.1 on which nothing listens, nor will while the process lives. */
    static std::string refusingHostUrl();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Starts file downloads for the content downloader. Each transfer runs on a
    thread of its own and reports progress and completion to its listener on
    that thread, as JUCE's own download tasks do; destroying the task stops a
    transfer that is still running, and a stopped transfer reports nothing. */
class ContentDownloadTransport
{
public:
    virtual ~ContentDownloadTransport() = default;

    /** Null when the transfer cannot be started (an address this transport
        refuses, or a target file that cannot be written). */
    virtual std::unique_ptr<juce::URL::DownloadTask> startDownload (const juce::URL& url,
                                                                    const juce::File& target,
                                                                    juce::URL::DownloadTaskListener* listener) = 0;
};

/** Downloads over HTTPS only, with the peer's certificate and host name always
    checked. JUCE's download tasks offer no way to name the authorities to
    trust, so this layer talks to libcurl itself. */
class HttpsDownloadTransport final : public ContentDownloadTransport
{
public:
    struct Options
    {
        /** A PEM file of the certificate authorities to trust in place of the
            system's; the default (no file) trusts the system's authorities. */
        juce::File trustedAuthorities;

        long connectTimeoutSeconds = 30;
        /** A transfer slower than one byte per second for this long is dropped. */
        long stallTimeoutSeconds = 60;
        long maxRedirects = 5;
    };

    HttpsDownloadTransport();
    explicit HttpsDownloadTransport (Options options);

    std::unique_ptr<juce::URL::DownloadTask> startDownload (const juce::URL& url,
                                                            const juce::File& target,
                                                            juce::URL::DownloadTaskListener* listener) override;

    /** True for an address this transport accepts: the https scheme. */
    static bool isAcceptedAddress (const juce::URL& url);

private:
    const Options options;
};

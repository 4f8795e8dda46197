/*
 * Downloads one file over HTTPS on a worker thread per transfer, by means of a libcurl multi
 * handle. startDownload() refuses unsuitable addresses, then start() opens the target, sets the
 * libcurl options and launches run(), which drives the transfer while onData() writes the file and
 * onProgress() informs the listener. The destructor and the worker share the cancelled flag and
 * the multi handle: the flag says stop, the wake-up ends the wait.
 */
#include "content/ContentDownloadTransport.h"

#include <curl/curl.h>

#include <atomic>
#include <thread>

namespace
{
void initialiseCurlOnce()
{
    // curl_global_init is not safe to race with other threads' first use.
    static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    juce::ignoreUnused (initialised);
}

/** One transfer on a libcurl multi handle, so that destruction can wake the
    transfer at once instead of waiting for libcurl's next progress call. */
class CurlDownloadTask final : public juce::URL::DownloadTask
{
public:
    CurlDownloadTask (const juce::File& target, juce::URL::DownloadTaskListener* l) : listener (l) { targetLocation = target; }

    ~CurlDownloadTask() override
    {
        // The flag is set before the wake-up, so that the woken worker finds it and leaves its
        // loop instead of polling again.
        cancelled = true;
        if (multi != nullptr)
            curl_multi_wakeup (multi);

        if (worker.joinable())
        {
            // The owner may drop the task from inside its own completion call;
            // run() touches nothing of the task after that call returns.
            if (worker.get_id() == std::this_thread::get_id())
                worker.detach();
            else
                worker.join();
        }

        // A worker that ran has already released the easy handle and left it null; this call
        // serves a start() that failed halfway. The multi handle must go last, after the easy
        // handle has left it.
        releaseEasyHandle();
        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }

    bool start (const juce::String& address, const HttpsDownloadTransport::Options& options)
    {
        out = std::make_unique<juce::FileOutputStream> (targetLocation);
        // JUCE opens an existing file for appending, so the position is reset and the old content
        // cut off before new data arrives.
        if (out->failedToOpen() || ! out->setPosition (0) || out->truncate().failed())
            return false;

        multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi == nullptr || easy == nullptr)
            return false;

        const auto url = address.toStdString();
        const auto authorities = options.trustedAuthorities.getFullPathName().toStdString();

        bool ok = curl_easy_setopt (easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
        // Redirects have a protocol list of their own; without it a server could lead the transfer
        // from https to another protocol.
        ok = ok && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, options.maxRedirects) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        if (options.trustedAuthorities != juce::File())
            ok = ok && curl_easy_setopt (easy, CURLOPT_CAINFO, authorities.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSeconds) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, options.stallTimeoutSeconds) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &CurlDownloadTask::onData) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_XFERINFOFUNCTION, &CurlDownloadTask::onProgress) == CURLE_OK;
        ok = ok && curl_easy_setopt (easy, CURLOPT_XFERINFODATA, this) == CURLE_OK;
        // libcurl leaves the progress callback off until this option is zero.
        ok = ok && curl_easy_setopt (easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
        ok = ok && curl_multi_add_handle (multi, easy) == CURLM_OK;
        if (! ok)
            return false;

        // Set before the worker exists, because releaseEasyHandle() on that thread reads it.
        added = true;
        worker = std::thread ([this] { run(); });
        return true;
    }

private:
    void run()
    {
        CURLcode outcome = CURLE_OK;
        bool done = false;

        while (! cancelled && ! done)
        {
            int running = 0;
            if (curl_multi_perform (multi, &running) != CURLM_OK)
                break;

            int queued = 0;
            while (auto* message = curl_multi_info_read (multi, &queued))
                if (message->msg == CURLMSG_DONE)
                {
                    outcome = message->data.result;
                    done = true;
                }

            // Nothing runs and no result was queued: leaving with done still false makes the
            // transfer count as failed.
            if (! done && running == 0)
                break;
            // Sleeps until there is socket activity, a wake-up from the destructor or 1000 ms have
            // passed; a wake-up sent just before the call still ends it.
            if (! done)
                curl_multi_poll (multi, nullptr, 0, 1000, nullptr);
        }

        long status = 0;
        // The status has to be read before the handle is released; it stays 0 if no response came.
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        releaseEasyHandle();

        // Flushing first brings out write errors of buffered data, and closing the file before the
        // listener is called lets the listener open or move it.
        out->flush();
        const bool written = ! writeFailed && out->getStatus().wasOk();
        out.reset();

        httpCode = (int) status;
        // An HTTP error status such as 404 does not count as an error here: it reaches the
        // listener through httpCode, with error false if the body was stored.
        error = cancelled || ! done || outcome != CURLE_OK || ! written;
        finished = true;

        if (cancelled || listener == nullptr)
            return;

        // May destroy this task: nothing below this line.
        listener->finished (this, ! error);
    }

    void releaseEasyHandle()
    {
        if (easy == nullptr)
            return;
        if (added)
            curl_multi_remove_handle (multi, easy);
        curl_easy_cleanup (easy);
        easy = nullptr;
    }

    static size_t onData (char* data, size_t size, size_t count, void* user)
    {
        auto& task = *static_cast<CurlDownloadTask*> (user);
        const auto bytes = size * count;
        if (task.cancelled || ! task.out->write (data, bytes))
        {
            task.writeFailed = ! task.cancelled;
            return 0; // stops the transfer
        }
        return bytes;
    }

    static int onProgress (void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto& task = *static_cast<CurlDownloadTask*> (user);
        if (task.cancelled)
            return 1;

        // libcurl gives a total of 0 while the length is unknown, which is passed on as -1, so 500
        // bytes of an unknown length are reported as 500 of -1.
        const juce::int64 length = total > 0 ? (juce::int64) total : -1;
        if ((juce::int64) now == task.downloaded && length == task.contentLength)
            return 0;

        task.downloaded = (juce::int64) now;
        task.contentLength = length;
        if (task.listener != nullptr)
            task.listener->progress (&task, task.downloaded, task.contentLength);
        return 0;
    }

    juce::URL::DownloadTaskListener* const listener;
    std::unique_ptr<juce::FileOutputStream> out;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool added = false;
    bool writeFailed = false;
    std::atomic<bool> cancelled { false };
    std::thread worker;
};
} // namespace

HttpsDownloadTransport::HttpsDownloadTransport() : HttpsDownloadTransport (Options {})
{
}

HttpsDownloadTransport::HttpsDownloadTransport (Options o) : options (std::move (o))
{
    initialiseCurlOnce();
}

bool HttpsDownloadTransport::isAcceptedAddress (const juce::URL& url)
{
    return url.getScheme().equalsIgnoreCase ("https") && url.getDomain().isNotEmpty();
}

std::unique_ptr<juce::URL::DownloadTask> HttpsDownloadTransport::startDownload (const juce::URL& url,
                                                                                const juce::File& target,
                                                                                juce::URL::DownloadTaskListener* listener)
{
    if (! isAcceptedAddress (url) || target == juce::File())
        return nullptr;

    auto task = std::make_unique<CurlDownloadTask> (target, listener);
    // On failure the task is destroyed here with no worker started, which closes the file and
    // frees the handles.
    if (! task->start (url.toString (true), options))
        return nullptr;
    return task;
}

#pragma once

#include "dsp/HeadphoneConvolution.h"
#include "platform/RealtimeSemaphore.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class RoomcraftDCLoader;

/** Prepares the responses of one headphone stage on a thread of its own, as the framework's
    convolution loads its responses in the background, and hands them to the audio thread,
    which neither waits, allocates nor frees for it.

    The selecting thread names the item and the preparing thread the sample rate; the
    loader's thread reads that item's response from the catalogue, builds a convolution
    holding just what this response needs, and leaves it in a one-place mailbox (a newer
    one replaces one not taken yet). At the bottom of its fade the audio thread swaps it
    for the convolution it played and puts that one in a second one-place mailbox, from
    which the loader's thread frees it.

    The thread starts with the first response wanted at a known rate and ends with the
    loader; a preparation in flight is dropped then. */
class HeadphoneResponseLoader : private juce::Thread
{
public:
    /** A convolution prepared for one item's response at one sample rate. */
    struct Prepared
    {
        Prepared (juce::int64 itemID, double rate, const juce::AudioBuffer<float>& response, int latency)
            : id (itemID), sampleRate (rate), convolution (response, latency)
        {
        }

        const juce::int64 id;
        const double sampleRate;
        HeadphoneConvolution convolution;
    };

    /** Where responses come from: the catalogue's compensations or headphone models, or
        nowhere (every response is empty). Item 0 is always the empty response. */
    enum class Source
    {
        none,
        compensations,
        headphones
    };

    explicit HeadphoneResponseLoader (Source source);
    ~HeadphoneResponseLoader() override;

    /** The catalogue; set before the first selection at a known rate. */
    void setContentLoader (RoomcraftDCLoader* loader) noexcept { contentLoader = loader; }

    //==============================================================================
    // Any thread but the audio thread.

    /** The item from now on: its response is prepared at the rate last given to
        prepareToPlay (not before one is), built for `latency`. */
    void select (juce::int64 id, int latency);

    /** The sample rate from now on; returns once the selected item's response at that rate
        is ready to be taken over. */
    void prepareToPlay (double sampleRate, int latency);

    /** True until the response of the latest selection at the latest rate is ready. */
    bool isPreparing() const;

    //==============================================================================
    // Audio thread.

    juce::int64 getSelectedID() const noexcept { return selectedID.load(); }

    /** Makes `current` the convolution of `id` at `sampleRate` once it is ready: true when
        `current` is that one (already, or from now on). The convolution it replaces goes
        to the loader's thread, which frees it. No lock, allocation or freeing. */
    bool takeOver (juce::int64 id, double sampleRate, std::unique_ptr<Prepared>& current) noexcept;

private:
    enum class Read
    {
        copied,
        busy,
        missing
    };

    void run() override;
    void prepareLatest();
    Read readResponse (juce::int64 id, double rate, juce::AudioBuffer<float>& response);
    void releaseRetired();
    bool startIfNeeded();

    const Source source;
    std::atomic<RoomcraftDCLoader*> contentLoader { nullptr };
    // Written under wantLock, read by the audio thread.
    std::atomic<juce::int64> selectedID { 0 };

    // What is wanted and what was delivered: each change of item or rate is one more wish.
    mutable std::mutex wantLock;
    std::condition_variable delivered;
    double wantedRate = 0.0;
    int wantedLatency = 0;
    juce::uint64 wishes = 0, wishesDelivered = 0;

    std::atomic<Prepared*> ready { nullptr };   // loader's thread -> audio thread
    std::atomic<Prepared*> retired { nullptr }; // audio thread -> loader's thread
    RealtimeSemaphore wake;
};

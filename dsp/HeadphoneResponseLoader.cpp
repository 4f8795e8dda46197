#include "dsp/HeadphoneResponseLoader.h"

#include "content/RoomcraftDCLoader.h"

HeadphoneResponseLoader::HeadphoneResponseLoader (Source s) : juce::Thread ("HeadphoneResponseLoader"), source (s)
{
}

HeadphoneResponseLoader::~HeadphoneResponseLoader()
{
    signalThreadShouldExit();
    wake.post();
    stopThread (-1);
    delete ready.exchange (nullptr);
    delete retired.exchange (nullptr);
}

bool HeadphoneResponseLoader::startIfNeeded()
{
    return isThreadRunning() || startThread();
}

void HeadphoneResponseLoader::select (juce::int64 id, int latency)
{
    {
        const std::lock_guard<std::mutex> lock (wantLock);
        if (id == selectedID.load())
            return;
        selectedID = id;
        wantedLatency = latency;
        if (wantedRate <= 0.0)
            return;
        ++wishes;
    }
    startIfNeeded();
    wake.post();
}

void HeadphoneResponseLoader::prepareToPlay (double sampleRate, int latency)
{
    std::unique_lock<std::mutex> lock (wantLock);
    if (sampleRate != wantedRate)
    {
        wantedRate = sampleRate;
        wantedLatency = latency;
        if (sampleRate > 0.0)
            ++wishes;
    }
    if (wishes == wishesDelivered)
        return;
    lock.unlock();
    if (! startIfNeeded())
    {
        // No thread to be had: prepared here rather than never.
        prepareLatest();
        return;
    }
    wake.post();
    lock.lock();
    delivered.wait (lock, [this] { return wishes == wishesDelivered; });
}

bool HeadphoneResponseLoader::isPreparing() const
{
    const std::lock_guard<std::mutex> lock (wantLock);
    return wishes != wishesDelivered;
}

bool HeadphoneResponseLoader::takeOver (juce::int64 id, double sampleRate, std::unique_ptr<Prepared>& current) noexcept
{
    const auto isWanted = [id, sampleRate] (const Prepared* p) { return p != nullptr && p->id == id && p->sampleRate == sampleRate; };

    // Only this thread fills the retired place, so once seen empty it stays empty until we
    // fill it; with it taken, anything taken from the ready place could not be handed back.
    if (retired.load (std::memory_order_acquire) == nullptr)
    {
        if (auto* next = ready.exchange (nullptr, std::memory_order_acq_rel))
        {
            Prepared* leaving = nullptr;
            if (isWanted (next))
            {
                leaving = current.release();
                current.reset (next);
            }
            else
            {
                // Prepared for a selection this block has not seen yet: left for a later block,
                // unless a newer one has arrived meanwhile, which makes it stale.
                Prepared* expected = nullptr;
                if (! ready.compare_exchange_strong (expected, next, std::memory_order_acq_rel))
                    leaving = next;
            }
            if (leaving != nullptr)
            {
                retired.store (leaving, std::memory_order_release);
                wake.post();
            }
        }
    }
    return isWanted (current.get());
}

void HeadphoneResponseLoader::run()
{
    while (! threadShouldExit())
    {
        wake.wait();
        releaseRetired();
        prepareLatest();
    }
}

void HeadphoneResponseLoader::releaseRetired()
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

void HeadphoneResponseLoader::prepareLatest()
{
    while (! threadShouldExit())
    {
        juce::int64 id = 0;
        double rate = 0.0;
        int latency = 0;
        juce::uint64 wish = 0;
        {
            const std::lock_guard<std::mutex> lock (wantLock);
            if (wishes == wishesDelivered)
                return;
            id = selectedID.load();
            rate = wantedRate;
            latency = wantedLatency;
            wish = wishes;
        }

        juce::AudioBuffer<float> response;
        if (readResponse (id, rate, response) == Read::busy)
        {
            // The catalogue is being written: again shortly, or at once when woken for a new
            // selection, a convolution to free or the end.
            wake.waitFor (2);
            releaseRetired();
            continue;
        }
        auto next = std::make_unique<Prepared> (id, rate, response, latency);

        Prepared* replaced = nullptr;
        {
            const std::lock_guard<std::mutex> lock (wantLock);
            if (wishes != wish)
                continue; // wished otherwise meanwhile: the latest is built instead
            replaced = ready.exchange (next.release(), std::memory_order_acq_rel);
            wishesDelivered = wish;
        }
        // One the audio thread did not take in time, for an older wish.
        delete replaced;
        delivered.notify_all();
    }
}

HeadphoneResponseLoader::Read HeadphoneResponseLoader::readResponse (juce::int64 id, double rate, juce::AudioBuffer<float>& response)
{
    auto* loader = contentLoader.load();
    if (source == Source::none || loader == nullptr || id == 0)
        return Read::missing;
    const auto result = source == Source::compensations ? loader->tryCopyCompensationResponse (id, rate, response)
                                                        : loader->tryCopyHeadphonesResponse (id, rate, response);
    switch (result)
    {
        case RoomcraftDCLoader::TryRead::copied: return Read::copied;
        case RoomcraftDCLoader::TryRead::busy: return Read::busy;
        case RoomcraftDCLoader::TryRead::missing: break;
    }
    response.setSize (0, 0);
    return Read::missing;
}

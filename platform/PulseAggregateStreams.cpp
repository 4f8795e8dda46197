#include "platform/PulseSystemAudioImpl.h"

#include <tuple>

using namespace PulseLayer;

namespace
{
std::uint64_t monotonicNanoseconds()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (std::uint64_t) t.tv_sec * 1000000000ull + (std::uint64_t) t.tv_nsec;
}

/** A null sink renders chunks of whole frames and counts each one's length in
    whole microseconds rounded down: the fraction of a microsecond a chunk of
    these frames loses, against its length (both times rate). */
double timeLostPerChunk (std::uint64_t chunkFrames, std::uint32_t rate)
{
    return chunkFrames == 0 ? 1.0 : (double) (chunkFrames * 1000000u % rate) / (double) (chunkFrames * 1000000u);
}
} // namespace

int PulseSystemAudio::captureFragmentFrames (int blockFrames, std::uint32_t rate)
{
    // Capture fragments smaller than a block keep the ring buffer's share
    // of the latency near one block; below a few milliseconds a sound
    // server delivers irregularly and the machine spends its time waking
    // up, so small blocks are read in larger fragments.
    const int wanted = std::max (blockFrames / 4, (int) rate / 400);
    if (rate == 0 || wanted <= 0)
        return std::max (1, wanted);
    // The capture sink is a null sink, which keeps time by adding up how long
    // each chunk it renders lasts, in whole microseconds rounded down; it
    // renders chunks of its latency, which our fragments set: the latency in
    // whole microseconds rounded down, that in whole frames rounded down. A
    // chunk that lasts a fraction of a microsecond more than counted makes
    // the sink run fast by that fraction per chunk: 315 ppm at 48 kHz with
    // fragments of 128 frames, which the ring buffer then has to drop, one
    // slip after another. Of the fragments near the one wanted, the one whose
    // chunks lose the least time (none, at most rates).
    const auto chunkOf = [rate] (int frames) { return (std::uint64_t) frames * 1000000u / rate * rate / 1000000u; };
    const auto lostPerChunk = [&] (int frames) { return timeLostPerChunk (chunkOf (frames), rate); };
    // Least time lost; then a fragment that is its own chunk; then the nearest.
    const auto rank = [&] (int frames) {
        return std::make_tuple (lostPerChunk (frames), chunkOf (frames) != (std::uint64_t) frames, std::abs (frames - wanted));
    };
    int best = wanted;
    for (int frames = std::max (1, wanted * 3 / 4); frames <= wanted * 5 / 4; ++frames)
        if (rank (frames) < rank (best))
            best = frames;
    return best;
}

int PulseSystemAudio::outputTargetFrames (int wantedFrames, int requestFrames, std::uint32_t rate)
{
    // The server gives the device about half of what the output holds,
    // beyond two requests: (total - 2 requests) / 2, each in whole
    // microseconds rounded down. A null sink (a virtual device: what a
    // recorder or a network stream reads, and the headphones of the tests)
    // then renders chunks of that latency and keeps time as the capture sink
    // does (see captureFragmentFrames): at 48 kHz the 764 frames of a block
    // of 512 made chunks of 255 frames counted as 5,312 us, 94 ppm fast, a
    // slip of the ring buffer every 40 s. Of the totals from the one wanted
    // up to a request more, the first whose chunks lose the least time.
    if (rate == 0 || wantedFrames <= 0 || requestFrames <= 0)
        return wantedFrames;
    const auto requestMicros = (std::uint64_t) requestFrames * 1000000u / rate;
    const auto lostPerChunk = [&] (int total) {
        const auto totalMicros = (std::uint64_t) total * 1000000u / rate;
        return totalMicros <= 2 * requestMicros ? 1.0 : timeLostPerChunk ((totalMicros - 2 * requestMicros) / 2 * rate / 1000000u, rate);
    };
    int best = wantedFrames;
    double bestLost = lostPerChunk (best);
    for (int total = wantedFrames + 1; total <= wantedFrames + requestFrames && bestLost > 0.0; ++total)
        if (const double lost = lostPerChunk (total); lost < bestLost)
        {
            best = total;
            bestLost = lost;
        }
    return best;
}

PulseSystemAudio::Impl::Aggregate* PulseSystemAudio::Impl::aggregateFor (AudioObjectID id)
{
    auto found = aggregates.find (id);
    return found != aggregates.end() ? found->second.get() : nullptr;
}

OSStatus PulseSystemAudio::Impl::createAggregate (const juce::var& description, AudioObjectID& deviceOut)
{
    const auto subDevices = description[kAudioAggregateDeviceSubDeviceListKey];
    const auto tapList = description[kAudioAggregateDeviceTapListKey];
    if (! subDevices.isArray() || subDevices.size() != 1 || ! tapList.isArray() || tapList.size() != 1)
        return kAudioHardwareUnsupportedOperationError;

    const auto deviceUID = subDevices[0][kAudioSubDeviceUIDKey].toString().toStdString();
    const auto* device = sinkNamed (deviceUID);
    if (device == nullptr || device->isTap)
        return kAudioHardwareBadDeviceError;
    AudioObjectID tapId = 0;
    const auto tapUID = tapList[0][kAudioSubTapUIDKey].toString();
    for (const auto& [id, tap] : taps)
        if (tap.uuid == tapUID)
            tapId = id;
    if (tapId == 0)
        return kAudioHardwareBadObjectError;

    auto aggregate = std::make_unique<Aggregate>();
    aggregate->id = aggregateBase + ++aggregateCount;
    aggregate->uid = description[kAudioAggregateDeviceUIDKey].toString();
    aggregate->name = description[kAudioAggregateDeviceNameKey].toString();
    aggregate->deviceSink = deviceUID;
    aggregate->tap = tapId;
    deviceOut = aggregate->id;
    aggregates[aggregate->id] = std::move (aggregate);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::Impl::openStreams (Aggregate& aggregate)
{
    if (! aggregate.alive)
        return kAudioHardwareBadDeviceError;
    const auto* device = sinkNamed (aggregate.deviceSink);
    auto tap = taps.find (aggregate.tap);
    const auto* tapSink = tap != taps.end() ? sinkNamed (tap->second.sinkName) : nullptr;
    if (device == nullptr || tapSink == nullptr)
        return kAudioHardwareBadDeviceError;

    auto io = std::make_unique<Io>();
    io->impl = this;
    io->aggregate = &aggregate;
    io->rate = device->rate;
    io->outChannels = std::max (1, device->channels);
    io->block = (int) aggregate.bufferFrames;
    const int fragment = captureFragmentFrames (io->block, io->rate);
    io->fragment = fragment;
    // A stall of the whole machine (a virtual machine's processor taken away,
    // a burst of interrupts) leaves a backlog in the ring buffer; up to this
    // much of it becomes lead of the output stream rather than being cut out.
    io->maximumAddedLead = (int) io->rate / 4;
    io->ring.prepare (tapChannels, io->block, fragment, std::max (8, (int) (io->rate / 2) / io->block), io->maximumAddedLead);
    io->input.assign ((size_t) io->block * tapChannels, 0.0f);
    // Room for the blocks of one request, written to the server at once.
    io->blocksPerWrite = std::max (1, (int) (io->rate / 200) / io->block);
    io->output.assign ((size_t) (io->block * io->blocksPerWrite) * (size_t) io->outChannels, 0.0f);
    io->inputBuffer = { (std::uint32_t) tapChannels, (std::uint32_t) (io->input.size() * sizeof (float)), io->input.data() };
    io->outputBuffer = { (std::uint32_t) io->outChannels, (std::uint32_t) (io->block * io->outChannels * bytesPerSample),
                         io->output.data() };

    const pa_sample_spec captureSpec { PA_SAMPLE_FLOAT32LE, io->rate, (std::uint8_t) tapChannels };
    pa_channel_map stereo;
    pa_channel_map_init_stereo (&stereo);
    const pa_sample_spec outputSpec { PA_SAMPLE_FLOAT32LE, io->rate, (std::uint8_t) io->outChannels };
    const auto monitor = tapSink->monitorName;
    const auto channelMap = device->channelMap;
    const auto deviceName = device->name;

    io->record = pa_stream_new (context, "Auralith capture", &captureSpec, &stereo);
    io->playback = pa_stream_new (context, "Auralith output", &outputSpec, &channelMap);
    if (io->record == nullptr || io->playback == nullptr)
    {
        aggregate.io = std::move (io);
        stopStreams (aggregate);
        return kAudioHardwareUnspecifiedError;
    }

    const auto flags =
        (pa_stream_flags_t) (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    const auto frameBytes = (std::uint32_t) (io->outChannels * bytesPerSample);
    pa_buffer_attr captureAttributes {};
    captureAttributes.maxlength = (std::uint32_t) -1;
    captureAttributes.tlength = (std::uint32_t) -1;
    captureAttributes.prebuf = (std::uint32_t) -1;
    captureAttributes.minreq = (std::uint32_t) -1;
    captureAttributes.fragsize = (std::uint32_t) (fragment * tapChannels * bytesPerSample);
    auto& outputAttributes = io->outputAttributes;
    outputAttributes.maxlength = (std::uint32_t) -1;
    // The total from writing to hearing: a block and, as on the capture
    // side, two fragments in hand for a late cycle; the server splits it
    // between its buffer and the device.
    io->outputBase = io->block + 2 * fragment;
    io->outputRequest = std::min (io->block, fragment);
    outputAttributes.tlength = (std::uint32_t) outputTargetFrames (io->outputBase, io->outputRequest, io->rate) * frameBytes;
    // A device keeps time: after a late cycle the server plays on rather
    // than waiting to fill up again, so a late block costs a moment of
    // silence, not a lasting delay the ring buffer would then have to work off.
    outputAttributes.prebuf = 0;
    outputAttributes.minreq = (std::uint32_t) io->outputRequest * frameBytes;
    outputAttributes.fragsize = (std::uint32_t) -1;

    auto* raw = io.get();
    for (auto* stream : { raw->record, raw->playback })
        pa_stream_set_state_callback (stream, onStreamState, raw);
    pa_stream_set_read_callback (raw->record, onCaptured, raw);
    pa_stream_set_write_callback (raw->playback, onWritable, raw);
    pa_stream_set_underflow_callback (raw->playback, onUnderflow, raw);
    aggregate.io = std::move (io);

    const bool connected =
        pa_stream_connect_record (raw->record, monitor.c_str(), &captureAttributes, flags) == 0
        && pa_stream_connect_playback (raw->playback, deviceName.c_str(), &outputAttributes, flags, nullptr, nullptr) == 0;
    if (! connected)
    {
        stopStreams (aggregate);
        return kAudioHardwareUnspecifiedError;
    }
    raw->lastRequest = pa_rtclock_now();
    raw->watchdog = pa_context_rttime_new (context, pa_rtclock_now() + stallCheckInterval, onWatchdog, raw);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::Impl::startStreams (Aggregate& aggregate)
{
    if (const auto status = openStreams (aggregate); status != kAudioHardwareNoError)
        return status;
    auto* raw = aggregate.io.get();
    const auto bothReady = [raw] {
        return pa_stream_get_state (raw->record) == PA_STREAM_READY && pa_stream_get_state (raw->playback) == PA_STREAM_READY;
    };
    waitUntil (
        [&] {
            return bothReady() || ! PA_STREAM_IS_GOOD (pa_stream_get_state (raw->record))
                   || ! PA_STREAM_IS_GOOD (pa_stream_get_state (raw->playback)) || ! contextGood();
        },
        operationTimeout);
    if (! bothReady())
    {
        const int error = context != nullptr ? pa_context_errno (context) : 0;
        stopStreams (aggregate);
        return error == PA_ERR_ACCESS ? kAudioHardwareIllegalOperationError : kAudioHardwareUnspecifiedError;
    }
    raw->watching = true;
    return kAudioHardwareNoError;
}

void PulseSystemAudio::Impl::onStreamState (pa_stream* stream, void* userdata)
{
    auto& io = *static_cast<Io*> (userdata);
    io.impl->signal();
    const auto state = pa_stream_get_state (stream);
    // The server killed the stream: its sink went (a stream that may not
    // move dies with its sink), or the server gave up on it.
    if (io.watching && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
    {
        io.watching = false;
        io.impl->later (io.aggregate->id, [] (Impl& impl, AudioObjectID id) { impl.loseDevice (id); });
    }
}

void PulseSystemAudio::Impl::later (AudioObjectID id, void (*fn) (Impl&, AudioObjectID))
{
    struct Deferred
    {
        Impl* impl;
        AudioObjectID id;
        void (*fn) (Impl&, AudioObjectID);
    };
    pa_mainloop_api_once (
        pa_threaded_mainloop_get_api (mainloop),
        [] (pa_mainloop_api*, void* userdata) {
            std::unique_ptr<Deferred> deferred (static_cast<Deferred*> (userdata));
            if (deferred->impl->aggregateFor (deferred->id) != nullptr)
                deferred->fn (*deferred->impl, deferred->id);
        },
        new Deferred { this, id, fn });
}

void PulseSystemAudio::Impl::loseDevice (AudioObjectID id)
{
    auto* aggregate = aggregateFor (id);
    if (aggregate == nullptr || ! aggregate->alive)
        return;
    aggregate->alive = false;
    stopStreams (*aggregate);
    // The programs must not wait for the application to notice: the tap
    // gives them back now, to the devices they came from where those remain.
    if (contextGood())
        removeTap (aggregate->tap, pa_threaded_mainloop_in_thread (mainloop) == 0);
    fireListeners (id, kAudioDevicePropertyDeviceIsAlive);
}

void PulseSystemAudio::Impl::onWatchdog (pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* userdata)
{
    auto& io = *static_cast<Io*> (userdata);
    auto& impl = *io.impl;
    const auto now = pa_rtclock_now();
    if (io.watching)
    {
        if (now - io.lastRequest <= stallLimit)
        {
            io.quietProbedAt = 0;
            io.serverAway = false;
        }
        else if (io.quietProbedAt == 0)
        {
            io.quietProbedAt = now;
            impl.probeServer();
        }
        else if (impl.probeAnsweredAt >= io.quietProbedAt && io.serverAway)
        {
            // Back after a stall of its own: the output starts again with
            // it, and what both sides queued meanwhile is taken as after any
            // stall of the machine. It gets its time to ask again.
            io.lastRequest = now;
            io.quietProbedAt = 0;
            io.serverAway = false;
        }
        else if (impl.probeAnsweredAt >= io.quietProbedAt)
        {
            // The server answers, the output does not: it stalled on its own.
            io.watching = false;
            impl.later (io.aggregate->id, [] (Impl& i, AudioObjectID id) { i.restartStalledStreams (id); });
            return;
        }
        else
        {
            // No answer for a second: the server itself stopped (a machine
            // that lost its processors, a debugger, SIGSTOP). Nothing made
            // now would be made before it is back: wait for it, however long.
            io.serverAway = io.serverAway || now - io.quietProbedAt > stallLimit;
            impl.probeServer();
        }
    }
    pa_context_rttime_restart (impl.context, event, now + stallCheckInterval);
}

void PulseSystemAudio::Impl::probeServer()
{
    if (probeInFlight || ! contextGood())
        return;
    if (auto* op = pa_context_get_server_info (context, onProbe, this))
    {
        probeInFlight = true;
        probeSentAt = pa_rtclock_now();
        forget (op);
    }
}

void PulseSystemAudio::Impl::onProbe (pa_context* c, const pa_server_info* info, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    impl.probeInFlight = false;
    if (info != nullptr)
        impl.probeAnsweredAt = pa_rtclock_now();
    onServerInfo (c, info, userdata);
}

void PulseSystemAudio::Impl::restartStalledStreams (AudioObjectID id)
{
    auto* aggregate = aggregateFor (id);
    if (aggregate == nullptr || ! aggregate->alive || aggregate->io == nullptr)
        return;
    ++aggregate->stallRestarts;
    if (++aggregate->stallsInARow > stallsBeforeGivingUp)
    {
        loseDevice (id);
        return;
    }
    stopStreams (*aggregate);
    if (openStreams (*aggregate) != kAudioHardwareNoError)
    {
        loseDevice (id);
        return;
    }
    // Not waited for: a stream that fails to come up reports it like any other.
    aggregate->io->watching = true;
}

void PulseSystemAudio::Impl::stopStreams (Aggregate& aggregate)
{
    if (aggregate.io == nullptr)
        return;
    // Under the lock no callback runs; without callbacks and disconnected,
    // none will.
    if (aggregate.io->watchdog != nullptr)
        pa_threaded_mainloop_get_api (mainloop)->time_free (aggregate.io->watchdog);
    aggregate.io->watchdog = nullptr;
    for (auto* stream : { aggregate.io->record, aggregate.io->playback })
    {
        if (stream == nullptr)
            continue;
        pa_stream_set_state_callback (stream, nullptr, nullptr);
        pa_stream_set_read_callback (stream, nullptr, nullptr);
        pa_stream_set_write_callback (stream, nullptr, nullptr);
        pa_stream_set_underflow_callback (stream, nullptr, nullptr);
        letGo (stream);
    }
    aggregate.io.reset();
}

void PulseSystemAudio::Impl::letGo (pa_stream* stream)
{
    const auto state = pa_stream_get_state (stream);
    if (state == PA_STREAM_CREATING && contextGood())
    {
        // Disconnecting needs the server's name for it, which it has not
        // given yet; the library keeps the stream and would make it.
        pa_stream_set_state_callback (stream, onLeavingState, this);
        leaving.push_back (stream);
        return;
    }
    if (state == PA_STREAM_READY)
        pa_stream_disconnect (stream);
    pa_stream_unref (stream);
}

void PulseSystemAudio::Impl::onLeavingState (pa_stream* stream, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    const auto state = pa_stream_get_state (stream);
    if (state == PA_STREAM_READY)
    {
        pa_stream_disconnect (stream); // reports TERMINATED, here again
        return;
    }
    if (PA_STREAM_IS_GOOD (state))
        return;
    pa_stream_set_state_callback (stream, nullptr, nullptr);
    impl.leaving.erase (std::remove (impl.leaving.begin(), impl.leaving.end(), stream), impl.leaving.end());
    pa_stream_unref (stream);
}

void PulseSystemAudio::Impl::stopStreamsUnlessStarted (Aggregate& aggregate)
{
    for (const auto& [key, registration] : aggregate.procs)
        if (registration.started)
            return;
    stopStreams (aggregate);
}

void PulseSystemAudio::Impl::noteStreamThread()
{
    if (! streamThreadKnown.load (std::memory_order_relaxed))
    {
        clockid_t clock {};
        if (pthread_getcpuclockid (pthread_self(), &clock) == 0)
        {
            streamThreadClock = clock;
            streamThreadKnown.store (true, std::memory_order_release);
        }
    }
}

void PulseSystemAudio::Impl::onCaptured (pa_stream* stream, size_t, void* userdata)
{
    auto& io = *static_cast<Io*> (userdata);
    const size_t frameBytes = (size_t) tapChannels * bytesPerSample;
    while (pa_stream_readable_size (stream) > 0)
    {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek (stream, &data, &bytes) < 0 || bytes == 0)
            break;
        const auto frames = (int) (bytes / frameBytes);
        io.captureDeliveries.fetch_add (1, std::memory_order_relaxed);
        io.capturedFrames.fetch_add ((std::uint64_t) frames, std::memory_order_relaxed);
        if (data != nullptr)
            io.ring.write (static_cast<const float*> (data), frames);
        else
            io.ring.writeSilence (frames); // a hole in the capture
        pa_stream_drop (stream);
    }
    // The output may have asked while the ring buffer was short.
    writeOutput (io);
}

void PulseSystemAudio::Impl::onUnderflow (pa_stream*, void* userdata)
{
    auto& io = *static_cast<Io*> (userdata);
    io.playbackUnderflows.fetch_add (1, std::memory_order_relaxed);
    io.underflowed = true;
}

void PulseSystemAudio::Impl::onWritable (pa_stream*, size_t, void* userdata)
{
    auto& io = *static_cast<Io*> (userdata);
    io.impl->noteStreamThread();
    io.lastRequest = pa_rtclock_now();
    // Played on for a second: the stalls before were the last of their
    // kind. (A stream made anew is asked to fill its buffer once even when
    // its device then stalls again.)
    if ((double) io.cycles.load (std::memory_order_relaxed) * io.block >= io.rate)
        io.aggregate->stallsInARow = 0;
    writeOutput (io);
}

void PulseSystemAudio::Impl::writeOutput (Io& io)
{
    auto* stream = io.playback;
    if (pa_stream_get_state (stream) != PA_STREAM_READY)
        return;
    const auto frameBytes = (size_t) io.outChannels * sizeof (float);
    const auto blockBytes = (size_t) io.block * frameBytes;

    // The server ran dry and played on with nothing from us (the whole
    // machine stalled, or the capture side did): what it asks beyond its
    // target is that time, and frames written now would land in it and be
    // thrown away. Silence written first takes their place, and as much
    // again and more on top (see leadStepBlocks): what follows plays, later
    // by that much, and the lead taken on absorbs the next stall; the
    // silence joins the one just heard. Only the silence beyond the hole is
    // held: counted as lead too, the output would ask for frames the capture
    // never brings, stay short of its target for good and run dry again at
    // every request of its device.
    const bool ranDry = io.underflowed;
    if (io.underflowed && io.ring.hasStarted())
    {
        const auto writable = pa_stream_writable_size (stream);
        const auto asked = writable != (size_t) -1 ? (std::int64_t) writable : 0;
        const auto dry = (int) (std::max<std::int64_t> (0, asked - (std::int64_t) io.outputAttributes.tlength) / (std::int64_t) frameBytes);
        const auto room = io.maximumAddedLead - (int) io.addedLead.load (std::memory_order_relaxed);
        const auto blocks = std::max (2 * (dry / io.block + 1), leadStepBlocks);
        const auto lead = std::max (0, std::min (blocks * io.block - dry, room));
        if (lead > 0)
            addLead (io, lead);
        io.silenceOwed += dry + lead;
    }
    io.underflowed = false;

    while (io.silenceOwed > 0)
    {
        const auto frames = std::min (io.silenceOwed, io.block * io.blocksPerWrite);
        std::fill (io.output.begin(), io.output.begin() + frames * io.outChannels, 0.0f);
        if (pa_stream_write (stream, io.output.data(), (size_t) frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        io.silenceOwed -= frames;
    }

    // Whole blocks, as many as cover what the server asks for: it may
    // keep less than a block in its buffer (the rest of the latency
    // being the device's), and a stream that waits for room for a whole
    // block would wait for ever. A block the ring buffer does not have yet
    // waits for the capture that brings it, while what the server holds
    // plays on: silence written now would put off everything after it.
    for (;;)
    {
        const auto writable = pa_stream_writable_size (stream);
        if (writable == 0 || writable == (size_t) -1)
            break;
        const auto wanted = std::min ((writable + blockBytes - 1) / blockBytes, (size_t) io.blocksPerWrite);
        size_t blocks = 0;
        for (; blocks < wanted && io.ring.canReadBlock(); ++blocks)
            runCycle (io, io.output.data() + blocks * (size_t) io.block * (size_t) io.outChannels);
        if (blocks == 0 || pa_stream_write (stream, io.output.data(), blocks * blockBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
    }

    // Backlog the ring buffer passed on: the server holds that much more
    // from now on and asks for it at once. Lead taken on after the server
    // ran dry counts against the same limit; what is beyond it stays with
    // the ring buffer, which works it off as any other excess.
    const auto room = io.maximumAddedLead - (int) io.addedLead.load (std::memory_order_relaxed);
    const int handedOver = io.ring.takeHandOff();
    if (const int frames = std::min (handedOver, room); frames > 0)
        addLead (io, frames);
    // Lead given back in silence that ended before the cut: held again, no trouble.
    if (const int returned = io.ring.takeReturned(); returned > 0)
        addLead (io, returned);

    // A server that catches up after a stall of its own plays on dry in
    // steps, one request after another, and says that it ran dry once: what
    // it played on after the first step it asks for on top of its target;
    // and an output whose lead was taken on while it was short holds less
    // than the lead says. The capture only keeps pace with the output, so
    // such a debt would stand for good: the output holding little or
    // nothing, running dry at every request of its device, every frame
    // written landing partly in time already played. Owed more than a block
    // all through a fifth of a second (the backlog of a stall, handed over
    // or skipped, has come by then; a capture late for a cycle is owed a
    // moment), it is a hole: silence fills it.
    const bool owesMore = outputStarved (io);
    const auto underruns = io.ring.getCounters().underruns.load (std::memory_order_relaxed);
    if (ranDry || owesMore || handedOver > 0 || underruns != io.ringUnderrunsSeen)
    {
        io.ringUnderrunsSeen = underruns;
        io.lastTroubleCycle = io.cycles.load (std::memory_order_relaxed);
    }
    giveLeadBack (io);
}

bool PulseSystemAudio::Impl::outputStarved (Io& io)
{
    const auto writable = pa_stream_writable_size (io.playback);
    const auto frameBytes = (std::int64_t) io.outChannels * (std::int64_t) sizeof (float);
    const auto asked = writable != (size_t) -1 ? (std::int64_t) writable / frameBytes : 0;
    const auto cycle = io.cycles.load (std::memory_order_relaxed);
    if (! io.ring.hasStarted() || asked <= (std::int64_t) io.block)
    {
        io.owedSinceCycle = 0;
        return false;
    }
    if (io.owedSinceCycle == 0)
    {
        io.owedSinceCycle = std::max<std::uint64_t> (1, cycle);
        io.leastOwed = (int) asked;
        return false;
    }
    io.leastOwed = std::min (io.leastOwed, (int) asked);
    if ((double) (cycle - io.owedSinceCycle) * io.block < 0.2 * io.rate)
        return false;
    // All of it: beyond the target it is time already played, and the
    // target itself (lead included) is what the output must hold again, or
    // it stays short and runs dry at every request of its device.
    io.silenceOwed += io.leastOwed;
    io.owedSinceCycle = 0;
    io.filledHoles.fetch_add (1, std::memory_order_relaxed);
    return true;
}

void PulseSystemAudio::Impl::addLead (Io& io, int frames)
{
    io.addedLead.fetch_add ((std::uint64_t) frames, std::memory_order_relaxed);
    applyOutputAttributes (io);
}

void PulseSystemAudio::Impl::giveLeadBack (Io& io)
{
    const auto lead = (int) io.addedLead.load (std::memory_order_relaxed);
    if (lead <= 0 || io.silenceOwed > 0 || io.ring.isGivingBack())
        return;
    const auto cleanFrames = (double) (io.cycles.load (std::memory_order_relaxed) - io.lastTroubleCycle) * io.block;
    const bool quiet = io.ring.getSilentRun() >= (int) (quietSeconds * io.rate);
    const auto hold = io.impl->leadHold;
    if (cleanFrames < (quiet ? std::min (quietLeadHoldSeconds, hold) : hold) * io.rate)
        return;
    // The server asks for nothing until it has played that much of what it
    // holds; meanwhile the capture brings as much more, which the ring buffer drops.
    io.addedLead.fetch_sub ((std::uint64_t) lead, std::memory_order_relaxed);
    applyOutputAttributes (io);
    io.ring.giveBack (lead, cleanFrames < hold * io.rate);
}

void PulseSystemAudio::Impl::applyOutputAttributes (Io& io)
{
    const auto lead = (int) io.addedLead.load (std::memory_order_relaxed);
    io.outputAttributes.tlength = (std::uint32_t) ((size_t) outputTargetFrames (io.outputBase + lead, io.outputRequest, io.rate)
                                                   * (size_t) io.outChannels * sizeof (float));
    io.ring.setOutputLead (lead);
    if (auto* operation = pa_stream_set_buffer_attr (io.playback, &io.outputAttributes, nullptr, nullptr))
        pa_operation_unref (operation);
}

bool PulseSystemAudio::Impl::heldMicroseconds (pa_stream* stream, bool playback, pa_usec_t& held)
{
    // From the server's last report, moved on at the stream's own rate by the
    // time since. The library's interpolation learns the rate over seconds
    // instead: after a stall of PipeWire's PulseAudio service it reported
    // 50-90 ms more than either stream held, for half a minute.
    const auto* timing = pa_stream_get_timing_info (stream);
    const auto* spec = pa_stream_get_sample_spec (stream);
    if (timing == nullptr || spec == nullptr || timing->write_index_corrupt || timing->read_index_corrupt)
        return false;
    timeval now {};
    pa_gettimeofday (&now);
    const auto since = pa_timeval_cmp (&now, &timing->timestamp) > 0 ? (double) pa_timeval_diff (&now, &timing->timestamp) : 0.0;
    const auto queued = (double) (timing->write_index - timing->read_index) / (double) pa_frame_size (spec) * 1.0e6 / spec->rate;
    // Played on since the report, or captured on.
    const auto microseconds = playback
                                  ? (double) timing->sink_usec + queued - (timing->playing ? since : 0.0)
                                  : (double) timing->source_usec + queued + since;
    held = (pa_usec_t) std::max (0.0, microseconds);
    return true;
}

void PulseSystemAudio::Impl::runCycle (Io& io, float* output)
{
    pa_usec_t captured = 0, toPlay = 0;
    if (heldMicroseconds (io.record, false, captured) && heldMicroseconds (io.playback, true, toPlay))
    {
        const auto inRing = (pa_usec_t) io.ring.getFill() * PA_USEC_PER_SEC / io.rate;
        io.captureMicroseconds.fetch_add (captured, std::memory_order_relaxed);
        io.ringMicroseconds.fetch_add (inRing, std::memory_order_relaxed);
        io.playbackMicroseconds.fetch_add (toPlay, std::memory_order_relaxed);
        io.latencyCount.fetch_add (1, std::memory_order_relaxed);
    }

    io.ring.readBlock (io.input.data());
    io.outputBuffer.mData = output;
    std::fill (output, output + io.block * io.outChannels, 0.0f);
    AudioTimeStamp stamp;
    stamp.mSampleTime = io.sampleTime;
    stamp.mHostTime = monotonicNanoseconds();
    for (auto& [id, registration] : io.aggregate->procs)
        if (registration.started && registration.proc != nullptr)
            registration.proc (io.aggregate->id, &stamp, &io.inputList, &stamp, &io.outputList, &stamp, registration.clientData);
    io.sampleTime += io.block;
    io.cycles.fetch_add (1, std::memory_order_relaxed);
}

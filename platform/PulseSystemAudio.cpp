/*
 * Answers the layer's audio-object calls from one shared Impl, which holds the server connection,
 * the caches of what the server has, and our taps and aggregate devices. A typical call refuses
 * when there is no main loop, takes the Impl::Locked lock, finds the object by its number, then
 * reads the caches or hands the work to Impl. Routing is built up in order: a tap, an aggregate
 * device, an I/O procedure on it, then startDevice, which opens the streams. Creating or
 * destroying a tap and starting a device can wait for the server, so these are refused on the main
 * loop's own thread.
 */
#include "platform/PulseSystemAudio.h"

#include "platform/PulseSystemAudioImpl.h"

using namespace PulseLayer;

namespace
{
using SystemAudioLayerSupport::writeStreams;
using SystemAudioLayerSupport::writeValue;

// Device and process lists both go through here, so the empty list given while no server answers
// is written in the same way as a full one.
OSStatus writeIds (std::uint32_t& dataSize, void* data, const std::vector<AudioObjectID>& ids)
{
    return SystemAudioLayerSupport::writeArray (dataSize, data, ids, true);
}
} // namespace

//==============================================================================
PulseSystemAudio::PulseSystemAudio (juce::String server, juce::String guardProgram)
    : impl (std::make_unique<Impl> (std::move (server), std::move (guardProgram)))
{
}

// Takes the running executable's folder and puts the guard's program name in it: for
// /opt/x/bin/app the result lies in /opt/x/bin. Whether such a file exists is not checked here.
juce::String PulseSystemAudio::guardBesideApplication()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (PulseTapGuard::programName).getFullPathName();
}

PulseSystemAudio::~PulseSystemAudio() = default;

bool PulseSystemAudio::isConnected()
{
    // This has to come before the lock: Locked hands the main loop to libpulse as soon as it is
    // constructed.
    if (impl->mainloop == nullptr)
        return false;
    Impl::Locked lock (*impl);
    return impl->ensureConnected (lock);
}

// Finds the size by doing the whole read into a scratch buffer and throwing the data away. A size
// query therefore has the side effects of a read, such as connecting to the server when the system
// object is asked.
OSStatus PulseSystemAudio::getPropertyDataSize (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize)
{
    // The size is that of the data as it stands; reading it fills that much.
    std::vector<std::uint8_t> scratch (4096);
    // Goes in as the room available and comes back as the size of the data.
    dataSize = (std::uint32_t) scratch.size();
    const auto status = getPropertyData (object, address, dataSize, scratch.data());
    if (status != kAudioHardwareNoError)
        dataSize = 0;
    return status;
}

OSStatus PulseSystemAudio::getPropertyData (AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            std::uint32_t& dataSize,
                                            void* data)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    const auto selector = address.mSelector;

    // The object is identified in steps: the system object, the process range, device sinks, then
    // aggregates. Inside each branch an unknown selector gives an unknown-property error, while a
    // number that no branch claims ends as a bad object.
    if (object == kAudioObjectSystemObject)
    {
        // Asking the system what it has is where a server that came up late is found.
        if (! impl->ensureConnected (lock))
        {
            // Having no server is not an error for the lists: they read as empty and the default
            // device as unknown, so a caller sees a machine without devices and can simply ask
            // again later.
            if (selector == kAudioHardwarePropertyDevices || selector == kAudioHardwarePropertyProcessObjectList)
                return writeIds (dataSize, data, {});
            if (selector == kAudioHardwarePropertyDefaultOutputDevice)
                return writeValue (dataSize, data, kAudioObjectUnknown);
            return kAudioHardwareUnknownPropertyError;
        }
        if (selector == kAudioHardwarePropertyDevices)
            return writeIds (dataSize, data, impl->deviceIds());
        if (selector == kAudioHardwarePropertyProcessObjectList)
            return writeIds (dataSize, data, impl->processIds());
        if (selector == kAudioHardwarePropertyDefaultOutputDevice)
            return writeValue (dataSize, data, impl->defaultDevice());
        return kAudioHardwareUnknownPropertyError;
    }

    // Takes 0x02000000 up to and including 0x02FFFFFF; 0x03000000, where the tap numbers begin, is
    // no longer a process.
    if (object >= processBase && object < processBase + rangeSize)
    {
        const int pid = impl->pidOfProcessObject (object);
        // A pid of 0 stands for a process object that is not known.
        if (pid == 0)
            return kAudioHardwareBadObjectError;
        if (selector == kAudioProcessPropertyPID)
            return writeValue (dataSize, data, (std::int32_t) pid);
        return kAudioHardwareUnknownPropertyError;
    }

    if (const auto* sink = impl->deviceSink (object))
    {
        if (selector == kAudioDevicePropertyDeviceIsAlive)
            return writeValue (dataSize, data, (std::uint32_t) 1);
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, (double) sink->rate);
        // A sink has only an output side: six channels read as one stream of 6 in the output
        // scope, and as no streams at all in any other scope.
        if (selector == kAudioDevicePropertyStreamConfiguration)
            return writeStreams (dataSize, data,
                                 address.mScope == kAudioObjectPropertyScopeOutput ? std::vector<int> { sink->channels }
                                                                                   : std::vector<int> {});
        if (selector == kAudioDevicePropertyBufferFrameSizeRange)
            return writeValue (dataSize, data, AudioValueRange { (double) minimumBufferFrames, (double) maximumBufferFrames });
        return kAudioHardwareUnknownPropertyError;
    }

    if (auto* aggregate = impl->aggregateFor (object))
    {
        // Answered before the sink is looked up, so that an aggregate whose sink has gone can
        // still report that it is dead instead of failing with a bad device.
        if (selector == kAudioDevicePropertyDeviceIsAlive)
            return writeValue (dataSize, data, (std::uint32_t) (aggregate->alive ? 1 : 0));
        // The aggregate keeps its sink's name, not a pointer, because the cache of sinks changes
        // with the server's events. The pointer found here is for use under this lock only.
        const auto* sink = impl->sinkNamed (aggregate->deviceSink);
        if (sink == nullptr)
            return kAudioHardwareBadDeviceError;
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, (double) sink->rate);
        if (selector == kAudioDevicePropertyBufferFrameSize)
            return writeValue (dataSize, data, aggregate->bufferFrames);
        if (selector == kAudioDevicePropertyBufferFrameSizeRange)
            return writeValue (dataSize, data, AudioValueRange { (double) minimumBufferFrames, (double) maximumBufferFrames });
        // Output takes the sink's channel count and any other scope the tap's: on a six-channel
        // sink that is one stream of 6 for output and one of 2 for input.
        if (selector == kAudioDevicePropertyStreamConfiguration)
            return writeStreams (dataSize, data, { address.mScope == kAudioObjectPropertyScopeOutput ? sink->channels : tapChannels });
        return kAudioHardwareUnknownPropertyError;
    }

    return kAudioHardwareBadObjectError;
}

OSStatus PulseSystemAudio::getPropertyString (AudioObjectID object, const AudioObjectPropertyAddress& address, juce::String& value)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    const auto selector = address.mSelector;
    // The result of connecting is not looked at: the name tells it, since one that is still empty
    // afterwards gives the not-running error.
    if (object == kAudioObjectSystemObject && selector == kAudioObjectPropertyName)
    {
        // The name it last gave, also while it is away.
        if (impl->serverName.isEmpty())
            impl->ensureConnected (lock);
        value = impl->serverName;
        return value.isNotEmpty() ? kAudioHardwareNoError : kAudioHardwareNotRunningError;
    }
    if (const auto* sink = impl->deviceSink (object))
        return SystemAudioLayerSupport::writeIdentity (selector, juce::String::fromUTF8 (sink->name.c_str()), sink->description, value);
    if (auto* aggregate = impl->aggregateFor (object))
        return SystemAudioLayerSupport::writeIdentity (selector, aggregate->uid, aggregate->name, value);
    // Taps can be read only for their strings; getPropertyData has no branch for them and answers
    // a tap's number with a bad object.
    if (auto tap = impl->taps.find (object); tap != impl->taps.end())
        return SystemAudioLayerSupport::writeIdentity (selector, tap->second.uuid, tap->second.name, value);
    return kAudioHardwareBadObjectError;
}

OSStatus PulseSystemAudio::setPropertyData (AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            std::uint32_t dataSize,
                                            const void* data)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (object);
    // Tells a real device, which exists but cannot be set through this layer, from a number that
    // names nothing settable.
    if (aggregate == nullptr)
        return impl->deviceSink (object) != nullptr ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
    if (address.mSelector != kAudioDevicePropertyBufferFrameSize)
        return kAudioHardwareUnknownPropertyError;
    if (data == nullptr || dataSize != sizeof (std::uint32_t))
        return kAudioHardwareBadPropertySizeError;

    std::uint32_t frames = 0;
    // Copied bytewise because an untyped pointer promises no alignment for a 32-bit read.
    std::memcpy (&frames, data, sizeof (frames));
    // Sizes out of range are pulled in rather than refused: 8 becomes 16 and 10000 becomes 8192,
    // both with success. A caller that needs the size in force has to read it back.
    frames = std::clamp (frames, minimumBufferFrames, maximumBufferFrames);
    // Compared after clamping, so asking for 10000 when 8192 is already set changes nothing and
    // notifies nobody.
    if (frames != aggregate->bufferFrames)
    {
        // The streams take the new size when the device next starts; whoever
        // listens decides when that is.
        aggregate->bufferFrames = frames;
        impl->fireListenersLater (object, kAudioDevicePropertyBufferFrameSize);
    }
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::addPropertyListener (AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                AudioObjectPropertyListenerProc proc,
                                                void* clientData)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    Impl::Locked lock (*impl);
    // Only the selector of the address is kept, so scope and element play no part in which changes
    // are heard. Removal needs the same object, selector, procedure and client data.
    impl->listeners.add ({ object, address.mSelector, proc, clientData });
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::removePropertyListener (AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address,
                                                   AudioObjectPropertyListenerProc proc,
                                                   void* clientData)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    // Under the lock: a notification under way has ended, none follows.
    Impl::Locked lock (*impl);
    return impl->listeners.remove ({ object, address.mSelector, proc, clientData }) ? kAudioHardwareNoError
                                                                                    : kAudioHardwareIllegalOperationError;
}

OSStatus PulseSystemAudio::createProcessTap (TapDescription& description, AudioObjectID& tap)
{
    // Set first, so that each early return below leaves the caller with an unknown tap and not a
    // stale number.
    tap = kAudioObjectUnknown;
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    // Waiting lets the main loop run until the server answers; on the loop's own thread that would
    // block the very thread that has to receive the answer.
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    if (! impl->ensureConnected (lock))
        return kAudioHardwareNotRunningError;
    return impl->createTap (description, tap);
}

OSStatus PulseSystemAudio::destroyProcessTap (AudioObjectID tap)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    if (impl->taps.count (tap) == 0)
        return kAudioHardwareBadObjectError;
    // Streams of aggregates on this tap stop first, because their record stream reads the monitor
    // of the sink about to be removed. The aggregates themselves stay registered until
    // destroyAggregateDevice.
    for (auto& [id, aggregate] : impl->aggregates)
        if (aggregate->tap == tap)
            impl->stopStreams (*aggregate);
    impl->removeTap (tap, true);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::createAggregateDevice (const juce::var& description, AudioObjectID& device)
{
    device = kAudioObjectUnknown;
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    // Uses the connection as it stands and does not make one, unlike createProcessTap. Something
    // must have connected before, such as making the tap or reading the system object.
    if (! impl->ready)
        return kAudioHardwareNotRunningError;
    return impl->createAggregate (description, device);
}

OSStatus PulseSystemAudio::destroyAggregateDevice (AudioObjectID device)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    // The streams stop before the erase because Io points back to its aggregate, and erasing
    // destroys both. The tap is left alone and has to be destroyed separately.
    impl->stopStreams (*aggregate);
    impl->aggregates.erase (device);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::createIOProcID (AudioObjectID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID& procID)
{
    procID = nullptr;
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return impl->deviceSink (device) != nullptr ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
    // The handle is a running number dressed as a pointer and must never be dereferenced. Counting
    // starts at 1, so the first is not null, and one counter serves all aggregates, so a handle
    // from one device is not found in another.
    const auto key = ++impl->procCount;
    aggregate->procs[key] = { proc, clientData, false };
    procID = reinterpret_cast<AudioDeviceIOProcID> (key);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::destroyIOProcID (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    // A procedure may be removed while it is started: its flag goes with its entry, and the
    // streams then stop if no other procedure is started.
    if (aggregate->procs.erase (reinterpret_cast<std::uintptr_t> (procID)) == 0)
        return kAudioHardwareIllegalOperationError;
    impl->stopStreamsUnlessStarted (*aggregate);
    return kAudioHardwareNoError;
}

OSStatus PulseSystemAudio::startDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    const auto key = reinterpret_cast<std::uintptr_t> (procID);
    if (aggregate->procs.count (key) == 0)
        return kAudioHardwareIllegalOperationError;
    // Set before the streams are opened. Should startStreams wait, other threads get the lock, and
    // a stop of another procedure would otherwise find none started.
    aggregate->procs[key].started = true;
    // All procedures of a device share one set of streams, so a further one needs only its flag.
    if (aggregate->io != nullptr)
        return kAudioHardwareNoError;
    const auto status = impl->startStreams (*aggregate);
    // Looked up again because the procedure may have been removed during a wait; the bracket
    // operator alone would put an empty entry back.
    if (status != kAudioHardwareNoError && aggregate->procs.count (key) > 0)
        aggregate->procs[key].started = false;
    return status;
}

OSStatus PulseSystemAudio::stopDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->mainloop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    const auto key = reinterpret_cast<std::uintptr_t> (procID);
    if (aggregate->procs.count (key) == 0)
        return kAudioHardwareIllegalOperationError;
    // With two procedures started, stopping the first only clears its flag; stopping the second
    // ends the streams too.
    aggregate->procs[key].started = false;
    impl->stopStreamsUnlessStarted (*aggregate);
    return kAudioHardwareNoError;
}

bool PulseSystemAudio::accessRequest (std::function<void (bool)> completion)
{
    // The answer comes on the caller's thread, before this returns. An empty function is allowed
    // and has to be skipped, as calling one throws.
    if (completion)
        completion (true);
    return true;
}

pid_t PulseSystemAudio::guardProcessForTesting()
{
    Impl::Locked lock (*impl);
    return impl->guard != nullptr ? impl->guard->processId() : -1;
}

void PulseSystemAudio::abandonForTesting()
{
    Impl::Locked lock (*impl);
    if (impl->guard != nullptr)
        impl->guard->abandon();
    impl->guard.reset();
    impl->watchGuard (-1);
    impl->dropConnection();
    // These records would let a later connection give streams back, which a process that was
    // killed could not do.
    impl->lostTaps.clear();
}

void PulseSystemAudio::setLeadHoldForTesting (double seconds)
{
    Impl::Locked lock (*impl);
    impl->leadHold = seconds;
}

void PulseSystemAudio::dropCaptureMovesForTesting (int count)
{
    Impl::Locked lock (*impl);
    impl->capturesToDrop = count;
    impl->capturesDropped = 0;
}

int PulseSystemAudio::droppedCaptureMovesForTesting()
{
    Impl::Locked lock (*impl);
    return impl->capturesDropped;
}

int PulseSystemAudio::unansweredCaptureMovesForTesting()
{
    Impl::Locked lock (*impl);
    // Requests whose connection ended unanswered are dropped from the list, so they do not count
    // here.
    return (int) impl->moveRequests.size();
}

void PulseSystemAudio::freezeDefaultViewForTesting (bool frozen)
{
    Impl::Locked lock (*impl);
    impl->defaultViewFrozen = frozen;
}

PulseSystemAudio::StreamStatistics PulseSystemAudio::getStreamStatistics()
{
    StreamStatistics statistics;
    if (impl->mainloop == nullptr)
        return statistics;
    Impl::Locked lock (*impl);
    // The clock id means something only once the flag is set. This time is filled in even when no
    // aggregate runs, while the other figures then stay zero.
    if (impl->streamThreadKnown.load (std::memory_order_acquire))
    {
        timespec t {};
        if (clock_gettime (impl->streamThreadClock, &t) == 0)
            statistics.streamThreadCpuSeconds = (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
    const Impl::Io* running = nullptr;
    // The map is ordered by number, so the running aggregate with the lowest one is taken.
    for (const auto& [id, aggregate] : impl->aggregates)
        if (running == nullptr && aggregate->io != nullptr)
            running = aggregate->io.get();
    if (running == nullptr)
        return statistics;
    const auto& io = *running;
    statistics.cycles = io.cycles.load();
    // Derived, not counted: 1000 cycles with blocks of 512 give 512000 frames.
    statistics.frames = statistics.cycles * (std::uint64_t) io.block;
    statistics.latencyMeasurements = io.latencyCount.load();
    // The latencies are sums over all measurements, so a mean needs dividing by
    // latencyMeasurements, which can be zero: 30000 microseconds over 10 measurements read as 0.03
    // s, or 3 ms each.
    statistics.captureLatencySecondsSum = (double) io.captureMicroseconds.load() * 1.0e-6;
    statistics.ringLatencySecondsSum = (double) io.ringMicroseconds.load() * 1.0e-6;
    statistics.playbackLatencySecondsSum = (double) io.playbackMicroseconds.load() * 1.0e-6;
    statistics.addedLatencySecondsSum =
        statistics.captureLatencySecondsSum + statistics.ringLatencySecondsSum + statistics.playbackLatencySecondsSum;
    statistics.captureDeliveries = io.captureDeliveries.load();
    statistics.capturedFrames = io.capturedFrames.load();
    const auto& counters = io.ring.getCounters();
    statistics.ringUnderruns = counters.underruns.load();
    statistics.ringOverflowFrames = counters.overflowFrames.load();
    // Corrections in both directions add up and do not cancel: 3 frames dropped and 2 repeated
    // count as 5.
    statistics.slipFrames = counters.droppedFrames.load() + counters.repeatedFrames.load();
    statistics.skippedFrames = counters.skippedFrames.load();
    statistics.playbackUnderflows = io.playbackUnderflows.load();
    statistics.addedLeadFrames = io.addedLead.load();
    statistics.givenBackFrames = counters.givenBackFrames.load();
    statistics.givenBackCrossfades = counters.crossfades.load();
    // Kept in the aggregate, unlike the counters around it, so it can outlive any one Io.
    statistics.stallRestarts = io.aggregate->stallRestarts;
    statistics.filledHoles = io.filledHoles.load();
    return statistics;
}

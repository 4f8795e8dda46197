/*
 * Answers device, process and tap requests in Core Audio's vocabulary from the PipeWire state that
 * Impl holds. The methods take the Impl lock, find the object by its id and then read the state or
 * hand the work to Impl. Audio starts in a fixed order: a tap, an aggregate that names the tap and
 * a sink, an I/O procedure registered on the aggregate, then startDevice, which opens the output
 * stream. From then on PipeWire's data thread calls the started procedures, and changes to their
 * list reach it between two cycles.
 */
#include "platform/PipeWireSystemAudio.h"

#include "platform/PipeWireSystemAudioImpl.h"

#include <cstring>

using namespace PipeWireLayer;

namespace
{
using SystemAudioLayerSupport::writeStreams;
using SystemAudioLayerSupport::writeValue;

OSStatus writeIds (std::uint32_t& dataSize, void* data, const std::vector<AudioObjectID>& ids)
{
    return SystemAudioLayerSupport::writeArray (dataSize, data, ids, true);
}

// The same two bounds are passed to bufferFramesToSet in setPropertyData, so the range reported is
// the range accepted. Change them together.
constexpr AudioValueRange bufferFrameSizeRange { (double) minimumBufferFrames, (double) maximumBufferFrames };
} // namespace

//==============================================================================
PipeWireSystemAudio::PipeWireSystemAudio (juce::String remote) : impl (std::make_unique<Impl> (std::move (remote)))
{
}

// The destructor is defined here because unique_ptr can only delete an Impl whose full definition
// has been seen, and this file includes it.
PipeWireSystemAudio::~PipeWireSystemAudio() = default;

// Gives back a layer that is already connected, or null, so a caller can turn to something else
// without holding a layer that has no server.
std::unique_ptr<PipeWireSystemAudio> PipeWireSystemAudio::connectIfAnswering()
{
    if (PipeWireLibrary::get() == nullptr)
        return nullptr;
    auto layer = std::make_unique<PipeWireSystemAudio>();
    // The conditional builds a new unique_ptr from its operand, so the automatic move of a
    // returned local does not apply and std::move is needed.
    return layer->isConnected() ? std::move (layer) : nullptr;
}

// More than a query: ensureConnected may bring a lost connection back, so asking can change the
// state.
bool PipeWireSystemAudio::isConnected()
{
    if (impl->loop == nullptr)
        return false;
    Impl::Locked lock (*impl);
    return impl->ensureConnected (lock);
}

// Runs getPropertyData to learn the size, so size and value come from the same code and an unknown
// object or property gives the same error. The lock is released between this call and the caller's
// own read, so a list can have changed in length by then.
OSStatus PipeWireSystemAudio::getPropertyDataSize (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize)
{
    return SystemAudioLayerSupport::dataSizeByReading (dataSize,
                                                       [&] (std::uint32_t& size, void* data) { return getPropertyData (object, address, size, data); });
}

// The id decides the branch: the system object, the process range, a device in the graph, then an
// aggregate. An id that none of them knows is a bad object; a known object asked for something it
// does not have is an unknown property.
OSStatus PipeWireSystemAudio::getPropertyData (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize, void* data)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    const auto selector = address.mSelector;

    if (object == kAudioObjectSystemObject)
    {
        // Asking the system what it has is where a server that came back is found.
        if (! impl->ensureConnected (lock))
        {
            // Without a server the lists are empty and the default device is the unknown object,
            // all with success, so callers see a system without devices and not a failed read.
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

    if (object >= processBase && object < processBase + rangeSize)
    {
        // Zero stands for a process object that no longer has a process; its id is still in the
        // range but names nothing.
        const int pid = impl->pidOfProcessObject (object);
        if (pid == 0)
            return kAudioHardwareBadObjectError;
        if (selector == kAudioProcessPropertyPID)
            return writeValue (dataSize, data, (std::int32_t) pid);
        return kAudioHardwareUnknownPropertyError;
    }

    if (const auto* node = impl->deviceNode (object))
    {
        // Being found in the graph is what makes a device alive, so this never answers 0. A device
        // that has gone is no longer found here, unlike an aggregate, which stays and reports 0.
        if (selector == kAudioDevicePropertyDeviceIsAlive)
            return writeValue (dataSize, data, (std::uint32_t) 1);
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, (double) impl->rateOf (*node));
        // A plain device only plays: a stereo sink gives one stream of 2 channels for the output
        // scope and no streams for any other.
        if (selector == kAudioDevicePropertyStreamConfiguration)
            return writeStreams (dataSize, data,
                                 address.mScope == kAudioObjectPropertyScopeOutput ? std::vector<int> { impl->channelsOf (*node) }
                                                                                   : std::vector<int> {});
        if (selector == kAudioDevicePropertyBufferFrameSizeRange)
            return writeValue (dataSize, data, bufferFrameSizeRange);
        return kAudioHardwareUnknownPropertyError;
    }

    if (auto* aggregate = impl->aggregateFor (object))
    {
        // Answered before the device is looked up. After a loss the node is usually gone, and a
        // listener told of the change must still read 0 here and not an error.
        if (selector == kAudioDevicePropertyDeviceIsAlive)
            return writeValue (dataSize, data, (std::uint32_t) (aggregate->alive ? 1 : 0));
        const auto* node = impl->nodeNamed (aggregate->deviceName);
        if (node == nullptr)
            return kAudioHardwareBadDeviceError;
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, (double) impl->rateOf (*node));
        if (selector == kAudioDevicePropertyBufferFrameSize)
            return writeValue (dataSize, data, aggregate->bufferFrames);
        if (selector == kAudioDevicePropertyBufferFrameSizeRange)
            return writeValue (dataSize, data, bufferFrameSizeRange);
        // The input side is the tap, so any scope but output gives tapChannels, which is also the
        // channel count runCycle puts in the input buffer. The output side has the channels of the
        // device.
        if (selector == kAudioDevicePropertyStreamConfiguration)
            return writeStreams (dataSize, data, { address.mScope == kAudioObjectPropertyScopeOutput ? impl->channelsOf (*node) : tapChannels });
        return kAudioHardwareUnknownPropertyError;
    }

    return kAudioHardwareBadObjectError;
}

OSStatus PipeWireSystemAudio::getPropertyString (AudioObjectID object, const AudioObjectPropertyAddress& address, juce::String& value)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    const auto selector = address.mSelector;
    if (object == kAudioObjectSystemObject && selector == kAudioObjectPropertyName)
    {
        value = "PipeWire";
        return kAudioHardwareNoError;
    }
    if (const auto* node = impl->deviceNode (object))
    {
        // The uid is the node's name, the same name createAggregate looks up when a description
        // refers to the device. The description is only for display, and the name stands in when
        // it is empty.
        const auto uid = juce::String::fromUTF8 (node->name.c_str());
        const auto name = node->description.empty() ? uid : juce::String::fromUTF8 (node->description.c_str());
        return SystemAudioLayerSupport::writeIdentity (selector, uid, name, value);
    }
    if (auto* aggregate = impl->aggregateFor (object))
    {
        if (selector == kAudioTapPropertyUncapturedProgram)
        {
            // loseDevice copies this text into the aggregate before it removes the tap, so the
            // answer is still there after the device has gone. While the tap exists, its own text
            // is the current one.
            const auto* tap = impl->tapFor (aggregate->tap);
            value = juce::String::fromUTF8 ((tap != nullptr ? tap->uncaptured : aggregate->uncaptured).c_str());
            return kAudioHardwareNoError;
        }
        return SystemAudioLayerSupport::writeIdentity (selector, aggregate->uid, aggregate->name, value);
    }
    if (auto* tap = impl->tapFor (object))
        return SystemAudioLayerSupport::writeIdentity (selector, tap->uuid, tap->name, value);
    return kAudioHardwareBadObjectError;
}

OSStatus PipeWireSystemAudio::setPropertyData (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t dataSize, const void* data)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (object);
    // A plain device exists but takes no settings here, which is told apart from an id that names
    // nothing.
    if (aggregate == nullptr)
        return impl->deviceNode (object) != nullptr ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
    std::uint32_t frames = 0;
    if (const auto status = SystemAudioLayerSupport::bufferFramesToSet (address, dataSize, data, minimumBufferFrames, maximumBufferFrames, frames);
        status != kAudioHardwareNoError)
        return status;
    // Setting the size already in use succeeds without a notification. The stored value is read by
    // startOutput, which turns 512 frames at a rate of 48000 into the latency request "512/48000"
    // for both the tap and the output.
    if (frames != aggregate->bufferFrames)
    {
        // The output takes the new size when the device next starts; whoever
        // listens decides when that is.
        aggregate->bufferFrames = frames;
        impl->fireListenersLater (object, kAudioDevicePropertyBufferFrameSize);
    }
    return kAudioHardwareNoError;
}

OSStatus PipeWireSystemAudio::addPropertyListener (AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address,
                                                   AudioObjectPropertyListenerProc proc,
                                                   void* clientData)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    return impl->listeners.add (object, address, proc, clientData);
}

OSStatus PipeWireSystemAudio::removePropertyListener (AudioObjectID object,
                                                      const AudioObjectPropertyAddress& address,
                                                      AudioObjectPropertyListenerProc proc,
                                                      void* clientData)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    // Under the lock: a notification under way has ended, none follows.
    Impl::Locked lock (*impl);
    return impl->listeners.remove (object, address, proc, clientData);
}

OSStatus PipeWireSystemAudio::createProcessTap (TapDescription& description, AudioObjectID& tap)
{
    // Cleared first, so each early return leaves the caller with no tap id.
    tap = kAudioObjectUnknown;
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    // Creating a tap may have to wait for the server, so a caller on a thread that must not wait
    // is refused before anything is made.
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    if (! impl->ensureConnected (lock))
        return kAudioHardwareNotRunningError;
    return impl->createTap (description, tap);
}

OSStatus PipeWireSystemAudio::destroyProcessTap (AudioObjectID tap)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    if (impl->tapFor (tap) == nullptr)
        return kAudioHardwareBadObjectError;
    // The outputs go first because the tap's cycle holds a pointer to the output it feeds, and
    // stopOutput clears that pointer on the data thread. The aggregates themselves stay, but
    // startOutput needs the tap to start them again.
    for (auto& [id, aggregate] : impl->aggregates)
        if (aggregate->tap == tap)
            impl->stopOutput (*aggregate);
    impl->removeTap (tap, true);
    return kAudioHardwareNoError;
}

OSStatus PipeWireSystemAudio::createAggregateDevice (const juce::var& description, AudioObjectID& device)
{
    device = kAudioObjectUnknown;
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    // Only checks for a connection and does not try to make one: the description has to name a tap
    // that already exists.
    if (! impl->ready)
        return kAudioHardwareNotRunningError;
    return impl->createAggregate (description, device);
}

OSStatus PipeWireSystemAudio::destroyAggregateDevice (AudioObjectID device)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    // Must come before the erase: the Output points back to its Aggregate, and its stream may
    // still be in use by the data thread until stopOutput returns. The tap is left alone and has
    // to be destroyed separately.
    impl->stopOutput (*aggregate);
    impl->aggregates.erase (device);
    return kAudioHardwareNoError;
}

OSStatus PipeWireSystemAudio::createIOProcID (AudioObjectID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID& procID)
{
    procID = nullptr;
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    if (proc == nullptr)
        return kAudioHardwareIllegalOperationError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return impl->deviceNode (device) != nullptr ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
    // publishProcs copies the started procedures into an array of maximumProcs entries and passes
    // over what does not fit. Refusing here means a registered procedure is not silently left out.
    if (aggregate->procs.size() >= (size_t) maximumProcs)
        return kAudioHardwareUnspecifiedError;
    // Registers only; the procedure is not called until startDevice marks it as started.
    procID = aggregate->procs.add (proc, clientData, ++impl->procCount);
    return kAudioHardwareNoError;
}

OSStatus PipeWireSystemAudio::destroyIOProcID (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    if (! aggregate->procs.remove (procID))
        return kAudioHardwareIllegalOperationError;
    // The data thread works from its own copy of the list, so it would go on calling the removed
    // procedure without this. Both ways through wait for the data thread, so once this returns the
    // procedure is no longer called and its client data may go.
    impl->stopOutputUnlessStarted (*aggregate);
    return kAudioHardwareNoError;
}

OSStatus PipeWireSystemAudio::startDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    if (! lock.canWait())
        return kAudioHardwareIllegalOperationError;
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    // Marked before the output starts, because startOutput ends in publishProcs, which passes on
    // only the started procedures.
    if (! aggregate->procs.setStarted (procID, true))
        return kAudioHardwareIllegalOperationError;
    // One stream serves all procedures of an aggregate: the first start opens it, a second only
    // joins the published list.
    if (aggregate->output != nullptr)
    {
        impl->publishProcs (*aggregate);
        return kAudioHardwareNoError;
    }
    const auto status = impl->startOutput (*aggregate);
    // Takes the mark back, or anyStarted would count a procedure whose start failed and a later
    // stop of another would keep the output running for it.
    if (status != kAudioHardwareNoError)
        aggregate->procs.setStarted (procID, false);
    return status;
}

OSStatus PipeWireSystemAudio::stopDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    if (impl->loop == nullptr)
        return kAudioHardwareNotRunningError;
    Impl::Locked lock (*impl);
    auto* aggregate = impl->aggregateFor (device);
    if (aggregate == nullptr)
        return kAudioHardwareBadObjectError;
    if (! aggregate->procs.setStarted (procID, false))
        return kAudioHardwareIllegalOperationError;
    // Stopping the last started procedure destroys the stream, and the next startDevice builds a
    // new one. While others are still started, only the list changes.
    impl->stopOutputUnlessStarted (*aggregate);
    return kAudioHardwareNoError;
}

// There is no permission to ask for here: the completion, if given, is called with true before
// this returns.
bool PipeWireSystemAudio::accessRequest (std::function<void (bool)> completion)
{
    if (completion)
        completion (true);
    return true;
}

PipeWireSystemAudio::GraphStatistics PipeWireSystemAudio::getGraphStatistics()
{
    GraphStatistics statistics;
    if (impl->loop == nullptr)
        return statistics;
    Impl::Locked lock (*impl);
    // Pairs with the release store in runCycle: once the flag is seen, the clock id written before
    // it is seen too. Before the first cycle the CPU time keeps its default.
    if (impl->dataThreadKnown.load (std::memory_order_acquire))
    {
        timespec t {};
        // The clock counts the CPU time the data thread has used since it began, so load over a
        // period is the difference of two readings. 2 s and 500000000 ns give 2.5.
        if (clock_gettime (impl->dataThreadClock, &t) == 0)
            statistics.dataThreadCpuSeconds = (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
    // Reports the first aggregate that has an output and stops there; several running outputs are
    // not added up. The counters belong to the Output, so they start again with each new one.
    for (const auto& [id, aggregate] : impl->aggregates)
    {
        const auto* output = aggregate->output.get();
        if (output == nullptr)
            continue;
        // The data thread may finish a cycle between two of these loads, so the values need not
        // all belong to the same cycle.
        constexpr auto relaxed = std::memory_order_relaxed;
        statistics.cycles = output->cycles.load (relaxed);
        statistics.frames = output->frames.load (relaxed);
        statistics.latencyMeasurements = output->latencyMeasurements.load (relaxed);
        // The mean is this sum divided by latencyMeasurements: measurements of 10 ms and 14 ms are
        // held as 24000000 ns, become 0.024 s here, and average 0.012 s.
        statistics.addedLatencySecondsSum = (double) output->latencyNanosecondsSum.load (relaxed) * 1.0e-9;
        statistics.addedLatencySecondsMax = (double) output->latencyNanosecondsMax.load (relaxed) * 1.0e-9;
        statistics.missingBuffers = output->missingBuffers.load (relaxed);
        statistics.quantum = output->quantum.load (relaxed);
        break;
    }
    return statistics;
}

juce::String PipeWireSystemAudio::tapNodeNameForTesting (AudioObjectID tap)
{
    Impl::Locked lock (*impl);
    const auto* found = impl->tapFor (tap);
    return found != nullptr ? juce::String (found->nodeName) : juce::String();
}

void PipeWireSystemAudio::setDefaultFightsForTesting (int budget, int heldMs)
{
    Impl::Locked lock (*impl);
    impl->defaultFightBudget = budget;
    impl->defaultHeldMs = heldMs;
}

void PipeWireSystemAudio::abandonForTesting()
{
    Impl::Locked lock (*impl);
    // Outputs are stopped while the connection is still there, since stopOutput needs the
    // context's data loop and destroys a stream made on the core. It resets only the aggregate's
    // output and erases nothing from the map, so the loop may go on.
    for (auto& [id, aggregate] : impl->aggregates)
        impl->stopOutput (*aggregate);
    impl->dropConnection();
}

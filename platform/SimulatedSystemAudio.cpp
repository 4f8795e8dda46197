/*
 * Answers the system audio calls from tables in memory, so that tests can script failures, drive
 * the audio procedures and check which calls were made. Each simulated call goes through enter(),
 * which logs it and looks up a scripted status. Started procedures run only inside cycle(), called
 * directly or by the clock thread. stateLock guards the tables and the log, ioLock spans a cycle,
 * listenerLock a notification, clockLock the clock's flag and count. Where locks nest, ioLock or
 * clockLock comes before stateLock, and procedures and listeners run without stateLock so that
 * they can read properties.
 */
#include "platform/SimulatedSystemAudio.h"

#include "platform/SystemAudioLayerSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// Builds a buffer list over memory the object owns. Both vectors get their full size before the
// loop, because the list keeps raw pointers into them. Two channels of 512 frames give 1024
// samples and a size of 4096 bytes.
SyntheticBufferList::SyntheticBufferList (std::vector<Buffer> layout)
{
    storage.resize (layout.size());
    buffers.resize (layout.size());
    for (size_t i = 0; i < layout.size(); ++i)
    {
        const auto& b = layout[i];
        // A negative product counts as no samples; the pointer below is then null as well.
        if (b.hasData)
            storage[i].assign ((size_t) std::max (0, b.channels * b.frames), 0.0f);
        buffers[i].mNumberChannels = (std::uint32_t) std::max (0, b.channels);
        buffers[i].mDataByteSize = (std::uint32_t) (std::max (0, b.channels * b.frames) * (int) sizeof (float));
        // A buffer without data still claims its size, as a faulty driver's would.
        buffers[i].mData = b.hasData && ! storage[i].empty() ? storage[i].data() : nullptr;
    }
    list.mNumberBuffers = (std::uint32_t) buffers.size();
    list.mBuffers = buffers.data();
}

// Buffers without data have empty storage, so the loop passes over them.
void SyntheticBufferList::fill (float value)
{
    for (auto& samples : storage)
        std::fill (samples.begin(), samples.end(), value);
}

//==============================================================================
const char* SimulatedSystemAudio::nameOf (Call call)
{
    // Without a default label, a compiler that checks enum switches can point out a Call missing
    // here. The last return serves values outside the enum.
    switch (call)
    {
        case Call::GetPropertyDataSize: return "GetPropertyDataSize";
        case Call::GetPropertyData: return "GetPropertyData";
        case Call::GetPropertyString: return "GetPropertyString";
        case Call::SetPropertyData: return "SetPropertyData";
        case Call::AddPropertyListener: return "AddPropertyListener";
        case Call::RemovePropertyListener: return "RemovePropertyListener";
        case Call::CreateProcessTap: return "CreateProcessTap";
        case Call::DestroyProcessTap: return "DestroyProcessTap";
        case Call::CreateAggregateDevice: return "CreateAggregateDevice";
        case Call::DestroyAggregateDevice: return "DestroyAggregateDevice";
        case Call::CreateIOProcID: return "CreateIOProcID";
        case Call::DestroyIOProcID: return "DestroyIOProcID";
        case Call::StartDevice: return "StartDevice";
        case Call::StopDevice: return "StopDevice";
        case Call::AccessPreflight: return "AccessPreflight";
        case Call::AccessRequest: return "AccessRequest";
        case Call::PreflightScreenCapture: return "PreflightScreenCapture";
        case Call::RequestScreenCapture: return "RequestScreenCapture";
    }
    return "?";
}

SimulatedSystemAudio::SimulatedSystemAudio()
{
    // The destructor passes null whichever instance was set last, so the lifetimes of two
    // instances should not overlap.
    SystemAudio::setForTesting (this);
}

SimulatedSystemAudio::~SimulatedSystemAudio()
{
    // The clock thread works on this object's members, and destroying a std::thread that is still
    // joinable ends the program.
    stopClock();
    SystemAudio::setForTesting (nullptr);
}

// The status holds for every later call of this kind until kAudioHardwareNoError removes it, so
// the map contains failures only.
void SimulatedSystemAudio::setStatus (Call call, OSStatus status)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (status == kAudioHardwareNoError)
        callStatuses.erase (call);
    else
        callStatuses[call] = status;
}

// Applies to the selector on whatever object it is asked of, and to reads, writes and listener
// calls alike.
void SimulatedSystemAudio::setPropertyStatus (AudioObjectPropertySelector selector, OSStatus status)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (status == kAudioHardwareNoError)
        propertyStatuses.erase (selector);
    else
        propertyStatuses[selector] = status;
}

OSStatus SimulatedSystemAudio::enter (Call call, AudioObjectID object, AudioObjectPropertySelector selector)
{
    // Lock held by the caller.
    log.push_back ({ call, object, selector });
    // A status set for the call wins over one set for the property. The call is already in the log
    // by now, so refused calls are counted too.
    if (auto found = callStatuses.find (call); found != callStatuses.end())
        return found->second;
    // Zero is the selector of calls that concern no property.
    if (selector != 0)
        if (auto found = propertyStatuses.find (selector); found != propertyStatuses.end())
            return found->second;
    return kAudioHardwareNoError;
}

std::vector<SimulatedSystemAudio::LoggedCall> SimulatedSystemAudio::calls() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return log;
}

std::vector<juce::String> SimulatedSystemAudio::callNames (bool withReads) const
{
    std::vector<juce::String> names;
    // calls() takes stateLock and returns a copy. Holding the lock here as well would deadlock, as
    // std::mutex is not recursive.
    for (const auto& c : calls())
    {
        const bool read = c.call == Call::GetPropertyData || c.call == Call::GetPropertyDataSize || c.call == Call::GetPropertyString;
        if (withReads || ! read)
            names.emplace_back (nameOf (c.call));
    }
    return names;
}

int SimulatedSystemAudio::count (Call call) const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return (int) std::count_if (log.begin(), log.end(), [call] (const LoggedCall& c) { return c.call == call; });
}

void SimulatedSystemAudio::clearLog()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    log.clear();
}

std::optional<TapDescription> SimulatedSystemAudio::lastTapDescription() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return lastTap;
}

juce::var SimulatedSystemAudio::lastAggregateDescription() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return lastAggregate;
}

int SimulatedSystemAudio::liveTaps() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return (int) taps.size();
}

int SimulatedSystemAudio::liveAggregates() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return (int) aggregates.size();
}

// Counts registered procedures, started or not; those of a destroyed aggregate went with it.
int SimulatedSystemAudio::liveIOProcs() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    int count = 0;
    for (const auto& [id, aggregate] : aggregates)
        count += (int) aggregate.procs.size();
    return count;
}

int SimulatedSystemAudio::listenerCount() const
{
    const std::lock_guard<std::mutex> lock (listenerLock);
    return (int) listeners.size();
}

// Takes no lock: the caller holds stateLock, as the clock's wait condition does.
bool SimulatedSystemAudio::anyRunning() const
{
    for (const auto& [id, aggregate] : aggregates)
        for (const auto& [key, registration] : aggregate.procs)
            if (registration.started)
                return true;
    return false;
}

// Gives the first aggregate found with a started procedure, or kAudioObjectUnknown. Unlike
// anyRunning() it locks for itself, so it must not be called with stateLock held.
AudioObjectID SimulatedSystemAudio::runningDevice() const
{
    const std::lock_guard<std::mutex> lock (stateLock);
    for (const auto& [id, aggregate] : aggregates)
        for (const auto& [key, registration] : aggregate.procs)
            if (registration.started)
                return id;
    return kAudioObjectUnknown;
}

// The pointer leads into the device list, so it is good only while that list stays unchanged;
// callers here use it under stateLock and do not keep it.
const SimulatedSystemAudio::Device* SimulatedSystemAudio::deviceWithId (AudioObjectID id) const
{
    for (const auto& d : devices)
        if (d.id == id)
            return &d;
    return nullptr;
}

const SimulatedSystemAudio::Device* SimulatedSystemAudio::deviceWithUID (const juce::String& uid) const
{
    for (const auto& d : devices)
        if (d.uid == uid)
            return &d;
    return nullptr;
}

//==============================================================================
namespace
{
using SystemAudioLayerSupport::writeStreams;
using SystemAudioLayerSupport::writeValue;

OSStatus writeIds (std::uint32_t& dataSize, void* data, const std::vector<AudioObjectID>& ids)
{
    return SystemAudioLayerSupport::writeArray (dataSize, data, ids, false);
}
} // namespace

OSStatus SimulatedSystemAudio::getPropertyDataSize (AudioObjectID object,
                                                    const AudioObjectPropertyAddress& address,
                                                    std::uint32_t& dataSize)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    // A refused or failed query leaves the size at 0.
    dataSize = 0;
    if (const auto status = enter (Call::GetPropertyDataSize, object, address.mSelector); status != kAudioHardwareNoError)
        return status;
    // The size of what a read would give now.
    std::vector<std::uint8_t> room (1 << 16);
    // A scratch buffer of 65536 bytes takes the value, and readProperty() turns the capacity into
    // the size written. Calling it directly, not through getPropertyData(), keeps the log at one
    // entry and avoids locking stateLock twice.
    auto size = (std::uint32_t) room.size();
    const auto status = readProperty (object, address, size, room.data());
    if (status == kAudioHardwareNoError)
        dataSize = size;
    return status;
}

OSStatus SimulatedSystemAudio::getPropertyData (AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                std::uint32_t& dataSize,
                                                void* data)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (const auto status = enter (Call::GetPropertyData, object, address.mSelector); status != kAudioHardwareNoError)
        return status;
    return readProperty (object, address, dataSize, data);
}

// Expects stateLock to be held. The object decides first and the selector second: a known object
// without the property gives kAudioHardwareUnknownPropertyError, an id found in none of the tables
// kAudioHardwareBadObjectError. Taps are not looked up, so they have no readable properties.
// dataSize is the room on entry.
OSStatus SimulatedSystemAudio::readProperty (AudioObjectID object,
                                             const AudioObjectPropertyAddress& address,
                                             std::uint32_t& dataSize,
                                             void* data) const
{
    const auto selector = address.mSelector;

    if (object == kAudioObjectSystemObject)
    {
        if (selector == kAudioHardwarePropertyDevices)
        {
            std::vector<AudioObjectID> ids;
            for (const auto& d : devices)
                ids.push_back (d.id);
            return writeIds (dataSize, data, ids);
        }
        if (selector == kAudioHardwarePropertyProcessObjectList)
        {
            std::vector<AudioObjectID> ids;
            for (const auto& p : processes)
                ids.push_back (p.id);
            return writeIds (dataSize, data, ids);
        }
        if (selector == kAudioHardwarePropertyDefaultOutputDevice)
            return writeValue (dataSize, data, defaultOutputDevice);
        return kAudioHardwareUnknownPropertyError;
    }

    // Processes are searched before devices, so a process would answer for an id that both used.
    for (const auto& p : processes)
        if (p.id == object)
            return selector == kAudioProcessPropertyPID ? writeValue (dataSize, data, p.pid) : kAudioHardwareUnknownPropertyError;

    if (const auto* device = deviceWithId (object))
    {
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, device->sampleRate);
        if (selector == kAudioDevicePropertyBufferFrameSizeRange)
            return writeValue (dataSize, data, device->bufferFrameSizeRange);
        // A plain device has streams in the output scope only; any other scope gets an empty list.
        if (selector == kAudioDevicePropertyStreamConfiguration)
            return writeStreams (dataSize, data,
                                 address.mScope == kAudioObjectPropertyScopeOutput ? device->outputStreams : std::vector<int> {});
        return kAudioHardwareUnknownPropertyError;
    }

    if (auto found = aggregates.find (object); found != aggregates.end())
    {
        const auto& aggregate = found->second;
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return writeValue (dataSize, data, aggregate.sampleRate);
        if (selector == kAudioDevicePropertyBufferFrameSize)
            return writeValue (dataSize, data, aggregate.bufferFrames);
        if (selector == kAudioDevicePropertyStreamConfiguration)
        {
            // The aggregate's outputs are those of its main device, looked up at each read, so a
            // device that has since left the list gives one stereo stream instead. Any other scope
            // reports one stereo stream, the captured input.
            const auto* device = deviceWithUID (aggregate.deviceUID);
            const auto outputs = device != nullptr ? device->outputStreams : std::vector<int> { 2 };
            return writeStreams (dataSize, data, address.mScope == kAudioObjectPropertyScopeOutput ? outputs : std::vector<int> { 2 });
        }
        return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareBadObjectError;
}

OSStatus SimulatedSystemAudio::getPropertyString (AudioObjectID object, const AudioObjectPropertyAddress& address, juce::String& value)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (const auto status = enter (Call::GetPropertyString, object, address.mSelector); status != kAudioHardwareNoError)
        return status;
    if (const auto* device = deviceWithId (object))
        return SystemAudioLayerSupport::writeIdentity (address.mSelector, device->uid, device->name, value);
    // An aggregate's identity comes from the description it was created with, not from the device
    // beneath it.
    if (auto found = aggregates.find (object); found != aggregates.end())
        return SystemAudioLayerSupport::writeIdentity (address.mSelector, found->second.description[kAudioAggregateDeviceUIDKey].toString(),
                                                       found->second.description[kAudioAggregateDeviceNameKey].toString(), value);
    return kAudioHardwareBadObjectError;
}

OSStatus SimulatedSystemAudio::setPropertyData (AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                std::uint32_t dataSize,
                                                const void* data)
{
    // Carried out of the locked block, because the listeners must run after stateLock is released:
    // one that reads a property takes that lock on another thread, while this one waits for it to
    // finish.
    bool changed = false;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        if (const auto status = enter (Call::SetPropertyData, object, address.mSelector); status != kAudioHardwareNoError)
            return status;
        auto found = aggregates.find (object);
        // Only aggregates can be written to. A plain device is known but refuses, whereas an
        // unknown id is a bad object.
        if (found == aggregates.end())
            return deviceWithId (object) != nullptr ? kAudioHardwareUnsupportedOperationError : kAudioHardwareBadObjectError;
        if (address.mSelector != kAudioDevicePropertyBufferFrameSize)
            return kAudioHardwareUnknownPropertyError;
        // The size has to match exactly before the copy; memcpy makes no demand on the alignment
        // of data.
        if (data == nullptr || dataSize != sizeof (std::uint32_t))
            return kAudioHardwareBadPropertySizeError;
        std::uint32_t frames = 0;
        std::memcpy (&frames, data, sizeof (frames));
        // Writing the present value sends no notice: from 512 to 256 the listeners hear once, from
        // 256 to 256 not at all.
        changed = frames != found->second.bufferFrames;
        found->second.bufferFrames = frames;
    }
    if (changed)
        notifyListeners (object, kAudioDevicePropertyBufferFrameSize);
    return kAudioHardwareNoError;
}

OSStatus SimulatedSystemAudio::addPropertyListener (AudioObjectID object,
                                                    const AudioObjectPropertyAddress& address,
                                                    AudioObjectPropertyListenerProc proc,
                                                    void* clientData)
{
    {
        // stateLock is given up before listenerLock is taken. A notification holds listenerLock
        // while a listener may be waiting for stateLock, so holding the two together here could
        // deadlock.
        const std::lock_guard<std::mutex> lock (stateLock);
        if (const auto status = enter (Call::AddPropertyListener, object, address.mSelector); status != kAudioHardwareNoError)
            return status;
    }
    const std::lock_guard<std::mutex> lock (listenerLock);
    listeners.add ({ object, address.mSelector, proc, clientData });
    return kAudioHardwareNoError;
}

OSStatus SimulatedSystemAudio::removePropertyListener (AudioObjectID object,
                                                       const AudioObjectPropertyAddress& address,
                                                       AudioObjectPropertyListenerProc proc,
                                                       void* clientData)
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        if (const auto status = enter (Call::RemovePropertyListener, object, address.mSelector); status != kAudioHardwareNoError)
            return status;
    }
    // Waits for a notification under way: afterwards proc is not called.
    const std::lock_guard<std::mutex> lock (listenerLock);
    // Removing a listener that is not registered is reported as an error, which shows up an
    // unbalanced removal.
    return listeners.remove ({ object, address.mSelector, proc, clientData }) ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

OSStatus SimulatedSystemAudio::createProcessTap (TapDescription& description, AudioObjectID& tap)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    tap = kAudioObjectUnknown;
    // Kept before the status check, so that a test can inspect an attempt that was refused.
    lastTap = description;
    if (const auto status = enter (Call::CreateProcessTap); status != kAudioHardwareNoError)
        return status;
    if (deviceWithUID (description.deviceUID) == nullptr)
        return kAudioHardwareBadDeviceError;
    // A scripted UUID is written into the caller's own description, which is passed by reference.
    // lastTap is stored again below so that it carries the UUID too.
    if (tapUUID.has_value())
        description.uuid = *tapUUID;
    // Ids only count upwards, so a destroyed tap's id is not handed out again and a late use of it
    // fails.
    tap = nextTap++;
    taps.emplace (tap, description);
    lastTap = description;
    return kAudioHardwareNoError;
}

OSStatus SimulatedSystemAudio::destroyProcessTap (AudioObjectID tap)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    if (const auto status = enter (Call::DestroyProcessTap, tap); status != kAudioHardwareNoError)
        return status;
    return taps.erase (tap) > 0 ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus SimulatedSystemAudio::createAggregateDevice (const juce::var& description, AudioObjectID& device)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    device = kAudioObjectUnknown;
    // Recorded even when the creation then fails.
    lastAggregate = description;
    if (const auto status = enter (Call::CreateAggregateDevice); status != kAudioHardwareNoError)
        return status;
    // The main sub-device must be the UID of a listed device; without one no aggregate is made and
    // device stays kAudioObjectUnknown.
    const auto uid = description[kAudioAggregateDeviceMainSubDeviceKey].toString();
    const auto* sub = deviceWithUID (uid);
    if (sub == nullptr)
        return kAudioHardwareBadDeviceError;
    Aggregate aggregate;
    aggregate.description = description;
    aggregate.deviceUID = uid;
    // The rate is copied at creation. A later change to the device's entry does not reach the
    // aggregate; changeFormat() does that.
    aggregate.sampleRate = sub->sampleRate;
    aggregate.bufferFrames = aggregateBufferFrames;
    device = nextAggregate++;
    aggregates.emplace (device, std::move (aggregate));
    return kAudioHardwareNoError;
}

OSStatus SimulatedSystemAudio::destroyAggregateDevice (AudioObjectID device)
{
    // Waits for the cycle under way, whose procedures may belong to this aggregate. The order,
    // ioLock and then stateLock, is that of cycle(); the reverse could deadlock. For the same
    // reason a procedure must not call this from inside a cycle.
    const std::lock_guard<std::mutex> io (ioLock);
    const std::lock_guard<std::mutex> lock (stateLock);
    if (const auto status = enter (Call::DestroyAggregateDevice, device); status != kAudioHardwareNoError)
        return status;
    // The aggregate's registrations go with it, whether started or not.
    return aggregates.erase (device) > 0 ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus SimulatedSystemAudio::createIOProcID (AudioObjectID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID& procID)
{
    const std::lock_guard<std::mutex> lock (stateLock);
    procID = nullptr;
    if (const auto status = enter (Call::CreateIOProcID, device); status != kAudioHardwareNoError)
        return status;
    auto found = aggregates.find (device);
    if (found == aggregates.end() || proc == nullptr)
        return kAudioHardwareBadObjectError;
    // Incremented before use, so a counter that starts at zero does not yield a key that reads as
    // a null id.
    const auto key = ++nextProc;
    found->second.procs[key] = { proc, clientData, false };
    // The id is only a number in the shape of a function pointer. It serves as a key for the other
    // calls and must never be called.
    procID = reinterpret_cast<AudioDeviceIOProcID> (key);
    return kAudioHardwareNoError;
}

OSStatus SimulatedSystemAudio::destroyIOProcID (AudioObjectID device, AudioDeviceIOProcID procID)
{
    // As in destroyAggregateDevice(), the cycle under way ends first, so the client data can be
    // released once this returns successfully.
    const std::lock_guard<std::mutex> io (ioLock);
    const std::lock_guard<std::mutex> lock (stateLock);
    if (const auto status = enter (Call::DestroyIOProcID, device); status != kAudioHardwareNoError)
        return status;
    auto found = aggregates.find (device);
    if (found == aggregates.end())
        return kAudioHardwareBadObjectError;
    // A procedure that is still started can be removed as well; no stop is required before.
    return found->second.procs.erase (reinterpret_cast<std::uintptr_t> (procID)) > 0 ? kAudioHardwareNoError
                                                                                     : kAudioHardwareIllegalOperationError;
}

OSStatus SimulatedSystemAudio::startDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        if (const auto status = enter (Call::StartDevice, device); status != kAudioHardwareNoError)
            return status;
        auto found = aggregates.find (device);
        if (found == aggregates.end())
            return kAudioHardwareBadObjectError;
        auto registration = found->second.procs.find (reinterpret_cast<std::uintptr_t> (procID));
        if (registration == found->second.procs.end())
            return kAudioHardwareIllegalOperationError;
        // Starting twice succeeds and leaves one registration running, so a single stop is enough.
        registration->second.started = true;
    }
    {
        // The clock tests its condition under this lock: taken once here, the
        // wake-up cannot fall between its test and its wait.
        const std::lock_guard<std::mutex> lock (clockLock);
    }
    // By now stateLock is released. The clock takes it while holding clockLock, so taking
    // clockLock inside the block above could deadlock.
    clockWake.notify_all();
    // The hook runs with no lock held and before the caller gets its answer, so a test can run
    // cycle() or change state at just that moment.
    if (onDeviceStarted)
        onDeviceStarted();
    return kAudioHardwareNoError;
}

OSStatus SimulatedSystemAudio::stopDevice (AudioObjectID device, AudioDeviceIOProcID procID)
{
    // Waits for the cycle under way: afterwards the procedure is not called.
    const std::lock_guard<std::mutex> io (ioLock);
    // Logged only after the wait for the cycle, so the entry marks the point from which the
    // procedure is silent.
    const std::lock_guard<std::mutex> lock (stateLock);
    if (const auto status = enter (Call::StopDevice, device); status != kAudioHardwareNoError)
        return status;
    auto found = aggregates.find (device);
    if (found == aggregates.end())
        return kAudioHardwareBadObjectError;
    auto registration = found->second.procs.find (reinterpret_cast<std::uintptr_t> (procID));
    if (registration == found->second.procs.end())
        return kAudioHardwareIllegalOperationError;
    // Stopping a registered procedure that is not running succeeds too.
    registration->second.started = false;
    return kAudioHardwareNoError;
}

int SimulatedSystemAudio::accessPreflight()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    // The status from enter() is dropped: setStatus() does not alter this answer, preflightAnswer
    // does.
    enter (Call::AccessPreflight);
    return preflightAnswer;
}

bool SimulatedSystemAudio::accessRequest (std::function<void (bool)> completion)
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        enter (Call::AccessRequest);
        // With false the completion is never called, so the caller must not wait for it.
        if (! requestAvailable)
            return false;
    }
    if (onAccessRequest)
    {
        // The hook takes over the completion and may keep it, which lets a test answer late or not
        // at all.
        onAccessRequest (std::move (completion));
        return true;
    }
    // The system answers on a thread of its own.
    std::thread answer ([completion = std::move (completion), granted = requestAnswer] { completion (granted); });
    // The completion has finished when this returns. It must not need a lock that the caller
    // holds, or the join would never end.
    answer.join();
    return true;
}

bool SimulatedSystemAudio::preflightScreenCaptureAccess()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    // As in accessPreflight(), the call is logged but a scripted status has no effect.
    enter (Call::PreflightScreenCapture);
    return screenCaptureGranted;
}

bool SimulatedSystemAudio::requestScreenCaptureAccess()
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        enter (Call::RequestScreenCapture);
    }
    ++screenRequests;
    return screenCaptureRequestAnswer;
}

//==============================================================================
bool SimulatedSystemAudio::cycle (const AudioBufferList* input, AudioBufferList* output)
{
    // Held until the last procedure returns; this is what stopDevice() and the destroy calls wait
    // for.
    const std::lock_guard<std::mutex> io (ioLock);
    struct Started
    {
        AudioObjectID device;
        AudioDeviceIOProc proc;
        void* clientData;
    };
    // A fixed array spares the cycle an allocation. It also sets the limit: at most eight started
    // procedures run per cycle, and further ones are passed over.
    Started started[8];
    int count = 0;
    {
        // The started procedures are copied out and the lock is released before they run, so that
        // a procedure can read properties. ioLock keeps the copies valid, since no registration
        // can be stopped or removed meanwhile.
        const std::lock_guard<std::mutex> lock (stateLock);
        for (const auto& [id, aggregate] : aggregates)
            for (const auto& [key, registration] : aggregate.procs)
                if (registration.started && count < 8)
                    started[count++] = { id, registration.proc, registration.clientData };
    }
    const AudioTimeStamp now;
    for (int i = 0; i < count; ++i)
        started[i].proc (started[i].device, &now, input, &now, output, &now, started[i].clientData);
    // False means that nothing was started, which the clock does not count as a cycle.
    return count > 0;
}

void SimulatedSystemAudio::startClock (std::vector<SyntheticBufferList::Buffer> inputLayout,
                                       std::vector<SyntheticBufferList::Buffer> outputLayout)
{
    // The earlier thread may still be using the buffers replaced below, and assigning to a
    // joinable std::thread ends the program.
    stopClock();
    clockInput.emplace (std::move (inputLayout));
    // The input is a constant 0.25 in each sample, easy to recognise in what a procedure passes
    // on. The output buffers are not refilled between cycles.
    clockInput->fill (0.25f);
    clockOutput.emplace (std::move (outputLayout));
    // Needs no lock, as no clock thread exists at this point.
    clockStop = false;
    clock = std::thread ([this] { runClock(); });
}

void SimulatedSystemAudio::stopClock()
{
    // Makes a second stop, or one without a start, do nothing.
    if (! clock.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock (clockLock);
        // Set under clockLock so that the change cannot slip between the clock's test and its
        // wait. The join comes after the lock is released, since the thread needs it to see the
        // flag.
        clockStop = true;
    }
    clockWake.notify_all();
    clock.join();
}

void SimulatedSystemAudio::runClock()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (clockLock);
            // Sleeps while nothing is started, rather than spinning. The condition takes stateLock
            // inside clockLock, so no code may take the two in the opposite order.
            clockWake.wait (lock, [this] {
                if (clockStop)
                    return true;
                const std::lock_guard<std::mutex> state (stateLock);
                return anyRunning();
            });
            if (clockStop)
                return;
        }
        // Runs without clockLock, so that awaitClockCycles() and stopClock() are not held up by a
        // procedure. If the device was stopped since the test, cycle() finds nothing and the count
        // stays.
        if (cycle (clockInput->get(), clockOutput->get()))
        {
            {
                const std::lock_guard<std::mutex> lock (clockLock);
                ++clockCycles;
            }
            clockProgress.notify_all();
        }
        // Cycles follow one another without any pacing; yielding gives a thread that waits for
        // ioLock a chance to get it.
        std::this_thread::yield();
    }
}

bool SimulatedSystemAudio::awaitClockCycles (std::uint64_t count)
{
    std::unique_lock<std::mutex> lock (clockLock);
    // Counts from the moment of the call: with 40 cycles done, asking for 3 waits for 43. The
    // first of them may have begun before the call, so ask for at least 2 to be sure of a whole
    // cycle after it.
    const auto target = clockCycles + count;
    // False after 30 seconds, for instance when nothing is started, so a test fails rather than
    // hangs.
    return clockProgress.wait_for (lock, std::chrono::seconds (30), [&] { return clockCycles >= target; });
}

void SimulatedSystemAudio::changeFormat (AudioObjectID device, double sampleRate, std::uint32_t bufferFrames)
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        // Both values are in place before the first notice, so a listener told of the rate already
        // reads the new buffer size. Unlike setPropertyData(), the notices go out even when
        // nothing changed or the id is unknown.
        if (auto found = aggregates.find (device); found != aggregates.end())
        {
            found->second.sampleRate = sampleRate;
            found->second.bufferFrames = bufferFrames;
        }
    }
    notifyListeners (device, kAudioDevicePropertyNominalSampleRate);
    notifyListeners (device, kAudioDevicePropertyBufferFrameSize);
}

void SimulatedSystemAudio::notifyListeners (AudioObjectID object, AudioObjectPropertySelector selector)
{
    // Listeners are called on a thread other than the caller's, yet the caller waits until they
    // are done, which keeps tests predictable. The caller must not hold listenerLock, nor
    // stateLock if a listener reads properties. A listener must not add or remove listeners
    // itself, as listenerLock is held around it.
    std::thread notifier ([this, object, selector] {
        const std::lock_guard<std::mutex> lock (listenerLock);
        listeners.notify (object, selector);
    });
    notifier.join();
}

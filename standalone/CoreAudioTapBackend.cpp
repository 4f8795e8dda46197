/*
 * Captures what other programs play with a process tap, joins the tap and the chosen output device
 * in one private aggregate device, and runs an I/O callback on it that feeds the processing
 * function. start() builds tap, aggregate, I/O proc and listeners in that order and undoes the
 * earlier steps when one fails; releaseAll() takes a complete setup down. The property listeners
 * only post to the message thread, where handleLoss() and handleStreamFormatChange() act if the
 * alive token still exists. The audio callback shares ioActive, the channel pair, the processing
 * function and the relaxed counters with the other methods.
 */
#include "standalone/CoreAudioTapBackend.h"

#include "core/BuildSettings.h"
#include "standalone/CoreAudioDeviceUtils.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace
{
constexpr AudioObjectPropertyAddress globalAddress (AudioObjectPropertySelector selector)
{
    return { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
}

constexpr const char* tapAndDeviceName = "MORVEK Auralith";

/** The domain part of the bundle identifier ("com.morvek" of "com.morvek.auralith2"). */
juce::String reverseDomainPrefix()
{
    const auto id = BuildSettings::get().bundleIdentifier;
    return id.containsChar ('.') ? id.upToLastOccurrenceOf (".", false, false) : id;
}

/** The process object of this process, to keep our own output out of the tap; 0 when none. */
AudioObjectID ownProcessObject()
{
    auto& system = SystemAudio::get();
    const auto address = globalAddress (kAudioHardwarePropertyProcessObjectList);
    std::uint32_t size = 0;
    if (system.getPropertyDataSize (kAudioObjectSystemObject, address, size) != kAudioHardwareNoError || size == 0)
        return kAudioObjectUnknown;
    std::vector<AudioObjectID> processes (size / sizeof (AudioObjectID), kAudioObjectUnknown);
    size = (std::uint32_t) (processes.size() * sizeof (AudioObjectID));
    if (system.getPropertyData (kAudioObjectSystemObject, address, size, processes.data()) != kAudioHardwareNoError)
        return kAudioObjectUnknown;
    processes.resize (size / sizeof (AudioObjectID));

    const auto self = (std::int32_t) getpid();
    for (auto process : processes)
    {
        std::int32_t pid = 0;
        // A process can exit between reading the list and asking for its PID; the read then fails
        // and the search goes on.
        if (CoreAudioDeviceUtils::readValue (process, kAudioProcessPropertyPID, pid) && pid == self)
            return process;
    }
    return kAudioObjectUnknown;
}

juce::String statusText (OSStatus status)
{
    return juce::String ((int) status);
}

/** What the audio system calls itself ("PipeWire"), for texts a user reads; empty when it says nothing. */
juce::String serviceName()
{
    return CoreAudioDeviceUtils::readString (kAudioObjectSystemObject, kAudioObjectPropertyName);
}

/** The system refused to let us capture. On macOS that is the privacy
    permission; on Linux the sound server would not load our capture sink. */
juce::String captureRefusedText()
{
#if JUCE_MAC
    return "System audio permission denied. Please grant 'Screen & System Audio Recording' in System Settings.";
#else
    const auto name = serviceName();
    return (name.isNotEmpty() ? name : juce::String ("The sound server"))
           + " refused to load the capture sink (module-null-sink). Check that the sound server lets clients load modules "
             "(PulseAudio: no \"--disallow-module-loading\" and no \"allow-module-loading = no\" in daemon.conf) "
             "and that its module-null-sink is installed.";
#endif
}
} // namespace

// The scratch buffers get their full size here, so process() needs no allocation of its own on the
// audio thread; it clips blocks to maxFrames instead.
CoreAudioTapBackend::CoreAudioTapBackend()
    : deintL (maxFrames, 0.0f), deintR (maxFrames, 0.0f), processedL (maxFrames, 0.0f), processedR (maxFrames, 0.0f)
{
}

CoreAudioTapBackend::~CoreAudioTapBackend()
{
    stop();
    listeners.clear();
    // stop() has just queued a Stopped report, and others may be waiting too. Once the token is
    // gone their weak pointers no longer lock, and they return without touching this object.
    alive.reset();
}

juce::String CoreAudioTapBackend::getErrorMessage() const
{
    const juce::SpinLock::ScopedLockType sl (errorLock);
    return errorMessage;
}

void CoreAudioTapBackend::setState (RoutingState newState)
{
    state = newState;
    // The state is already readable; its report follows on the message thread.
    juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (alive), this, newState] {
        // The report carries its own copy of the state, so a listener can be told Starting while
        // the state itself already reads Running.
        if (weak.lock() != nullptr)
            listeners.call ([newState] (Listener& l) { l.onStateChanged (newState); });
    });
}

// Stores the message before the state, so whoever sees the new state can already read the text
// that belongs to it. Returns false so that start() can hand the result straight on.
bool CoreAudioTapBackend::fail (RoutingState newState, const juce::String& message)
{
    {
        const juce::SpinLock::ScopedLockType sl (errorLock);
        errorMessage = message;
    }
    setState (newState);
    return false;
}

bool CoreAudioTapBackend::start (const juce::String& deviceUID, ChannelPair channels, ProcessFunction process)
{
    // Must come before the new values are stored: it releases a setup that is still running and
    // also clears processFunction.
    stop();
    channelPair = channels;
    processFunction = std::move (process);
    serviceLost = stoppedPlaying = false;
    setState (RoutingState::Starting);

    const auto outputDevice = CoreAudioDeviceUtils::findDeviceByUID (deviceUID);
    if (outputDevice == kAudioObjectUnknown)
        return fail (RoutingState::Error, "Output device not found: " + deviceUID);
    this->deviceUID = deviceUID;
    // Kept for the messages in handleLoss(): a device that has gone can no longer be asked for its
    // name. The UID stands in when there is none.
    deviceName = CoreAudioDeviceUtils::readString (outputDevice, kAudioObjectPropertyName);
    if (deviceName.isEmpty())
        deviceName = deviceUID;

    auto& system = SystemAudio::get();
    std::vector<AudioObjectID> excluded;
    // When our own process object is not found, the list stays empty and the tap is made without
    // an exclusion.
    if (const auto self = ownProcessObject(); self != kAudioObjectUnknown)
        excluded.push_back (self);

    TapDescription description (excluded, deviceUID, 0);
    description.name = tapAndDeviceName;
    // The captured programs fall silent on the device while the tap is read; otherwise their plain
    // sound would be heard together with the processed one.
    description.muteBehavior = CATapMutedWhenTapped;
    description.isPrivate = true;

    AudioObjectID tap = kAudioObjectUnknown;
    const auto tapStatus = system.createProcessTap (description, tap);
    // Only this status counts as a refusal. Other failures become Error, with the status number in
    // the text.
    if (tapStatus == kAudioHardwareIllegalOperationError)
        return fail (RoutingState::PermissionDenied, captureRefusedText());
    // A service that does not run (yet: it is starting again) may run at the
    // next try; a refusal would not change.
    serviceLost = tapStatus == kAudioHardwareNotRunningError;
    if (tapStatus != kAudioHardwareNoError)
        return fail (RoutingState::Error, "Failed to create audio tap (error " + statusText (tapStatus) + ")");
    tapID = tap;
    tapUUID = description.uuid;

    // Undoes the tap for the failures below. Resetting the ID matters as much as the destroying:
    // releaseAll() goes by it and would otherwise destroy the same tap again.
    const auto destroyTap = [this, &system] {
        system.destroyProcessTap (tapID);
        tapID = kAudioObjectUnknown;
    };
    // The aggregate refers to its tap by this UUID, so a tap without one cannot be attached.
    if (tapUUID.isEmpty())
    {
        destroyTap();
        return fail (RoutingState::Error, "Tap UID is empty");
    }

    // The juce::var made from this object further down holds it by reference count and frees it,
    // as happens with the sub-device and the sub-tap.
    auto* aggregate = new juce::DynamicObject();
    // The tap's UUID gives each setup a device UID of its own. A bundle identifier a.b.c and a
    // UUID X give "a.b.Auralith.agg.X".
    aggregate->setProperty (kAudioAggregateDeviceUIDKey, reverseDomainPrefix() + ".Auralith.agg." + tapUUID);
    aggregate->setProperty (kAudioAggregateDeviceNameKey, tapAndDeviceName);
    aggregate->setProperty (kAudioAggregateDeviceIsPrivateKey, true);
    aggregate->setProperty (kAudioAggregateDeviceIsStackedKey, true);
    aggregate->setProperty (kAudioAggregateDeviceTapAutoStartKey, true);
    // The output device is the main sub-device and so gives the aggregate its clock; the tap,
    // which may run on another clock, gets drift compensation below.
    aggregate->setProperty (kAudioAggregateDeviceMainSubDeviceKey, deviceUID);
    auto* subDevice = new juce::DynamicObject();
    subDevice->setProperty (kAudioSubDeviceUIDKey, deviceUID);
    aggregate->setProperty (kAudioAggregateDeviceSubDeviceListKey, juce::Array<juce::var> { juce::var (subDevice) });
    auto* subTap = new juce::DynamicObject();
    subTap->setProperty (kAudioSubTapUIDKey, tapUUID);
    subTap->setProperty (kAudioSubTapDriftCompensationKey, true);
    aggregate->setProperty (kAudioAggregateDeviceTapListKey, juce::Array<juce::var> { juce::var (subTap) });

    AudioObjectID device = kAudioObjectUnknown;
    if (const auto status = system.createAggregateDevice (juce::var (aggregate), device); status != kAudioHardwareNoError)
    {
        destroyTap();
        return fail (RoutingState::Error, "Failed to create aggregate device (error " + statusText (status) + ")");
    }
    aggregateID = device;
    const auto destroyAggregate = [this, &system] {
        system.destroyAggregateDevice (aggregateID);
        aggregateID = kAudioObjectUnknown;
    };

    // Zero or less leaves the device's own size. A refused request does not stop the start,
    // because the size in force is read back once the device runs.
    if (preferredBufferSize > 0)
    {
        const auto frames = (std::uint32_t) preferredBufferSize;
        system.setPropertyData (aggregateID, globalAddress (kAudioDevicePropertyBufferFrameSize), sizeof (frames), &frames);
    }

    if (const auto status = system.createIOProcID (aggregateID, ioCallback, this, procID); status != kAudioHardwareNoError)
    {
        procID = nullptr;
        destroyAggregate();
        destroyTap();
        return fail (RoutingState::Error, "Failed to create IOProc (error " + statusText (status) + ")");
    }

    // Set before the device starts, because the first callback can arrive before startDevice()
    // returns and would leave its block unprocessed while this is false.
    ioActive = true;
    if (const auto status = system.startDevice (aggregateID, procID); status != kAudioHardwareNoError)
    {
        ioActive = false;
        serviceLost = status == kAudioHardwareNotRunningError;
        // Taken down in the reverse order of building: the proc belongs to the aggregate, and the
        // aggregate uses the tap.
        system.destroyIOProcID (aggregateID, procID);
        procID = nullptr;
        destroyAggregate();
        destroyTap();
        return fail (RoutingState::Error, "Failed to start audio device (error " + statusText (status) + ")");
    }

    // The device decides the rate and the block size, so both are read back from it. A failed or
    // zero read keeps the value held before.
    double rate = 0.0;
    if (CoreAudioDeviceUtils::readValue (aggregateID, kAudioDevicePropertyNominalSampleRate, rate) && rate > 0.0)
        sampleRate = rate;
    std::uint32_t frames = 0;
    if (CoreAudioDeviceUtils::readValue (aggregateID, kAudioDevicePropertyBufferFrameSize, frames) && frames != 0)
        bufferSize = (int) frames;

    if (! formatListenersInstalled)
    {
        system.addPropertyListener (aggregateID, globalAddress (kAudioDevicePropertyNominalSampleRate), streamFormatListenerProc, this);
        system.addPropertyListener (aggregateID, globalAddress (kAudioDevicePropertyBufferFrameSize), streamFormatListenerProc, this);
        formatListenersInstalled = true;
    }
    // A device that goes, or a service that goes, ends routing with Error:
    // nothing would reach the user otherwise, and the panel must say so.
    if (! lossListenersInstalled)
    {
        system.addPropertyListener (aggregateID, globalAddress (kAudioDevicePropertyDeviceIsAlive), lossListenerProc, this);
        system.addPropertyListener (kAudioObjectSystemObject, globalAddress (kAudioHardwarePropertyServiceRestarted), lossListenerProc,
                                    this);
        lossListenersInstalled = true;
    }
    // Gone while we set up: the listener came too late to hear it.
    if (std::uint32_t alive = 1; CoreAudioDeviceUtils::readValue (aggregateID, kAudioDevicePropertyDeviceIsAlive, alive) && alive == 0)
    {
        // Reached only when the flag was read and is 0; a flag that cannot be read lets routing go
        // on here, while handleLoss() takes it as a loss. Everything is built by now, so
        // releaseAll() does the whole teardown in place of the two lambdas.
        releaseAll();
        return fail (RoutingState::Error, "The output device \"" + deviceName + "\" is no longer available.");
    }

    setState (RoutingState::Running);
    return true;
}

// Reports Stopped even when nothing was running, so start(), which calls this first, queues
// Stopped before Starting.
void CoreAudioTapBackend::stop()
{
    releaseAll();
    setState (RoutingState::Stopped);
}

// Removes the listeners while aggregateID still names the object they were added to, then ends the
// I/O, then destroys the aggregate and last the tap it uses. The steps check their own flag or ID,
// so calling this twice or after a failed start is fine. It leaves the state alone; callers set
// that themselves.
void CoreAudioTapBackend::releaseAll()
{
    auto& system = SystemAudio::get();
    if (formatListenersInstalled && aggregateID != kAudioObjectUnknown)
    {
        system.removePropertyListener (aggregateID, globalAddress (kAudioDevicePropertyNominalSampleRate), streamFormatListenerProc, this);
        system.removePropertyListener (aggregateID, globalAddress (kAudioDevicePropertyBufferFrameSize), streamFormatListenerProc, this);
    }
    formatListenersInstalled = false;
    if (lossListenersInstalled)
    {
        if (aggregateID != kAudioObjectUnknown)
            system.removePropertyListener (aggregateID, globalAddress (kAudioDevicePropertyDeviceIsAlive), lossListenerProc, this);
        // This listener sits on the system object, not on the aggregate, so it is removed even
        // when there is no aggregate.
        system.removePropertyListener (kAudioObjectSystemObject, globalAddress (kAudioHardwarePropertyServiceRestarted), lossListenerProc,
                                       this);
    }
    lossListenersInstalled = false;

    // Callbacks that begin from here on return early. processFunction is cleared at the very end,
    // after the proc has been stopped and destroyed.
    ioActive = false;
    if (procID != nullptr && aggregateID != kAudioObjectUnknown)
    {
        system.stopDevice (aggregateID, procID);
        system.destroyIOProcID (aggregateID, procID);
        procID = nullptr;
    }
    if (aggregateID != kAudioObjectUnknown)
    {
        system.destroyAggregateDevice (aggregateID);
        aggregateID = kAudioObjectUnknown;
    }
    if (tapID != kAudioObjectUnknown)
    {
        system.destroyProcessTap (tapID);
        tapID = kAudioObjectUnknown;
    }
    processFunction = nullptr;
}

// With an aggregate in place this is only a request: bufferSize stays as it is until the device
// reports the change and handleStreamFormatChange() takes it over. Without one, bufferSize takes
// the value at once, and the next start() replaces it with what the device really uses.
void CoreAudioTapBackend::setPreferredBufferSize (int frames)
{
    preferredBufferSize = frames;
    if (aggregateID != kAudioObjectUnknown)
    {
        const auto size = (std::uint32_t) frames;
        SystemAudio::get().setPropertyData (aggregateID, globalAddress (kAudioDevicePropertyBufferFrameSize), sizeof (size), &size);
    }
    else
    {
        bufferSize = frames;
    }
}

OSStatus CoreAudioTapBackend::streamFormatListenerProc (AudioObjectID, std::uint32_t, const AudioObjectPropertyAddress*, void* clientData)
{
    auto* backend = static_cast<CoreAudioTapBackend*> (clientData);
    // Handling the change stops and restarts the device, so that is left to the message thread and
    // not done inside the device's own notification. The weak pointer is made now and tested there
    // before backend is used.
    juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (backend->alive), backend] {
        if (weak.lock() != nullptr)
            backend->handleStreamFormatChange();
    });
    return kAudioHardwareNoError;
}

OSStatus CoreAudioTapBackend::lossListenerProc (AudioObjectID,
                                                std::uint32_t numberAddresses,
                                                const AudioObjectPropertyAddress* addresses,
                                                void* clientData)
{
    auto* backend = static_cast<CoreAudioTapBackend*> (clientData);
    // One call can carry several addresses; a single service restart among them marks the whole
    // report as a lost service. A null list counts as a device report.
    bool service = false;
    for (std::uint32_t i = 0; addresses != nullptr && i < numberAddresses; ++i)
        service = service || addresses[i].mSelector == kAudioHardwarePropertyServiceRestarted;
    juce::MessageManager::callAsync ([weak = std::weak_ptr<bool> (backend->alive), backend, service] {
        if (weak.lock() != nullptr)
            backend->handleLoss (service);
    });
    return kAudioHardwareNoError;
}

void CoreAudioTapBackend::handleLoss (bool service)
{
    // One loss can bring several reports. The first one handled moves the state to Error, so the
    // ones behind it end here and do not replace its message.
    if (state.load() != RoutingState::Running || aggregateID == kAudioObjectUnknown)
        return;
    // Reports queue up: one about a connection or a device that routing has
    // since left behind says nothing about the device it runs on now.
    if (std::uint32_t alive = 0; CoreAudioDeviceUtils::readValue (aggregateID, kAudioDevicePropertyDeviceIsAlive, alive) && alive != 0)
        return;
    // A program the tap could not take in would play past the processing
    // while the panel says Connected: routing ended for that, and says so.
    const auto uncaptured = service ? juce::String() : CoreAudioDeviceUtils::readString (aggregateID, kAudioTapPropertyUncapturedProgram);

    // The uncaptured program had to be read before this call, which destroys the aggregate that
    // knows it.
    releaseAll();
    serviceLost = service;
    // The service is tested first: without it the device lookup further down could fail too, and
    // the device would be blamed for a lost connection.
    if (service)
    {
        const auto name = serviceName();
        fail (RoutingState::Error,
              "Lost the connection to the sound server" + (name.isNotEmpty() ? " (" + name + ")" : juce::String()) + ".");
    }
    else if (uncaptured.isNotEmpty())
        fail (RoutingState::Error,
              "The sound of \"" + uncaptured + "\" could not be captured: the sound server keeps it on its own output.");
    else if (CoreAudioDeviceUtils::findDeviceByUID (deviceUID) == kAudioObjectUnknown)
        fail (RoutingState::Error, "The output device \"" + deviceName + "\" is no longer available.");
    else
    {
        // The device is still listed, so it was not removed. The flag sets this ending apart from
        // the others, which share the state Error.
        stoppedPlaying = true;
        fail (RoutingState::Error, "The output device \"" + deviceName + "\" stopped playing.");
    }
}

void CoreAudioTapBackend::handleStreamFormatChange()
{
    if (aggregateID == kAudioObjectUnknown || procID == nullptr)
        return;
    double rate = 0.0;
    if (! CoreAudioDeviceUtils::readValue (aggregateID, kAudioDevicePropertyNominalSampleRate, rate) || rate <= 0.0)
        return;
    // A block size that cannot be read keeps the old one, whereas a missing rate has already ended
    // the call.
    int frames = bufferSize;
    if (std::uint32_t read = 0; CoreAudioDeviceUtils::readValue (aggregateID, kAudioDevicePropertyBufferFrameSize, read))
        frames = (int) read;
    // Both format properties report here, so one change can arrive twice. Going from 44100 Hz and
    // 512 frames to 48000 Hz and 512, the first report restarts the device; a second finds equal
    // values and does not interrupt the sound again.
    if (rate == sampleRate && frames == bufferSize)
        return;

    auto& system = SystemAudio::get();
    // The device is stopped around the listener calls so that they can prepare for the new format
    // before blocks in that format arrive. Both values are stored first, so listeners that ask for
    // them get the new ones.
    system.stopDevice (aggregateID, procID);
    sampleRate = rate;
    bufferSize = frames;
    listeners.call ([] (Listener& l) { l.onStreamFormatChanged(); });
    system.startDevice (aggregateID, procID);
}

juce::Array<AudioDeviceInfo> CoreAudioTapBackend::getAvailableOutputDevices() const
{
    auto& system = SystemAudio::get();
    AudioObjectID defaultDevice = kAudioObjectUnknown;
    // When this read fails, defaultDevice stays kAudioObjectUnknown and no listed device is marked
    // as the default.
    CoreAudioDeviceUtils::readValue (kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice, defaultDevice);

    juce::Array<AudioDeviceInfo> devices;
    for (auto id : CoreAudioDeviceUtils::getAllDeviceIDs())
    {
        const AudioObjectPropertyAddress streams { kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput,
                                                   kAudioObjectPropertyElementMain };
        std::uint32_t size = 0;
        if (system.getPropertyDataSize (id, streams, size) != kAudioHardwareNoError || size == 0)
            continue;
        // The data is taken as a plain array of AudioBuffer with no list header in front; only the
        // channel counts are used. Buffers of 2 and 6 channels make a device with 8.
        std::vector<AudioBuffer> buffers (size / sizeof (AudioBuffer));
        size = (std::uint32_t) (buffers.size() * sizeof (AudioBuffer));
        if (system.getPropertyData (id, streams, size, buffers.data()) != kAudioHardwareNoError)
            continue;
        buffers.resize (size / sizeof (AudioBuffer));
        int channels = 0;
        for (const auto& b : buffers)
            channels += (int) b.mNumberChannels;
        // Devices that only record, such as a microphone, have no output channels and are left
        // out.
        if (channels == 0)
            continue;

        AudioDeviceInfo info;
        info.uid = CoreAudioDeviceUtils::readString (id, kAudioDevicePropertyDeviceUID);
        info.name = CoreAudioDeviceUtils::readString (id, kAudioObjectPropertyName);
        info.numOutputChannels = channels;
        if (! CoreAudioDeviceUtils::readValue (id, kAudioDevicePropertyNominalSampleRate, info.sampleRate))
            info.sampleRate = 0.0;
        info.isDefault = id == defaultDevice;
        devices.add (info);
    }
    return devices;
}

RoutingDiagnostics CoreAudioTapBackend::getDiagnostics() const
{
    // The counters are read one by one while the audio thread may be writing them, so the values
    // in one result can come from different callbacks.
    constexpr auto relaxed = std::memory_order_relaxed;
    RoutingDiagnostics d;
    d.callbackCount = counters.callbackCount.load (relaxed);
    d.inputBufferCount = counters.inputBufferCount.load (relaxed);
    d.firstInputBufferChannels = counters.firstInputBufferChannels.load (relaxed);
    d.firstInputBufferFrames = counters.firstInputBufferFrames.load (relaxed);
    d.outputBufferCount = counters.outputBufferCount.load (relaxed);
    d.firstOutputBufferChannels = counters.firstOutputBufferChannels.load (relaxed);
    d.nonZeroInputSamples = counters.nonZeroInputSamples.load (relaxed);
    d.firstNonZeroInputSample = counters.firstNonZeroInputSample.load (relaxed);
    d.signalSeen = counters.signalSeen.load (relaxed);
    return d;
}

//==============================================================================
OSStatus CoreAudioTapBackend::ioCallback (AudioObjectID,
                                          const AudioTimeStamp*,
                                          const AudioBufferList* inputData,
                                          const AudioTimeStamp*,
                                          AudioBufferList* outputData,
                                          const AudioTimeStamp*,
                                          void* clientData)
{
    auto& backend = *static_cast<CoreAudioTapBackend*> (clientData);
    // Counted before the checks, so the number also rises for callbacks that have nothing to
    // process: it shows that the device runs, not that sound flows.
    backend.counters.callbackCount.fetch_add (1, std::memory_order_relaxed);
    if (! backend.ioActive.load() || inputData == nullptr || outputData == nullptr || ! backend.processFunction)
        return kAudioHardwareNoError;
    backend.process (inputData, outputData);
    return kAudioHardwareNoError;
}

void CoreAudioTapBackend::clearOutput (AudioBufferList* output)
{
    // Zero bytes are 0.0f in a float buffer, so a byte fill gives silence whatever the channel
    // layout is.
    for (std::uint32_t b = 0; b < output->mNumberBuffers; ++b)
        if (auto& buffer = output->mBuffers[b]; buffer.mData != nullptr)
            std::memset (buffer.mData, 0, buffer.mDataByteSize);
}

// Brings the input to two mono channels, runs the processing function on them and writes the
// result to the chosen channel pair. It runs on the audio thread, so it takes no lock and works in
// the buffers made by the constructor. Samples are 32-bit floats, which is why byte sizes are
// divided by 4.
void CoreAudioTapBackend::process (const AudioBufferList* input, AudioBufferList* output)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto inputs = input->mNumberBuffers;
    const auto* in = input->mBuffers;

    counters.inputBufferCount.store ((int) inputs, relaxed);
    counters.outputBufferCount.store ((int) output->mNumberBuffers, relaxed);
    if (inputs > 0)
    {
        const auto channels = (int) in[0].mNumberChannels;
        counters.firstInputBufferChannels.store (channels, relaxed);
        // 4096 bytes in 2 channels are 4096 / 4 / 2 = 512 frames. The max keeps a buffer with 0
        // channels from dividing by zero.
        counters.firstInputBufferFrames.store ((int) (in[0].mDataByteSize / 4 / (std::uint32_t) std::max (channels, 1)), relaxed);
    }
    if (output->mNumberBuffers > 0)
        counters.firstOutputBufferChannels.store ((int) output->mBuffers[0].mNumberChannels, relaxed);

    int nonZero = 0;
    float first = 0.0f;
    for (std::uint32_t b = 0; b < inputs; ++b)
    {
        if (in[b].mData == nullptr || in[b].mDataByteSize < 4)
            continue;
        const auto* samples = static_cast<const float*> (in[b].mData);
        for (std::uint32_t i = 0; i < in[b].mDataByteSize / 4; ++i)
            if (samples[i] != 0.0f)
            {
                // Tests the count before raising it, so only the first non-zero sample across the
                // buffers is kept.
                if (nonZero++ == 0)
                    first = samples[i];
            }
    }
    counters.nonZeroInputSamples.store (nonZero, relaxed);
    counters.firstNonZeroInputSample.store (first, relaxed);
    if (nonZero > 0)
        counters.signalSeen.store (true, relaxed);

    // The input as two mono channels.
    const float* left = nullptr;
    const float* right = nullptr;
    int frames = 0;
    // Separate mono buffers: the first two are taken as left and right, and further ones are
    // ignored.
    if (inputs >= 2 && in[0].mNumberChannels == 1)
    {
        left = static_cast<const float*> (in[0].mData);
        right = static_cast<const float*> (in[1].mData);
        auto bytes = in[0].mDataByteSize;
        if (right != nullptr)
            bytes = std::min (bytes, in[1].mDataByteSize); // never read past the shorter channel
        frames = (int) (bytes / 4);
    }
    else if (inputs >= 1 && in[0].mNumberChannels >= 2)
    {
        const auto channels = (int) in[0].mNumberChannels;
        const auto samples = (int) (in[0].mDataByteSize / 4);
        // Only whole frames count, and no more than the scratch buffers hold. 4096 bytes in 6
        // channels are 1024 samples, so 170 frames, with 4 samples left over. Just the first two
        // channels of a frame are used.
        frames = std::min (samples >= channels ? samples / channels : 0, maxFrames);
        if (const auto* interleaved = static_cast<const float*> (in[0].mData); interleaved != nullptr)
        {
            for (int i = 0; i < frames; ++i)
            {
                deintL[(size_t) i] = interleaved[i * channels];
                deintR[(size_t) i] = interleaved[i * channels + 1];
            }
            left = deintL.data();
            right = deintR.data();
        }
    }
    else if (inputs >= 1 && in[0].mNumberChannels == 1)
    {
        // A single mono channel serves as both sides, so the two input pointers given to the
        // processing function are the same here.
        left = right = static_cast<const float*> (in[0].mData);
        frames = (int) (in[0].mDataByteSize / 4);
    }

    // Without usable input the output is silenced explicitly, so that whatever its buffers held
    // before is not played.
    if (left == nullptr || frames == 0)
    {
        clearOutput (output);
        return;
    }

    // Frames beyond maxFrames are not processed; they stay silent, because the output is zeroed
    // before the results are copied in.
    const int n = std::min (frames, maxFrames);
    const float* ins[] = { left, right };
    float* outs[] = { processedL.data(), processedR.data() };
    processFunction (ins, outs, 2, n);

    const int p = channelPair.first, q = channelPair.second;
    const auto outputs = (int) output->mNumberBuffers;
    auto* out = output->mBuffers;
    if (outputs >= 2 && out[0].mNumberChannels == 1)
    {
        // Zeroed first, so channels outside the chosen pair stay silent, as does the tail of a
        // block longer than n.
        clearOutput (output);
        const int m = std::min (n, (int) (out[0].mDataByteSize / 4));
        const auto copyTo = [&] (int index, const std::vector<float>& source) {
            if (index < 0 || index >= outputs || out[index].mData == nullptr)
                return;
            const int count = std::min (m, (int) (out[index].mDataByteSize / 4)); // never past a shorter buffer
            std::memcpy (out[index].mData, source.data(), (size_t) count * sizeof (float));
        };
        // A channel number without a buffer is skipped, and the other side still plays. If both
        // numbers are the same, the right side is copied last and replaces the left.
        copyTo (p, processedL);
        copyTo (q, processedR);
        return;
    }

    if (outputs == 0 || out[0].mData == nullptr)
        return;
    const auto channels = (int) out[0].mNumberChannels;
    const auto samples = (int) (out[0].mDataByteSize / 4);
    // 2048 bytes in 8 channels are 512 samples, so at most 64 frames. A buffer with 0 channels, or
    // too short for one frame, gives 0 and nothing is mixed in.
    const int m = std::min (n, channels > 0 && samples >= channels ? samples / channels : 0);
    std::memset (out[0].mData, 0, out[0].mDataByteSize);
    auto* interleaved = static_cast<float*> (out[0].mData);
    if (channels == 1)
    {
        // One channel cannot hold the pair, so channelPair is ignored and both sides are averaged:
        // 1.0 and 1.0 give 1.0, not 2.0.
        for (int i = 0; i < m; ++i)
            interleaved[i] = (processedL[(size_t) i] + processedR[(size_t) i]) * 0.5f;
    }
    else if (p >= 0 && p < channels && q >= 0 && q < channels)
    {
        // Both numbers must exist on the device here; if one does not, the whole buffer stays
        // silent, unlike with separate mono buffers. For the pair 2 and 3 on 4 channels, frame 5
        // goes to samples 22 and 23.
        for (int i = 0; i < m; ++i)
        {
            interleaved[i * channels + p] = processedL[(size_t) i];
            interleaved[i * channels + q] = processedR[(size_t) i];
        }
    }
}

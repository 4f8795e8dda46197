#pragma once

#include "platform/SystemAudio.h"
#include "platform/SystemAudioLayerSupport.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/** Sample buffers for one side of an I/O cycle, made from a layout: one entry
    per buffer, (interleaved channels, frames). The samples live here. */
class SyntheticBufferList
{
public:
    struct Buffer
    {
        int channels = 0;
        int frames = 0;
        /** A buffer without data has a null mData and no samples. */
        bool hasData = true;
    };

    explicit SyntheticBufferList (std::vector<Buffer> layout);

    AudioBufferList* get() noexcept { return &list; }
    int size() const noexcept { return (int) storage.size(); }
    std::vector<float>& samples (int buffer) { return storage[(size_t) buffer]; }
    /** Every sample of every buffer := value. */
    void fill (float value);

private:
    std::vector<std::vector<float>> storage;
    std::vector<AudioBuffer> buffers;
    AudioBufferList list;
};

/** A machine's audio system that a test scripts and watches: devices and
    processes as the test lists them, a status injectable per call and per
    property, a log of every call, and I/O cycles that the test runs itself
    (cycle), or that a clock thread of the simulation's own runs. Format
    changes reach the listeners from a thread of its own. Answers in the
    machine's place while it lives. */
class SimulatedSystemAudio final : public SystemAudio
{
public:
    enum class Call
    {
        GetPropertyDataSize,
        GetPropertyData,
        GetPropertyString,
        SetPropertyData,
        AddPropertyListener,
        RemovePropertyListener,
        CreateProcessTap,
        DestroyProcessTap,
        CreateAggregateDevice,
        DestroyAggregateDevice,
        CreateIOProcID,
        DestroyIOProcID,
        StartDevice,
        StopDevice,
        AccessPreflight,
        AccessRequest,
        PreflightScreenCapture,
        RequestScreenCapture
    };
    static const char* nameOf (Call call);

    struct LoggedCall
    {
        Call call;
        AudioObjectID object;
        AudioObjectPropertySelector selector;
    };

    struct Device
    {
        AudioObjectID id = 0;
        juce::String uid, name;
        /** Channels of each output stream; none for an input-only device. */
        std::vector<int> outputStreams { 2 };
        double sampleRate = 48000.0;
        AudioValueRange bufferFrameSizeRange { 16.0, 4096.0 };
    };

    struct Process
    {
        AudioObjectID id = 0;
        std::int32_t pid = 0;
    };

    SimulatedSystemAudio();
    ~SimulatedSystemAudio() override;

    //==============================================================================
    // The script: set before the product runs.
    std::vector<Device> devices;
    AudioObjectID defaultOutputDevice = kAudioObjectUnknown;
    std::vector<Process> processes;
    /** The buffer frame size an aggregate device starts with. */
    std::uint32_t aggregateBufferFrames = 512;
    /** Replaces the UUID of every tap created; unset keeps the description's. */
    std::optional<juce::String> tapUUID;

    int preflightAnswer = 0;
    bool requestAvailable = true;
    bool requestAnswer = true;
    bool screenCaptureGranted = false;
    bool screenCaptureRequestAnswer = false;
    /** When set, receives each request's completion instead of it being called at once. */
    std::function<void (std::function<void (bool)>)> onAccessRequest;

    /** Runs after a device has started, before startDevice returns (no lock held). */
    std::function<void()> onDeviceStarted;

    /** Every later call of this kind returns status; kAudioHardwareNoError clears it. */
    void setStatus (Call call, OSStatus status);
    /** Every later read or write of this property fails with status; kAudioHardwareNoError clears it. */
    void setPropertyStatus (AudioObjectPropertySelector selector, OSStatus status);

    //==============================================================================
    // What happened.
    std::vector<LoggedCall> calls() const;
    /** The names of the logged calls, property reads left out unless asked for. */
    std::vector<juce::String> callNames (bool withReads = false) const;
    void clearLog();
    /** How many calls of this kind were logged. */
    int count (Call call) const;

    std::optional<TapDescription> lastTapDescription() const;
    juce::var lastAggregateDescription() const;
    int liveTaps() const;
    int liveAggregates() const;
    int liveIOProcs() const;
    int listenerCount() const;
    /** The aggregate device whose I/O runs; 0 when none does. */
    AudioObjectID runningDevice() const;
    int screenCaptureRequests() const { return screenRequests.load(); }

    //==============================================================================
    // Driving the devices.
    /** One I/O cycle of every started I/O procedure with these lists; false when none runs. */
    bool cycle (const AudioBufferList* input, AudioBufferList* output);

    /** Runs cycles with buffers of these layouts on a thread of the simulation's
        own, whenever a device runs, until stopClock. */
    void startClock (std::vector<SyntheticBufferList::Buffer> inputLayout, std::vector<SyntheticBufferList::Buffer> outputLayout);
    void stopClock();
    /** Waits (boundedly) until the clock has run this many more cycles; false if it did not. */
    bool awaitClockCycles (std::uint64_t count);

    /** The device changes its rate and buffer frame size; the listeners hear
        of it from a thread of the simulation's own before this returns. */
    void changeFormat (AudioObjectID device, double sampleRate, std::uint32_t bufferFrames);
    /** The listeners of a property hear of a change (that may not be one) from
        a thread of the simulation's own before this returns. */
    void notifyListeners (AudioObjectID object, AudioObjectPropertySelector selector);

    //==============================================================================
    OSStatus getPropertyDataSize (AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t&) override;
    OSStatus getPropertyData (AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t&, void*) override;
    OSStatus getPropertyString (AudioObjectID, const AudioObjectPropertyAddress&, juce::String&) override;
    OSStatus setPropertyData (AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t, const void*) override;
    OSStatus addPropertyListener (AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListenerProc, void*) override;
    OSStatus removePropertyListener (AudioObjectID, const AudioObjectPropertyAddress&, AudioObjectPropertyListenerProc, void*) override;
    OSStatus createProcessTap (TapDescription&, AudioObjectID&) override;
    OSStatus destroyProcessTap (AudioObjectID) override;
    OSStatus createAggregateDevice (const juce::var&, AudioObjectID&) override;
    OSStatus destroyAggregateDevice (AudioObjectID) override;
    OSStatus createIOProcID (AudioObjectID, AudioDeviceIOProc, void*, AudioDeviceIOProcID&) override;
    OSStatus destroyIOProcID (AudioObjectID, AudioDeviceIOProcID) override;
    OSStatus startDevice (AudioObjectID, AudioDeviceIOProcID) override;
    OSStatus stopDevice (AudioObjectID, AudioDeviceIOProcID) override;
    int accessPreflight() override;
    bool accessRequest (std::function<void (bool)> completion) override;
    bool preflightScreenCaptureAccess() override;
    bool requestScreenCaptureAccess() override;

private:
    struct Registration
    {
        AudioDeviceIOProc proc = nullptr;
        void* clientData = nullptr;
        bool started = false;
    };

    struct Aggregate
    {
        juce::var description;
        juce::String deviceUID;
        double sampleRate = 48000.0;
        std::uint32_t bufferFrames = 512;
        std::map<std::uintptr_t, Registration> procs;
    };

    /** Logs the call; returns the status injected for it (or for the property). */
    OSStatus enter (Call call, AudioObjectID object = 0, AudioObjectPropertySelector selector = 0);
    OSStatus readProperty (AudioObjectID, const AudioObjectPropertyAddress&, std::uint32_t& dataSize, void* data) const;
    const Device* deviceWithId (AudioObjectID id) const;
    const Device* deviceWithUID (const juce::String& uid) const;
    bool anyRunning() const;
    void runClock();

    mutable std::mutex stateLock;
    std::vector<LoggedCall> log;
    std::map<Call, OSStatus> callStatuses;
    std::map<AudioObjectPropertySelector, OSStatus> propertyStatuses;
    std::map<AudioObjectID, TapDescription> taps;
    std::optional<TapDescription> lastTap;
    std::map<AudioObjectID, Aggregate> aggregates;
    juce::var lastAggregate;
    AudioObjectID nextTap = 2000, nextAggregate = 1000;
    std::uintptr_t nextProc = 0;

    /** Held for a whole I/O cycle: stopping waits for the cycle under way. */
    std::mutex ioLock;
    mutable std::mutex listenerLock;
    SystemAudioLayerSupport::PropertyListeners listeners;

    std::thread clock;
    std::mutex clockLock;
    std::condition_variable clockWake, clockProgress;
    bool clockStop = false;
    std::uint64_t clockCycles = 0;
    std::optional<SyntheticBufferList> clockInput, clockOutput;

    std::atomic<int> screenRequests { 0 };

    JUCE_DECLARE_NON_COPYABLE (SimulatedSystemAudio)
};

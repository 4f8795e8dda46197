#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

/*  The machine's audio system as the standalone application's system-wide
    engine talks to it. Its shape is that of the hardware layer the engine was
    designed against: every device, process, tap and aggregate device is an
    object named by a number; properties are read and written by address and
    fail with a status; a process tap captures what other processes play; an
    aggregate device joins a tap and an output device, and its I/O procedure is
    called on the device's real-time thread with lists of sample buffers.

    Implementations: the sound server of this machine (a node of PipeWire's
    own graph where a native PipeWire server answers; otherwise PulseAudio, or
    PipeWire's PulseAudio service) and a simulated one that tests script. */

using AudioObjectID = std::uint32_t;
using OSStatus = std::int32_t;
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;

/** Four characters packed big-endian, the way statuses and selectors read in a debugger. */
constexpr std::uint32_t fourCharCode (const char (&code)[5])
{
    return ((std::uint32_t) (unsigned char) code[0] << 24) | ((std::uint32_t) (unsigned char) code[1] << 16)
           | ((std::uint32_t) (unsigned char) code[2] << 8) | (std::uint32_t) (unsigned char) code[3];
}

//==============================================================================
// Objects
inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

//==============================================================================
// Statuses: 0 is success, anything else a failure.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareNotRunningError = (OSStatus) fourCharCode ("stop");
inline constexpr OSStatus kAudioHardwareUnspecifiedError = (OSStatus) fourCharCode ("what");
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = (OSStatus) fourCharCode ("who?");
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = (OSStatus) fourCharCode ("!siz");
/** The system refused the operation: for a process tap, capture is not permitted. */
inline constexpr OSStatus kAudioHardwareIllegalOperationError = (OSStatus) fourCharCode ("nope");
inline constexpr OSStatus kAudioHardwareBadObjectError = (OSStatus) fourCharCode ("!obj");
inline constexpr OSStatus kAudioHardwareBadDeviceError = (OSStatus) fourCharCode ("!dev");
inline constexpr OSStatus kAudioHardwareBadStreamError = (OSStatus) fourCharCode ("!str");
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = (OSStatus) fourCharCode ("unop");

//==============================================================================
// Property addresses
struct AudioObjectPropertyAddress
{
    AudioObjectPropertySelector mSelector = 0;
    AudioObjectPropertyScope mScope = 0;
    AudioObjectPropertyElement mElement = 0;
};

inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCharCode ("glob");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCharCode ("inpt");
inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCharCode ("outp");
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

/** System object: the AudioObjectIDs of every audio device. */
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCharCode ("dev#");
/** System object: the AudioObjectID of the default output device. */
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = fourCharCode ("dOut");
/** System object: listeners hear it when the audio service the system runs on
    went away (it may come back; nothing made on it survives). */
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyServiceRestarted = fourCharCode ("srst");
/** System object: the AudioObjectIDs of the processes that use audio. */
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessObjectList = fourCharCode ("prs#");
/** Process object: its process id (std::int32_t). */
inline constexpr AudioObjectPropertySelector kAudioProcessPropertyPID = fourCharCode ("ppid");
/** Device: the UID that stays the same across launches (string, getPropertyString). */
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCharCode ("uid ");
/** Any object: its name for people (string, getPropertyString). The system
    object's is the audio service's own name. */
inline constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCharCode ("lnam");
/** Device, in the input or output scope: one AudioBuffer per stream, mData null. */
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration = fourCharCode ("slay");
/** Device: 1 while it works, 0 once it is gone (unplugged, or its streams
    failed) (std::uint32_t); listeners hear it go. */
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsAlive = fourCharCode ("livn");
/** Device: frames per second (double). */
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyNominalSampleRate = fourCharCode ("nsrt");
/** Device: frames per I/O cycle (std::uint32_t); writable. */
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSize = fourCharCode ("fsiz");
/** Device: the smallest and largest buffer frame size (AudioValueRange). */
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferFrameSizeRange = fourCharCode ("fsz#");

/** Aggregate device: the name of a program whose sound its tap could not
    capture (string, getPropertyString); empty while the tap captures every
    program. Such a program ends routing: DeviceIsAlive becomes 0. */
inline constexpr AudioObjectPropertySelector kAudioTapPropertyUncapturedProgram = fourCharCode ("uncp");

struct AudioValueRange
{
    double mMinimum = 0.0;
    double mMaximum = 0.0;
};

//==============================================================================
// Sample buffers
struct AudioBuffer
{
    /** Interleaved channels in this buffer. */
    std::uint32_t mNumberChannels = 0;
    std::uint32_t mDataByteSize = 0;
    /** 32-bit float samples; may be null. */
    void* mData = nullptr;
};

struct AudioBufferList
{
    std::uint32_t mNumberBuffers = 0;
    /** mNumberBuffers buffers, owned by whoever made the list. */
    AudioBuffer* mBuffers = nullptr;
};

struct AudioTimeStamp
{
    /** Frames since the device started. */
    double mSampleTime = 0.0;
    /** Nanoseconds of the machine's monotonic clock. */
    std::uint64_t mHostTime = 0;
};

//==============================================================================
// Callbacks
/** Called on a thread of the audio system's own when a property changes. */
using AudioObjectPropertyListenerProc = OSStatus (*) (AudioObjectID object,
                                                      std::uint32_t numberAddresses,
                                                      const AudioObjectPropertyAddress* addresses,
                                                      void* clientData);

/** Called on the device's real-time thread once per I/O cycle. */
using AudioDeviceIOProc = OSStatus (*) (AudioObjectID device,
                                        const AudioTimeStamp* now,
                                        const AudioBufferList* inputData,
                                        const AudioTimeStamp* inputTime,
                                        AudioBufferList* outputData,
                                        const AudioTimeStamp* outputTime,
                                        void* clientData);

/** Names one registration of an I/O procedure on a device; null names none. */
struct OpaqueIOProcRegistration;
using AudioDeviceIOProcID = OpaqueIOProcRegistration*;

//==============================================================================
// Process taps and aggregate devices
enum CATapMuteBehavior
{
    /** What is tapped also still reaches its device. */
    CATapUnmuted = 0,
    /** What is tapped never reaches its device. */
    CATapMuted = 1,
    /** What is tapped stops reaching its device while the tap is read. */
    CATapMutedWhenTapped = 2
};

/** Which processes a tap captures, from which device, and how. */
struct TapDescription
{
    /** Captures every process except `processes` (process objects) on stream
        `stream` of the output device `deviceUID`. A fresh UUID names the tap. */
    TapDescription (std::vector<AudioObjectID> excludedProcesses, juce::String outputDeviceUID, int outputStream);

    std::vector<AudioObjectID> processes;
    bool exclusive = true;
    juce::String deviceUID;
    int stream = 0;

    juce::String name;
    int muteBehavior = CATapUnmuted;
    bool isPrivate = false;
    /** Stays the tap's name in an aggregate device's tap list; a layer that
        creates the tap may replace it. */
    juce::String uuid;
};

// Keys of an aggregate device's description (a juce::var holding an object).
inline constexpr const char* kAudioAggregateDeviceUIDKey = "uid";
inline constexpr const char* kAudioAggregateDeviceNameKey = "name";
inline constexpr const char* kAudioAggregateDeviceIsPrivateKey = "private";
inline constexpr const char* kAudioAggregateDeviceIsStackedKey = "stacked";
inline constexpr const char* kAudioAggregateDeviceTapAutoStartKey = "tapautostart";
/** The UID of the sub-device whose clock the aggregate runs on. */
inline constexpr const char* kAudioAggregateDeviceMainSubDeviceKey = "master";
/** An array of objects, each with the sub-device's kAudioSubDeviceUIDKey. */
inline constexpr const char* kAudioAggregateDeviceSubDeviceListKey = "subdevices";
/** An array of objects, each with kAudioSubTapUIDKey and kAudioSubTapDriftCompensationKey. */
inline constexpr const char* kAudioAggregateDeviceTapListKey = "taps";
inline constexpr const char* kAudioSubDeviceUIDKey = "uid";
inline constexpr const char* kAudioSubTapUIDKey = "uid";
inline constexpr const char* kAudioSubTapDriftCompensationKey = "drift";

//==============================================================================
/** One implementation of the machine's audio system. Every call may come from
    any thread unless it says otherwise. */
class SystemAudio
{
public:
    virtual ~SystemAudio() = default;

    // Properties. A string property is read with getPropertyString.
    virtual OSStatus getPropertyDataSize (AudioObjectID object, const AudioObjectPropertyAddress& address, std::uint32_t& dataSize) = 0;
    /** dataSize holds the room at data and becomes the bytes written. */
    virtual OSStatus getPropertyData (AudioObjectID object,
                                      const AudioObjectPropertyAddress& address,
                                      std::uint32_t& dataSize,
                                      void* data) = 0;
    virtual OSStatus getPropertyString (AudioObjectID object, const AudioObjectPropertyAddress& address, juce::String& value) = 0;
    virtual OSStatus setPropertyData (AudioObjectID object,
                                      const AudioObjectPropertyAddress& address,
                                      std::uint32_t dataSize,
                                      const void* data) = 0;

    /** proc is called on a thread of the audio system's own. Once removal has
        returned, proc is not running and is not called again. */
    virtual OSStatus addPropertyListener (AudioObjectID object,
                                          const AudioObjectPropertyAddress& address,
                                          AudioObjectPropertyListenerProc proc,
                                          void* clientData) = 0;
    virtual OSStatus removePropertyListener (AudioObjectID object,
                                             const AudioObjectPropertyAddress& address,
                                             AudioObjectPropertyListenerProc proc,
                                             void* clientData) = 0;

    // Process taps and aggregate devices.
    virtual OSStatus createProcessTap (TapDescription& description, AudioObjectID& tap) = 0;
    virtual OSStatus destroyProcessTap (AudioObjectID tap) = 0;
    /** description: a juce::var object with the kAudioAggregateDevice... keys. */
    virtual OSStatus createAggregateDevice (const juce::var& description, AudioObjectID& device) = 0;
    virtual OSStatus destroyAggregateDevice (AudioObjectID device) = 0;

    // I/O. Once stopDevice or destroyIOProcID has returned, the procedure is
    // not running and is not called again.
    virtual OSStatus createIOProcID (AudioObjectID device, AudioDeviceIOProc proc, void* clientData, AudioDeviceIOProcID& procID) = 0;
    virtual OSStatus destroyIOProcID (AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    virtual OSStatus startDevice (AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    virtual OSStatus stopDevice (AudioObjectID device, AudioDeviceIOProcID procID) = 0;

    // The user's permission to capture what other processes play.
    /** 0 granted, 1 denied, 2 or more not determined; negative when this
        system has no such permission service. Never asks the user. */
    virtual int accessPreflight() = 0;
    /** Asks the user when the system decides it must; completion gets the
        answer once, on any thread. False (and no completion) when this system
        cannot be asked. */
    virtual bool accessRequest (std::function<void (bool granted)> completion) = 0;
    /** The wider screen-and-audio capture permission, as it stands. */
    virtual bool preflightScreenCaptureAccess() = 0;
    /** Asks for the wider permission; may block while the system asks the user. */
    virtual bool requestScreenCaptureAccess() = 0;

    /** The machine's audio system (its sound server; with none running, a
        system without devices), or the one a test put in its place. */
    static SystemAudio& get();

    /** Test hook: system (not owned) answers until this is called with nullptr. */
    static void setForTesting (SystemAudio* system);
};

#pragma once

#include "platform/SystemAudio.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

/** What every implementation of SystemAudio needs alike: answering property
    reads in the layer's data formats, and the list of property listeners. */
namespace SystemAudioLayerSupport
{
/** A fixed-size value into the caller's room. */
template <typename T>
OSStatus writeValue (std::uint32_t& dataSize, void* data, const T& value)
{
    if (data == nullptr || dataSize < sizeof (T))
        return kAudioHardwareBadPropertySizeError;
    std::memcpy (data, &value, sizeof (T));
    dataSize = sizeof (T);
    return kAudioHardwareNoError;
}

/** An array into the caller's room; as many entries as fit when allowed. */
template <typename T>
OSStatus writeArray (std::uint32_t& dataSize, void* data, const std::vector<T>& values, bool truncate)
{
    auto count = values.size();
    if (truncate)
        count = std::min<size_t> (count, dataSize / sizeof (T));
    else if (dataSize < count * sizeof (T))
        return kAudioHardwareBadPropertySizeError;
    if (data == nullptr && count > 0)
        return kAudioHardwareBadPropertySizeError;
    if (count > 0)
        std::memcpy (data, values.data(), count * sizeof (T));
    dataSize = (std::uint32_t) (count * sizeof (T));
    return kAudioHardwareNoError;
}

/** A stream configuration: one buffer per stream, with its channels and no data. */
inline OSStatus writeStreams (std::uint32_t& dataSize, void* data, const std::vector<int>& channelsPerStream)
{
    std::vector<AudioBuffer> streams;
    for (int channels : channelsPerStream)
        streams.push_back ({ (std::uint32_t) channels, 0, nullptr });
    return writeArray (dataSize, data, streams, false);
}

/** An object's UID or name, the two string properties every object has. */
inline OSStatus writeIdentity (AudioObjectPropertySelector selector, const juce::String& uid, const juce::String& name, juce::String& value)
{
    if (selector == kAudioDevicePropertyDeviceUID)
        value = uid;
    else if (selector == kAudioObjectPropertyName)
        value = name;
    else
        return kAudioHardwareUnknownPropertyError;
    return kAudioHardwareNoError;
}

/** The buffer frame size a property write asks for, clamped to the layer's
    range: kAudioHardwareNoError and the frames, or why the write is refused. */
inline OSStatus bufferFramesToSet (const AudioObjectPropertyAddress& address,
                                   std::uint32_t dataSize,
                                   const void* data,
                                   std::uint32_t minimum,
                                   std::uint32_t maximum,
                                   std::uint32_t& frames)
{
    if (address.mSelector != kAudioDevicePropertyBufferFrameSize)
        return kAudioHardwareUnknownPropertyError;
    if (data == nullptr || dataSize != sizeof (std::uint32_t))
        return kAudioHardwareBadPropertySizeError;
    std::memcpy (&frames, data, sizeof (frames));
    frames = std::clamp (frames, minimum, maximum);
    return kAudioHardwareNoError;
}

/** The size of a property's data as it stands: reading it fills that much. */
template <typename Read>
OSStatus dataSizeByReading (std::uint32_t& dataSize, Read&& read)
{
    std::vector<std::uint8_t> scratch (4096);
    dataSize = (std::uint32_t) scratch.size();
    const auto status = read (dataSize, scratch.data());
    if (status != kAudioHardwareNoError)
        dataSize = 0;
    return status;
}

/** The device and the tap an aggregate device's description joins: one of
    each, or nothing when it asks for something else. */
struct AggregateParts
{
    std::string deviceUID;
    juce::String tapUID;
};

inline std::optional<AggregateParts> aggregateParts (const juce::var& description)
{
    const auto subDevices = description[kAudioAggregateDeviceSubDeviceListKey];
    const auto tapList = description[kAudioAggregateDeviceTapListKey];
    if (! subDevices.isArray() || subDevices.size() != 1 || ! tapList.isArray() || tapList.size() != 1)
        return std::nullopt;
    return AggregateParts { subDevices[0][kAudioSubDeviceUIDKey].toString().toStdString(), tapList[0][kAudioSubTapUIDKey].toString() };
}

/** A tap's name as the server may show it: letters, digits, spaces, dots,
    dashes and underscores only, so that it cannot end a quote or add an
    argument where the server parses it again. */
inline std::string plainText (const juce::String& text)
{
    std::string plain;
    for (auto c : text)
        if ((juce::CharacterFunctions::isLetterOrDigit (c) && c < 128) || c == ' ' || c == '.' || c == '-' || c == '_')
            plain += (char) c;
    return plain;
}

/** The UUID a tap is named by: the one asked for when it is one, else a fresh one. */
inline juce::String tapUUID (const juce::String& wanted)
{
    if (wanted.isNotEmpty() && wanted.containsOnly ("0123456789abcdefABCDEF-"))
        return wanted;
    return juce::Uuid().toDashedString().toUpperCase();
}

/** The I/O procedures registered on an aggregate device, by the number their
    AudioDeviceIOProcID carries. Not thread-safe: the layer locks. */
class IOProcRegistry
{
public:
    struct Registration
    {
        AudioDeviceIOProc proc = nullptr;
        void* clientData = nullptr;
        bool started = false;
    };

    AudioDeviceIOProcID add (AudioDeviceIOProc proc, void* clientData, std::uintptr_t key)
    {
        entries[key] = { proc, clientData, false };
        return reinterpret_cast<AudioDeviceIOProcID> (key);
    }
    bool remove (AudioDeviceIOProcID id) { return entries.erase (keyOf (id)) > 0; }
    bool contains (AudioDeviceIOProcID id) const { return entries.count (keyOf (id)) > 0; }
    /** False when no such procedure is registered. */
    bool setStarted (AudioDeviceIOProcID id, bool started)
    {
        auto found = entries.find (keyOf (id));
        if (found == entries.end())
            return false;
        found->second.started = started;
        return true;
    }
    bool anyStarted() const
    {
        return std::any_of (entries.begin(), entries.end(), [] (const auto& e) { return e.second.started; });
    }
    size_t size() const noexcept { return entries.size(); }
    const std::map<std::uintptr_t, Registration>& all() const noexcept { return entries; }

private:
    static std::uintptr_t keyOf (AudioDeviceIOProcID id) { return reinterpret_cast<std::uintptr_t> (id); }
    std::map<std::uintptr_t, Registration> entries;
};

/** Who listens to which property of which object. Not thread-safe: the layer locks. */
class PropertyListeners
{
public:
    struct Entry
    {
        AudioObjectID object;
        AudioObjectPropertySelector selector;
        AudioObjectPropertyListenerProc proc;
        void* clientData;
    };

    void add (const Entry& entry) { entries.push_back (entry); }

    /** A listener as a layer's addPropertyListener takes it. */
    OSStatus add (AudioObjectID object, const AudioObjectPropertyAddress& address, AudioObjectPropertyListenerProc proc, void* clientData)
    {
        if (proc == nullptr)
            return kAudioHardwareIllegalOperationError;
        add ({ object, address.mSelector, proc, clientData });
        return kAudioHardwareNoError;
    }

    /** A listener as a layer's removePropertyListener takes it. */
    OSStatus remove (AudioObjectID object, const AudioObjectPropertyAddress& address, AudioObjectPropertyListenerProc proc, void* clientData)
    {
        return remove ({ object, address.mSelector, proc, clientData }) ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
    }

    /** False when no such listener was there. */
    bool remove (const Entry& entry)
    {
        const auto end = std::remove_if (entries.begin(), entries.end(), [&] (const Entry& e) {
            return e.object == entry.object && e.selector == entry.selector && e.proc == entry.proc && e.clientData == entry.clientData;
        });
        const bool found = end != entries.end();
        entries.erase (end, entries.end());
        return found;
    }

    size_t size() const noexcept { return entries.size(); }

    /** Tells every listener of the property, from a copy: a listener may go meanwhile. */
    void notify (AudioObjectID object, AudioObjectPropertySelector selector) const
    {
        std::vector<Entry> matching;
        for (const auto& e : entries)
            if (e.object == object && e.selector == selector)
                matching.push_back (e);
        const AudioObjectPropertyAddress address { selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
        for (const auto& e : matching)
            e.proc (object, 1, &address, e.clientData);
    }

private:
    std::vector<Entry> entries;
};
} // namespace SystemAudioLayerSupport

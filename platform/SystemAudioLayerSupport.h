#pragma once

#include "platform/SystemAudio.h"

#include <algorithm>
#include <cstring>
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

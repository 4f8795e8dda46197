#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** Builders of content packages (zip files) as the backend serves them, made
    with JUCE's zip builder, and a snapshot of a folder tree for checking that
    a failed installation changed nothing. */
namespace PackageFixtures
{
struct Entry
{
    /** The path stored in the zip, exactly as given ("../x", "/abs" allowed). */
    juce::String path;
    juce::MemoryBlock data;
    /** When set, the entry is a symbolic link to this target. */
    juce::String linkTarget;

    static Entry file (const juce::String& path, const juce::String& text);
    static Entry file (const juce::String& path, const juce::MemoryBlock& data);
    static Entry json (const juce::String& path, const juce::var& value);
    static Entry picture (const juce::String& path);
    static Entry link (const juce::String& path, const juce::String& target);
};

juce::MemoryBlock makeZip (const std::vector<Entry>& entries);

/** An entry written byte by byte, for the names and sizes no zip builder
    would write: the name's raw bytes (flagged as UTF-8), deflated or stored
    data, and a declared unpacked size that may differ from the data's. */
struct RawEntry
{
    std::string name;
    juce::MemoryBlock data;
    bool deflate = false;
    /** -1: the data's real size. */
    juce::int64 declaredSize = -1;
};

juce::MemoryBlock makeRawZip (const std::vector<RawEntry>& entries);

/** Relative path → content of every file below a folder (links by their
    target text, folders by an empty entry), links not followed. */
using Snapshot = std::map<juce::String, juce::String>;
Snapshot snapshot (const juce::File& root);
} // namespace PackageFixtures

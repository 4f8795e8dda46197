#pragma once

#include <juce_core/juce_core.h>

/** Bounds on what one content package may hold and unpack to. The largest
    package the catalogue serves (a space with its room data) is a few
    hundred megabytes unpacked and well under a thousand files. */
struct PackageLimits
{
    /** Sum of every entry's unpacked size. */
    juce::int64 maxUnpackedBytes = (juce::int64) 2 << 30;
    int maxEntries = 10000;
    /** Bytes of one entry name, and folders in its path. */
    int maxNameBytes = 1024;
    int maxPathDepth = 32;
    /** Free space left on a volume after the package and its installed copy. */
    juce::int64 freeSpaceReserve = (juce::int64) 64 << 20;
};

/** Unpacking of a downloaded content package with the framework's zip reader.
    The package comes from the network, so its central directory is read and
    checked first, from its raw bytes and before any entry name becomes a
    string or a path: every name valid UTF-8 without a zero byte, within the
    length and depth limits, relative and without "..", no symbolic links,
    and the entry count and declared unpacked sizes within the limits. The
    whole package is refused when one entry fails. */
namespace PackageArchive
{
/** Checks the package, makes sure both volumes have room for it (the unpack
    folder and `installFolder`, which receives a copy), and writes every entry
    below `target`, counting the bytes: an entry that inflates beyond its
    declared size fails the package. Nothing is removed on failure; the
    caller owns `target`. */
juce::Result unpack (const juce::File& package, const juce::File& target, const juce::File& installFolder, const PackageLimits& limits);
} // namespace PackageArchive

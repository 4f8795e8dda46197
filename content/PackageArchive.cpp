/*
 * Unpacks a zip archive in two passes. The first walks the raw central directory and collects the
 * name and declared size of its entries; the second opens the same file with juce::ZipFile and
 * compares its list with the first while writing. The total size and the free space are checked
 * between them, so a refusal there leaves the disk untouched. The declared sizes tie the steps
 * together: they are summed for the limits, and writeEntry holds the real output to them.
 */
#include "content/PackageArchive.h"

#include "core/Utf8Text.h"

#include <cstring>
#include <vector>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <sys/stat.h>
#endif

namespace PackageArchive
{
namespace
{
juce::uint16 readLE16 (const void* p)
{
    return juce::ByteOrder::littleEndianShort (p);
}

juce::uint32 readLE32 (const void* p)
{
    return juce::ByteOrder::littleEndianInt (p);
}

constexpr juce::uint32 endOfDirectoryMark = 0x06054b50;
constexpr int centralDirectoryMark = 0x02014b50;
// Fixed part of a directory entry; the name, extra field and entry comment follow it, with their
// lengths stored at offsets 28, 30 and 32.
constexpr size_t centralEntrySize = 46;
// A directory this large would describe far more entries than allowed.
constexpr juce::int64 largestCentralDirectory = (juce::int64) 64 << 20;

/** Finds the central directory exactly as the framework's zip reader does
    (same streams, same search from the end over the last megabyte, same
    correction of an offset four bytes short), so that the checked entries are
    the ones the reader will list. */
juce::int64 locateCentralDirectory (juce::InputStream& input, int& numEntries)
{
    juce::BufferedInputStream in (input, 8192);

    in.setPosition (in.getTotalLength());
    auto pos = in.getPosition();
    const auto lowestPos = juce::jmax ((juce::int64) 0, pos - 1048576);
    char buffer[32] = {};

    while (pos > lowestPos)
    {
        in.setPosition (pos - 22);
        pos = in.getPosition();
        // Blocks are read backwards, 22 bytes at a time. Keeping the first four bytes of the
        // previous block, which normally follows this one in the file, lets a mark that straddles
        // the two be found: at i = 20, two of the compared bytes are this block's and two the
        // later one's.
        std::memcpy (buffer + 22, buffer, 4);

        if (in.read (buffer, 22) != 22)
            return 0;

        for (int i = 0; i < 22; ++i)
        {
            if (readLE32 (buffer + i) != endOfDirectoryMark)
                continue;

            in.setPosition (pos + i);
            in.read (buffer, 22);
            numEntries = readLE16 (buffer + 10);
            auto offset = (juce::int64) readLE32 (buffer + 16);

            if (offset >= 4)
            {
                in.setPosition (offset);
                if (in.readInt() != centralDirectoryMark)
                {
                    in.setPosition (offset - 4);
                    if (in.readInt() == centralDirectoryMark)
                        offset -= 4;
                }
            }
            return offset;
        }
    }
    // numEntries is left as the caller set it, so a zero set beforehand tells that no end record
    // was found.
    return 0;
}

struct RawEntry
{
    juce::String name;
    juce::int64 unpackedSize = 0;
};

// Returns the problem as a phrase that completes "the package holds ...", or an empty string for
// an acceptable name. The length is tested first, so the later scans cover at most maxNameBytes.
juce::String checkName (const char* bytes, size_t length, const PackageLimits& limits)
{
    if (length > (size_t) limits.maxNameBytes)
        return "an entry name longer than " + juce::String (limits.maxNameBytes) + " bytes";
    // A string built from these bytes would end at the zero, hiding what follows from the later
    // checks.
    if (std::memchr (bytes, 0, length) != nullptr)
        return "an entry name holding a zero byte";
    if (! morvek::isValidUtf8 (bytes, length))
        return "an entry name that is not valid UTF-8";

    // Counted on the raw bytes: a path of thousands of folders is refused here,
    // before the framework walks it.
    int depth = 0;
    bool inPart = false;
    for (size_t i = 0; i < length; ++i)
    {
        const bool separator = bytes[i] == '/' || bytes[i] == '\\';
        // Counts a part at its first byte, so repeated separators add nothing and the file name
        // counts too: a//b\c.txt has depth 3.
        if (! separator && ! inPart && ++depth > limits.maxPathDepth)
            return "an entry path deeper than " + juce::String (limits.maxPathDepth) + " folders";
        inPart = ! separator;
    }
    return {};
}

/** Relative paths that stay below the unpacking folder. */
bool isAcceptableEntryPath (const juce::String& path)
{
    // The drive-letter test is written out because isAbsolutePath follows the rules of the
    // platform it runs on, while C:x is refused everywhere.
    if (path.startsWithChar ('/') || path.startsWithChar ('~') || juce::File::isAbsolutePath (path)
        || (path.length() >= 2 && path[1] == ':'))
        return false;

    for (const auto& part : juce::StringArray::fromTokens (path, "/", ""))
        if (part == "..")
            return false;
    return true;
}

juce::Result readEntries (const juce::File& package, const PackageLimits& limits, std::vector<RawEntry>& entries)
{
    std::unique_ptr<juce::FileInputStream> in (package.createInputStream());
    if (in == nullptr)
        return juce::Result::fail ("the package cannot be read");

    int declared = 0;
    const auto directory = locateCentralDirectory (*in, declared);
    const auto total = in->getTotalLength();

    if (declared == 0 || directory < 0 || directory >= total)
        return juce::Result::fail ("the package lists no entries");
    if (declared > limits.maxEntries)
        return juce::Result::fail ("the package lists more than " + juce::String (limits.maxEntries) + " entries");
    if (total - directory > largestCentralDirectory)
        return juce::Result::fail ("the package's directory is larger than allowed");

    juce::MemoryBlock headers;
    const auto size = (size_t) (total - directory);
    in->setPosition (directory);
    if (in->readIntoMemoryBlock (headers, (ssize_t) size) != size)
        return juce::Result::fail ("the package cannot be read");

    const auto* data = static_cast<const char*> (headers.getData());
    size_t pos = 0;
    for (int i = 0; i < declared; ++i)
    {
        // The framework's reader stops at the first header that does not fit.
        if (pos + centralEntrySize > size)
            break;

        const auto* header = data + pos;
        const size_t nameLength = readLE16 (header + 28);
        if (pos + centralEntrySize + nameLength > size)
            break;

        const auto* name = header + centralEntrySize;
        if (const auto problem = checkName (name, nameLength, limits); problem.isNotEmpty())
            return juce::Result::fail ("the package holds " + problem);

        // The top four bits of the external attributes hold the Unix file type; 0xa marks a
        // symbolic link, as in 0xa1ff0000.
        const auto attributes = readLE32 (header + 38);
        if (((attributes >> 28) & 0xf) == 0xa)
            return juce::Result::fail ("the package holds a symbolic link");

        RawEntry entry;
        entry.name = juce::String::fromUTF8 (name, (int) nameLength);
        entry.unpackedSize = (juce::int64) readLE32 (header + 24);

        if (! isAcceptableEntryPath (entry.name.replaceCharacter ('\\', '/')))
            return juce::Result::fail ("the package holds an entry outside its folder: " + entry.name);

        entries.push_back (entry);
        // Steps over the variable parts as well: a 7-byte name with a 4-byte extra field and no
        // comment puts the next header 46 + 7 + 4 = 57 bytes on.
        pos += centralEntrySize + nameLength + readLE16 (header + 30) + readLE16 (header + 32);
    }
    return juce::Result::ok();
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
bool onSameVolume (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0 && sa.st_dev == sb.st_dev;
}
#else
bool onSameVolume (const juce::File&, const juce::File&)
{
    return true;
}
#endif

juce::Result checkFreeSpace (const juce::File& target, const juce::File& installFolder, juce::int64 bytes, const PackageLimits& limits)
{
    const auto needed = [&] (const juce::File& folder, int copies) { return folder.getBytesFreeOnVolume() >= copies * bytes + limits.freeSpaceReserve; };

    // A shared volume must hold the unpacked files and the installed copy at once: with the
    // default 64 MiB reserve, a 300 MiB package needs 664 MiB there, or 364 MiB on each of two
    // volumes. An empty installFolder counts as shared.
    const bool together = installFolder == juce::File() || onSameVolume (target, installFolder);
    if (! needed (target, together ? 2 : 1) || (! together && ! needed (installFolder, 1)))
        return juce::Result::fail ("not enough free disk space for the package");
    return juce::Result::ok();
}

juce::Result writeEntry (juce::ZipFile& archive, int index, const juce::File& file, juce::int64 declaredSize)
{
    std::unique_ptr<juce::InputStream> in (archive.createStreamForEntry (index));
    // The parent is created here because a zip need not list its folders. An existing file is
    // deleted first, since FileOutputStream would append to it.
    if (in == nullptr || ! file.getParentDirectory().createDirectory() || (file.exists() && ! file.deleteFile()))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::HeapBlock<char> buffer (65536);
    juce::int64 written = 0;
    for (;;)
    {
        const auto read = in->read (buffer.get(), 65536);
        // Both the end of the entry and a read error end the loop; the size comparison after it
        // tells a cut-off entry from a complete one.
        if (read <= 0)
            break;
        // Counted before the write, so no more than declaredSize bytes reach the file.
        written += read;
        // The declared sizes are what the limits were checked against.
        if (written > declaredSize)
            return juce::Result::fail ("an entry unpacks to more than it declares");
        if (! out.write (buffer.get(), (size_t) read))
            return juce::Result::fail ("cannot write " + file.getFullPathName());
    }

    out.flush();
    if (! out.getStatus().wasOk() || written != declaredSize)
        return juce::Result::fail ("an entry unpacks to less than it declares");
    return juce::Result::ok();
}
} // namespace

juce::Result unpack (const juce::File& package, const juce::File& target, const juce::File& installFolder, const PackageLimits& limits)
{
    std::vector<RawEntry> entries;
    if (const auto read = readEntries (package, limits, entries); read.failed())
        return read;

    juce::int64 unpackedBytes = 0;
    // Each size comes from a 32-bit field and the count from a 16-bit one, so the sum stays below
    // 2^48.
    for (const auto& entry : entries)
        unpackedBytes += entry.unpackedSize;
    if (unpackedBytes > limits.maxUnpackedBytes)
        return juce::Result::fail ("the package unpacks to more than " + juce::String (limits.maxUnpackedBytes) + " bytes");

    if (const auto space = checkFreeSpace (target, installFolder, unpackedBytes, limits); space.failed())
        return space;

    juce::ZipFile archive (package);

    // The reader must list exactly the entries that were checked.
    if (archive.getNumEntries() != (int) entries.size())
        return juce::Result::fail ("the package's entries could not be read consistently");

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);
        // Compared by position, and before the name is used as a path, since the checks above were
        // made on the raw list and not on the reader's.
        if (entry == nullptr || entry->filename != entries[(size_t) i].name || entry->uncompressedSize != entries[(size_t) i].unpackedSize)
            return juce::Result::fail ("the package's entries could not be read consistently");

        const auto path = entry->filename.replaceCharacter ('\\', '/');
        if (path.isEmpty())
            continue;

        const auto file = target.getChildFile (path);
        if (! file.isAChildOf (target))
            return juce::Result::fail ("the package holds an entry outside its folder: " + path);

        if (path.endsWithChar ('/'))
        {
            if (! file.createDirectory())
                return juce::Result::fail ("cannot create " + file.getFullPathName());
            continue;
        }

        // A name listed twice is written twice, the later entry replacing the earlier, as
        // writeEntry deletes an existing file.
        if (const auto written = writeEntry (archive, i, file, entry->uncompressedSize); written.failed())
            return written;
    }
    return juce::Result::ok();
}
} // namespace PackageArchive

/*
 * Builds zip archives in memory by two routes and turns a folder tree into a map that can be
 * compared with another. Values from the Entry helpers go to makeZip, which leaves the format to
 * JUCE. RawEntry values go to makeRawZip, which writes the records itself, so the headers can
 * disagree with the data.
 */
#include "support/PackageFixtures.h"

#include "support/ContentFixtures.h"

#include <unistd.h>

namespace PackageFixtures
{
Entry Entry::file (const juce::String& path, const juce::String& text)
{
    return { path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), {} };
}

Entry Entry::file (const juce::String& path, const juce::MemoryBlock& data)
{
    return { path, data, {} };
}

Entry Entry::json (const juce::String& path, const juce::var& value)
{
    return file (path, juce::JSON::toString (value));
}

Entry Entry::picture (const juce::String& path)
{
    const auto temporary = juce::File::createTempFile (".jpg");
    ContentFixtures::writePicture (temporary);
    juce::MemoryBlock data;
    temporary.loadFileAsData (data);
    temporary.deleteFile();
    return file (path, data);
}

Entry Entry::link (const juce::String& path, const juce::String& target)
{
    // An empty target gives an ordinary empty file, as makeZip tells links from files by this
    // field alone.
    return { path, {}, target };
}

juce::MemoryBlock makeZip (const std::vector<Entry>& entries)
{
    const juce::TemporaryFile links;
    links.getFile().createDirectory();

    juce::ZipFile::Builder builder;
    // Numbering the links on disk (link0, link1) keeps entry paths such as "../x" out of real file
    // names, and two entries with one path apart.
    int linkCount = 0;
    for (const auto& entry : entries)
    {
        if (entry.linkTarget.isNotEmpty())
        {
            // The builder stores a link only when it is given one on disk.
            const auto link = links.getFile().getChildFile ("link" + juce::String (linkCount++));
            ::symlink (entry.linkTarget.toRawUTF8(), link.getFullPathName().toRawUTF8());
            builder.addFile (link, 0, entry.path);
        }
        else
        {
            builder.addEntry (new juce::MemoryInputStream (entry.data, true), 6, entry.path, juce::Time::getCurrentTime());
        }
    }

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    out.flush();
    // The builder reads its files while it writes, so the links must last until here. False means
    // links are not followed, which leaves their targets alone.
    links.getFile().deleteRecursively (false);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeRawZip (const std::vector<RawEntry>& entries)
{
    juce::MemoryOutputStream out, central;
    for (const auto& entry : entries)
    {
        juce::MemoryBlock stored = entry.data;
        if (entry.deflate)
        {
            juce::MemoryOutputStream packed;
            {
                // Zip entries hold raw deflate data, without zlib's header. The inner scope
                // matters: the compressor writes its last bytes when it is destroyed, and packed
                // is complete only then.
                juce::GZIPCompressorOutputStream zip (packed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                zip.write (entry.data.getData(), entry.data.getSize());
            }
            stored = packed.getMemoryBlock();
        }

        // Ten bytes of data with a declared size of 1000 are listed as 1000, with -1 as 10. The
        // field has 32 bits, so 4294967296 becomes 0.
        const auto declared = (juce::uint32) (entry.declaredSize < 0 ? (juce::int64) entry.data.getSize() : entry.declaredSize);
        const auto method = (short) (entry.deflate ? 8 : 0);
        const auto nameLength = (short) entry.name.size();
        // Taken before the local header is written, because the central record must point at that
        // header. After a first entry with a 5-byte name and 10 stored bytes, the second starts at
        // 30 + 5 + 10 = 45.
        const auto offset = (int) out.getPosition();

        const auto header = [&] (juce::MemoryOutputStream& s, bool centralRecord) {
            s.writeInt (centralRecord ? 0x02014b50 : 0x04034b50);
            if (centralRecord)
                s.writeShort (20); // made by
            s.writeShort (20);     // needed
            s.writeShort (0x800);  // the name is UTF-8
            s.writeShort (method);
            s.writeShort (0);
            s.writeShort (0);
            s.writeInt (0); // the reader checks no CRC
            s.writeInt ((int) stored.getSize());
            s.writeInt ((int) declared);
            s.writeShort (nameLength);
            s.writeShort (0);
            if (centralRecord)
            {
                s.writeShort (0);
                s.writeShort (0);
                s.writeShort (0);
                s.writeInt (0);
                s.writeInt (offset);
            }
            s.write (entry.name.data(), entry.name.size());
        };

        header (out, false);
        out.write (stored.getData(), stored.getSize());
        header (central, true);
    }

    const auto directoryOffset = (int) out.getPosition();
    out.write (central.getData(), central.getDataSize());
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) central.getDataSize());
    out.writeInt (directoryOffset);
    out.writeShort (0);
    return out.getMemoryBlock();
}

Snapshot snapshot (const juce::File& root)
{
    Snapshot shot;
    for (const auto& file : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        const auto path = file.getRelativePathFrom (root);
        // Links come first because isDirectory follows them, and a link to a folder would pass for
        // a folder.
        if (file.isSymbolicLink())
            shot[path] = "link:" + file.getNativeLinkedTarget();
        else if (file.isDirectory())
            shot[path] = {};
        else
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            // JUCE's encoding begins with the byte count, so an empty file gives "0." and differs
            // from a folder's empty text.
            shot[path] = data.toBase64Encoding();
        }
    }
    return shot;
}
} // namespace PackageFixtures

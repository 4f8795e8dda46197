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
    return { path, {}, target };
}

juce::MemoryBlock makeZip (const std::vector<Entry>& entries)
{
    const juce::TemporaryFile links;
    links.getFile().createDirectory();

    juce::ZipFile::Builder builder;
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
    links.getFile().deleteRecursively (false);
    return out.getMemoryBlock();
}

Snapshot snapshot (const juce::File& root)
{
    Snapshot shot;
    for (const auto& file : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        const auto path = file.getRelativePathFrom (root);
        if (file.isSymbolicLink())
            shot[path] = "link:" + file.getNativeLinkedTarget();
        else if (file.isDirectory())
            shot[path] = {};
        else
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            shot[path] = data.toBase64Encoding();
        }
    }
    return shot;
}
} // namespace PackageFixtures

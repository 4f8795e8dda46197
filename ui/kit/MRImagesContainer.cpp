#include "ui/kit/MRImagesContainer.h"

#include "core/MVLogging.h"
#include "core/PictureDecoder.h"
#include "ui/kit/SvgPicture.h"

void MRImage::addImageForScale (float scale, juce::Image& image)
{
    images[scale] = image;
}

juce::Image MRImage::getImageForScale (float& scale) const
{
    if (images.empty())
        return {};

    for (const auto& [s, image] : images)
    {
        if (s >= scale)
        {
            scale = s;
            return image;
        }
    }

    scale = images.rbegin()->first;
    return images.rbegin()->second;
}

//==============================================================================
MRImagesContainer::MRImagesContainer()
{
    createSupportedBinaryDataItemsArray();
}

void MRImagesContainer::createSupportedBinaryDataItemsArray()
{
    supportedBinaryDataSuffixes.clear();
    for (auto extension : supportedExtensions)
        supportedBinaryDataSuffixes.add (normal2juceResname (extension));
}

juce::String MRImagesContainer::normal2juceResname (juce::String& name)
{
    return name.removeCharacters ("@").replaceCharacters (". ", "__");
}

juce::String MRImagesContainer::prependParentFoldersToImageName (const juce::File& file, const juce::String& name, juce::uint8 levels)
{
    juce::String prefix;
    auto f = file;
    for (int i = 0; i < levels; ++i)
    {
        const auto parent = f.getParentDirectory();
        prefix = parent.getFileName() + "_" + prefix;
        f = parent;
    }
    return prefix + name;
}

void MRImagesContainer::renameFileToRetina (juce::File& file, float)
{
    const auto retina = file.getSiblingFile (file.getFileNameWithoutExtension() + "@" + "2x" + file.getFileExtension());
    if (file.moveFileTo (retina))
        file = retina;
}

bool MRImagesContainer::DecodeBaseNameAndScaleFromResourceName (const char* resourceName, juce::String& baseName, float& scale) const
{
    const auto name = juce::String::fromUTF8 (resourceName);
    const auto underscore = name.lastIndexOfChar ('_');
    if (underscore < 0)
        return false;

    const auto suffix = name.substring (underscore);
    if (! supportedBinaryDataSuffixes.contains (suffix))
        return false;

    if (! name.contains ("x" + suffix))
    {
        baseName = name;
        scale = 1.0f;
        return true;
    }

    const std::pair<const char*, float> markers[] = { { "1x", 1.0f }, { "2x", 2.0f }, { "3x", 3.0f }, { "4x", 4.0f } };
    for (const auto& [marker, markerScale] : markers)
    {
        const auto at = name.lastIndexOf (marker + suffix);
        if (at > 0)
        {
            baseName = name.substring (0, at) + suffix;
            scale = markerScale;
            return true;
        }
    }

    return false;
}

bool MRImagesContainer::hasSupportedExtension (const juce::File& file) const
{
    return supportedExtensions.contains (file.getFileExtension(), true);
}

void MRImagesContainer::LoadResourcesFromFolder (juce::File folder, juce::uint8)
{
    const juce::ScopedLock sl (lock);

    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        {
            if (! file.existsAsFile() || ! hasSupportedExtension (file))
                continue;

            const juce::uint8 levels = file.getParentDirectory().getFullPathName().equalsIgnoreCase (folder.getFullPathName()) ? 1 : 2;
            auto fileName = file.getFileName();

            if (file.getFileExtension().equalsIgnoreCase (".svg"))
            {
                const auto key = prependParentFoldersToImageName (file, normal2juceResname (fileName), levels);
                if (vectorImages.count (key) != 0)
                    continue;

                juce::String why;
                if (auto drawable = morvek::loadSvgPicture (file, &why))
                    vectorImages.emplace (key, std::shared_ptr<juce::Drawable> (drawable.release()));
                else
                    globalLogger().add ("Picture skipped: " + file.getFullPathName() + ": " + why);
                continue;
            }

            juce::String lookupName;
            float scale = 1.0f;
            const auto resourceName = normal2juceResname (fileName);
            if (! DecodeBaseNameAndScaleFromResourceName (resourceName.toRawUTF8(), lookupName, scale))
                continue;

            auto& entry = bitmapImages[prependParentFoldersToImageName (file, lookupName, levels)];

            const auto hash = (juce::int64) (file.getParentDirectory().getFileName() + "_" + fileName + "@juce_LoadedFromFile").hashCode64();
            if (! ignoreImageCache)
            {
                auto cached = juce::ImageCache::getFromHashCode (hash);
                if (cached.isValid())
                {
                    entry.addImageForScale (scale, cached);
                    continue;
                }
            }

            juce::String why;
            auto image = morvek::decodePictureFile (file, &why);
            if (! image.isValid())
                globalLogger().add ("Picture skipped: " + file.getFullPathName() + ": " + why);
            else
            {
                if (! ignoreImageCache)
                    juce::ImageCache::addImageToCache (image, hash);
                entry.addImageForScale (scale, image);
            }
        }
    }

    for (auto it = bitmapImages.begin(); it != bitmapImages.end();)
        it = it->second.isEmpty() ? bitmapImages.erase (it) : std::next (it);
}

bool MRImagesContainer::isFileValidImage (juce::File& file, juce::String& fileNameOut, bool) const
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || ! hasSupportedExtension (file))
        return false;

    juce::String why;
    const auto image = morvek::decodePictureFile (file, &why);
    if (! image.isValid())
    {
        globalLogger().add ("Picture skipped: " + file.getFullPathName() + ": " + why);
        return false;
    }

    auto fileName = file.getFileName();
    juce::String lookupName;
    float scale = 1.0f;
    if (! DecodeBaseNameAndScaleFromResourceName (normal2juceResname (fileName).toRawUTF8(), lookupName, scale))
        return false;

    const auto underscore = lookupName.lastIndexOfChar ('_');
    fileNameOut = lookupName.substring (0, underscore) + "." + lookupName.substring (underscore + 1);

    if (scale != 1.0f)
    {
        const auto smaller = image.rescaled ((int) ((float) image.getWidth() * (1.0f / scale)),
                                             (int) ((float) image.getHeight() * (1.0f / scale)),
                                             juce::Graphics::highResamplingQuality);
        const auto target = file.getSiblingFile (fileNameOut);
        if (smaller.isValid())
        {
            if (auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (target))
            {
                target.deleteFile();
                juce::FileOutputStream out (target, 16384);
                if (out.openedOk())
                    format->writeImageToStream (smaller, out);
            }
        }
    }

    return true;
}

MRImage MRImagesContainer::getBitmap (const juce::String& lookupName) const
{
    const juce::ScopedLock sl (lock);
    const auto it = bitmapImages.find (lookupName);
    return it != bitmapImages.end() ? it->second : MRImage();
}

bool MRImagesContainer::hasVector (const juce::String& lookupName) const
{
    const juce::ScopedLock sl (lock);
    return vectorImages.count (lookupName) != 0;
}

int MRImagesContainer::getNumBitmaps() const
{
    const juce::ScopedLock sl (lock);
    return (int) bitmapImages.size();
}

#include "ui/kit/MRImagesContainer.h"

#include "BinaryData.h"
#include "core/MVLogging.h"
#include "core/PictureDecoder.h"
#include "ui/kit/SvgPicture.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace
{
/** Holds a store's lock when the picture belongs to one. */
class StoreLockHolder
{
public:
    explicit StoreLockHolder (const juce::CriticalSection* lockToHold) : held (lockToHold)
    {
        if (held != nullptr)
            held->enter();
    }

    ~StoreLockHolder()
    {
        if (held != nullptr)
            held->exit();
    }

private:
    const juce::CriticalSection* held;

    JUCE_DECLARE_NON_COPYABLE (StoreLockHolder)
};

// Every picture the store decodes goes through one of these.
juce::Image decodeEmbeddedPicture (const char* data, int numBytes)
{
    return morvek::decodePicture (data, (size_t) numBytes);
}

/** A refused picture file goes to the log once, not at every load of its
    folder (each editor and each catalogue update loads the folders again);
    a file changed since is reported again. */
void logRefusedPicture (const juce::File& file, const juce::String& why)
{
    static std::mutex noted;
    static std::set<juce::String> files;

    const auto key =
        file.getFullPathName() + "|" + juce::String (file.getSize()) + "|" + juce::String (file.getLastModificationTime().toMilliseconds());
    {
        const std::lock_guard<std::mutex> guard (noted);
        if (! files.insert (key).second)
            return;
    }
    globalLogger().add ("Picture skipped: " + file.getFullPathName() + ": " + why);
}

/** A picture file from a content folder or a download; one that is refused is
    skipped with its reason in the log. */
juce::Image decodePictureFile (const juce::File& file)
{
    juce::String why;
    auto image = morvek::decodePictureFile (file, &why);
    if (! image.isValid())
        logRefusedPicture (file, why);
    return image;
}

/** An embedded "_svg" blob: a bitmap drawable when the data is a picture,
    otherwise an SVG document. */
std::unique_ptr<juce::Drawable> drawableFromEmbeddedData (const char* data, int numBytes)
{
    if (auto picture = decodeEmbeddedPicture (data, numBytes); picture.isValid())
        return std::make_unique<juce::DrawableImage> (picture);

    return morvek::parseSvgPicture (juce::String::createStringFromData (data, numBytes));
}

std::unique_ptr<juce::Drawable> drawableFromSvgFile (const juce::File& file)
{
    juce::String why;
    auto drawable = morvek::loadSvgPicture (file, &why);
    if (drawable == nullptr)
        logRefusedPicture (file, why);
    return drawable;
}

juce::int64 embeddedPictureHash (const char* resourceName)
{
    return (juce::int64) (juce::String::fromUTF8 (resourceName) + "@juce_BinaryData").hashCode64();
}

/** An embedded bitmap from the image cache, or decoded (then true) when the
    cache does not hold it. Any thread: it only reads the cache, since adding
    to JUCE's image cache is safe on one thread at a time only. */
std::pair<juce::Image, bool> embeddedPicture (const char* resourceName)
{
    if (resourceName == nullptr)
        return {};

    if (auto cached = juce::ImageCache::getFromHashCode (embeddedPictureHash (resourceName)); cached.isValid())
        return { cached, false };

    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr || size == 0)
        return {};

    auto image = decodeEmbeddedPicture (data, size);
    return { image, image.isValid() };
}

/** A writer of its own for each copy: JUCE's shared format objects keep
    state while they write, and downloads prepare pictures on several threads. */
std::unique_ptr<juce::ImageFileFormat> pictureWriterFor (const juce::File& file)
{
    if (file.hasFileExtension ("png"))
        return std::make_unique<juce::PNGImageFormat>();
    if (file.hasFileExtension ("jpg;jpeg"))
        return std::make_unique<juce::JPEGImageFormat>();
    return {};
}

/** Runs job (0 .. count - 1) on a few threads and waits for all of them. */
template <typename Job>
void decodeEach (size_t count, Job&& job)
{
    const auto threads = juce::jlimit<size_t> (1, 8, juce::jmin (count, (size_t) std::thread::hardware_concurrency()));
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        for (auto i = next++; i < count; i = next++)
            job (i);
    };

    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back (work);
    work();
    for (auto& helper : helpers)
        helper.join();
}

juce::Parallelogram<float> boundingBoxOf (const juce::Drawable& drawable)
{
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable))
        return composite->getBoundingBox();
    if (auto* image = dynamic_cast<const juce::DrawableImage*> (&drawable))
        return image->getBoundingBox();
    return juce::Parallelogram<float> (drawable.getDrawableBounds());
}
} // namespace

//==============================================================================
MRImage::MRImage (const MRImage& other) : images (other.getImages())
{
}

MRImage& MRImage::operator= (const MRImage& other)
{
    if (this != &other)
    {
        auto copied = other.getImages();
        const StoreLockHolder held (storeLock);
        images = std::move (copied);
    }
    return *this;
}

void MRImage::addImageForScale (float scale, juce::Image& image)
{
    const StoreLockHolder held (storeLock);
    images[scale] = image;
}

juce::Image MRImage::getImageForScale (float& scale) const
{
    const StoreLockHolder held (storeLock);

    if (images.empty())
        return {};

    for (const auto& [imageScale, image] : images)
    {
        if (imageScale >= scale)
        {
            scale = imageScale;
            return image;
        }
    }

    scale = images.rbegin()->first;
    return images.rbegin()->second;
}

std::pair<int, int> MRImage::getLogicalSize() const
{
    const StoreLockHolder held (storeLock);

    if (images.empty())
        return { 0, 0 };

    if (const auto one = images.find (1.0f); one != images.end())
        return { one->second.getWidth(), one->second.getHeight() };

    const auto& [scale, smallest] = *images.begin();
    return { (int) ((float) smallest.getWidth() / scale), (int) ((float) smallest.getHeight() / scale) };
}

bool MRImage::isEmpty() const
{
    const StoreLockHolder held (storeLock);
    return images.empty();
}

std::map<float, juce::Image> MRImage::getImages() const
{
    const StoreLockHolder held (storeLock);
    return images;
}

//==============================================================================
float MVImage::getWidth() const
{
    return getSize().first;
}

float MVImage::getHeight() const
{
    return getSize().second;
}

std::pair<float, float> MVImage::getSize() const
{
    if (kind == vectorDrawable)
    {
        if (drawable == nullptr)
            return { 0.0f, 0.0f };

        const auto box = boundingBoxOf (*drawable);
        return { box.topLeft.getDistanceFrom (box.topRight), box.topLeft.getDistanceFrom (box.bottomLeft) };
    }

    if (bitmap == nullptr)
        return { 0.0f, 0.0f };

    const auto [width, height] = bitmap->getLogicalSize();
    return { (float) width, (float) height };
}

juce::Rectangle<float> MVImage::getContentArea() const
{
    if (kind == vectorDrawable && drawable != nullptr)
    {
        if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (drawable.get()))
            return composite->getContentArea();
        return drawable->getDrawableBounds();
    }

    const auto [width, height] = getSize();
    return { width, height };
}

//==============================================================================
MRImagesContainer::MRImagesContainer()
{
    createSupportedBinaryDataItemsArray();
}

MRImagesContainer::MRImagesContainer (const char* const* resourceNames, int numResources) : MRImagesContainer()
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; resourceNames != nullptr && i < numResources; ++i)
        if (resourceNames[i] != nullptr)
            binaryDataNames.emplace_back (juce::String::fromUTF8 (resourceNames[i]));

    std::vector<juce::String> bitmapNames;
    for (const auto& name : binaryDataNames)
    {
        if (! name.endsWith ("_svg"))
        {
            bitmapNames.push_back (name);
            continue;
        }

        int size = 0;
        const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
        if (data == nullptr || size <= 0)
            continue;

        if (auto drawable = drawableFromEmbeddedData (data, size))
            vectorImages.emplace (name, std::shared_ptr<juce::Drawable> (drawable.release()));
    }

    struct Picture
    {
        juce::String name, lookupName;
        float scale = 1.0f;
        juce::Image image;
        bool decoded = false;
    };
    std::vector<Picture> pictures;
    for (const auto& name : bitmapNames)
    {
        Picture picture { name, {}, 1.0f, {}, false };
        if (DecodeBaseNameAndScaleFromResourceName (name.toRawUTF8(), picture.lookupName, picture.scale))
            pictures.push_back (std::move (picture));
        else if (hasPictureSuffix (name)) // fonts and data blobs are expected here; a picture name is a mistake
            noteUndecodablePictureName (name);
    }

    // Decoding dominates opening an editor (a full-window 2x picture takes
    // tens of milliseconds): spread it over the cores. The entries are then
    // filled in list order, as one pass would.
    decodeEach (pictures.size(), [&pictures] (size_t i) {
        std::tie (pictures[i].image, pictures[i].decoded) = embeddedPicture (pictures[i].name.toRawUTF8());
    });

    for (auto& picture : pictures)
    {
        if (picture.decoded)
            juce::ImageCache::addImageToCache (picture.image, embeddedPictureHash (picture.name.toRawUTF8()));

        auto& entry = entryFor (picture.lookupName);
        if (picture.image.isValid())
            entry.addImageForScale (picture.scale, picture.image);
    }

    removeEmptyBitmapEntries();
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

bool MRImagesContainer::noteUndecodablePictureName (const juce::String& name)
{
    static std::mutex noted;
    static std::set<juce::String> names;

    const std::lock_guard<std::mutex> guard (noted);
    if (! names.insert (name).second)
        return false;

    DBG ("Picture skipped: the name " << name.quoted() << " does not decode to a lookup name and a scale");
    return true;
}

juce::Image MRImagesContainer::getImageFromBinaryDataAndCacheIt (const char* resourceName)
{
    auto [image, decoded] = embeddedPicture (resourceName);
    if (decoded)
        juce::ImageCache::addImageToCache (image, embeddedPictureHash (resourceName));
    return image;
}

bool MRImagesContainer::DecodeBaseNameAndScaleFromResourceName (const char* resourceName, juce::String& baseName, float& scale) const
{
    if (resourceName == nullptr)
        return false;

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

bool MRImagesContainer::hasPictureSuffix (const juce::String& resourceName) const
{
    return supportedBinaryDataSuffixes.contains (resourceName.fromLastOccurrenceOf ("_", true, false), true);
}

MRImage& MRImagesContainer::entryFor (const juce::String& lookupName)
{
    // Set once, as the entry is made: readers take the lock through it.
    auto [entry, made] = bitmapImages.try_emplace (lookupName);
    if (made)
        entry->second.storeLock = &lock;
    return entry->second;
}

void MRImagesContainer::removeEmptyBitmapEntries()
{
    for (auto it = bitmapImages.begin(); it != bitmapImages.end();)
        it = it->second.isEmpty() ? bitmapImages.erase (it) : std::next (it);
}

std::shared_ptr<MVImage> MRImagesContainer::getMVImageByName (const juce::String& name)
{
    const juce::ScopedLock sl (lock);

    if (const auto bitmap = bitmapImages.find (name); bitmap != bitmapImages.end())
    {
        auto handle = std::make_shared<MVImage>();
        handle->kind = MVImage::bitmapPicture;
        handle->bitmap = &bitmap->second;
        return handle;
    }

    if (const auto vector = vectorImages.find (name); vector != vectorImages.end() && vector->second != nullptr)
    {
        auto handle = std::make_shared<MVImage>();
        handle->kind = MVImage::vectorDrawable;
        handle->drawable = vector->second;
        return handle;
    }

    return {};
}

void MRImagesContainer::LoadResourcesFromFolder (juce::File folder)
{
    // Loads into one store never overlap. The maps are locked only while they
    // change, never while a file is decoded, so the message thread looks up and
    // paints pictures without waiting for a worker's load; an entry is made
    // together with its first image, so no lookup meets an empty one.
    const juce::ScopedLock loading (loadLock);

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
                if (hasVector (key))
                    continue;

                if (auto drawable = drawableFromSvgFile (file))
                {
                    const juce::ScopedLock sl (lock);
                    vectorImages.emplace (key, std::shared_ptr<juce::Drawable> (drawable.release()));
                }
                continue;
            }

            juce::String lookupName;
            float scale = 1.0f;
            const auto resourceName = normal2juceResname (fileName);
            if (! DecodeBaseNameAndScaleFromResourceName (resourceName.toRawUTF8(), lookupName, scale))
            {
                noteUndecodablePictureName (resourceName);
                continue;
            }

            const auto key = prependParentFoldersToImageName (file, lookupName, levels);
            const auto hash =
                (juce::int64) (file.getParentDirectory().getFileName() + "_" + fileName + "@juce_LoadedFromFile").hashCode64();

            auto image = ignoreImageCache ? juce::Image() : juce::ImageCache::getFromHashCode (hash);
            if (! image.isValid())
            {
                if (! file.existsAsFile())
                    continue;

                image = decodePictureFile (file);
                if (! image.isValid())
                    continue;

                if (! ignoreImageCache)
                    juce::ImageCache::addImageToCache (image, hash);
            }

            const juce::ScopedLock sl (lock);
            entryFor (key).addImageForScale (scale, image);
        }
    }

    const juce::ScopedLock sl (lock);
    removeEmptyBitmapEntries();
}

bool MRImagesContainer::isFileValidImage (juce::File& file, juce::String& fileNameOut, bool) const
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || ! hasSupportedExtension (file))
        return false;

    const auto image = decodePictureFile (file);
    if (! image.isValid())
        return false;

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
                                             (int) ((float) image.getHeight() * (1.0f / scale)), juce::Graphics::highResamplingQuality);
        const auto target = file.getSiblingFile (fileNameOut);
        if (smaller.isValid())
        {
            if (const auto format = pictureWriterFor (target))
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

int MRImagesContainer::getNumVectors() const
{
    const juce::ScopedLock sl (lock);
    return (int) vectorImages.size();
}

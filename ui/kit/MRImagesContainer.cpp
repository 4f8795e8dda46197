/*
 * Keeps a store of named pictures, each a bitmap at one or more scales or a drawing, taken from
 * embedded resources or from content folders. Embedded pictures come from one set per process that
 * all stores share. A lookup returns a handle that points to the store's bitmap entry or shares
 * its drawing, and while the handle lives the content bitmaps behind it count as shown. The
 * store's lock guards the maps and the entries in them; a folder load takes loadLock first and
 * reads its files without holding the store's lock.
 */
#include "ui/kit/MRImagesContainer.h"

#include "BinaryData.h"
#include "core/MVLogging.h"
#include "core/PictureDecoder.h"
#include "ui/kit/ContentPictures.h"
#include "ui/kit/DownloadedDrawings.h"
#include "ui/kit/SvgPicture.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace
{
/** Holds a store's lock when the picture belongs to one. */
class StoreLockHolder
{
public:
    // With a null lock both the constructor and the destructor do nothing, so a picture outside a
    // store runs through the same code.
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
    // Borrowed, so the lock must outlive this object.
    const juce::CriticalSection* held;

    JUCE_DECLARE_NON_COPYABLE (StoreLockHolder)
};

// Every picture the store decodes goes through one of these.
juce::Image decodeEmbeddedPicture (const char* data, int numBytes)
{
    return morvek::decodePicture (data, (size_t) numBytes);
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
    // The bytes decide, not the name: only data that the picture decoder does not accept is read
    // as SVG text.
    if (auto picture = decodeEmbeddedPicture (data, numBytes); picture.isValid())
        return std::make_unique<juce::DrawableImage> (picture);

    return morvek::parseSvgPicture (juce::String::createStringFromData (data, numBytes));
}

// The lookup in embeddedPicture and the add in getImageFromBinaryDataAndCacheIt must use the same
// key, or a cached picture would never be found again.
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

    // The flag is true only for a valid new image, so the caller does not cache a failed decode.
    auto image = decodeEmbeddedPicture (data, size);
    return { image, image.isValid() };
}

// Counts decodes over all embedded bitmaps, failed ones included. It is atomic because each bitmap
// counts under its own mutex, which does not keep the others out.
std::atomic<int> embeddedDecodes { 0 };
} // namespace

//==============================================================================
class EmbeddedBitmap
{
public:
    // The bytes are not copied and must stay valid as long as this object, as embedded resources
    // do.
    EmbeddedBitmap (const char* bytes, int numBytes) : data (bytes), size (numBytes)
    {
        // A blob whose header gives no size is decoded at once to learn it.
        if (! morvek::readPictureSize (data, (size_t) size, width, height))
        {
            // The image is kept, so this decode is not repeated later. Data that is no picture
            // leaves both sides at 0, by which bitmapFor knows to drop it.
            const auto image = get();
            width = image.getWidth();
            height = image.getHeight();
        }
    }

    // Needs no mutex, since the size changes only in the constructor.
    std::pair<int, int> getSize() const noexcept { return { width, height }; }

    juce::Image get()
    {
        // Held through the decode: a second thread that asks meanwhile waits and gets the same
        // image instead of decoding it again.
        const std::lock_guard<std::mutex> guard (mutex);
        if (! decoded)
        {
            image = decodeEmbeddedPicture (data, size);
            // Set after a failure too, so that bad data is not decoded again at each call.
            decoded = true;
            ++embeddedDecodes;
        }
        return image;
    }

    bool isDecoded()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // Tests the image and not the flag, so a failed decode does not count as decoded.
        return image.isValid();
    }

    size_t decodedPixelBytes()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (! image.isValid())
            return 0;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        // The stride includes the padding at the end of each row, which width times pixel size
        // would miss.
        return (size_t) pixels.lineStride * (size_t) pixels.height;
    }

private:
    const char* const data;
    const int size;
    int width = 0, height = 0;
    std::mutex mutex;
    juce::Image image;
    bool decoded = false;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedBitmap)
};

namespace
{
/** Every embedded picture an editor's store took, shared by all of them, so
    that a picture is decoded (or a drawing parsed) once per process and only
    when something asks for it. Kept until the framework shuts down. */
class EmbeddedPictures : public juce::DeletedAtShutdown
{
public:
    // Clears JUCE's pointer to the instance as it is deleted, so that no later call gets a
    // dangling one.
    ~EmbeddedPictures() override { clearSingletonInstance(); }

    /** The bitmap of a resource; null when the blob is missing or is not a picture. */
    std::shared_ptr<EmbeddedBitmap> bitmapFor (const juce::String& resourceName)
    {
        // This mutex is taken before a bitmap's own, here and in decodedPixelBytes. A bitmap must
        // never call back into this class while it holds its mutex, or two threads could block
        // each other.
        const std::lock_guard<std::mutex> guard (mutex);
        if (const auto known = bitmaps.find (resourceName); known != bitmaps.end())
            return known->second;

        std::shared_ptr<EmbeddedBitmap> bitmap;
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size); data != nullptr && size > 0)
        {
            bitmap = std::make_shared<EmbeddedBitmap> (data, size);
            if (bitmap->getSize().first <= 0)
                bitmap.reset();
        }
        // Null is kept as well, so a missing or unreadable resource is looked up only once.
        bitmaps.emplace (resourceName, bitmap);
        return bitmap;
    }

    /** The drawing of an "_svg" resource; null when it holds none. */
    std::shared_ptr<juce::Drawable> drawableFor (const juce::String& resourceName)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (const auto known = drawables.find (resourceName); known != drawables.end())
            return known->second;

        std::shared_ptr<juce::Drawable> drawable;
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size); data != nullptr && size > 0)
            drawable = drawableFromEmbeddedData (data, size);
        drawables.emplace (resourceName, drawable);
        // Every store gets the same object, so a change made to it through one editor would show
        // in all of them.
        return drawable;
    }

    size_t decodedPixelBytes()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        size_t bytes = 0;
        // Bitmaps not decoded yet add 0, so asking for the total causes no decode.
        for (const auto& [name, bitmap] : bitmaps)
            if (bitmap != nullptr)
                bytes += bitmap->decodedPixelBytes();
        return bytes;
    }

    // The false lets JUCE create the instance again after it was deleted.
    JUCE_DECLARE_SINGLETON (EmbeddedPictures, false)

private:
    std::mutex mutex;
    std::map<juce::String, std::shared_ptr<EmbeddedBitmap>> bitmaps;
    std::map<juce::String, std::shared_ptr<juce::Drawable>> drawables;
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedPictures)

/** A writer of its own for each copy: JUCE's shared format objects keep
    state while they write, and downloads prepare pictures on several threads. */
std::unique_ptr<juce::ImageFileFormat> pictureWriterFor (const juce::File& file)
{
    if (file.hasFileExtension ("png"))
        return std::make_unique<juce::PNGImageFormat>();
    if (file.hasFileExtension ("jpg;jpeg"))
        return std::make_unique<juce::JPEGImageFormat>();
    // Null tells the caller that the file's type cannot be written.
    return {};
}

// Composites and image drawables have a box that may be turned or sheared; any other kind gives
// its upright bounds.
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
struct MRImage::Showing
{
    // Guards the two fields below. It is taken inside the store's lock, or alone when a view ends,
    // so code that holds it must not go on to take the store's lock.
    std::mutex mutex;
    int views = 0;
    // Each entry has had one show and is owed one hide; the shared pointer keeps it alive until
    // then, even after its picture was replaced.
    std::vector<std::shared_ptr<ContentBitmap>> shown;
};

juce::Image MRImage::ScaledImage::get() const
{
    // At most one of the three sources is set, as the add methods fill one each. Asking an
    // embedded bitmap decodes it if that has not happened yet.
    if (embedded != nullptr)
        return embedded->get();
    if (content != nullptr)
        return content->get();
    return image;
}

std::pair<int, int> MRImage::ScaledImage::getSize() const
{
    if (embedded != nullptr)
        return embedded->getSize();
    if (content != nullptr)
        return content->getSize();
    return { image.getWidth(), image.getHeight() };
}

bool MRImage::ScaledImage::isDecoded() const
{
    if (embedded != nullptr)
        return embedded->isDecoded();
    if (content != nullptr)
        return content->isDecoded();
    return image.isValid();
}

MRImage::MRImage (const MRImage& other)
{
    // Only the images are copied. The lock and the record of views stay with the other picture, so
    // the copy is not tied to its store.
    const StoreLockHolder held (other.storeLock);
    images = other.images;
}

MRImage& MRImage::operator= (const MRImage& other)
{
    if (this != &other)
    {
        // Copied through a local so that the two locks are never held together; otherwise two
        // threads assigning a = b and b = a could wait for each other forever.
        decltype (images) copied;
        {
            const StoreLockHolder held (other.storeLock);
            copied = other.images;
        }
        const StoreLockHolder held (storeLock);
        images = std::move (copied);
    }
    return *this;
}

void MRImage::addImageForScale (float scale, juce::Image& image)
{
    const StoreLockHolder held (storeLock);
    replace (scale, ScaledImage { image, {}, {} });
}

void MRImage::addEmbeddedForScale (float scale, std::shared_ptr<EmbeddedBitmap> bitmap)
{
    const StoreLockHolder held (storeLock);
    replace (scale, ScaledImage { {}, std::move (bitmap), {} });
}

void MRImage::addContentForScale (float scale, std::shared_ptr<ContentBitmap> bitmap)
{
    const StoreLockHolder held (storeLock);
    replace (scale, ScaledImage { {}, {}, std::move (bitmap) });
}

// The caller holds the store's lock. A scale not seen before gets an empty slot first, which is
// then filled like any other.
void MRImage::replace (float scale, ScaledImage image)
{
    auto& slot = images[scale];
    if (showing != nullptr && slot.content != image.content)
    {
        const std::lock_guard<std::mutex> guard (showing->mutex);
        // Without a live view there is nothing to swap, since showInView shows whatever the slots
        // hold when the first view begins.
        if (showing->views > 0)
        {
            // Shown first, then the old one hidden: the same file again keeps its pixels.
            if (image.content != nullptr)
            {
                image.content->show();
                showing->shown.push_back (image.content);
            }
            if (auto old = std::find (showing->shown.begin(), showing->shown.end(), slot.content); old != showing->shown.end())
            {
                (*old)->hide();
                showing->shown.erase (old);
            }
        }
    }
    slot = std::move (image);
}

std::shared_ptr<void> MRImage::showInView()
{
    const StoreLockHolder held (storeLock);
    // Embedded and plain images have no shown state, so a picture made only of those needs no
    // token and gets null.
    if (std::none_of (images.begin(), images.end(), [] (const auto& entry) { return entry.second.content != nullptr; }))
        return {};

    if (showing == nullptr)
        showing = std::make_shared<Showing>();
    {
        const std::lock_guard<std::mutex> guard (showing->mutex);
        // Only the first view shows the bitmaps. With two views the count is 2; ending one leaves
        // 1 and changes nothing, and ending the other reaches 0 and hides them.
        if (showing->views++ == 0)
            for (const auto& [scale, image] : images)
                if (image.content != nullptr)
                {
                    image.content->show();
                    showing->shown.push_back (image.content);
                }
    }

    // Outlives the store if need be: it holds what it must hide.
    return std::shared_ptr<void> (nullptr, [state = showing] (void*) {
        // A shared pointer made from null with a deleter still runs that deleter when its last
        // copy goes, so the token works although it points to nothing.
        const std::lock_guard<std::mutex> guard (state->mutex);
        if (--state->views > 0)
            return;
        for (const auto& bitmap : state->shown)
            bitmap->hide();
        // The next first view fills the list anew; entries left here would be hidden twice.
        state->shown.clear();
    });
}

juce::Image MRImage::getImageForScale (float& scale) const
{
    ScaledImage chosen;
    {
        const StoreLockHolder held (storeLock);

        if (images.empty())
            return {};

        // The map is in ascending order, so this finds the smallest scale that is large enough.
        // With 1x and 2x present, 1.5 gives 2x, and 3 finds none and falls back to the largest,
        // 2x. The caller's scale is set to the one chosen.
        const auto it = std::find_if (images.begin(), images.end(), [scale] (const auto& entry) { return entry.first >= scale; });
        const auto& [imageScale, image] = it != images.end() ? *it : *images.rbegin();
        scale = imageScale;
        // The copy shares ownership of the bitmap, so it stays valid if a load replaces the slot
        // once the lock is released.
        chosen = image;
    }
    // Decoded outside the store's lock: a folder load never waits for it.
    return chosen.get();
}

std::pair<int, int> MRImage::getLogicalSize() const
{
    const StoreLockHolder held (storeLock);

    if (images.empty())
        return { 0, 0 };

    // The 1x picture defines the size when there is one. Otherwise the smallest scale is divided
    // down: a lone 2x bitmap of 101 by 50 pixels counts as 50 by 25, with fractions cut off.
    if (const auto one = images.find (1.0f); one != images.end())
        return one->second.getSize();

    const auto& [scale, smallest] = *images.begin();
    const auto [width, height] = smallest.getSize();
    return { (int) ((float) width / scale), (int) ((float) height / scale) };
}

bool MRImage::isEmpty() const
{
    const StoreLockHolder held (storeLock);
    return images.empty();
}

std::map<float, juce::Image> MRImage::getImages() const
{
    decltype (images) held;
    {
        const StoreLockHolder locked (storeLock);
        // The map is copied under the lock and decoded without it. Every scale gets decoded, so
        // this can cost far more time and memory than getImageForScale.
        held = images;
    }

    std::map<float, juce::Image> result;
    for (const auto& [scale, image] : held)
        result.emplace (scale, image.get());
    return result;
}

std::vector<float> MRImage::getDecodedScales() const
{
    const StoreLockHolder held (storeLock);
    std::vector<float> scales;
    for (const auto& [scale, image] : images)
        if (image.isDecoded())
            scales.push_back (scale);
    return scales;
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
        // The lengths of the box's sides, not its upright extent: a drawing of 30 by 40 turned by
        // 45 degrees still measures 30 by 40.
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

    // A bitmap's area starts at the origin. A handle without its drawable also ends here and gets
    // an empty area.
    const auto [width, height] = getSize();
    return { width, height };
}

//==============================================================================
MRImagesContainer::MRImagesContainer()
{
    // The name checks below read this list, so the constructor that takes resources delegates here
    // before it decodes a name.
    createSupportedBinaryDataItemsArray();
}

MRImagesContainer::MRImagesContainer (const char* const* resourceNames, int numResources) : MRImagesContainer()
{
    const juce::ScopedLock sl (lock);

    // A null array or a null name in it is passed over.
    for (int i = 0; resourceNames != nullptr && i < numResources; ++i)
        if (resourceNames[i] != nullptr)
            binaryDataNames.emplace_back (juce::String::fromUTF8 (resourceNames[i]));

    // Every editor's store takes the same embedded pictures from one set per
    // process: drawings parsed once, bitmaps sized from their headers and
    // decoded only when a scale of them is first drawn.
    auto& shared = *EmbeddedPictures::getInstance();
    for (const auto& name : binaryDataNames)
    {
        // A drawing is stored under its whole resource name, the suffix included, and has no
        // scale.
        if (name.endsWith ("_svg"))
        {
            if (auto drawable = shared.drawableFor (name))
                vectorImages.emplace (name, std::move (drawable));
            continue;
        }

        juce::String lookupName;
        float scale = 1.0f;
        if (! DecodeBaseNameAndScaleFromResourceName (name.toRawUTF8(), lookupName, scale))
        {
            if (hasPictureSuffix (name)) // fonts and data blobs are expected here; a picture name is a mistake
                noteUndecodablePictureName (name);
            continue;
        }

        // Scales of one picture meet in one entry: knob_png and knob2x_png both go under knob_png,
        // at 1 and 2.
        if (auto bitmap = shared.bitmapFor (name))
            entryFor (lookupName).addEmbeddedForScale (scale, std::move (bitmap));
    }
}

void MRImagesContainer::createSupportedBinaryDataItemsArray()
{
    supportedBinaryDataSuffixes.clear();
    // The extension is taken by value because normal2juceResname needs a changeable string. An
    // extension such as .png becomes _png.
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
    // Each round puts the next folder up in front: for A/B/knob.png, one level gives B_ and two
    // give A_B_ before the name.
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
    // Shared by all stores, so a name is reported once per process; the result is true only that
    // first time.
    static std::mutex noted;
    static std::set<juce::String> names;

    const std::lock_guard<std::mutex> guard (noted);
    if (! names.insert (name).second)
        return false;

    DBG ("Picture skipped: the name " << name.quoted() << " does not decode to a lookup name and a scale");
    return true;
}

int MRImagesContainer::getNumEmbeddedDecodes()
{
    return embeddedDecodes.load();
}

size_t MRImagesContainer::getEmbeddedPixelBytes()
{
    // Does not create the shared set just to measure it; without one the answer is 0.
    auto* shared = EmbeddedPictures::getInstanceWithoutCreating();
    return shared != nullptr ? shared->decodedPixelBytes() : 0;
}

juce::Image MRImagesContainer::getImageFromBinaryDataAndCacheIt (const char* resourceName)
{
    auto [image, decoded] = embeddedPicture (resourceName);
    // Only a new decode is added, and only here, so calls to this method must keep to one thread
    // at a time.
    if (decoded)
        juce::ImageCache::addImageToCache (image, embeddedPictureHash (resourceName));
    return image;
}

// Turns knob2x_png into knob_png and 2. When it returns false, both outputs keep the values they
// had.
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

    // Without an x before the suffix there is no scale marker, and the whole name stands for 1x.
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
        // Above 0, so that something is left for the name: 2x_png alone is refused.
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
    // Ignores case, while decoding a name compares the suffix exactly, so a picture name that
    // differs only in case is still reported and not taken for a font.
    return supportedBinaryDataSuffixes.contains (resourceName.fromLastOccurrenceOf ("_", true, false), true);
}

// The caller holds the store's lock and adds an image before releasing it, so that no reader meets
// an empty entry.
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

    // Bitmaps come first: a name present in both maps gives the bitmap.
    if (const auto bitmap = bitmapImages.find (name); bitmap != bitmapImages.end())
    {
        auto handle = std::make_shared<MVImage>();
        handle->kind = MVImage::bitmapPicture;
        // A plain pointer into the map. It stays valid while other entries are added, but the
        // handle must not be used after the store is gone.
        handle->bitmap = &bitmap->second;
        handle->showing = bitmap->second.showInView();
        return handle;
    }

    if (const auto vector = vectorImages.find (name); vector != vectorImages.end() && vector->second != nullptr)
    {
        auto handle = std::make_shared<MVImage>();
        handle->kind = MVImage::vectorDrawable;
        // Shared ownership, so unlike a bitmap the drawing lives as long as the handle even
        // without the store.
        handle->drawable = vector->second;
        if (const auto* rendered = dynamic_cast<const RenderedDrawing*> (vector->second.get()))
            handle->showing = rendered->showInView();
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
        // Searches subfolders but follows no symbolic links, so a link back to a parent cannot
        // make the search endless.
        const auto files = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
        // For a folder Skin, Skin/knob.png gets the key Skin_knob_png and Skin/Dark/knob.png gets
        // Skin_Dark_knob_png. Deeper files use only their two nearest folders.
        const auto levelsOf = [&folder] (const juce::File& file) -> juce::uint8 {
            return file.getParentDirectory().getFullPathName().equalsIgnoreCase (folder.getFullPathName()) ? 1 : 2;
        };
        const auto drawingKey = [&levelsOf] (const juce::File& file) {
            auto fileName = file.getFileName();
            return prependParentFoldersToImageName (file, normal2juceResname (fileName), levelsOf (file));
        };

        // Drawings that are not ours go to the picture worker, several at once.
        std::vector<juce::File> outside;
        for (const auto& file : files)
            if (file.existsAsFile() && file.getFileExtension().equalsIgnoreCase (".svg") && ! DownloadedDrawings::cameWithTheProduct (file)
                && ! hasVector (drawingKey (file)))
                outside.push_back (file);
        // The results stand in the order of the files in outside; the loop below finds a file's
        // result by its position there.
        const auto rendered = DownloadedDrawings::loadAll (outside);

        for (const auto& file : files)
        {
            if (! file.existsAsFile() || ! hasSupportedExtension (file))
                continue;

            const auto levels = levelsOf (file);
            auto fileName = file.getFileName();

            if (file.getFileExtension().equalsIgnoreCase (".svg"))
            {
                const auto key = drawingKey (file);
                // The first drawing under a key stays. This also catches a second file in this
                // folder with the same key, which the earlier check could not see. A bitmap, by
                // contrast, replaces the one at its scale.
                if (hasVector (key))
                    continue;

                // Ours are read here; any other drawing only by the picture worker.
                juce::String why;
                std::shared_ptr<juce::Drawable> drawable;
                if (const auto at = std::find (outside.begin(), outside.end(), file); at != outside.end())
                    std::tie (drawable, why) = rendered[(size_t) (at - outside.begin())];
                else if (DownloadedDrawings::cameWithTheProduct (file))
                    drawable = morvek::loadSvgPicture (file, &why);
                else
                    continue;

                if (drawable == nullptr)
                {
                    logRefusedPicture (file, why);
                    continue;
                }
                // Taken only now, after the reading is done, and always inside loadLock; taking
                // the two in the other order elsewhere could block both threads.
                const juce::ScopedLock sl (lock);
                vectorImages.emplace (key, std::move (drawable));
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
            juce::String why;
            // Made before the lock is taken, so that a slow file does not hold up lookups.
            auto bitmap = ContentBitmap::forFile (file, &why);
            if (bitmap == nullptr)
            {
                logRefusedPicture (file, why);
                continue;
            }

            const juce::ScopedLock sl (lock);
            entryFor (key).addContentForScale (scale, std::move (bitmap));
        }
    }

    const juce::ScopedLock sl (lock);
    removeEmptyBitmapEntries();
}

// Accepts a file that decodes and whose name gives a lookup name and a scale. For a scale other
// than 1 it also writes a 1x copy beside the file, so it changes the folder.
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

    // The last underscore stands where the dot was: knob_png becomes knob.png.
    const auto underscore = lookupName.lastIndexOfChar ('_');
    fileNameOut = lookupName.substring (0, underscore) + "." + lookupName.substring (underscore + 1);

    if (scale != 1.0f)
    {
        // A 2x picture of 200 by 100 pixels gives a copy of 100 by 50.
        const auto smaller = image.rescaled ((int) ((float) image.getWidth() * (1.0f / scale)),
                                             (int) ((float) image.getHeight() * (1.0f / scale)), juce::Graphics::highResamplingQuality);
        const auto target = file.getSiblingFile (fileNameOut);
        if (smaller.isValid())
        {
            if (const auto format = pictureWriterFor (target))
            {
                // JUCE's file stream appends to an existing file, so an older copy must go first
                // or the new picture would end up behind its bytes.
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
    // Copied while the lock is held, so a later load does not change what the caller has. An
    // unknown name gives an empty picture.
    return it != bitmapImages.end() ? it->second : MRImage();
}

bool MRImagesContainer::hasVector (const juce::String& lookupName) const
{
    // The folder load calls this without the lock, while callers that hold it may enter it again.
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

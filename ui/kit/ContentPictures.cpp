/*
 * Gives out shared picture objects for files, looked up by what the file is at that moment and
 * made only when no live one is held. Loading checks the file and notes its size; pixels are
 * decoded later, in get(), and kept only between a show() and its matching hide(). The registry
 * holds weak pointers under one mutex, while every picture guards its pixels and its count of
 * showings with a mutex of its own. Refusals come back as null with a reason, or go to the log
 * once.
 */
#include "ui/kit/ContentPictures.h"

#include "core/MVLogging.h"
#include "core/PictureDecoder.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

namespace
{
// Sum of bytesOf() over the images kept in pictures. Atomic because get() and hide() change it
// under the mutex of their own picture, which does not order them between pictures.
std::atomic<size_t> decodedBytes { 0 };
std::atomic<int> drawDecodes { 0 };

} // namespace

std::string fileIdentity (const juce::File& file)
{
    struct stat facts
    {
    };
    const auto path = file.getFullPathName().toStdString();
    // An empty path, a failed stat() and anything but a regular file, such as a folder, give the
    // empty string, which the callers take as "no file".
    if (path.empty() || ::stat (path.c_str(), &facts) != 0 || ! S_ISREG (facts.st_mode))
        return {};
    // The nanoseconds are not padded, so 5 ns after second 7 reads "7.5"; the text serves for
    // comparison, not as a time.
    return path + "|" + std::to_string (facts.st_dev) + ":" + std::to_string (facts.st_ino) + "|" + std::to_string (facts.st_size) + "|"
           + std::to_string (facts.st_mtim.tv_sec) + "." + std::to_string (facts.st_mtim.tv_nsec);
}

namespace
{
/** Every content picture some store of the process holds, by file identity.
    The stores own them; a picture no store holds any more drops out. */
class Registry
{
public:
    std::shared_ptr<ContentBitmap> find (const std::string& identity)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        const auto found = byIdentity.find (identity);
        // An entry can outlast its picture: lock() then gives null, as if the file had never been
        // met.
        return found != byIdentity.end() ? found->second.lock() : nullptr;
    }

    /** The picture now held for the identity: the one given, or one that
        another thread added meanwhile. */
    std::shared_ptr<ContentBitmap> add (const std::string& identity, std::shared_ptr<ContentBitmap> bitmap)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        // Entries of dead pictures are cleared here. The one for this identity is spared, since
        // its slot is reused just below.
        for (auto it = byIdentity.begin(); it != byIdentity.end();)
            it = it->second.expired() && it->first != identity ? byIdentity.erase (it) : std::next (it);

        auto& slot = byIdentity[identity];
        // Two threads may both miss in find() and decode the same file. The first to arrive here
        // wins; the second gets that picture, and its own is dropped.
        if (auto held = slot.lock())
            return held;
        slot = bitmap;
        return bitmap;
    }

private:
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<ContentBitmap>> byIdentity;
};

Registry& registry()
{
    static Registry shared;
    return shared;
}

size_t bytesOf (const juce::Image& image)
{
    if (! image.isValid())
        return 0;
    // Counts whole lines with their padding: 50 lines with a stride of 400 bytes make 20000.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return (size_t) pixels.lineStride * (size_t) pixels.height;
}

juce::String sizeText (int width, int height)
{
    return juce::String (width) + " x " + juce::String (height);
}
} // namespace

void logRefusedPicture (const juce::File& file, const juce::String& why)
{
    static std::mutex noted;
    static std::set<juce::String> files;

    // The reason is not part of the key: an unchanged file refused again on other grounds is not
    // logged again.
    const auto key =
        file.getFullPathName() + "|" + juce::String (file.getSize()) + "|" + juce::String (file.getLastModificationTime().toMilliseconds());
    {
        const std::lock_guard<std::mutex> guard (noted);
        if (! files.insert (key).second)
            return;
    }
    globalLogger().add ("Picture skipped: " + file.getFullPathName() + ": " + why);
}

//==============================================================================
std::shared_ptr<ContentBitmap> ContentBitmap::forFile (const juce::File& file, juce::String* whyRefused, std::pair<int, int> expectedSize)
{
    const auto refuse = [whyRefused] (const juce::String& why) {
        if (whyRefused != nullptr)
            *whyRefused = why;
        return std::shared_ptr<ContentBitmap>();
    };
    const auto expected = [expectedSize] (std::pair<int, int> size) {
        // Only a pair of two zeros means "any size"; with a single zero the sizes are compared as
        // usual.
        return (expectedSize.first == 0 && expectedSize.second == 0) || size == expectedSize;
    };
    const auto unexpected = [&] (std::pair<int, int> size) {
        return refuse ("picture of " + sizeText (size.first, size.second) + " pixels where "
                       + sizeText (expectedSize.first, expectedSize.second) + " were expected");
    };

    const auto identity = fileIdentity (file);
    if (identity.empty())
        return refuse ("file not found");

    // A held picture is not decoded again. A size mismatch refuses this caller only and leaves the
    // shared picture as it is.
    if (auto known = registry().find (identity))
        return expected (known->getSize()) ? known : unexpected (known->getSize());

    // The trial decode: the pixels go at once, only the verdict and the size stay.
    juce::String why;
    const auto trial = morvek::decodePictureFile (file, &why);
    if (! trial.isValid())
        return refuse (why);
    if (! expected ({ trial.getWidth(), trial.getHeight() }))
        return unexpected ({ trial.getWidth(), trial.getHeight() });

    return registry().add (identity, std::make_shared<ContentBitmap> (file, trial.getWidth(), trial.getHeight()));
}

std::shared_ptr<ContentBitmap> ContentBitmap::forKeptFile (const juce::File& file, std::pair<int, int> size, juce::String* whyRefused)
{
    const auto identity = fileIdentity (file);
    // A held picture of another size is not taken; the file's header then decides.
    if (auto known = identity.empty() ? nullptr : registry().find (identity); known != nullptr && known->getSize() == size)
        return known;

    // The header: a PNG's first chunk holds its size.
    char header[32] = {};
    int width = 0, height = 0;
    juce::FileInputStream in (file);
    // A file shorter than the 32 bytes asked for is refused as well.
    if (identity.empty() || ! in.openedOk() || in.read (header, (int) sizeof (header)) != (int) sizeof (header)
        || ! morvek::readPictureSize (header, sizeof (header), width, height) || std::make_pair (width, height) != size)
    {
        if (whyRefused != nullptr)
            *whyRefused = "kept picture missing or spoiled";
        return {};
    }
    return registry().add (identity, std::make_shared<ContentBitmap> (file, width, height));
}

ContentBitmap::ContentBitmap (const juce::File& f, int w, int h) : file (f), width (w), height (h)
{
}

ContentBitmap::~ContentBitmap()
{
    // Needed when the picture dies while still shown; without kept pixels bytesOf() gives 0.
    decodedBytes -= bytesOf (image);
}

juce::Image ContentBitmap::get()
{
    // Held through the decode, so that a second thread waits and then finds the kept pixels. While
    // nothing shows the picture, each call decodes anew.
    const std::lock_guard<std::mutex> guard (mutex);
    if (image.isValid() || refusedOnce)
        return image;

    juce::String why;
    auto decoded = morvek::decodePictureFile (file, &why);
    // Views rely on getSize(), so a file loaded at 64 x 64 that now decodes to 128 x 128 draws
    // nothing.
    if (decoded.isValid() && (decoded.getWidth() != width || decoded.getHeight() != height))
    {
        why = "changed to " + sizeText (decoded.getWidth(), decoded.getHeight()) + " pixels since its item loaded";
        decoded = {};
    }
    if (! decoded.isValid())
    {
        // Not tried again until its folder is loaded again (which makes a new picture of a changed file).
        refusedOnce = true;
        logRefusedPicture (file, why);
        return {};
    }

    ++drawDecodes;
    // Without a showing no hide() would come to release the pixels, so they go to the caller
    // alone.
    if (showings > 0)
    {
        image = decoded;
        decodedBytes += bytesOf (image);
    }
    return decoded;
}

bool ContentBitmap::isDecoded()
{
    const std::lock_guard<std::mutex> guard (mutex);
    return image.isValid();
}

void ContentBitmap::show()
{
    // Only counts; the pixels come with the next get().
    const std::lock_guard<std::mutex> guard (mutex);
    ++showings;
}

void ContentBitmap::hide()
{
    const std::lock_guard<std::mutex> guard (mutex);
    jassert (showings > 0);
    // After two show() calls the first hide() leaves one showing and the pixels stay; the second
    // releases them.
    if (--showings > 0 || ! image.isValid())
        return;
    // Must precede the reset, as the byte count is read from the image itself.
    decodedBytes -= bytesOf (image);
    image = {};
}

size_t ContentBitmap::getDecodedPixelBytes()
{
    return decodedBytes.load();
}

int ContentBitmap::getNumDrawDecodes()
{
    return drawDecodes.load();
}

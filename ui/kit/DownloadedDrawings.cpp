#include "ui/kit/DownloadedDrawings.h"

#include "core/BoundedFile.h"
#include "core/PictureDecoder.h"
#include "core/Utf8Text.h"
#include "core/UserFolders.h"
#include "platform/PictureWorker.h"
#include "ui/kit/ContentPictures.h"
#include "ui/kit/SvgPicture.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

//==============================================================================
/** The rendered layers, in the drawing's own coordinates. */
class RenderedDrawing::Pixels : public juce::Drawable
{
public:
    Pixels (juce::Rectangle<float> drawn, Bitmaps layers) : drawnBounds (drawn), bitmaps (std::move (layers)) {}

    std::unique_ptr<juce::Drawable> createCopy() const override { return std::make_unique<Pixels> (drawnBounds, bitmaps); }
    juce::Rectangle<float> getDrawableBounds() const override { return drawnBounds; }
    juce::Path getOutlineAsPath() const override { return {}; }

    void paint (juce::Graphics& g) override
    {
        if (bitmaps.empty())
            return;

        // The scale the pixels reach the display at, the drawing's own
        // placement included: the layer of that scale, else the next larger.
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor() * 0.999f;
        const auto chosen =
            std::find_if (bitmaps.begin(), bitmaps.end(), [scale] (const auto& entry) { return entry.first.scale >= scale; });
        const auto& [layer, bitmap] = chosen != bitmaps.end() ? *chosen : bitmaps.back();
        const auto image = bitmap->get();
        if (! image.isValid())
            return;

        transformContextToCorrectOrigin (g);
        const auto& area = layer.area;
        g.drawImageTransformed (image, juce::AffineTransform::scale ((float) area.getWidth() / (float) image.getWidth(),
                                                                     (float) area.getHeight() / (float) image.getHeight())
                                           .translated ((float) area.getX(), (float) area.getY()));
    }

private:
    const juce::Rectangle<float> drawnBounds;
    const Bitmaps bitmaps;
};

RenderedDrawing::RenderedDrawing (const DrawingRendering::Layout& layout, Bitmaps pictures) : bitmaps (std::move (pictures))
{
    setContentArea (layout.contentArea);
    setBoundingBox (layout.boundingBox);
    addAndMakeVisible (new Pixels (layout.drawnBounds, bitmaps));
}

RenderedDrawing::RenderedDrawing (const RenderedDrawing& other) : juce::DrawableComposite (other), bitmaps (other.bitmaps)
{
}

std::unique_ptr<juce::Drawable> RenderedDrawing::createCopy() const
{
    return std::make_unique<RenderedDrawing> (*this);
}

std::shared_ptr<void> RenderedDrawing::showInView() const
{
    if (bitmaps.empty())
        return {};
    for (const auto& [layer, bitmap] : bitmaps)
        bitmap->show();
    return std::shared_ptr<void> (nullptr, [shown = bitmaps] (void*) {
        for (const auto& entry : shown)
            entry.second->hide();
    });
}

//==============================================================================
namespace DownloadedDrawings
{
namespace
{
using morvek::maxSvgBytes;
constexpr juce::int64 maxLayoutBytes = 4096;
const char* const layoutFileName = "layout.txt";
const char* const refusalFileName = "refused.txt";

juce::String pictureFileName (size_t layer)
{
    return "layer-" + juce::String ((int) layer) + ".png";
}

/** Every rendered drawing a store of the process holds, by file identity,
    and those being prepared: one file is prepared once at a time. */
std::mutex registryMutex;
std::condition_variable preparedOne;
std::map<std::string, std::weak_ptr<juce::Drawable>> loaded;
std::set<std::string> preparing;

/** The text of a small file of the cache; nothing when absent or larger. */
std::optional<juce::String> smallText (const juce::File& file, juce::int64 maxBytes)
{
    juce::String text;
    if (! morvek::readUtf8TextFile (file, maxBytes, text))
        return {};
    return text;
}

/** A kept result: the drawing, or a refusal (with its reason); nothing when
    none is kept or what is kept is not usable (then it is removed). */
struct Kept
{
    std::shared_ptr<juce::Drawable> drawing;
    juce::String refusal;
};

std::optional<Kept> fromCache (const juce::File& entry, const DrawingRendering::Limits& limits)
{
    if (! entry.isDirectory())
        return {};

    if (const auto refusal = smallText (entry.getChildFile (refusalFileName), 1024))
        return Kept { {}, refusal->trim() };

    juce::String why;
    if (const auto text = smallText (entry.getChildFile (layoutFileName), maxLayoutBytes))
        if (const auto layout = DrawingRendering::readLayoutText (*text, why, limits))
        {
            RenderedDrawing::Bitmaps bitmaps;
            for (const auto& [layer, png] : layout->pictures)
                if (auto bitmap = ContentBitmap::forKeptFile (entry.getChildFile (pictureFileName (bitmaps.size())),
                                                              { layer.width, layer.height }, &why))
                    bitmaps.emplace_back (layer, std::move (bitmap));
                else
                    break;
            if (bitmaps.size() == layout->pictures.size())
                return Kept { std::make_shared<RenderedDrawing> (layout->layout, std::move (bitmaps)), {} };
        }

    // Spoiled (or half written by a process that died): made again.
    entry.deleteRecursively();
    return {};
}

/** Keeps a result for the next start: written aside, then moved into place whole. */
void keep (const juce::File& entry, const std::function<bool (const juce::File&)>& write)
{
    // Other threads and processes make the same folders at the same moment;
    // the framework's way counts a folder another one just made as a failure.
    const auto folder = entry.getParentDirectory();
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    if (! folder.isDirectory())
        return;
    const auto aside = folder.getNonexistentChildFile (".incoming-" + entry.getFileName(), {}, false);
    if (aside.createDirectory() && write (aside) && aside.moveFileTo (entry))
        return;
    aside.deleteRecursively();
}

void keepRefusal (const juce::File& entry, const juce::String& why)
{
    keep (entry,
          [&why] (const juce::File& folder) { return folder.getChildFile (refusalFileName).replaceWithText (why, false, false, "\n"); });
}

/** Whether the worker's end says something about the drawing (and so is
    kept) rather than about the machine at that moment: a deadline met on a
    busy machine, a kill from outside, a worker that could not start. */
bool endSaysSomethingOfTheDrawing (const PictureWorker::Run& run)
{
    using Outcome = PictureWorker::Run::Outcome;
    if (run.outcome == Outcome::outOfTime || run.outcome == Outcome::notStarted)
        return false;
    return ! (run.outcome == Outcome::crashed && run.description.contains ("signal " + juce::String (SIGKILL) + ")"));
}

/** Keeps what the worker answered; the refusal's reason when it gave no usable drawing. */
juce::String keepAnswer (const void* data, size_t size, const juce::File& entry, const DrawingRendering::Limits& limits)
{
    juce::String why;
    const auto answer = DrawingRendering::readAnswer (data, size, why, limits);
    if (! answer.has_value())
    {
        keepRefusal (entry, "the picture worker's answer was not understood: " + why);
        return "the picture worker's answer was not understood: " + why;
    }
    if (answer->refused)
    {
        keepRefusal (entry, answer->why);
        return answer->why;
    }

    // Every picture must be a PNG of exactly the size its layout calls for.
    for (const auto& [layer, png] : answer->pictures)
    {
        morvek::PictureLimits exactly;
        exactly.maxWidth = layer.width;
        exactly.maxHeight = layer.height;
        const auto image = morvek::decodePicture (png.getData(), png.getSize(), &why, exactly);
        if (png.getSize() < 8 || std::memcmp (png.getData(), "\x89PNG", 4) != 0 || ! image.isValid() || image.getWidth() != layer.width
            || image.getHeight() != layer.height)
        {
            why = "the picture worker's picture at " + juce::String (layer.scale)
                  + "x is not usable: " + (why.isNotEmpty() ? why : juce::String ("not the size its layout calls for"));
            keepRefusal (entry, why);
            return why;
        }
    }

    keep (entry, [&answer] (const juce::File& folder) {
        for (size_t i = 0; i < answer->pictures.size(); ++i)
        {
            const auto& png = answer->pictures[i].second;
            if (! folder.getChildFile (pictureFileName (i)).replaceWithData (png.getData(), png.getSize()))
                return false;
        }
        return folder.getChildFile (layoutFileName).replaceWithText (DrawingRendering::layoutText (*answer), false, false, "\n");
    });
    return {};
}

/** What was kept, as a drawing or the refusal's reason. */
std::shared_ptr<juce::Drawable> keptDrawing (const juce::File& entry, juce::String& whyRefused, const DrawingRendering::Limits& limits)
{
    const auto kept = fromCache (entry, limits);
    if (! kept.has_value())
    {
        whyRefused = "the rendered drawing could not be kept in " + entry.getParentDirectory().getFullPathName();
        return {};
    }
    whyRefused = kept->refusal;
    return kept->drawing;
}

std::shared_ptr<juce::Drawable> prepare (const juce::File& file, juce::String& whyRefused)
{
    juce::MemoryBlock drawing;
    if (const auto read = morvek::readFileBounded (file, maxSvgBytes, drawing); read.failed())
    {
        whyRefused = "SVG refused: " + read.getErrorMessage();
        return {};
    }

    const auto entry = cacheFolder().getChildFile (juce::SHA256 (drawing).toHexString() + "-" + juce::String (DrawingRendering::version));
    if (auto kept = fromCache (entry, {}))
    {
        whyRefused = kept->refusal;
        return kept->drawing;
    }

    const auto run = PictureWorker::run (PictureWorker::program(), drawing.getData(), drawing.getSize());
    if (run.outcome == PictureWorker::Run::Outcome::answered)
        return fromAnswer (run.answer.getData(), run.answer.getSize(), entry, whyRefused);

    if (endSaysSomethingOfTheDrawing (run))
        keepRefusal (entry, run.description);
    whyRefused = run.description;
    return {};
}
} // namespace

bool cameWithTheProduct (const juce::File& file)
{
    const auto installed = UserFolders::installedContentRoot();
    return installed != juce::File() && file.isAChildOf (installed);
}

juce::File cacheFolder()
{
    return UserFolders::userCacheRoot().getChildFile ("Drawings");
}

std::shared_ptr<juce::Drawable> load (const juce::File& file, juce::String& whyRefused)
{
    const auto identity = fileIdentity (file);
    if (identity.empty())
    {
        whyRefused = "file not found";
        return {};
    }
    {
        std::unique_lock<std::mutex> lock (registryMutex);
        preparedOne.wait (lock, [&identity] { return preparing.count (identity) == 0; });
        if (const auto known = loaded.find (identity); known != loaded.end())
            if (auto drawing = known->second.lock())
                return drawing;
        preparing.insert (identity);
    }

    auto drawing = prepare (file, whyRefused);
    {
        const std::lock_guard<std::mutex> lock (registryMutex);
        preparing.erase (identity);
        for (auto it = loaded.begin(); it != loaded.end();)
            it = it->second.expired() ? loaded.erase (it) : std::next (it);
        if (drawing != nullptr)
            loaded[identity] = drawing;
    }
    preparedOne.notify_all();
    return drawing;
}

std::shared_ptr<juce::Drawable> fromAnswer (const void* answer,
                                            size_t numBytes,
                                            const juce::File& entry,
                                            juce::String& whyRefused,
                                            const DrawingRendering::Limits& limits)
{
    if (whyRefused = keepAnswer (answer, numBytes, entry, limits); whyRefused.isNotEmpty())
        return {};
    return keptDrawing (entry, whyRefused, limits);
}

std::vector<std::pair<std::shared_ptr<juce::Drawable>, juce::String>> loadAll (const std::vector<juce::File>& files)
{
    std::vector<std::pair<std::shared_ptr<juce::Drawable>, juce::String>> results (files.size());
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        for (auto i = next++; i < files.size(); i = next++)
            results[i].first = load (files[i], results[i].second);
    };

    // As many at once as workers may run; each waits for its turn at one.
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < juce::jmin (files.size(), (size_t) PictureWorker::maxAtOnce()); ++i)
        helpers.emplace_back (work);
    work();
    for (auto& helper : helpers)
        helper.join();
    return results;
}
} // namespace DownloadedDrawings

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

/** An embedded bitmap: its size read from its header, its pixels decoded on
    first use, once per process however many stores hold it. Any thread. */
class EmbeddedBitmap;

/** A content picture file, decoded when first drawn (ui/kit/ContentPictures.h). */
class ContentBitmap;

/** One bitmap picture held at several display scales (1.0 = 1x).

    An entry of a store is read on the message thread while a content worker
    may replace its images in a folder load: its accessors then take the
    store's lock, and hand out image handles (which share pixel data), so a
    picture being drawn is never one that is half replaced. A copy is a plain
    value that no store guards.

    The images of the embedded pictures and of the content's picture files
    are decoded when a scale is first asked for, so a display at 1x never
    holds the 2x pixels, and a picture that is never shown holds none. A
    content picture keeps its pixels only while a view shows it (holds a
    handle a store made of it, MVImage::showing). */
class MRImage
{
public:
    MRImage() = default;
    MRImage (const MRImage& other);
    MRImage& operator= (const MRImage& other);

    /** Replaces an image of exactly that scale. */
    void addImageForScale (float scale, juce::Image& image);

    /** The first image, by ascending scale, whose scale is at least the
        requested one, else the one of the largest scale; the chosen scale is
        written back. A null image, and the scale unchanged, for an empty picture. */
    juce::Image getImageForScale (float& scale) const;

    /** Width and height in logical (1x) pixels: the 1x image's size; failing
        that, the smallest-scale image's size divided by its scale, truncated;
        0 x 0 for an empty picture. */
    std::pair<int, int> getLogicalSize() const;

    bool isEmpty() const;

    /** Every image by scale, those not yet decoded decoded now. */
    std::map<float, juce::Image> getImages() const;

    /** The scales whose pixels are in memory now (ascending). */
    std::vector<float> getDecodedScales() const;

private:
    friend class MRImagesContainer;

    /** The image of one scale: pixels, or an embedded bitmap or a content
        picture file decoded when first asked for. */
    struct ScaledImage
    {
        juce::Image image;
        std::shared_ptr<EmbeddedBitmap> embedded;
        std::shared_ptr<ContentBitmap> content;

        juce::Image get() const;
        std::pair<int, int> getSize() const;
        bool isDecoded() const;
    };

    /** The views showing an entry of a store, and the content pictures they
        keep decoded: those of the entry's images while any view shows it. */
    struct Showing;

    void addEmbeddedForScale (float scale, std::shared_ptr<EmbeddedBitmap> bitmap);
    void addContentForScale (float scale, std::shared_ptr<ContentBitmap> bitmap);
    /** Replaces the image of a scale; a shown content picture hands its
        showing on to the one that replaces it. Under the store's lock. */
    void replace (float scale, ScaledImage image);

    /** Something that keeps the entry's content pictures decoded while it
        lives; null when the entry holds none. */
    std::shared_ptr<void> showInView();

    std::map<float, ScaledImage> images;
    const juce::CriticalSection* storeLock = nullptr;
    /** Belongs to the entry of a store: a copy starts without. */
    std::shared_ptr<Showing> showing;
};

/** The handle a control keeps of one named picture of a store: a bitmap
    picture (kind 0), which stays owned by the store (the store must outlive
    the handle), or a vector drawable (kind 1), which the handle shares. */
struct MVImage
{
    enum Kind
    {
        bitmapPicture = 0,
        vectorDrawable = 1
    };

    int kind = bitmapPicture;
    std::shared_ptr<juce::Drawable> drawable;
    MRImage* bitmap = nullptr;
    /** Keeps the decoded pixels of a content picture while the handle lives:
        a handle is what a view keeps of the picture it shows. */
    std::shared_ptr<void> showing;

    /** Logical (1x) size. A vector: the sides of its drawable's bounding box;
        a bitmap: MRImage::getLogicalSize(). */
    float getWidth() const;
    float getHeight() const;
    std::pair<float, float> getSize() const;

    /** The area a control lays a picture out by: a vector drawable's content
        area (its view box), or the bitmap's logical bounds. */
    juce::Rectangle<float> getContentArea() const;
};

/** A named store of bitmap pictures (by display scale) and vector drawables,
    filled from the embedded resources or from the picture files below a folder.

    Names: a file name becomes its resource-name form by dropping every "@" and
    turning "." and " " into "_"; a bitmap is stored under that form without
    its scale marker ("2x" before the suffix gives scale 2), a vector under the
    whole form. Folder pictures get their one or two nearest folder names in
    front. Lookups are exact and case-sensitive. */
class MRImagesContainer
{
public:
    MRImagesContainer();

    /** Loads every picture among the named embedded resources (fonts and other
        data are skipped). */
    MRImagesContainer (const char* const* resourceNames, int numResources);

    virtual ~MRImagesContainer() = default;

    /** A new handle on the bitmap of that name, else on the vector of that
        name, else empty. */
    std::shared_ptr<MVImage> getMVImageByName (const juce::String& name);

    /** Loads every supported picture below the folder; pictures already held
        are refreshed. A bitmap is checked by a trial decode and then held as
        its file, shared with the other stores of the process that hold the
        same file unchanged, and decoded when first drawn. Any thread; loads
        into one store run one at a time. */
    void LoadResourcesFromFolder (juce::File folder);

    /** Lookup name and display scale of a name in resource-name form; false
        when its suffix is not a supported one or its scale marker is unusable. */
    bool DecodeBaseNameAndScaleFromResourceName (const char* resourceName, juce::String& baseName, float& scale) const;

    /** True for a picture file whose name decodes; then fileNameOut is its 1x
        file name and, for a 2x (or larger) file, a 1x copy is written beside it. */
    bool isFileValidImage (juce::File& file, juce::String& fileNameOut, bool unused = false) const;

    void createSupportedBinaryDataItemsArray();

    static juce::String normal2juceResname (juce::String& name);
    static juce::String prependParentFoldersToImageName (const juce::File& file, const juce::String& name, juce::uint8 levels);

    /** An embedded bitmap, decoded once per process while the image cache keeps it. */
    static juce::Image getImageFromBinaryDataAndCacheIt (const char* resourceName);

    /** How many times this process decoded an embedded picture's pixels, and
        how many bytes of such pixels it holds now (what the editors' stores
        share). */
    static int getNumEmbeddedDecodes();
    static size_t getEmbeddedPixelBytes();

    /** Moves the file to its "@2x" name; the argument follows when that succeeds. */
    static void renameFileToRetina (juce::File& file, float unused = 2.0f);

    /** Records that a picture name did not decode, so the picture was skipped;
        true the first time for a name, which debug builds then log. */
    static bool noteUndecodablePictureName (const juce::String& name);

    /** A copy of the bitmap entry of that name; empty when there is none. */
    MRImage getBitmap (const juce::String& lookupName) const;
    bool hasVector (const juce::String& lookupName) const;
    int getNumBitmaps() const;
    int getNumVectors() const;
    const std::vector<juce::String>& getBinaryDataNames() const noexcept { return binaryDataNames; }

    const juce::StringArray supportedExtensions { ".png", ".svg", ".jpg", ".jpeg" };

    /** Kept for its owners, with no effect now: folder pictures are never put
        into the framework's image cache (which keeps pixels no view shows);
        the stores of a process share them by file instead. */
    bool ignoreImageCache = false;

private:
    bool hasSupportedExtension (const juce::File& file) const;
    bool hasPictureSuffix (const juce::String& resourceName) const;
    MRImage& entryFor (const juce::String& lookupName);
    void removeEmptyBitmapEntries();

    std::map<juce::String, MRImage> bitmapImages;
    std::map<juce::String, std::shared_ptr<juce::Drawable>> vectorImages;
    std::vector<juce::String> binaryDataNames;
    juce::StringArray supportedBinaryDataSuffixes;
    juce::CriticalSection lock;
    juce::CriticalSection loadLock;

    JUCE_DECLARE_NON_COPYABLE (MRImagesContainer)
};

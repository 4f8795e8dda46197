#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

/** One bitmap picture held at several display scales (1.0 = 1x). */
class MRImage
{
public:
    /** Replaces an image of exactly that scale. */
    void addImageForScale (float scale, juce::Image& image);

    /** The first image whose scale is at least the requested one, else the
        largest; the chosen scale is written back. Null for an empty picture. */
    juce::Image getImageForScale (float& scale) const;

    bool isEmpty() const noexcept { return images.empty(); }
    const std::map<float, juce::Image>& getImages() const noexcept { return images; }

private:
    std::map<float, juce::Image> images;
};

/** A named store of bitmap pictures (by display scale) and vector drawables,
    filled from the picture files below a folder. Lookup names are resource-name
    forms ("Hall view@2x.png" → "Hall_view_png" at scale 2), prefixed with the
    names of the parent folders. */
class MRImagesContainer
{
public:
    MRImagesContainer();
    virtual ~MRImagesContainer() = default;

    /** Loads every supported picture below the folder; pictures already held
        are refreshed. */
    void LoadResourcesFromFolder (juce::File folder, juce::uint8 levels = 0);

    /** Lookup name and display scale of a name in resource-name form; false
        when its suffix is not a supported one or its scale marker is unusable. */
    bool DecodeBaseNameAndScaleFromResourceName (const char* resourceName, juce::String& baseName, float& scale) const;

    /** True for a picture that decodes; then fileNameOut is its 1x file name
        and, for a 2x (or larger) file, a 1x copy is written beside it. */
    bool isFileValidImage (juce::File& file, juce::String& fileNameOut, bool unused = false) const;

    void createSupportedBinaryDataItemsArray();

    /** A copy of the bitmap entry of that name; empty when there is none. */
    MRImage getBitmap (const juce::String& lookupName) const;
    bool hasVector (const juce::String& lookupName) const;
    int getNumBitmaps() const;

    static juce::String normal2juceResname (juce::String& name);
    static juce::String prependParentFoldersToImageName (const juce::File& file, const juce::String& name, juce::uint8 levels);
    static void renameFileToRetina (juce::File& file, float unused = 2.0f);

    const juce::StringArray supportedExtensions { ".png", ".svg", ".jpg", ".jpeg" };

    /** When set, folder loads neither read nor fill the process-wide image cache. */
    bool ignoreImageCache = false;

private:
    bool hasSupportedExtension (const juce::File& file) const;

    std::map<juce::String, MRImage> bitmapImages;
    std::map<juce::String, std::shared_ptr<juce::Drawable>> vectorImages;
    juce::StringArray supportedBinaryDataSuffixes;
    juce::CriticalSection lock;
};

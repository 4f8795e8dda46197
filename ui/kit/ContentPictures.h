#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

/** A picture file of the content (a space's, a headphone model's, the news'),
    shared by every store of the process that holds the file as it is now.

    Its size is taken when its item loads, after a trial decode whose pixels
    are dropped, so that a broken file is turned away then. Its pixels are
    decoded when it is first drawn and kept only while a view shows it (while
    something holds a showing of it); with no view left they are released.
    Any thread. */
class ContentBitmap
{
public:
    /** The picture of a file, shared with every store of the process that
        holds the same file (same path, size and modification time); null when
        it does not decode, with the reason in whyRefused. expectedSize, when
        not zero, is the size the picture must have to be taken. */
    static std::shared_ptr<ContentBitmap> forFile (const juce::File& file,
                                                   juce::String* whyRefused = nullptr,
                                                   std::pair<int, int> expectedSize = {});

    /** The same for a picture the product wrote itself after checking it (a
        rendered drawing it keeps): only its header is read here; should it
        have been spoiled since, it draws nothing. */
    static std::shared_ptr<ContentBitmap> forKeptFile (const juce::File& file, std::pair<int, int> size, juce::String* whyRefused = nullptr);

    ~ContentBitmap();

    /** Width and height as the trial decode found them. */
    std::pair<int, int> getSize() const noexcept { return { width, height }; }

    /** The pixels: those kept while shown, else decoded now (and kept only
        when shown). A null image when the file no longer decodes to the same
        size (it was changed or removed since its item loaded). */
    juce::Image get();

    bool isDecoded();

    /** A view starts or stops showing the picture; the pixels go with the last one. */
    void show();
    void hide();

    /** Bytes of content pixels the process holds now, and how many times it
        decoded a content picture to draw it (trial decodes not counted). */
    static size_t getDecodedPixelBytes();
    static int getNumDrawDecodes();

    ContentBitmap (const juce::File& file, int width, int height);

private:
    const juce::File file;
    const int width, height;
    std::mutex mutex;
    juce::Image image;
    int showings = 0;
    bool refusedOnce = false;

    JUCE_DECLARE_NON_COPYABLE (ContentBitmap)
};

/** The file as it is now: its path, device and inode, size and modification
    time; empty when it is not a file that can be read. Two files, or one file
    before and after a change, never have the same. */
std::string fileIdentity (const juce::File& file);

/** A refused picture file goes to the log once, not at every load of its
    folder (each editor and each catalogue update loads the folders again); a
    file changed since is reported again. */
void logRefusedPicture (const juce::File& file, const juce::String& why);

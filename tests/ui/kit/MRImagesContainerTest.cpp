#include "support/TestHome.h"
#include "ui/kit/MRImagesContainer.h"

#include <gtest/gtest.h>

namespace
{
void writePicture (const juce::File& file, int width, int height)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
    ASSERT_NE (format, nullptr) << file.getFullPathName();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (format->writeImageToStream (image, out));
}

void writeSvg (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\"/></svg>");
}

class PictureStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.deleteRecursively();
        store.ignoreImageCache = true;
    }

    const juce::File root = TestHome::get().getChildFile ("pictures/Root");
    MRImagesContainer store;
};
} // namespace

TEST_F (PictureStore, FolderPicturesGetPrefixedLookupNamesAndScales)
{
    const auto item = root.getChildFile ("1017_Studio_A");
    writePicture (item.getChildFile ("Hall view.png"), 8, 6);
    writePicture (item.getChildFile ("Hall view@2x.png"), 16, 12);
    writePicture (root.getChildFile ("pic.png"), 2, 2);
    writePicture (root.getChildFile ("A/B/deep.png"), 2, 2);
    writePicture (root.getChildFile ("one@1x.png"), 2, 2);
    writePicture (root.getChildFile ("four@4x.png"), 8, 8);
    writePicture (root.getChildFile ("odd@3.5x.png"), 2, 2);
    writePicture (root.getChildFile ("box.png"), 2, 2);
    writePicture (root.getChildFile ("UPPER.PNG"), 2, 2);
    writeSvg (root.getChildFile ("ICON.SVG"));
    root.getChildFile ("notes.txt").replaceWithText ("not a picture");

    store.LoadResourcesFromFolder (root);

    EXPECT_EQ (store.getBitmap ("Root_1017_Studio_A_Hall_view_png").getImages().size(), 2u);

    // Loading the item folder itself, as the content loader does.
    MRImagesContainer itemStore;
    itemStore.LoadResourcesFromFolder (item);
    const auto hall = itemStore.getBitmap ("1017_Studio_A_Hall_view_png");
    ASSERT_EQ (hall.getImages().size(), 2u);
    EXPECT_EQ (hall.getImages().at (1.0f).getWidth(), 8);
    EXPECT_EQ (hall.getImages().at (2.0f).getWidth(), 16);

    EXPECT_FALSE (store.getBitmap ("Root_pic_png").isEmpty());
    EXPECT_FALSE (store.getBitmap ("A_B_deep_png").isEmpty()) << "only the two nearest folders are prefixed";
    EXPECT_EQ (store.getBitmap ("Root_one_png").getImages().count (1.0f), 1u);
    EXPECT_EQ (store.getBitmap ("Root_four_png").getImages().count (4.0f), 1u);
    EXPECT_TRUE (store.hasVector ("Root_ICON_SVG"));

    // Not decodable: a 3.5x marker, a base name ending in "x", an upper-case suffix.
    EXPECT_EQ (store.getNumBitmaps(), 5);
}

TEST_F (PictureStore, ReloadingRefreshesAndMissingFoldersChangeNothing)
{
    writePicture (root.getChildFile ("pic.png"), 2, 2);
    store.LoadResourcesFromFolder (root);
    writePicture (root.getChildFile ("pic.png"), 3, 3);
    store.LoadResourcesFromFolder (root);

    EXPECT_EQ (store.getNumBitmaps(), 1);
    EXPECT_EQ (store.getBitmap ("Root_pic_png").getImages().at (1.0f).getWidth(), 3);

    store.LoadResourcesFromFolder (root.getChildFile ("missing"));
    store.LoadResourcesFromFolder (juce::File());
    EXPECT_EQ (store.getNumBitmaps(), 1);
}

TEST_F (PictureStore, ChoosingAScale)
{
    MRImage picture;
    float scale = 1.0f;
    EXPECT_FALSE (picture.getImageForScale (scale).isValid());
    EXPECT_EQ (scale, 1.0f);

    juce::Image one (juce::Image::RGB, 1, 1, true), two (juce::Image::RGB, 2, 2, true);
    picture.addImageForScale (1.0f, one);
    picture.addImageForScale (2.0f, two);

    const std::pair<float, float> cases[] = { { 0.5f, 1.0f }, { 1.0f, 1.0f }, { 1.5f, 2.0f }, { 3.0f, 2.0f } };
    for (const auto& [requested, chosen] : cases)
    {
        scale = requested;
        EXPECT_EQ (picture.getImageForScale (scale).getWidth(), (int) chosen) << requested;
        EXPECT_EQ (scale, chosen) << requested;
    }
}

TEST_F (PictureStore, DownloadedRetinaPicturesGetAHalfSizeCopy)
{
    struct Case
    {
        const char* file;
        const char* expectedName;
        bool writesCopy;
    };
    const Case cases[] = {
        { "Thumbnail@2x.png", "Thumbnail.png", true },
        { "Thumbnail.png", "Thumbnail.png", false },
        { "my pic@2x.png", "my_pic.png", true },
    };

    for (const auto& c : cases)
    {
        root.deleteRecursively();
        auto file = root.getChildFile (c.file);
        writePicture (file, 400, 300);

        juce::String name;
        ASSERT_TRUE (store.isFileValidImage (file, name)) << c.file;
        EXPECT_EQ (name, c.expectedName);

        const auto copy = root.getChildFile (name);
        if (c.writesCopy)
        {
            const auto image = juce::ImageFileFormat::loadFrom (copy);
            EXPECT_EQ (image.getWidth(), 200) << c.file;
            EXPECT_EQ (image.getHeight(), 150) << c.file;
        }
        else
        {
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (copy).getWidth(), 400) << c.file;
        }
    }

    auto text = root.getChildFile ("fake.png");
    text.replaceWithText ("not a picture");
    juce::String name ("unchanged");
    EXPECT_FALSE (store.isFileValidImage (text, name));
    EXPECT_EQ (name, "unchanged");
}

TEST_F (PictureStore, RenamingToRetina)
{
    auto file = root.getChildFile ("Thumbnail.jpg");
    writePicture (file, 4, 4);
    MRImagesContainer::renameFileToRetina (file);
    EXPECT_EQ (file.getFileName(), "Thumbnail@2x.jpg");
    EXPECT_TRUE (file.existsAsFile());

    auto missing = root.getChildFile ("none.jpg");
    MRImagesContainer::renameFileToRetina (missing);
    EXPECT_EQ (missing.getFileName(), "none.jpg");
}

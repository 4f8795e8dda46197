/*
 * Checks how a content record's ID and Name become a folder name, and how validateAndJucify
 * accepts a record and rewrites its picture names. The first part runs a table of names through
 * the space and the headphones description, which must agree on the result. The second part works
 * on real files: the ValidateAndJucify fixture lays out a folder 5_Hall under the test home, and
 * its two builders return records that point into it. Each test then spoils or varies one field
 * and checks both the verdict and the names left in the record.
 */
#include "content/ContentDescriptions.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace
{
// One row of the table: the ID and the raw UTF-8 name go in, and the exact folder name is expected
// back.
struct FolderNameCase
{
    juce::int64 id;
    const char* name;
    const char* folder;
};

class ItemFolderNames : public testing::TestWithParam<FolderNameCase>
{
};
} // namespace

TEST_P (ItemFolderNames, AreOneLegalPathComponentInsideTheTypeFolder)
{
    const auto& c = GetParam();
    const auto name = juce::String (juce::CharPointer_UTF8 (c.name));

    // Both record types get the same ID and name, because the rule for the folder name has to be
    // the same for spaces and headphones.
    SpaceContentDescription space;
    space.ID = c.id;
    space.Name = name;
    HeadphonesContentDescription headphones;
    headphones.ID = c.id;
    headphones.Name = name;

    const auto folderName = space.getSpaceFolderName();
    EXPECT_EQ (folderName, juce::String (juce::CharPointer_UTF8 (c.folder)));
    EXPECT_EQ (headphones.getHeadphonesFolderName(), folderName);

    // getChildFile resolves ".." and accepts absolute paths, so a name that kept its separators
    // would land elsewhere. Comparing the parent directory shows that the name stayed a single
    // component directly below the type folder.
    const auto typeFolder = TestHome::get().getChildFile ("Spaces");
    EXPECT_EQ (typeFolder.getChildFile (folderName).getParentDirectory(), typeFolder) << folderName;
}

// The result is the ID, an underscore and the name, in which dots, blanks, slashes, backslashes
// and control characters each become one underscore. For "../x" with ID 7 that gives "7_", three
// underscores and "x". Replacement goes by character, not by byte: the two bytes c2 85 are one
// control character and leave one underscore, while the accented letter, the brackets and the
// ampersand stay. An empty name still leaves the trailing underscore, and 5000000000 needs more
// than 32 bits.
INSTANTIATE_TEST_SUITE_P (Cases,
                          ItemFolderNames,
                          testing::Values (FolderNameCase { 1203, "Studio 2.1", "1203_Studio_2_1" },
                                           FolderNameCase { 5, "Hall. A B", "5_Hall__A_B" },
                                           FolderNameCase { -3, "x", "-3_x" },
                                           FolderNameCase { 5000000000, "", "5000000000_" },
                                           FolderNameCase { 7, "S\xc3\xa1la (big) & co", "7_S\xc3\xa1la_(big)_&_co" },
                                           FolderNameCase { 7, "../x", "7____x" },
                                           FolderNameCase { 7, "a/b", "7_a_b" },
                                           FolderNameCase { 7, "..", "7___" },
                                           FolderNameCase { 7, "/etc/passwd", "7__etc_passwd" },
                                           FolderNameCase { 7, "a\\..\\b", "7_a____b" },
                                           FolderNameCase { 7, "tab\there\nline\x01\x7f", "7_tab_here_line__" },
                                           FolderNameCase { 7, "c1\xc2\x85", "7_c1_" }));

TEST (ItemFolderNames, JucifyingOnlyTouchesDotsAndBlanks)
{
    // The slash has to survive here, so this function alone does not make a name fit for use as a
    // folder; getSpaceFolderName replaces more characters. The string is changed in place.
    juce::String name ("a.b c/d..e");
    BaseContentDescription::jucifyResourceFileName (name);
    EXPECT_EQ (name, "a_b_c/d__e");
}

//==============================================================================
class ValidateAndJucify : public testing::Test
{
protected:
    ValidateAndJucify()
    {
        folder = TestHome::get().getChildFile ("Spaces").getChildFile ("5_Hall");
        folder.createDirectory();
        for (auto* picture : { "Tile Image.jpg", "Preview.jpg", "Big.png", "ps.png" })
            folder.getChildFile (picture).replaceWithText ("x");
        // A directory with a picture's name: it exists, but must not pass as a picture file.
        folder.getChildFile ("Sub.jpg").createDirectory();
        // This file lies beside 5_Hall, so "../outside.jpg" leads to something that exists and can
        // be refused only for its place.
        folder.getSiblingFile ("outside.jpg").replaceWithText ("x");
    }

    // Builds a record that is valid as far as its pictures go. Playback systems are keyed from 1,
    // and with a count of 0 the container stays empty, which a full record must not have.
    SpaceContentDescription space (int descriptionType, int numPlaybackSystems) const
    {
        SpaceContentDescription s;
        s.DescriptionType = (BaseContentDescription::descType) descriptionType;
        s.TileImage = "Tile Image.jpg";
        s.PreviewDialogImage = "Preview.jpg";
        s.folder = folder;
        for (int i = 1; i <= numPlaybackSystems; ++i)
            s.playbackSystems[i].ImageName = "ps.png";
        return s;
    }

    // The large picture is a parameter because its treatment depends on the description type; the
    // other two pictures are always valid ones.
    HeadphonesContentDescription headphones (int descriptionType, const char* bigImage) const
    {
        HeadphonesContentDescription h;
        h.DescriptionType = (BaseContentDescription::descType) descriptionType;
        h.TileImage = "Tile Image.jpg";
        h.PreviewDialogImage = "Preview.jpg";
        h.BigImage = bigImage;
        h.folder = folder;
        return h;
    }

    juce::File folder;
};

TEST_F (ValidateAndJucify, SpaceNeedsPlaybackSystemsUnlessPreviewAndBothPicturesInItsFolder)
{
    struct Case
    {
        const char* what;
        int type;
        int systems;
        const char* tile;
        const char* preview;
        bool passes;
    };
    const Case cases[] = {
        { "full with a playback system", 0, 1, "Tile Image.jpg", "Preview.jpg", true },
        { "full without playback systems", 0, 0, "Tile Image.jpg", "Preview.jpg", false },
        { "preview without playback systems", 1, 0, "Tile Image.jpg", "Preview.jpg", true },
        { "no tile", 1, 0, "", "Preview.jpg", false },
        { "missing preview", 1, 0, "Tile Image.jpg", "Gone.jpg", false },
        { "tile is a folder", 1, 0, "Sub.jpg", "Preview.jpg", false },
        { "tile outside the folder", 1, 0, "../outside.jpg", "Preview.jpg", false },
        { "absolute tile", 1, 0, "/etc/hostname", "Preview.jpg", false },
    };

    for (const auto& c : cases)
    {
        auto record = space (c.type, c.systems);
        record.TileImage = c.tile;
        record.PreviewDialogImage = c.preview;
        // Kept to show that a refused record still has its original tile name, so a caller never
        // sees a half-renamed record there.
        const auto before = record.TileImage;
        EXPECT_EQ (SpaceContentDescription::validateAndJucify (record, false), c.passes) << c.what;
        if (! c.passes)
        {
            EXPECT_EQ (record.TileImage, before) << c.what << ": nothing is renamed";
        }
    }

    auto record = space (0, 2);
    ASSERT_TRUE (SpaceContentDescription::validateAndJucify (record, true));
    // A picture name becomes the folder name, an underscore and the file name with dots and blanks
    // replaced: 5_Hall and "Tile Image.jpg" give "5_Hall_Tile_Image_jpg".
    EXPECT_EQ (record.TileImage, "5_Hall_Tile_Image_jpg");
    EXPECT_EQ (record.PreviewDialogImage, "5_Hall_Preview_jpg");
    EXPECT_EQ (record.playbackSystems.at (1).ImageName, "5_Hall_ps_png");
    EXPECT_EQ (record.playbackSystems.at (2).ImageName, "5_Hall_ps_png");
    EXPECT_TRUE (record.newlyDownloaded);

    SpaceContentDescription noFolder = space (1, 0);
    // Without a folder there is nothing to resolve the pictures against, so even an otherwise
    // valid preview is refused.
    noFolder.folder = juce::File();
    EXPECT_FALSE (SpaceContentDescription::validateAndJucify (noFolder, false));
}

TEST_F (ValidateAndJucify, HeadphonesPreviewNeedsNoLargePictureAndKeepsItsName)
{
    auto preview = headphones (1, "");
    ASSERT_TRUE (HeadphonesContentDescription::validateAndJucify (preview, false));
    EXPECT_EQ (preview.TileImage, "5_Hall_Tile_Image_jpg");
    EXPECT_EQ (preview.BigImage, "");

    auto previewWithPicture = headphones (1, "Big.png");
    ASSERT_TRUE (HeadphonesContentDescription::validateAndJucify (previewWithPicture, false));
    // On a preview the large picture is left exactly as it was, whereas the full record below gets
    // the folder prefix and the underscores.
    EXPECT_EQ (previewWithPicture.BigImage, "Big.png");

    auto full = headphones (0, "Big.png");
    ASSERT_TRUE (HeadphonesContentDescription::validateAndJucify (full, false));
    EXPECT_EQ (full.BigImage, "5_Hall_Big_png");
    EXPECT_EQ (full.PreviewDialogImage, "5_Hall_Preview_jpg");

    auto fullWithout = headphones (0, "");
    EXPECT_FALSE (HeadphonesContentDescription::validateAndJucify (fullWithout, false));
    auto fullOutside = headphones (0, "../outside.jpg");
    EXPECT_FALSE (HeadphonesContentDescription::validateAndJucify (fullOutside, false));
}

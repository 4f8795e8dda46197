/*
 * Writes ready-made content and settings to disk in the places where the product looks for them.
 * Each content writer asks RoomcraftDCLoader for the folder of its type, lets ContentFixtures or
 * MVJSONHelper write the descriptions, and adds plain coloured JPEG files where pictures are
 * needed. The update offer goes through the product's own settings handler instead. The functions
 * share no state in memory, so they can be combined in any order.
 */
#include "support/ui/EditorContent.h"

#include "content/RoomcraftDCLoader.h"
#include "core/MVJSONHelper.h"
#include "core/PersistanceSettingsHandler.h"
#include "support/ContentFixtures.h"

#include <juce_graphics/juce_graphics.h>

namespace EditorFixtures
{
namespace
{
juce::File folderOf (eDCType type)
{
    return RoomcraftDCLoader::getDynamicContentFolderFullPath (type);
}

/** A picture of a plain colour, large enough to fill what it stands for. */
void writeColouredPicture (const juce::File& file, int width, int height, juce::Colour colour)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), colour);
    // A FileOutputStream on an existing file starts at its end, so an old picture has to go first
    // or the new bytes would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::JPEGImageFormat().writeImageToStream (image, out);
}
} // namespace

void writeTwoSpacesAndOneHeadphoneModel()
{
    const auto spaces = folderOf (eDCSpace);
    const std::tuple<juce::int64, const char*, int, juce::Colour> rooms[] = { { 1, "Control Room", 2, juce::Colours::darkslateblue },
                                                                              { 2, "Living Room", 1, juce::Colours::darkolivegreen } };
    // "Control Room" has two systems and so gets ps1.jpg and ps2.jpg; "Living Room" has one and
    // gets ps1.jpg alone.
    for (const auto& [id, name, systems, colour] : rooms)
    {
        ContentFixtures::SpaceOptions options;
        options.id = id;
        options.name = name;
        options.numPlaybackSystems = systems;
        options.sort = id;
        const auto folder = ContentFixtures::makeSpaceFolder (spaces, options);
        writeColouredPicture (folder.getChildFile ("Tile.jpg"), 168, 72, colour);
        // Each system's picture is lighter than the one before, by 0.2 for the first and 0.4 for
        // the second, so a test can tell them apart by colour.
        for (int k = 1; k <= systems; ++k)
            writeColouredPicture (folder.getChildFile ("ps" + juce::String (k) + ".jpg"), 1096, 360, colour.brighter (0.2f * (float) k));
    }

    ContentFixtures::HeadphonesOptions phones;
    phones.id = 3;
    phones.name = "Studio Phones";
    // The model goes into the headphones folder, apart from the spaces, and its large picture is
    // named Big.jpg rather than ps1.jpg.
    const auto folder = ContentFixtures::makeHeadphonesFolder (folderOf (eDCHeadphones), phones);
    writeColouredPicture (folder.getChildFile ("Tile.jpg"), 168, 72, juce::Colours::darkred);
    writeColouredPicture (folder.getChildFile ("Big.jpg"), 1096, 360, juce::Colours::darkred);
}

void writeSyntheticSpaces (int count)
{
    const auto spaces = folderOf (eDCSpace);
    for (int n = 0; n < count; ++n)
    {
        ContentFixtures::SpaceOptions options;
        // Ids start well above those of the fixed spaces, 1 and 2. A count of 3 gives ids 2001 to
        // 2003, named "Synthetic 1" to "Synthetic 3".
        options.id = 2001 + n;
        options.name = "Synthetic " + juce::String (n + 1);
        options.numPlaybackSystems = 2;
        options.sort = options.id;
        const auto folder = ContentFixtures::makeSpaceFolder (spaces, options);
        // Spreads the hues evenly around the colour wheel: with a count of 4 they are 0, 0.25, 0.5
        // and 0.75, so no two spaces share a colour.
        const auto colour = juce::Colour::fromHSV ((float) n / (float) juce::jmax (1, count), 0.5f, 0.6f, 1.0f);
        const std::tuple<juce::String, int, int> pictures[] = { { "Tile", 168, 72 },
                                                                { "Preview", 504, 216 },
                                                                { "ps1", 1096, 360 },
                                                                { "ps2", 1096, 360 } };
        for (const auto& [name, width, height] : pictures)
        {
            writeColouredPicture (folder.getChildFile (name + ".jpg"), width, height, colour);
            writeColouredPicture (folder.getChildFile (name + "@2x.jpg"), 2 * width, 2 * height, colour);
        }
    }
}

// The JSON description and the binary file are built from the same list, so they name the same
// models. The ids must fit in 32 bits, because the binary entries are made from that width.
void writeCompensations (const std::vector<juce::int64>& ids)
{
    const auto folder = folderOf (eDCCompensation);
    folder.createDirectory();
    ContentFixtures::writeCompensationsBundleJson (folder, ids);
    std::vector<ContentFixtures::CompensationEntry> entries;
    for (auto id : ids)
        entries.push_back ({ (juce::uint32) id });
    const auto bin = ContentFixtures::makeCompensationsBin (entries);
    folder.getChildFile ("compensations.bin").replaceWithData (bin.getData(), bin.getSize());
}

void writeBinauralProfiles()
{
    const auto folder = folderOf (eDCBinauralProfile);
    // The last value marks the default profile; just one of the two has it set.
    ContentFixtures::makeBinauralProfileFolder (folder, { 6, "Default profile", true });
    ContentFixtures::makeBinauralProfileFolder (folder, { 7, "My profile", false });
}

void writeNews (bool read)
{
    const auto folder = folderOf (eDCNews);
    folder.createDirectory();
    // The file name must match ImgName below, which is how the item refers to its picture.
    writeColouredPicture (folder.getChildFile ("banner.jpg"), 522, 160, juce::Colours::teal);
    NewsDescription news;
    news.ID = 5;
    news.Title = "Big news";
    news.Subtitle = "A subtitle";
    news.Text = "Some text";
    news.ImgName = "banner.jpg";
    news.Link = "https://example.org/news";
    news.LinkText = "Read more";
    news.WasRead = read;
    MVJSONHelper::writeToFile (folder.getChildFile ("News.json"), news.toJson());
}

void storeUpdateOffer (const juce::String& version, const juce::String& link, bool skipped)
{
    PersistanceSettingsHandler settings (PersistanceSettingsHandler::defaultFile());
    // Loading first means the three fields are changed on top of the settings already stored, not
    // on top of a fresh set of defaults.
    settings.load();
    settings.update ([&] (PersistanceSettingsHandler& s) {
        s.newUpdateVersion = version;
        s.newUpdateLink = link;
        s.skipThisNewUpdate = skipped;
    });
}

} // namespace EditorFixtures

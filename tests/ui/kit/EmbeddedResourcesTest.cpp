/*
 * Compares the pictures, fonts and data built into the program with the artwork manifest and with
 * the resource names the interface uses. The manifest, the embedded name list and the literals in
 * the ui sources are each read into a list or set. One test then checks that the embedded set is
 * exactly what the manifest asks for, in the listed sizes, and another that the names in use are
 * embedded and their pictures load through a store. The last draws the pictures on one sheet to
 * look at. Paths start at AURALITH_SOURCE_DIR, so the source tree has to be there at run time.
 */
#include "BinaryData.h"
#include "core/PictureDecoder.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVPaintHelper.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{
/** One line of resources/artwork/manifest.txt. */
struct ManifestEntry
{
    juce::String name, kind;
    // Width and height are those at 1x and cover the whole strip: its frames lie one above the
    // other, so a height of 120 with 3 frames means 40 for each.
    int width = 0, height = 0, frames = 0;
};

std::vector<ManifestEntry> readManifest()
{
    const juce::File file (AURALITH_SOURCE_DIR "/resources/artwork/manifest.txt");
    std::vector<ManifestEntry> entries;
    juce::StringArray lines;
    // A file that cannot be read leaves no lines, and the empty list that results fails the first
    // test.
    file.readLines (lines);
    for (auto line : lines)
    {
        // Cuts from the first # on, so a remark may stand on a line of its own or after an entry.
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        auto fields = juce::StringArray::fromTokens (line, " \t", "");
        // Two separators in a row leave an empty token between them. These go before the count, so
        // columns may be lined up with several spaces or tabs.
        fields.removeEmptyStrings();
        // Reports a malformed line and leaves it out while the rest is still read. gtest's ASSERT
        // macros cannot be used here because the function returns a value.
        EXPECT_EQ (fields.size(), 5) << line;
        if (fields.size() != 5)
            continue;

        // Text that is not a number becomes 0, which the tests catch later as no frames or a wrong
        // size.
        entries.push_back ({ fields[0], fields[1], fields[2].getIntValue(), fields[3].getIntValue(), fields[4].getIntValue() });
    }
    return entries;
}

// A name that is not embedded gives an empty block and no error; callers notice when parsing or
// decoding it fails.
juce::MemoryBlock resource (const juce::String& name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
    return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
}

juce::Image decoded (const juce::String& name)
{
    const auto data = resource (name);
    return morvek::decodePicture (data.getData(), data.getSize());
}

std::set<juce::String> embeddedNames()
{
    std::set<juce::String> names;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        names.insert (BinaryData::namedResourceList[i]);
    return names;
}

/** The resources the product's windows look up, spelt as they use them. */
const char* const namesTheProductUses[] = {
    "InterRegular_ttf",
    "HelveticaNowTextRegular_ttf",
    "HelveticaNowTextBold_ttf",
    "Logo_white_svg",
    "ROOMCRAFT_svg",
    "noInternet_png",
    "ROOMCRAFT_menu_bl_d_png",
    "ROOMCRAFT_menu_bl_s_png",
    "ROOMCARFT_synchronize_png",
    "ROOMCRAFT_feedback_png",
    "ROOMCARFT_settings_png",
    "ROOMCRAFT_ONOFF_png",
    "ROOMCRAFT_Startscreen_jpg",
    "bg_position_png",
    "ROOMCRAFT_menu_png",
    "Single_item_menu_png",
    "Speaker_svg",
    "bottomPanel_png",
    "Meter_bckg_png",
    "Meter_green_png",
    "Peak_bckg_png",
    "Peak_red_png",
    "Scale_svg",
    "ROOMCRAFT_gain_wheel_png",
    "Lock_svg",
    "roomEQ_btn_png",
    "EditPencil_svg",
    "Roominess_slider_svg",
    "SliderHandle_svg",
    "ROOMCRAFT_headtracker_reset_png",
    "NewBinauralBtn_png",
    "Compensation_settings_png",
    "outEQ_btn_png",
    "CompMixSlider_svg",
    "CompMixSliderBack_svg",
    "Balance_slider_svg",
    "Balance_slider_back_svg",
    "Settings_background_png",
    "menu_selector_png",
    "Button_M_png",
    "Button_M_dis_png",
    "xclose_svg",
    "Toggle_L_left_slice_png",
    "Toggle_L_center_slice_png",
    "Toggle_L_right_slice_png",
    "ROOMCRAFT_filter_svg",
    "ROOMCRAFT_sort_svg",
    "FavouriteStar_png",
    "UnionCloud_svg",
    "Frame_5_png",
    "button_large_png",
    "PreviewDlgBckg_png",
    "PreviewDlgBtn_png",
    "Preview_bg_position_top_png",
    "Preview_bg_position_bott_png",
    "Image_1_png",
    "Image_2_png",
    "Image_3_png",
    "Image_4_png",
    "Image_5_png",
    "Image_6_png",
    "Image_7_png",
    "Image_8_png",
    "Onboarding_btn1_svg",
    "Onboarding_btn2_svg",
    "Onboarding_btn3_svg",
    "PrivacyBtn1_svg",
    "PrivacyBtn2_svg",
    "DEC_nh999_default_VST_44100_bin",
    "DEC_nh999_default_VST_48000_bin",
};

/** Resource names written in the user-interface sources. */
std::set<juce::String> namesInTheInterfaceCode()
{
    // The first group is the name without its quotes. Only a complete literal matches, so a name
    // put together at run time has to be listed in namesTheProductUses to be checked.
    const std::regex literal ("\"([A-Za-z0-9_]+_(png|jpg|jpeg|svg|ttf|bin))\"");
    std::set<juce::String> names;
    const juce::File ui (AURALITH_SOURCE_DIR "/ui");
    for (const auto& file : ui.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
    {
        const auto text = file.loadFileAsString().toStdString();
        for (auto it = std::sregex_iterator (text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
            names.insert (juce::String ((*it)[1].str()));
    }
    return names;
}
} // namespace

// The set of expected names grows entry by entry and is compared with the embedded one at the end.
// That works both ways: it finds an entry that was not embedded and a resource that no entry asks
// for.
TEST (ArtworkManifest, EveryEntryIsEmbeddedDecodesAndHasItsListedShape)
{
    const auto entries = readManifest();
    ASSERT_FALSE (entries.empty());
    const auto embedded = embeddedNames();
    // The two data files for the decoder are not artwork and have no line in the manifest, so they
    // are put in by hand.
    std::set<juce::String> expected { "DEC_nh999_default_VST_44100_bin", "DEC_nh999_default_VST_48000_bin" };

    for (const auto& entry : entries)
    {
        const auto& name = entry.name;
        // A font has no shape to compare, so the numbers on its line are not looked at; it only
        // has to load as a typeface and have a name.
        if (entry.kind == "ttf")
        {
            const auto font = name + "_ttf";
            expected.insert (font);
            const auto data = resource (font);
            const auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
            ASSERT_NE (typeface, nullptr) << font;
            EXPECT_TRUE (typeface->getName().isNotEmpty()) << font;
            continue;
        }

        // Fatal, and ahead of the next line, where zero frames would be a division by zero.
        ASSERT_GT (entry.frames, 0) << name;
        EXPECT_EQ (entry.height % entry.frames, 0) << name << ": the strip is not a whole number of frames";

        if (entry.kind == "svg")
        {
            const auto resourceName = name + "_svg";
            expected.insert (resourceName);
            const auto data = resource (resourceName);
            const auto xml = juce::parseXMLIfTagMatches (data.toString(), "svg");
            ASSERT_NE (xml, nullptr) << resourceName;
            // Numbers, so that "93px" or "93.0" pass as 93.
            const auto lengthOf = [&xml] (const char* attribute) { return xml->getStringAttribute (attribute).getDoubleValue(); };
            EXPECT_EQ (lengthOf ("width"), entry.width) << resourceName;
            EXPECT_EQ (lengthOf ("height"), entry.height) << resourceName;
            // SVG allows commas or spaces between the four numbers, so "0,0,93,20" and "0 0 93 20"
            // have to give the same fields.
            auto viewBox = juce::StringArray::fromTokens (xml->getStringAttribute ("viewBox").replaceCharacter (',', ' '), " ", "");
            viewBox.removeEmptyStrings();
            ASSERT_EQ (viewBox.size(), 4) << resourceName << " has no view box";
            // A rectangle made from a width and a height starts at 0, 0, so a view box with
            // another origin fails as well.
            EXPECT_EQ (juce::Rectangle<double> (viewBox[0].getDoubleValue(), viewBox[1].getDoubleValue(), viewBox[2].getDoubleValue(),
                                                viewBox[3].getDoubleValue()),
                       juce::Rectangle<double> (entry.width, entry.height))
                << resourceName << ": width and height must equal the view box";
            const auto drawable = juce::Drawable::createFromSVG (*xml);
            ASSERT_NE (drawable, nullptr) << resourceName;
            continue;
        }

        ASSERT_TRUE (entry.kind == "png" || entry.kind == "jpg") << name << ": unknown kind " << entry.kind;
        // Each bitmap is embedded twice: noInternet of kind png stands for noInternet_png and
        // noInternet2x_png, the second with twice the width and height.
        const auto oneX = name + "_" + entry.kind, twoX = name + "2x_" + entry.kind;
        expected.insert (oneX);
        expected.insert (twoX);

        const auto small = decoded (oneX), large = decoded (twoX);
        ASSERT_TRUE (small.isValid()) << oneX << " is missing or does not decode";
        ASSERT_TRUE (large.isValid()) << twoX << " is missing or does not decode";
        EXPECT_EQ (small.getBounds(), juce::Rectangle<int> (entry.width, entry.height)) << oneX;
        EXPECT_EQ (large.getBounds(), juce::Rectangle<int> (2 * entry.width, 2 * entry.height)) << twoX << ": not exactly double";
    }

    EXPECT_EQ (embedded, expected) << "the embedded resources are the manifest's, and the decoder data";
}

TEST (ArtworkManifest, NamesTheProductUsesExistAndDecode)
{
    auto wanted = namesInTheInterfaceCode();
    // Both sources are needed: the scan finds whole literals in the ui folder, and the list adds
    // names that the scan may not see. The set drops those found in both.
    wanted.insert (std::begin (namesTheProductUses), std::end (namesTheProductUses));
    const auto embedded = embeddedNames();

    MRImagesContainer store (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    for (const auto& name : wanted)
    {
        EXPECT_EQ (embedded.count (name), 1u) << name << " is not embedded";
        // Fonts and data files only have to be embedded; the picture store is asked for pictures
        // alone.
        if (name.endsWith ("_svg") || name.endsWith ("_png") || name.endsWith ("_jpg"))
        {
            const auto handle = store.getMVImageByName (name);
            ASSERT_NE (handle, nullptr) << name << " is not in the editor's picture store";
            EXPECT_GT (handle->getWidth(), 0.0f) << name;
            EXPECT_GT (handle->getHeight(), 0.0f) << name;
            // Only a bitmap needs a second version for 2x displays, as a drawing can be scaled.
            if (handle->kind == MVImage::bitmapPicture)
            {
                EXPECT_EQ (handle->bitmap->getImages().size(), 2u) << name << " needs its 1x and 2x bitmaps";
            }
        }
    }
}

TEST (ArtworkManifest, ContactSheetOfEveryPictureAt1xAnd2x)
{
    // Each picture's 1x bitmap beside its 2x bitmap, both pixel for pixel, on
    // a checkerboard that shows transparency; pictures wider than 600 are shown
    // at half size so that the sheet stays one readable image.
    MRImagesContainer store (BinaryData::namedResourceList, BinaryData::namedResourceListSize);
    const auto entries = readManifest();

    struct Cell
    {
        juce::String label;
        juce::Image oneX, twoX;
        // Set for svg entries, whose two images stay null; the painting loop below chooses its
        // branch by it.
        std::shared_ptr<juce::Drawable> drawing;
        juce::Rectangle<int> area;
        int width = 0;
        float shrink = 1.0f;
    };
    std::vector<Cell> cells;
    for (const auto& entry : entries)
    {
        if (entry.kind == "ttf")
            continue;

        Cell cell;
        cell.label = entry.name + "  " + entry.kind + " " + juce::String (entry.width) + " x " + juce::String (entry.height)
                     + (entry.frames > 1 ? ", " + juce::String (entry.frames) + " frames" : juce::String());
        // A picture of 1096 x 360 takes up 548 x 180 on the sheet, and its 2x version is shown at
        // half size too.
        cell.shrink = entry.width > 600 ? 0.5f : 1.0f;
        const auto width = (int) ((float) entry.width * cell.shrink), height = (int) ((float) entry.height * cell.shrink);
        cell.width = width;
        if (entry.kind == "svg")
        {
            auto handle = store.getMVImageByName (entry.name + "_svg");
            ASSERT_NE (handle, nullptr) << entry.name;
            cell.drawing = handle->drawable;
        }
        else
        {
            auto handle = store.getMVImageByName (entry.name + "_" + entry.kind);
            ASSERT_NE (handle, nullptr) << entry.name;
            float one = 1.0f, two = 2.0f;
            cell.oneX = handle->bitmap->getImageForScale (one);
            cell.twoX = handle->bitmap->getImageForScale (two);
        }
        // Room for the 1x picture and the 2x one beside it, three widths and a margin, and for the
        // label above: 100 x 40 gives 324 x 110. The minimum of 300 leaves space for the label of
        // a narrow picture. The painting loop takes the 30 off again to find the height, so the
        // two have to change together.
        cell.area = { juce::jmax (width * 3 + 24, 300), height * 2 + 30 };
        cells.push_back (cell);
    }

    // Shelves, left to right, top to bottom.
    constexpr int sheetWidth = 3600, gap = 16;
    int x = gap, y = gap, shelfHeight = 0;
    for (auto& cell : cells)
    {
        // A cell that does not fit starts a new shelf, except when the shelf is still empty: one
        // wider than the sheet would otherwise leave an empty shelf above it.
        if (x + cell.area.getWidth() > sheetWidth && x > gap)
        {
            x = gap;
            y += shelfHeight + gap;
            shelfHeight = 0;
        }
        cell.area.setPosition (x, y);
        x += cell.area.getWidth() + gap;
        // The tallest cell so far sets where the next shelf begins.
        shelfHeight = juce::jmax (shelfHeight, cell.area.getHeight());
    }

    // Made after the layout because its height is known only then; the last shelf has not been
    // added to y yet.
    juce::Image sheet (juce::Image::RGB, sheetWidth, y + shelfHeight + gap, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff2b2b2b));
    for (const auto& cell : cells)
    {
        g.setColour (juce::Colours::white);
        g.setFont (14.0f);
        g.drawText (cell.label, cell.area.getX(), cell.area.getY(), cell.area.getWidth(), 20, juce::Justification::centredLeft, true);

        // Undoes the sum of the cell's area: a height of 110 gives (110 - 30) / 2 = 40, the height
        // at 1x. The picture starts 24 below the top of the cell, clear of the label's 20.
        const auto oneXArea =
            juce::Rectangle<int> (cell.width, (cell.area.getHeight() - 30) / 2).withPosition (cell.area.getX(), cell.area.getY() + 24);
        const auto twoXArea =
            oneXArea.withSize (oneXArea.getWidth() * 2, oneXArea.getHeight() * 2).translated (oneXArea.getWidth() + 12, 0);
        for (const auto& area : { oneXArea, twoXArea })
            g.fillCheckerBoard (area.toFloat(), 8.0f, 8.0f, juce::Colour (0xff505050), juce::Colour (0xff3c3c3c));

        if (cell.drawing != nullptr)
        {
            cell.drawing->drawWithin (g, oneXArea.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
            cell.drawing->drawWithin (g, twoXArea.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
        }
        else
        {
            g.drawImage (cell.oneX, oneXArea.toFloat());
            g.drawImage (cell.twoX, twoXArea.toFloat());
        }
    }

    // The test asks only that a file with something in it was written; judging the artwork itself
    // is left to whoever looks at the sheet.
    const auto file = UiTest::saveSnapshot (sheet, "artwork");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_GT (file.getSize(), 0);
}

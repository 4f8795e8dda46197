/*
 * Checks the content description records at the point where JSON becomes a struct and back.
 * Literal text goes through parse() into a juce::var, the fromJson readers turn that into records,
 * and the tests compare fields with exact values, including bad types, duplicate ids and numbers
 * beyond 32 bits. The writers are checked from the other side: keysOf() shows which keys toJson()
 * emits and in what order, and throughText() sends the result through real JSON text before it is
 * read again. The last tests pin the order of the variant's alternatives and the texts of keys and
 * file suffixes. The tests share no state, so they can run in any order.
 */
#include "content/ContentDescriptions.h"
#include "core/RoomcraftConstants.h"

#include <gtest/gtest.h>

namespace
{
// Takes the literal as UTF-8. Text that juce::JSON cannot parse gives a void var and no error, so
// a typing mistake in a literal shows up as default values in the record, not as a parse failure.
juce::var parse (const char* text)
{
    return juce::JSON::parse (juce::String (juce::CharPointer_UTF8 (text)));
}

// A DynamicObject keeps its properties in the order they were set, so the joined string checks the
// order of the keys as well as their presence. A var that holds no object gives an empty string.
juce::String keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys.joinIntoString (",");
}

// Writes the object as a file would hold it and reads it back.
juce::var throughText (const juce::var& object)
{
    // The detour matters because a number in a fresh var still has the C++ type it was set with,
    // while a parsed one has the type the JSON parser picked. A value that is rounded or badly
    // escaped in the text is caught here and would be missed by passing the var on directly.
    return juce::JSON::parse (juce::JSON::toString (object));
}

const char* const notObjects[] = { "[1, 2]", "42", "\"text\"", "null", "true", "" };
} // namespace

//==============================================================================
TEST (ContentDescriptions, ReadersGiveDefaultsForAnythingButAnObject)
{
    // One field per reader stands for the whole record. The calls must also return normally, since
    // a reader that assumed an object would fail on the array or the number before a check is
    // reached.
    for (auto* text : notObjects)
    {
        const auto json = parse (text);
        const auto space = SpaceContentDescription::fromJson (json);
        EXPECT_EQ (space.ID, 0);
        EXPECT_TRUE (space.Name.isEmpty());
        EXPECT_FALSE (space.autoDownload);
        EXPECT_EQ (HeadphonesContentDescription::fromJson (json).ID, 0);
        EXPECT_EQ (HeadphoneCompensationDescription::fromJson (json).Version, 0);
        EXPECT_TRUE (HeadphoneCompensationBundleDescription::fromJson (json).compensations.empty());
        EXPECT_FALSE (NewsDescription::fromJson (json).WasRead);
        EXPECT_TRUE (PlaybackSystemDescription::fromJson (json).BinFileBaseName.isEmpty());
        EXPECT_FALSE (TokensDescription::fromJson (json).loginSuccessful);
        EXPECT_TRUE (RoomEQBundleDescription::fromJson (json).roomEQs.empty());
    }
}

TEST (ContentDescriptions, SpaceReaderTakesEveryKeyWithItsWidth)
{
    // The ids lie above the 32-bit range on purpose. If ID were narrowed to 32 bits, 5000000001
    // would arrive as 5000000001 - 4294967296 = 705032705 and the check below would fail.
    const auto space = SpaceContentDescription::fromJson (parse (R"({
        "DescriptionType": 1, "ID": 5000000001, "Sort": 6000000000, "Version": 3, "Name": "Hall",
        "Tooltip": "t", "Category": 4, "ReverbLength": 1.25, "TileImage": "Tile.jpg",
        "PreviewDialogImage": "P.jpg", "PreviewDialogText": "pt", "CapturedBy": "cb",
        "DefaultPlaybackSystem": 7000000000, "autoDownload": true, "PlaybackSystemsJSONs": [ { "Name": "ps.json" } ] })"));

    EXPECT_EQ (space.DescriptionType, BaseContentDescription::previewOnly);
    EXPECT_EQ (space.ID, 5000000001);
    EXPECT_EQ (space.Sort, 6000000000);
    EXPECT_EQ (space.Version, 3);
    EXPECT_EQ (space.Category, SpaceContentDescription::spLiveVenues);
    // 1.25 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ (space.ReverbLength, 1.25f);
    EXPECT_EQ (space.DefaultPlaybackSystem, 7000000000);
    // The input has no key for the selection. The reader starts it from DefaultPlaybackSystem, so
    // a freshly read space has its default selected.
    EXPECT_EQ (space.selectedPlaybackSystem, 7000000000);
    EXPECT_TRUE (space.autoDownload);
    // Joining the texts checks six fields at once. Their values differ, so two fields read from
    // each other's key would change the joined string.
    EXPECT_EQ (space.Name + space.Tooltip + space.TileImage + space.PreviewDialogImage + space.PreviewDialogText + space.CapturedBy,
               "HalltTile.jpgP.jpgptcb");
    // The input does hold a PlaybackSystemsJSONs array, and the reader must leave it alone. The
    // next two fields are likewise not taken from the JSON and keep their defaults.
    EXPECT_TRUE (space.playbackSystems.empty()) << "the loader reads the playback systems";
    EXPECT_FALSE (space.newlyDownloaded);
    EXPECT_EQ (space.folder, juce::File());
}

TEST (ContentDescriptions, IdsReadAsTextAcceptNumbersAndNumericText)
{
    struct Case
    {
        const char* json;
        juce::int64 id;
    };
    // The id behaves as if it were turned into text and the leading integer taken from it: "
    // 42abc" skips the space, stops at the first letter and gives 42, while "abc" has no digits
    // and gives 0. 9007199254740993 is 2^53 + 1, which a double cannot hold, so the case fails if
    // the id passes through floating point. true counts as 1, and null or a missing key as 0.
    const Case cases[] = {
        { R"({"ID": 42})", 42 },
        { R"({"ID": "42"})", 42 },
        { R"({"ID": " 42abc"})", 42 },
        { R"({"ID": "abc"})", 0 },
        { R"({"ID": 9007199254740993})", 9007199254740993 },
        { R"({"ID": "-5000000000"})", -5000000000 },
        { R"({"ID": true})", 1 },
        { R"({"ID": null})", 0 },
        { R"({})", 0 },
    };
    for (const auto& c : cases)
    {
        // Both readers must follow the same rule, so each case runs through the two of them. The
        // JSON text is printed on failure because the loop gives no other hint of the case.
        EXPECT_EQ (SpaceContentDescription::fromJson (parse (c.json)).ID, c.id) << c.json;
        EXPECT_EQ (PlaybackSystemDescription::fromJson (parse (c.json)).ID, c.id) << c.json;
    }
}

TEST (ContentDescriptions, NumbersAcceptNumericTextAndBooleansAndKeepTheirWidths)
{
    // Fractions are cut, not rounded: 7.9 gives 7 and 2.5 gives 2. Doubles out of range end at the
    // limit of the width being read, so 1e300 as an id becomes the 64-bit maximum and -1e300 as a
    // version the 32-bit minimum. An integer that is too wide wraps instead: 4294967297 is 2^32 +
    // 1, and its low 32 bits are 1.
    struct Case
    {
        const char* json;
        juce::int64 id;
        juce::int64 version;
    };
    // Ids are 64-bit; the compensation's version is read as 32-bit and widened.
    const Case cases[] = {
        { R"({"ID": 5000000000, "Version": 12})", 5000000000, 12 },
        { R"({"ID": "5000000000", "Version": "12"})", 5000000000, 12 },
        { R"({"ID": -5000000000, "Version": true})", -5000000000, 1 },
        { R"({"ID": 7.9, "Version": 2.5})", 7, 2 },
        { R"({"ID": 1e300, "Version": -1e300})", std::numeric_limits<juce::int64>::max(), std::numeric_limits<juce::int32>::min() },
        { R"({"ID": "x", "Version": [1]})", 0, 0 },
        { R"({"ID": 1, "Version": 4294967297})", 1, 1 },
    };
    // The id rule is checked on three record types and the version rule on two, because the
    // bundle's version narrows in the same way as that of a single compensation.
    for (const auto& c : cases)
    {
        const auto json = parse (c.json);
        const auto compensation = HeadphoneCompensationDescription::fromJson (json);
        EXPECT_EQ (compensation.ID, c.id) << c.json;
        EXPECT_EQ (compensation.Version, c.version) << c.json;
        EXPECT_EQ (HeadphonesContentDescription::fromJson (json).ID, c.id) << c.json;
        EXPECT_EQ (NewsDescription::fromJson (json).ID, c.id) << c.json;
        EXPECT_EQ (HeadphoneCompensationBundleDescription::fromJson (json).Version, c.version) << c.json;
    }
}

TEST (ContentDescriptions, TextsAndFlagsUseTheVariantConversions)
{
    // A boolean becomes the text "1", not "true", and null becomes empty text. In the other
    // direction the word "yes" counts as true for a flag, and the number 0 below as false.
    const auto news = NewsDescription::fromJson (parse (R"({"Title": 12, "Text": true, "Link": null, "WasRead": "yes", "ImgName": "n.jpg"})"));
    EXPECT_EQ (news.Title, "12");
    EXPECT_EQ (news.Text, "1");
    EXPECT_TRUE (news.Link.isEmpty());
    EXPECT_TRUE (news.WasRead);
    EXPECT_EQ (news.ImgName, "n.jpg");
    EXPECT_FALSE (NewsDescription::fromJson (parse (R"({"WasRead": 0})")).WasRead);
}

//==============================================================================
TEST (ContentDescriptions, PlaybackSystemTakesExactlySixLoudnessParameters)
{
    // The id comes as text here and must still give 3. The fractions are multiples of one half, so
    // they are exact as floats and can be compared for equality.
    const auto six = PlaybackSystemDescription::fromJson (parse (R"({"ID": "3", "Name": "Stereo", "ImageName": "st.png",
        "BinFileBaseName": "ST", "T60": 0.5, "T60target_perc": 80, "DIFgain_dB": -3.5, "LoudnessModel_params": [1, 2, 3, 4, 5, 6.5]})"));
    EXPECT_EQ (six.ID, 3);
    EXPECT_EQ (six.Name + six.ImageName + six.BinFileBaseName, "Stereost.pngST");
    EXPECT_EQ (six.roominess.T60, 0.5f);
    EXPECT_EQ (six.roominess.T60target_perc, 80.0f);
    EXPECT_EQ (six.roominess.DIFgain_dB, -3.5f);
    EXPECT_EQ (six.roominess.LoudnessModel_params, (std::array<float, 6> { 1, 2, 3, 4, 5, 6.5f }));

    // Five or seven numbers, an object and a text with six numbers must each leave the parameters
    // at zero. A partial fill, such as taking the first five, would fail the comparison with the
    // zeroed array.
    for (auto* params : { "[1, 2, 3, 4, 5]", "[1, 2, 3, 4, 5, 6, 7]", "{}", "\"1,2,3,4,5,6\"" })
    {
        // The pointer from toRawUTF8() belongs to a temporary String, which lives until the end of
        // this statement. parse() makes its own copy within that time, so the pointer must not be
        // stored for later.
        const auto json = parse ((juce::String (R"({"LoudnessModel_params": )") + params + "}").toRawUTF8());
        EXPECT_EQ (PlaybackSystemDescription::fromJson (json).roominess.LoudnessModel_params, (std::array<float, 6> {})) << params;
    }
}

TEST (ContentDescriptions, BundleKeepsTheFirstOfTwoEqualIdsAndOnlyReadsAnArray)
{
    // Id 7 appears twice with different names. The later entry must neither replace the first nor
    // count as a third, so two entries remain, and 5000000000 shows that the map key is 64 bits
    // wide.
    const auto bundle = HeadphoneCompensationBundleDescription::fromJson (parse (R"({"ID": 9, "Version": 4, "Name": "B",
        "zipFileLink": "https://x/b.zip", "compensations": [
            {"ID": 7, "Name": "first", "zipFileLink": "z"}, {"ID": 5000000000, "Name": "big"}, {"ID": 7, "Name": "second"} ]})"));
    EXPECT_EQ (bundle.ID, 9);
    EXPECT_EQ (bundle.Version, 4);
    EXPECT_EQ (bundle.zipFileLink, "https://x/b.zip");
    ASSERT_EQ (bundle.compensations.size(), 2u);
    EXPECT_EQ (bundle.compensations.at (7).Name, "first");
    EXPECT_EQ (bundle.compensations.at (7).zipFileLink, "z");
    EXPECT_EQ (bundle.compensations.at (5000000000).Name, "big");

    // A compensations value of another type is treated like an empty list, and reading the bundle
    // does not fail.
    for (auto* value : { "null", "{}", "\"x\"", "3" })
    {
        const auto json = parse ((juce::String (R"({"compensations": )") + value + "}").toRawUTF8());
        EXPECT_TRUE (HeadphoneCompensationBundleDescription::fromJson (json).compensations.empty()) << value;
    }
}

TEST (ContentDescriptions, PackageListUsesLowerCaseKeysAndKeepsEntriesAlreadyThere)
{
    std::map<juce::int64, HeadphoneCompensationDescription> out;
    // This entry is put in before the load, so the test can tell merging into the map from
    // replacing its contents.
    out[1].Name = "kept";

    // The package list spells its keys differently from the records: "id" and "name" count here,
    // while "ID": 99 and "Name" in the same entry must be passed over. Id 1 is already in the map
    // and keeps its old name, and the second entry for 6000000000 loses to the first.
    HeadphoneCompensationBundleDescription::loadCompensationsBundleFileToMap (
        parse (R"([{"id": 1, "name": "new"}, {"id": 6000000000, "version": 6000000000, "name": "n", "brand": "b",
                    "binFileBaseName": "bf", "ID": 99, "Name": "ignored"}, {"id": 6000000000, "name": "later"}])"),
        out);

    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out.at (1).Name, "kept");
    const auto& c = out.at (6000000000);
    EXPECT_EQ (c.ID, 6000000000);
    // The version from this list keeps its 64 bits, unlike the one fromJson reads: there
    // 4294967297 came out as 1.
    EXPECT_EQ (c.Version, 6000000000);
    EXPECT_EQ (c.Name + c.Brand + c.BinFileBaseName, "nbbf");
    EXPECT_TRUE (c.zipFileLink.isEmpty());

    // An object at the top level adds nothing, and the load must not clear what the map already
    // holds.
    HeadphoneCompensationBundleDescription::loadCompensationsBundleFileToMap (parse (R"({"id": 2})"), out);
    EXPECT_EQ (out.size(), 2u);
}

//==============================================================================
TEST (ContentDescriptions, WritersListTheirKeysInAscendingCodePointOrder)
{
    SpaceContentDescription space;
    // Filled so that the key list below shows the playback systems being left out even when there
    // are some.
    space.playbackSystems[1].Name = "not written";
    // In code point order capitals come before small letters, which puts autoDownload after
    // Version. The underscore lies between the two groups, so user_id comes before username in the
    // tokens' list further down.
    EXPECT_EQ (keysOf (space.toJson()),
               "CapturedBy,Category,DefaultPlaybackSystem,DescriptionType,ID,Name,PreviewDialogImage,PreviewDialogText,"
               "ReverbLength,Sort,TileImage,Tooltip,Version,autoDownload");
    EXPECT_EQ (keysOf (HeadphonesContentDescription().toJson()),
               "BigImage,BinFileBaseName,CapturedBy,Category,DescriptionType,ID,Name,PreviewDialogImage,PreviewDialogText,"
               "Sort,TileImage,Tooltip,Version,autoDownload");

    HeadphoneCompensationDescription compensation;
    // The link is set, yet its key must be missing from the compensation's own output. The bundle
    // writes a zipFileLink of its own.
    compensation.zipFileLink = "https://x/c.zip";
    EXPECT_EQ (keysOf (compensation.toJson()), "BinFileBaseName,Brand,ID,Name,Version");
    EXPECT_EQ (keysOf (HeadphoneCompensationBundleDescription().toJson()), "ID,Name,Version,compensations,zipFileLink");
    EXPECT_EQ (keysOf (NewsDescription().toJson()), "ID,ImgName,Link,LinkText,Subtitle,Text,Title,WasRead");
    EXPECT_EQ (keysOf (TokensDescription().toJson()),
               "account_link,hrttfTrainingLink,loginSuccessful,logout_token,online_guide_link,online_support_form,"
               "privacy_link,timeStamp,token,user_id,username");
    EXPECT_EQ (keysOf (RoomEQDescription().toJson()), "ID,eq,eq_on");
    EXPECT_EQ (keysOf (RoominessDescription().toJson()), "ID,rm");
}

TEST (ContentDescriptions, WrittenRecordsReadBackWithTheir64BitIds)
{
    // Each value tests a way of getting lost in text: ids beyond 32 bits, one of them negative,
    // the fraction 0.1f that has no exact binary form, a name with quotes that need escaping, and
    // bytes outside ASCII.
    SpaceContentDescription space;
    space.ID = 5000000000;
    space.Sort = -6000000000;
    space.Version = 3;
    space.DescriptionType = BaseContentDescription::previewOnly;
    space.Category = 2;
    space.ReverbLength = 0.1f;
    space.DefaultPlaybackSystem = 4;
    space.autoDownload = true;
    space.Name = "Hall \"A\"";
    space.CapturedBy = "\xc3\xa9";

    const auto json = throughText (space.toJson());
    // The digits must stand in the text in full. An id written with an exponent or rounded would
    // not contain this string.
    EXPECT_TRUE (juce::JSON::toString (space.toJson()).contains ("5000000000"));
    const auto back = SpaceContentDescription::fromJson (json);
    EXPECT_EQ (back.ID, space.ID);
    EXPECT_EQ (back.Sort, space.Sort);
    EXPECT_EQ (back.Version, 3);
    EXPECT_EQ (back.DescriptionType, BaseContentDescription::previewOnly);
    EXPECT_EQ (back.Category, 2);
    EXPECT_EQ (back.ReverbLength, 0.1f);
    EXPECT_EQ (back.selectedPlaybackSystem, 4);
    EXPECT_TRUE (back.autoDownload);
    EXPECT_EQ (back.Name, space.Name);
    EXPECT_EQ (back.CapturedBy, space.CapturedBy);
    // The fallback of 1 tells a missing key from an empty value: without the key the result would
    // be the text "1", and the check would fail.
    EXPECT_TRUE (json.getProperty (BaseContentDescription::id_Tooltip, juce::var (1)).toString().isEmpty())
        << "empty texts are still written";

    HeadphoneCompensationBundleDescription bundle;
    bundle.ID = 8000000000;
    bundle.Version = 2;
    // The ids go in out of order, and the checks below expect them written ascending: -1, then 3,
    // then 9000000000.
    for (juce::int64 id : { juce::int64 (9000000000), juce::int64 (3), juce::int64 (-1) })
    {
        auto& c = bundle.compensations[id];
        c.ID = id;
        c.Name = juce::String (id);
        c.zipFileLink = "link";
    }
    const auto bundleJson = throughText (bundle.toJson());
    const auto* list = bundleJson.getProperty (HeadphoneCompensationBundleDescription::id_compensations, {}).getArray();
    // Both checks are ASSERTs because the lines after them follow the pointer and index the list.
    // The pointer refers to data inside bundleJson, which has to stay alive as long as the list is
    // used.
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 3);
    EXPECT_EQ ((juce::int64) list->getReference (0)["ID"], -1);
    EXPECT_EQ ((juce::int64) list->getReference (2)["ID"], 9000000000);
    // Index 1 is the entry for id 3. Its link was set above, but entries inside a bundle are
    // written without it.
    EXPECT_FALSE (list->getReference (1).hasProperty ("zipFileLink"));
    const auto bundleBack = HeadphoneCompensationBundleDescription::fromJson (bundleJson);
    EXPECT_EQ (bundleBack.ID, 8000000000);
    EXPECT_EQ (bundleBack.compensations.size(), 3u);
    // The name is the id as text, so this shows that the entry found under the key is the one
    // stored with it.
    EXPECT_EQ (bundleBack.compensations.at (9000000000).Name, "9000000000");

    TokensDescription tokens;
    tokens.loginSuccessful = true;
    tokens.token = "tok";
    tokens.userId = "123";
    tokens.onlineSupportLink = "https://support";
    const auto tokensBack = TokensDescription::fromJson (throughText (tokens.toJson()));
    EXPECT_TRUE (tokensBack.loginSuccessful);
    EXPECT_EQ (tokensBack.token + tokensBack.userId + tokensBack.onlineSupportLink, "tok123https://support");
    EXPECT_TRUE (tokensBack.hrttfTrainingLink.isEmpty());
}

//==============================================================================
TEST (ContentDescriptions, RoomEQEntriesStartFromTheDefaultTextAndBundlesWriteByAscendingId)
{
    RoomEQDescription fresh;
    EXPECT_TRUE (fresh.eqOn);
    // Bands are compared through their text form, so the check covers whatever toString() prints
    // and matches the format of the default text.
    EXPECT_EQ (morvek::ParametricEQ<7>::toString (fresh.bands), juce::String (morvek::Roomcraft::defaultEQStr));

    RoomEQBundleDescription bundle;
    // Indexing the map creates an entry with default values under the key. The ID inside it is
    // separate and has to be set as well, because "ID" is written for each entry.
    bundle.roomEQs[6000000000].ID = 6000000000;
    bundle.roomEQs[6000000000].eqOn = false;
    bundle.roomEQs[6000000000].bands[0].gainDb = 3.0f;
    bundle.roomEQs[2].ID = 2;

    const auto text = juce::JSON::toString (bundle.toJson(), true);
    // Id 2 was added last but must be written first. The bands are stored as one quoted string,
    // not as nested JSON arrays, with two decimals for the leading values.
    EXPECT_TRUE (text.startsWith ("{\"roomEQs\": [{\"ID\": 2, \"eq\": \"[[100.00,0.00,1.00,3,1],")) << text;
    const auto back = RoomEQBundleDescription::fromJson (juce::JSON::parse (text));
    ASSERT_EQ (back.roomEQs.size(), 2u);
    EXPECT_FALSE (back.roomEQs.at (6000000000).eqOn);
    EXPECT_EQ (back.roomEQs.at (6000000000).bands[0].gainDb, 3.0f);

    // An "eq" text that does not parse leaves the default bands.
    const auto broken = RoomEQDescription::fromJson (parse (R"({"ID": 1, "eq": "[[1,2,3,4,5]]", "eq_on": true})"));
    EXPECT_EQ (morvek::ParametricEQ<7>::toString (broken.bands), juce::String (morvek::Roomcraft::defaultEQStr));

    RoominessBundleDescription roominess;
    roominess.roominess[5000000000].ID = 5000000000;
    roominess.roominess[5000000000].rm = 0.25f;
    const auto roominessBack = RoominessBundleDescription::fromJson (throughText (roominess.toJson()));
    EXPECT_EQ (roominessBack.roominess.at (5000000000).rm, 0.25f);
    // A new record starts at 1.0, so the 0.25 read back above cannot come from a default.
    EXPECT_EQ (RoominessDescription().rm, 1.0f);
}

TEST (ContentDescriptions, VariantIndexIsTheContentType)
{
    // index() gives the position of the held type in the variant's type list, so the enum and that
    // list must keep the same order. Adding or moving a type in one of them alone shifts the later
    // values and fails here. An empty variant holds its first alternative, which is why eDCNone
    // has to be 0.
    EXPECT_EQ (ContentDescriptionVariant().index(), (size_t) eDCNone);
    EXPECT_EQ (ContentDescriptionVariant (SpaceContentDescription()).index(), (size_t) eDCSpace);
    EXPECT_EQ (ContentDescriptionVariant (PlaybackSystemDescription()).index(), (size_t) eDCPlaybackSystem);
    EXPECT_EQ (ContentDescriptionVariant (HeadphonesContentDescription()).index(), (size_t) eDCHeadphones);
    EXPECT_EQ (ContentDescriptionVariant (HeadphoneCompensationDescription()).index(), (size_t) eDCCompensation);
    EXPECT_EQ (ContentDescriptionVariant (HeadphoneCompensationBundleDescription()).index(), (size_t) eDCCompensationBundle);
    EXPECT_EQ (ContentDescriptionVariant (BinauralProfileDescription()).index(), (size_t) eDCBinauralProfile);
    EXPECT_EQ (ContentDescriptionVariant (NewsDescription()).index(), (size_t) eDCNews);
    EXPECT_EQ (ContentDescriptionVariant (RoomEQBundleDescription()).index(), (size_t) eDCSettings);
    // Asking for a type the variant does not hold throws, so callers must check the index first.
    EXPECT_THROW (std::get<SpaceContentDescription> (ContentDescriptionVariant (NewsDescription())), std::bad_variant_access);
}

TEST (ContentDescriptions, SharedKeyTextsAreTheSameIdentifiers)
{
    // Identifiers with equal text compare equal in JUCE, so separately declared constants can be
    // used for the same key. The checks on toString() fix the spelling itself, which files and
    // answers written earlier depend on.
    EXPECT_EQ (SpaceContentDescription::id_Sort, HeadphonesContentDescription::id_Sort);
    EXPECT_EQ (SpaceContentDescription::id_Sort.toString(), "Sort");
    EXPECT_EQ (PlaybackSystemDescription::id_PSName, BaseContentDescription::id_Name);
    EXPECT_EQ (HeadphoneCompensationDescription::id_zipFileLink.toString(), "zipFileLink");
    // The record's key starts with a capital B, while the package list tested above uses
    // binFileBaseName. The two must not be merged into one constant.
    EXPECT_EQ (BinauralProfileDescription::id_binFileBaseName.toString(), "BinFileBaseName");
    EXPECT_EQ (PlaybackSystemDescription::suffix44k1, "_44100.bin");
    EXPECT_EQ (BinauralProfileDescription::suffix48k, "_48000.bin");
    EXPECT_EQ (HeadphonesContentDescription::suffix44k1, "_44100.wav");
    EXPECT_EQ (HeadphoneCompensationDescription::suffix48k, "_48000.wav");
    EXPECT_EQ (PlaybackSystemDescription::suffixDir + PlaybackSystemDescription::suffixDif, "_DIR_DIF");
    EXPECT_EQ (BaseContentDescription::universal_bin_file_base, "ENC_VST");
    // The constant's name and its key text differ here, so renaming one after the other would
    // break reading the tokens.
    EXPECT_EQ (TokensDescription::id_onlineSupportLink.toString(), "online_support_form");
}

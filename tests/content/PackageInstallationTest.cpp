/*
 * Puts packages through decompressDownloadedContent and compares the folder that results, or the
 * folder that must stay untouched, with what was there before. The install helper saves a zip
 * where a finished transfer would leave it, calls the parser and keeps the two results it hands
 * back by reference in the fixture, where the tests read them. The first tests cover packages that
 * install, one content type after another, together with version handling. A table of broken
 * packages then runs through a single parameterised test that photographs the home folder before
 * and after. The closing tests deal with leftovers of an earlier attempt and with drawings that
 * must not be loaded.
 */
#include "content/ContentFiles.h"
#include "content/RoomcraftDCLoader.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "core/MVLogging.h"
#include "platform/PictureWorker.h"
#include "support/ContentFixtures.h"
#include "support/HostileDrawings.h"
#include "support/PackageFixtures.h"
#include "support/ProcessorTestUtils.h"
#include "support/SmallStack.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"
#include "support/ZombieChildren.h"
#include "ui/kit/MRImagesContainer.h"

#include <gtest/gtest.h>

#include <unistd.h>

using PackageFixtures::Entry;

namespace
{
// Builds a JSON object in the order the members are given. The var takes over the
// reference-counted object, so the raw pointer needs no delete, and results can be nested as
// values of one another.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

// Returns the names in the order the object stores them, which lets a test check the order in the
// file. A value that is not an object gives an empty list, not a failure.
juce::StringArray keysOf (const juce::var& value)
{
    juce::StringArray keys;
    if (auto* o = value.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// The parent folder is made first because writing a file does not create it. Results are ignored
// here, so a failed write shows only in the expectations that follow.
void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

void writeJson (const juce::File& file, const juce::var& value)
{
    file.getParentDirectory().createDirectory();
    MVJSONHelper::writeToFile (file, value);
}

// The loader's own result is dropped: callers test isObject() on the returned value, which is
// false when the file was not readable as plain JSON.
juce::var readPlain (const juce::File& file)
{
    juce::var v;
    MVJSONHelper::loadFile (file, v);
    return v;
}

// Counterpart of readPlain for files stored enciphered; it uses the key of the running build
// settings, so it must be called with the same settings the installation ran under.
juce::var readEnciphered (const juce::File& file)
{
    juce::var v;
    MVJSONHelper::loadFileEncodedCombined (file, v, BuildSettings::get().cipherKeyText);
    return v;
}

/** A catalogue record as the backend lists it, with its own Sort and Category. */
template <typename Record>
Record catalogueRecord (juce::int64 id, const juce::String& name, juce::int32 version, juce::int64 sort, juce::int32 category)
{
    // Works for any record type that has these five members; the two wrappers below fix Sort and
    // Category.
    Record r;
    r.ID = id;
    r.Name = name;
    r.Version = version;
    r.Sort = sort;
    r.Category = category;
    return r;
}

// Sort 9 and Category 4 differ on purpose from the 5 and 1 inside spacePackage, so a test can tell
// which source a stored value came from.
SpaceContentDescription spaceRecord (juce::int64 id, const juce::String& name, juce::int32 version)
{
    return catalogueRecord<SpaceContentDescription> (id, name, version, 9, 4);
}

// Sort 7 and Category 2 play the same part here: the headphones package brings Sort 1 and no
// Category at all.
HeadphonesContentDescription headphonesRecord (juce::int64 id, const juce::String& name, juce::int32 version)
{
    return catalogueRecord<HeadphonesContentDescription> (id, name, version, 7, 2);
}

/** The package of space 1203 "Studio 2.1" as the backend ships it. */
std::vector<Entry> spacePackage (const juce::String& top = "1203_Studio_2_1/")
{
    // The top folder is put in front of the names as it is, so it must end with a slash. The
    // description names Tile.jpg while the package holds Tile.jpeg, which makes the installation
    // bring the two together. One of the two speakers files lies in a subfolder, to show that
    // cleaning goes below the top level.
    return { Entry::json (top + "Description.json",
                          object ({ { "apiResponse", object ({ { "raw", 1 } }) },
                                    { "Version", 2 },
                                    { "Sort", 5 },
                                    { "ID", 1203 },
                                    { "Name", "Studio 2.1" },
                                    { "Category", 1 },
                                    { "TileImage", "Tile.jpg" },
                                    { "PreviewDialogImage", "Preview.jpg" },
                                    { "PlaybackSystemsJSONs", juce::Array<juce::var> { object ({ { "Name", "ps1.json" } }) } } })),
             Entry::json (top + "ps1.json", object ({ { "ID", "12031" }, { "Name", "Stereo" }, { "ImageName", "Front.jpg" } })),
             Entry::file (top + "FrontSpeakers.json", "{}"),
             Entry::file (top + "sub/RearSpeakers.json", "{}"),
             Entry::picture (top + "Tile.jpeg"),
             Entry::picture (top + "Preview.jpg"),
             Entry::file (top + "ENC1_DIR_48000.bin", "data") };
}

// Gives each test its own downloader and keeps the results of the latest install call, so
// expectations can follow the call directly.
class PackageInstallationTest : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        // A new downloader for each test also means that limits set through setPackageLimits in
        // one case do not reach the next.
        parser = std::make_shared<RoomcraftDCParserDownloader>();
    }

    // The working folder of one item is named by its bare id, for example "1203" below the
    // downloads folder. Tests use it to plant leftovers and to check that it is gone afterwards.
    static juce::File temporaryFolder (juce::int64 id)
    {
        return RoomcraftDCParserDownloader::getDownloadsTemporaryFolder().getChildFile (juce::String (id));
    }

    /** Installs a package as a finished transfer of `id` leaves it. */
    bool install (juce::int64 id, eDCType type, ContentDescriptionVariant record, const juce::MemoryBlock& zip)
    {
        // The URL is just carried along: the job is never started here, because the package is
        // written to its target file by hand.
        auto job = std::make_shared<Downloader> (juce::URL ("https://127.0.0.1/package.zip"), id, std::move (record));
        job->contentType = type;
        // Name and place have to match what the parser expects of a finished transfer, and the
        // folder has to exist before the data can be written.
        job->targetFile = temporaryFolder (id).getChildFile (RoomcraftDCParserDownloader::packageFileName);
        job->targetFile.getParentDirectory().createDirectory();
        job->targetFile.replaceWithData (zip.getData(), zip.getSize());

        // Both results are reset first, so a value left by an earlier install in the same test
        // cannot pass for the result of this one.
        installedFolder = juce::File();
        compensationsReplaced = false;
        return parser->decompressDownloadedContent (job, installedFolder, compensationsReplaced);
    }

    // Convenience form for packages that an ordinary zip writer can make; those with unusual bytes
    // or sizes go to the overload above as a finished block.
    bool install (juce::int64 id, eDCType type, ContentDescriptionVariant record, const std::vector<Entry>& entries)
    {
        return install (id, type, std::move (record), PackageFixtures::makeZip (entries));
    }

    static juce::File typeFolder (eDCType type) { return RoomcraftDCLoader::getDynamicContentFolderFullPath (type); }

    std::shared_ptr<RoomcraftDCParserDownloader> parser;
    juce::File installedFolder;
    bool compensationsReplaced = false;
};
} // namespace

// The top folder is called "Package Top", yet the installed folder must be 1203_Studio_2_1. Its
// name therefore comes from the record's id and name, with the space and the dot turned into
// underscores, and not from the zip.
TEST_F (PackageInstallationTest, SpacePackageIsInstalledWithEncipheredSortedDescriptionAndAdaptedPictures)
{
    ASSERT_TRUE (install (1203, eDCSpace, spaceRecord (1203, "Studio 2.1", 2), spacePackage ("Package Top/")));

    const auto folder = typeFolder (eDCSpace).getChildFile ("1203_Studio_2_1");
    EXPECT_EQ (installedFolder, folder);

    const auto descriptionFile = folder.getChildFile ("Description.json");
    // Reading it as plain JSON must fail before the enciphered read below succeeds; together the
    // two show that the file is stored enciphered and that the build's key opens it.
    EXPECT_FALSE (readPlain (descriptionFile).isObject()) << "stored enciphered";
    const auto description = readEnciphered (descriptionFile);
    ASSERT_TRUE (description.isObject());
    // The catalogue's 9 and 4 have replaced the package's 5 and 1, and the backend's apiResponse
    // member is dropped on the way.
    EXPECT_EQ ((juce::int64) description["Sort"], 9);
    EXPECT_EQ ((int) description["Category"], 4);
    EXPECT_FALSE (description.hasProperty ("apiResponse"));

    // The stored names are compared with a case-sensitively sorted copy of themselves, so the
    // check holds whichever members the description has.
    auto keys = keysOf (description);
    auto sorted = keys;
    sorted.sort (false);
    EXPECT_EQ (keys, sorted) << "keys in code-point order";

    // Both speakers files are gone, also the one in the subfolder, while the data file stays. The
    // playback system file ps1.json has to survive as well, or the count of playback systems
    // further down would be 0.
    EXPECT_FALSE (folder.getChildFile ("FrontSpeakers.json").exists());
    EXPECT_FALSE (folder.getChildFile ("sub/RearSpeakers.json").exists());
    EXPECT_TRUE (folder.getChildFile ("ENC1_DIR_48000.bin").existsAsFile());

    // The .jpeg is replaced by files ending in .jpg, which is the name the description uses.
    EXPECT_FALSE (folder.getChildFile ("Tile.jpeg").exists());
    for (const auto* name : { "Tile", "Preview" })
    {
        const auto twoTimes = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (name) + "@2x.jpg"));
        const auto oneTime = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (name) + ".jpg"));
        ASSERT_TRUE (twoTimes.isValid() && oneTime.isValid()) << name;
        EXPECT_EQ (oneTime.getWidth() * 2, twoTimes.getWidth()) << name;
    }

    // Reads the result with the product's own reader, where 0 means success. This catches a
    // description that is well-formed but no longer fits the files beside it.
    SpaceContentDescription loaded;
    ASSERT_EQ (RoomcraftDCParserDownloader::loadSpaceContentDescriptionJSONFile (descriptionFile, loaded), 0);
    EXPECT_EQ (loaded.playbackSystems.size(), 1u);

    // After a success the whole working folder goes, the zip included.
    EXPECT_FALSE (temporaryFolder (1203).exists());
}

// One null member is enough to keep the description's content unchanged: Sort stays 1 instead of
// becoming the record's 9, and apiResponse is still there. The enciphering happens all the same.
TEST_F (PackageInstallationTest, SpaceDescriptionWithNullValueIsKeptAsItWasButEnciphered)
{
    const std::vector<Entry> package { Entry::file ("top/Description.json", R"({"ID": 5, "Sort": 1, "Tooltip": null, "apiResponse": 1})") };
    ASSERT_TRUE (install (5, eDCSpace, spaceRecord (5, "Room", 1), package));

    const auto description = readEnciphered (installedFolder.getChildFile ("Description.json"));
    ASSERT_TRUE (description.isObject());
    EXPECT_EQ ((int) description["Sort"], 1);
    EXPECT_TRUE (description.hasProperty ("apiResponse"));
}

// Headphones take Sort and Category from the record as spaces do, but their description stays
// readable as plain JSON. Category is absent from the package, so it has to be added, not just
// overwritten.
TEST_F (PackageInstallationTest, HeadphonesPackageKeepsPlainDescriptionWithCatalogueSortAndCategory)
{
    const std::vector<Entry> package {
        Entry::json ("hp/Description.json",
                     object ({ { "ID", 31 }, { "Version", 1 }, { "Name", "Open Back" }, { "Sort", 1 }, { "apiResponse", "x" } })),
        Entry::picture ("hp/Big.jpg"),
        Entry::file ("hp/HP_44100.wav", "riff"),
    };
    ASSERT_TRUE (install (31, eDCHeadphones, headphonesRecord (31, "Open Back", 1), package));

    const auto folder = typeFolder (eDCHeadphones).getChildFile ("31_Open_Back");
    EXPECT_EQ (installedFolder, folder);
    const auto description = readPlain (folder.getChildFile ("Description.json"));
    ASSERT_TRUE (description.isObject());
    EXPECT_EQ ((int) description["Sort"], 7);
    EXPECT_EQ ((int) description["Category"], 2);
    EXPECT_FALSE (description.hasProperty ("apiResponse"));
    EXPECT_TRUE (folder.getChildFile ("Big@2x.jpg").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("HP_44100.wav").existsAsFile());
}

// For these two types the package's description does not count: the compensation package claims ID
// 999 and is stored as 41, and the profile package has no description at all and still gets one.
TEST_F (PackageInstallationTest, CompensationAndProfileDescriptionsAreWrittenFromTheCatalogueRecord)
{
    HeadphoneCompensationDescription compensation;
    compensation.ID = 41;
    compensation.Version = 2;
    compensation.Brand = "Sen Heiser";
    compensation.Name = "HD 600";
    compensation.BinFileBaseName = "HD600";
    ASSERT_TRUE (install (41, eDCCompensation, compensation,
                          { Entry::file ("c/Description.json", "{\"ID\": 999}"), Entry::file ("c/HD600_44100.wav", "riff") }));

    // Brand and name both go into the folder name, so "Sen Heiser" and "HD 600" after id 41 give
    // 41_Sen_Heiser_HD_600.
    EXPECT_EQ (installedFolder, typeFolder (eDCCompensation).getChildFile ("41_Sen_Heiser_HD_600"));
    HeadphoneCompensationDescription readBack;
    ASSERT_EQ (RoomcraftDCParserDownloader::loadHeadphoneCompensationDescriptionJSONFile (installedFolder.getChildFile ("Description.json"),
                                                                                          readBack),
               0);
    EXPECT_EQ (readBack.ID, 41);
    EXPECT_EQ (readBack.Brand, "Sen Heiser");
    EXPECT_EQ (readBack.BinFileBaseName, "HD600");

    BinauralProfileDescription profile;
    profile.ID = 61;
    profile.binauralId = 7;
    profile.Version = 3;
    profile.Name = "My Ears";
    profile.BinFileBaseName = "ears";
    // Set to a real value here so that the empty string expected in the stored file shows that the
    // link was removed. The member itself must stay in the file.
    profile.zipFileLink = "https://example.invalid/ears.zip";
    profile.isUserProfile = true;
    ASSERT_TRUE (install (61, eDCBinauralProfile, profile, { Entry::file ("p/ears_48000.bin", "dec") }));

    EXPECT_EQ (installedFolder, typeFolder (eDCBinauralProfile).getChildFile ("61_My_Ears"));
    const auto description = readPlain (installedFolder.getChildFile ("Description.json"));
    // The complete list is compared, so an extra or a missing member fails too. Capitals come
    // before small letters in code-point order, which puts Version ahead of binauralId.
    EXPECT_EQ (keysOf (description), juce::StringArray ({ "BinFileBaseName", "ID", "Name", "Version", "binauralId", "isDefaultProfile",
                                                          "isUserProfile", "zipFileLink" }));
    EXPECT_EQ (description["zipFileLink"].toString(), "");
    EXPECT_EQ ((juce::int64) description["binauralId"], 7);
    EXPECT_TRUE ((bool) description["isUserProfile"]);
}

// Three attempts on one installed bundle of version 1: the same version, then 2, then a version 3
// that is incomplete. compensationsReplaced must be true for the second alone, since it reports
// that data really changed.
TEST_F (PackageInstallationTest, NewerBundleReplacesDataAndOldCompensationsOnlyWhenNewer)
{
    const auto folder = typeFolder (eDCCompensation);
    HeadphoneCompensationBundleDescription installed;
    installed.ID = 1;
    installed.Version = 1;
    MVJSONHelper::writeToFile (folder.getChildFile ("CompensationsBundle.json"), installed.toJson());
    folder.getChildFile ("compensations.bin").replaceWithText ("old data");
    // A single compensation from before the bundle; it may disappear only when a newer bundle has
    // been installed.
    writeText (folder.getChildFile ("41_Old/Description.json"), "{}");

    // The list is the same in each package and just the data differs, so the content of
    // compensations.bin tells which package was installed last.
    const auto package = [] (const juce::String& data) {
        return std::vector<Entry> { Entry::file ("bundle/compensations.json",
                                                 R"([{"id": 5, "version": 2, "name": "Five", "brand": "B", "binFileBaseName": "five"}])"),
                                    Entry::file ("bundle/compensations.bin", data) };
    };

    // Starts as a copy of the installed record, so the first attempt has the same version number.
    auto bundle = installed;
    bundle.zipFileLink = "https://example.invalid/bundle.zip";

    // The installed version again: nothing changes.
    const auto before = PackageFixtures::snapshot (folder);
    // The call still returns true: having nothing newer to install counts as success, and only the
    // flag and the snapshot show that nothing was done.
    ASSERT_TRUE (install (1, eDCCompensationBundle, bundle, package ("same version")));
    EXPECT_FALSE (compensationsReplaced);
    EXPECT_EQ (PackageFixtures::snapshot (folder), before);

    bundle.Version = 2;
    ASSERT_TRUE (install (1, eDCCompensationBundle, bundle, package ("new data")));
    EXPECT_TRUE (compensationsReplaced);
    // The bundle goes straight into the type folder and gets no item folder of its own.
    EXPECT_EQ (installedFolder, folder);
    EXPECT_EQ (folder.getChildFile ("compensations.bin").loadFileAsString(), "new data");
    EXPECT_FALSE (folder.getChildFile ("41_Old").exists());

    // A newer package that lacks its data changes nothing.
    const auto installedNow = PackageFixtures::snapshot (folder);
    // The higher number alone is not enough. Without compensations.bin the attempt is refused, and
    // the snapshot shows that not even the stored version number has moved.
    bundle.Version = 3;
    EXPECT_FALSE (install (1, eDCCompensationBundle, bundle, { Entry::file ("bundle/compensations.json", "[]") }));
    EXPECT_FALSE (compensationsReplaced);
    EXPECT_EQ (PackageFixtures::snapshot (folder), installedNow);

    // The stored record is the one from the second attempt. Its list of compensations came out of
    // the package's compensations.json, here id 5, and its link is stored empty.
    const auto stored = HeadphoneCompensationBundleDescription::fromJson (readPlain (folder.getChildFile ("CompensationsBundle.json")));
    EXPECT_EQ (stored.Version, 2);
    EXPECT_EQ (stored.zipFileLink, "");
    ASSERT_EQ (stored.compensations.count (5), 1u);
    EXPECT_EQ (stored.compensations.at (5).Name, "Five");
    EXPECT_FALSE (temporaryFolder (1).exists());
}

// Decides which neighbouring folders an installation may delete: those that belong to the same id
// and are older than the installed record, or that have no description to tell their version.
TEST_F (PackageInstallationTest, OlderVersionsOfTheItemGoOnceTheNewOneIsInPlace)
{
    const auto folder = typeFolder (eDCHeadphones);
    // Writes just the members needed to recognise an item and its version; the folder name doubles
    // as the item's name.
    const auto makeItem = [&folder] (const juce::String& name, juce::int64 id, int version) {
        writeJson (folder.getChildFile (name).getChildFile ("Description.json"),
                   object ({ { "ID", id }, { "Version", version }, { "Name", name } }));
    };
    makeItem ("17_Old_Name", 17, 2);
    makeItem ("17_Keep_3", 17, 3);
    makeItem ("17_Keep_4", 17, 4);
    // A folder named by the bare id with no description inside. It has no version to compare and
    // is expected to go.
    writeText (folder.getChildFile ("17/data.bin"), "x");
    // These two contain the digits 17 but belong to other items: 170 merely starts with them and
    // Text_17 ends with them. Matching on part of the name would delete them.
    makeItem ("170_Other", 170, 1);
    writeText (folder.getChildFile ("Text_17/data.bin"), "x");

    // The package's own description is older than the catalogue's record: the
    // folder just installed must still stay.
    const std::vector<Entry> package { Entry::json ("x/Description.json", object ({ { "ID", 17 }, { "Version", 1 } })) };
    ASSERT_TRUE (install (17, eDCHeadphones, headphonesRecord (17, "New Name", 3), package));

    // With version 3 being installed, 17_Old_Name at version 2 goes, while 17_Keep_3 at the same
    // version and 17_Keep_4 at a higher one stay.
    const std::pair<const char*, bool> expected[] = { { "17_New_Name", true }, { "17_Old_Name", false }, { "17_Keep_3", true },
                                                      { "17_Keep_4", true },   { "17", false },          { "170_Other", true },
                                                      { "Text_17", true } };
    for (const auto& [name, kept] : expected)
        EXPECT_EQ (folder.getChildFile (name).isDirectory(), kept) << name;
}

// The new package is laid over the existing folder: data.bin is in both and gets the new content,
// and extra.txt is in the old folder alone and survives.
TEST_F (PackageInstallationTest, ReinstallIntoTheSameFolderReplacesFilesAndKeepsExtraOnes)
{
    const auto folder = typeFolder (eDCHeadphones).getChildFile ("17_Phones");
    writeText (folder.getChildFile ("extra.txt"), "mine");
    writeText (folder.getChildFile ("data.bin"), "old");

    const std::vector<Entry> package { Entry::json ("x/Description.json", object ({ { "ID", 17 }, { "Version", 3 } })),
                                       Entry::file ("x/data.bin", "new") };
    ASSERT_TRUE (install (17, eDCHeadphones, headphonesRecord (17, "Phones", 3), package));
    EXPECT_EQ (folder.getChildFile ("data.bin").loadFileAsString(), "new");
    EXPECT_EQ (folder.getChildFile ("extra.txt").loadFileAsString(), "mine");
}

//==============================================================================
// Broken and hostile packages: the installation fails, nothing outside the
// package's temporary folder changes and the installed version stays usable.
namespace
{
// One row of the table below. The package is made by a function, so it is built when its case runs
// and not when the program starts.
struct BrokenPackage
{
    // Becomes part of the test's name, so it must be unique and may hold only letters and digits
    // here; googletest rejects spaces and punctuation.
    const char* name;
    std::function<juce::MemoryBlock()> make;
    /** Limits scaled down for the case; the defaults otherwise. */
    std::function<void (PackageLimits&)> limit = {};
};

// An absolute path outside the test's home folder. The process id keeps test programs that run at
// the same time from seeing each other's file.
const juce::String outsideFile = "/tmp/auralith-package-escape-" + juce::String ((int) ::getpid()) + ".txt";

// Adds entries to a package that would install by itself, so that a refusal can be put down to the
// added entries and not to a missing description.
juce::MemoryBlock withGoodDescription (std::vector<Entry> extra)
{
    auto entries = spacePackage();
    entries.insert (entries.end(), extra.begin(), extra.end());
    return PackageFixtures::makeZip (entries);
}

/** The good space package written byte by byte, with hostile entries added. */
juce::MemoryBlock rawWithGoodDescription (std::vector<PackageFixtures::RawEntry> extra)
{
    // Each entry is carried over with its name as plain bytes, because names that are not valid
    // UTF-8 or hold a zero byte would not survive in a juce::String.
    std::vector<PackageFixtures::RawEntry> entries;
    for (const auto& entry : spacePackage())
        entries.push_back ({ entry.path.toStdString(), entry.data });
    entries.insert (entries.end(), extra.begin(), extra.end());
    return PackageFixtures::makeRawZip (entries);
}

// The second argument has the memory cleared; without it the content would be undefined and might
// not compress at all.
juce::MemoryBlock zeros (size_t size)
{
    return juce::MemoryBlock (size, true);
}

// Each row gives a name, the package and, where needed, a lowered limit. The last row uses a good
// package and asks for 2 to the power of 60 bytes to stay free, which no ordinary disk has; the
// cast is needed because that shift does not fit an int.
const BrokenPackage brokenPackages[] = {
    { "NoTopFolder",
      [] {
          // Both files lie at the root of the zip, so there is no top folder to take as the item.
          return PackageFixtures::makeZip ({ Entry::file ("Description.json", "{\"ID\": 1203}"), Entry::picture ("Tile.jpg") });
      } },
    { "NoDescription", [] { return PackageFixtures::makeZip ({ Entry::picture ("1203_Studio_2_1/Tile.jpg") }); } },
    { "UnreadableDescription",
      [] { return PackageFixtures::makeZip ({ Entry::file ("1203_Studio_2_1/Description.json", "{ not json") }); } },
    // A description this deep overflowed the stack of the framework's recursive JSON parser.
    { "DeeplyNestedDescription",
      [] {
          // 60000 opening brackets and no closing one: small as a file, but one level of recursion
          // for each character in a parser that calls itself.
          return PackageFixtures::makeZip ({ Entry::file ("1203_Studio_2_1/Description.json", juce::String::repeatedString ("[", 60000)) });
      } },
    { "ParentEntry", [] { return withGoodDescription ({ Entry::file ("1203_Studio_2_1/../../../escaped.txt", "x") }); } },
    { "ParentEntryAtTop", [] { return withGoodDescription ({ Entry::file ("../escaped.txt", "x") }); } },
    { "AbsoluteEntry", [] { return withGoodDescription ({ Entry::file (outsideFile, "x") }); } },
    // JUCE takes a path starting with "~" for one below the home folder.
    { "HomeRelativeEntry", [] { return withGoodDescription ({ Entry::file ("~/escaped.txt", "x") }); } },
    { "SymbolicLinkToFile", [] { return withGoodDescription ({ Entry::link ("1203_Studio_2_1/Preview2.jpg", "/etc/passwd") }); } },
    { "SymbolicLinkToFolder",
      [] {
          // The link comes before the file, so that by the time "up/escaped.txt" is written a link
          // made from the first entry would lead it out of the folder.
          return withGoodDescription (
              { Entry::link ("1203_Studio_2_1/up", "../../../../.."), Entry::file ("1203_Studio_2_1/up/escaped.txt", "x") });
      } },
    { "TruncatedZip",
      [] {
          // A zip keeps its directory of entries at the end, so cutting the file in half loses it.
          auto zip = PackageFixtures::makeZip (spacePackage());
          zip.setSize (zip.getSize() / 2);
          return zip;
      } },
    // Bytes changed in the middle of the stored data: the entries' checks fail.
    { "CorruptedZip",
      [] {
          // Inverting the bits changes each byte in the range for certain, whereas writing a fixed
          // value could leave some bytes as they were.
          auto zip = PackageFixtures::makeZip (spacePackage());
          for (auto i = zip.getSize() / 3; i < zip.getSize() / 2; ++i)
              zip[i] = (char) ~zip[i];
          return zip;
      } },
    // The installed folder holds a folder where the package has a file: the
    // copy fails half-way and the previous version must come back.
    { "CopyFailsHalfWay", [] { return withGoodDescription ({ Entry::file ("1203_Studio_2_1/blocker", "x") }); } },
    // Entry names are checked as raw bytes, before the framework makes a
    // string or a path of them (some of these ended the process).
    { "NameNotUtf8",
      [] {
          // The byte C3 announces a second byte of the same character, but a slash follows.
          return rawWithGoodDescription ({ { "\xc3/x", {} } });
      } },
    { "NameEndingInALeadByte",
      [] {
          // E2 82 are the first two bytes of a three-byte character, so the name ends in the
          // middle of it and a careless reader would run past the end.
          return rawWithGoodDescription ({ { "1203_Studio_2_1/\xe2\x82", {} } });
      } },
    { "NameWithAnOverlongSlash",
      [] {
          // C0 AF is a two-byte spelling of the slash that UTF-8 forbids. A lenient decoder would
          // read "/../x" here, although the raw bytes hold no slash next to the dots.
          return rawWithGoodDescription ({ { "1203_Studio_2_1/\xc0\xaf..\xc0\xafx", {} } });
      } },
    { "NameWithAZeroByte",
      [] {
          // The length is given because a plain literal would end at the zero byte: 16 characters
          // for the folder with its slash, then a, the zero and b make 19.
          return rawWithGoodDescription ({ { std::string ("1203_Studio_2_1/a\0b", 19), {} } });
      } },
    { "NameTooLong",
      [] {
          // Together with the folder this makes a name of 2016 bytes.
          return rawWithGoodDescription ({ { "1203_Studio_2_1/" + std::string (2000, 'a'), {} } });
      } },
    { "PathOf32000Folders",
      [] {
          // 64001 bytes, which still fits the 16-bit name length of a zip entry, so the archive
          // itself stays well-formed.
          return rawWithGoodDescription ({ { repeated ("a/", 32000) + "x", {} } });
      } },
    { "TooManyEntries",
      [] {
          // The good package has 7 entries and these make it 27. The limit of 12 lies in between,
          // so it is the added entries that exceed it.
          std::vector<PackageFixtures::RawEntry> extra;
          for (int i = 0; i < 20; ++i)
              extra.push_back ({ "1203_Studio_2_1/extra" + std::to_string (i), {} });
          return rawWithGoodDescription (extra);
      },
      [] (PackageLimits& limits) { limits.maxEntries = 12; } },
    // A zip bomb, scaled down by the limit: 4 MB of zeros in a few kilobytes.
    { "UnpacksBeyondTheLimit",
      [] {
          // 4194304 bytes once unpacked, four times the lowered limit of 1048576.
          return rawWithGoodDescription ({ { "1203_Studio_2_1/bomb.bin", zeros (4 << 20), true } });
      },
      [] (PackageLimits& limits) { limits.maxUnpackedBytes = 1 << 20; } },
    { "InflatesBeyondItsDeclaredSize",
      [] {
          // The entry declares 1000 bytes but holds 4 MB. Adding up declared sizes would stay
          // below the limit, so the bytes have to be counted while they are unpacked.
          return rawWithGoodDescription ({ { "1203_Studio_2_1/bomb.bin", zeros (4 << 20), true, 1000 } });
      },
      [] (PackageLimits& limits) { limits.maxUnpackedBytes = 1 << 20; } },
    { "NoRoomOnTheDisk", [] { return withGoodDescription ({}); },
      [] (PackageLimits& limits) { limits.freeSpaceReserve = (juce::int64) 1 << 60; } },
};

// googletest finds this function through the type's namespace and uses it in messages; otherwise
// it would print the raw bytes of the struct.
void PrintTo (const BrokenPackage& c, std::ostream* out)
{
    *out << c.name;
}

// Adds the table row to the installation fixture, so GetParam() and install() can be used side by
// side.
class BrokenPackageTest : public PackageInstallationTest,
                          public ::testing::WithParamInterface<BrokenPackage>
{
};
} // namespace

// Installs over a working older item and expects a refusal that leaves no trace: the home folder
// is compared as a whole, then the older item is read again.
TEST_P (BrokenPackageTest, FailsAndChangesNothingOutsideItsTemporaryFolder)
{
    // The same id and name as the package, so both aim at the same folder and the installation has
    // something to damage.
    ContentFixtures::SpaceOptions previous;
    previous.id = 1203;
    previous.name = "Studio 2.1";
    const auto previousFolder = ContentFixtures::makeSpaceFolder (typeFolder (eDCSpace), previous);
    // A folder called blocker stands where one of the cases brings a file of that name. It is
    // there in each case, and its content must survive.
    writeText (previousFolder.getChildFile ("blocker/inner.txt"), "kept");

    const auto home = TestHome::get();
    const auto temporary = temporaryFolder (1203);
    // Takes a snapshot of the home folder without the places the attempt may use. Folders above
    // the working folder are left out too, because they may be created on the way to it and would
    // count as a change.
    const auto outsideTemporary = [&] {
        auto shot = PackageFixtures::snapshot (home);
        // The header has no increment: erase already returns the next element, and going on from
        // the erased one would be invalid.
        for (auto it = shot.begin(); it != shot.end();)
        {
            const auto file = home.getChildFile (it->first);
            const bool ours = file == temporary || file.isAChildOf (temporary) || temporary.isAChildOf (file);
            it = ours ? shot.erase (it) : std::next (it);
        }
        return shot;
    };
    const auto before = outsideTemporary();

    PackageLimits limits;
    // Calling an empty std::function throws, so rows without a limit keep the defaults.
    if (GetParam().limit)
        GetParam().limit (limits);
    parser->setPackageLimits (limits);

    EXPECT_FALSE (install (1203, eDCSpace, spaceRecord (1203, "Studio 2.1", 2), GetParam().make()));

    EXPECT_EQ (outsideTemporary(), before);
    EXPECT_FALSE (temporary.exists()) << "the refused package and what was unpacked of it leave the download cache";
    // Clearing up removes the item's own folder and must leave the common downloads folder, which
    // other items share.
    EXPECT_TRUE (RoomcraftDCParserDownloader::getDownloadsTemporaryFolder().isDirectory());
    // This file lies outside the home folder, where the snapshots cannot see it, so it is checked
    // by itself.
    EXPECT_FALSE (juce::File (outsideFile).exists());

    // An unchanged snapshot shows that the files are the same; reading the description also shows
    // that the item can still be used.
    SpaceContentDescription stillThere;
    EXPECT_EQ (
        RoomcraftDCParserDownloader::loadSpaceContentDescriptionJSONFile (previousFolder.getChildFile ("Description.json"), stillThere), 0);
    EXPECT_EQ (previousFolder.getChildFile ("blocker/inner.txt").loadFileAsString(), "kept");
}

// The row's own name replaces the running number, so a failing case can be recognised and selected
// by name.
INSTANTIATE_TEST_SUITE_P (Packages, BrokenPackageTest, ::testing::ValuesIn (brokenPackages), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST_F (PackageInstallationTest, LeftoversOfAFailedAttemptDoNotBecomePartOfTheNextPackage)
{
    // The stale folder sorts before 1203_Studio_2_1, so code that takes the first folder it finds
    // in "unzip" would install the leftover unless the old content is cleared first.
    writeText (temporaryFolder (1203).getChildFile ("unzip/0_stale/Description.json"), "{\"ID\": 0}");

    ASSERT_TRUE (install (1203, eDCSpace, spaceRecord (1203, "Studio 2.1", 2), spacePackage()));
    EXPECT_EQ (installedFolder.getFileName(), "1203_Studio_2_1");
    EXPECT_FALSE (typeFolder (eDCSpace).getChildFile ("0_stale").exists());
}

// Bad drawings must not stop an installation: their files are installed and are merely not loaded
// as pictures. The test also counts worker processes and log lines, to show that a drawing is
// judged once and the answer is remembered.
TEST_F (PackageInstallationTest, SpacePackageWithRefusedDrawingsInstallsAndLoadsAgainAtTheNextStart)
{
    const juce::String top = "1203_Studio_2_1/";
    auto entries = spacePackage (top);
    // Refused by the drawing checks; and drawings that cost far more than
    // they look, which the worker's limits end (or, under a sanitizer's
    // looser limits, may draw): either way no part of the product's.
    const auto drawings = HostileDrawings::refused();
    const auto costly = HostileDrawings::costly();
    // The costly drawings have no expectation on whether they were drawn. They only enter the
    // count of workers below.
    for (const auto& drawing : costly)
        entries.push_back (Entry::file (top + drawing.name, juce::String (drawing.text)));
    for (const auto& drawing : drawings)
        entries.push_back (Entry::file (top + drawing.name, juce::String (drawing.text)));
    // These two must load, which shows that the checks do not simply refuse all drawings. The
    // first also has a space in its name, which becomes an underscore in the picture store.
    entries.push_back (Entry::file (top + "Tiny dash.svg", juce::String (HostileDrawings::tinyDash())));
    entries.push_back (Entry::file (top + "Good.svg", juce::String (HostileDrawings::svg ("<rect width=\"4\" height=\"4\"/>"))));

    // Emptied before the installation, because the count at the end has to include what the
    // installation itself logs.
    globalLogger().clear();
    ASSERT_TRUE (install (1203, eDCSpace, spaceRecord (1203, "Studio 2.1", 2), entries));
    for (const auto& drawing : drawings)
        EXPECT_TRUE (installedFolder.getChildFile (drawing.name).existsAsFile()) << drawing.name;

    // Right after the download, as the result collector reads the item, then as
    // the next start reads the whole folder: twice each, as editors open. Each
    // drawing is read by a worker once; the next start finds them all read.
    for (const bool justInstalled : { true, false })
    {
        // The counter runs on for the whole process, so the difference to this value is what one
        // pass started.
        const auto workers = PictureWorker::getNumStarted();
        // A new loader for each pass, as after a restart; just the downloader is shared between
        // the two.
        RoomcraftDCLoader loader (parser);
        bool loaded = false;
        // The lambda works on locals by reference, and the checks below read them as soon as the
        // call returns.
        runOnSmallStack ([&] {
            if (justInstalled)
                loaded = loader.loadSingleSpaceFromFolder (installedFolder, true);
            else
                loader.loadSpacesFromFolder (typeFolder (eDCSpace));
            for (int load = 0; load < 2; ++load)
                loader.pictureStore->LoadResourcesFromFolder (installedFolder);
        });
        // Only the first pass asks for a single item and gets an answer; in the second pass the
        // variable keeps its false, and the spaces map shows that the item was found.
        EXPECT_EQ (loaded, justInstalled);
        {
            // The inner block gives the lock back before the picture store is examined.
            const juce::ScopedLock sl (loader.spacesLock);
            EXPECT_EQ (loader.spaces.count (1203), 1u) << justInstalled;
        }

        // Names in the store are the folder name, an underscore and the file name with dots and
        // spaces replaced: "Tiny dash.svg" becomes 1203_Studio_2_1_Tiny_dash_svg.
        auto& store = *loader.pictureStore;
        EXPECT_TRUE (store.hasVector ("1203_Studio_2_1_Good_svg"));
        EXPECT_TRUE (store.hasVector ("1203_Studio_2_1_Tiny_dash_svg"));
        EXPECT_FALSE (store.getBitmap ("1203_Studio_2_1_Tile_jpg").isEmpty());
        for (const auto& drawing : drawings)
        {
            auto name = juce::String (drawing.name);
            EXPECT_FALSE (store.hasVector ("1203_Studio_2_1_" + MRImagesContainer::normal2juceResname (name))) << drawing.name;
        }
        // One worker for each refused and each costly drawing, plus 2 for the tiny dash and the
        // good one. Repeated loads add none, the JPEG pictures are not counted, and the second
        // pass must start no worker at all.
        EXPECT_EQ (PictureWorker::getNumStarted() - workers, justInstalled ? (int) (drawings.size() + costly.size()) + 2 : 0);
        // Workers that have ended must also have been waited for, or they would pile up as dead
        // processes.
        EXPECT_EQ (zombieChildren(), 0);
    }

    // Each refusal is logged once, however often the folder is loaded.
    const auto lines = globalLogger().getLines();
    for (const auto& drawing : drawings)
    {
        int count = 0;
        // The colon directly after the full path keeps a drawing from being counted for another
        // whose name merely starts the same way.
        for (const auto& line : lines)
            count += line.startsWith ("Picture skipped: " + installedFolder.getChildFile (drawing.name).getFullPathName() + ":") ? 1 : 0;
        EXPECT_EQ (count, 1) << drawing.name;
    }
}

/*
 * Converts content records between JSON and plain structs, and turns their names into folder and
 * picture names. Each fromJson starts from a default record and fills it field by field through
 * the helpers below, so bad input gives zeros and empty texts instead of an error. The two
 * per-space bundles share one pair of helpers for reading and writing their entries. For spaces
 * and headphones, validateAndJucify is a later step: it needs the record's folder to be set, and
 * for a full space its playback systems, because it looks for the pictures on disk before renaming
 * them.
 */
#include "content/ContentDescriptions.h"

#include "core/MVJSONObject.h"
#include "core/RoomcraftConstants.h"

#include <cmath>
#include <limits>

namespace
{
using Members = MVJSONObject::Members;

// A missing key, or a json that is not an object, reads as void: 0, empty or
// false after conversion.
juce::var get (const juce::var& json, const juce::Identifier& key)
{
    if (auto* object = json.getDynamicObject())
        return object->getProperty (key);
    return {};
}

// The framework's conversions, except that a double outside the target's
// range is limited rather than cast (which would be undefined).
template <typename IntType>
IntType toInteger (const juce::var& value)
{
    // Only a double needs limiting here; every other kind of value goes to the framework's
    // conversion at the end.
    if (value.isDouble())
    {
        const auto d = (double) value;
        // NaN fails both comparisons below and would otherwise reach the cast.
        if (std::isnan (d))
            return 0;
        if (d <= (double) std::numeric_limits<IntType>::min())
            return std::numeric_limits<IntType>::min();
        // For 64 bits the maximum rounds up to 2^63 as a double, so ">=" is needed to keep 2^63
        // itself away from the cast. For 32 bits, 3e9 comes back as 2147483647.
        if (d >= (double) std::numeric_limits<IntType>::max())
            return std::numeric_limits<IntType>::max();
        return (IntType) d;
    }
    // The 64-bit case must use the int64 conversion, since going through int would cut large ids.
    if constexpr (sizeof (IntType) == 8)
        return (juce::int64) value;
    else
        return (juce::int32) (int) value;
}

juce::int32 readInt32 (const juce::var& json, const juce::Identifier& key) { return toInteger<juce::int32> (get (json, key)); }
juce::int64 readInt64 (const juce::var& json, const juce::Identifier& key) { return toInteger<juce::int64> (get (json, key)); }
float readFloat (const juce::var& json, const juce::Identifier& key) { return (float) (double) get (json, key); }
bool readBool (const juce::var& json, const juce::Identifier& key) { return (bool) get (json, key); }
juce::String readText (const juce::var& json, const juce::Identifier& key) { return get (json, key).toString(); }

// Ids that may arrive as a number or as numeric text: the leading decimal
// number of the value's text, 0 when there is none.
juce::int64 readIdFromText (const juce::var& json, const juce::Identifier& key)
{
    // Going through text makes 42 and "42" the same id; "42_x" gives 42 too.
    return get (json, key).toString().trimStart().getLargeIntValue();
}

// An empty, absolute or escaping name resolves to a default File, which does not exist, so it
// counts as a missing picture.
bool isPictureInFolder (const juce::String& name, const juce::File& folder)
{
    return BaseContentDescription::resolveInFolder (folder, name).existsAsFile();
}

// The per-space bundles: an array of entries under one key, kept by space id
// (a later entry with the same id replaces an earlier one) and written in
// ascending id order.
template <typename Entry>
std::map<juce::int64, Entry> readEntries (const juce::var& json, const juce::Identifier& key)
{
    std::map<juce::int64, Entry> entries;
    // Anything but an array leaves the map empty.
    if (const auto* list = get (json, key).getArray())
        for (const auto& element : *list)
        {
            auto entry = Entry::fromJson (element);
            // Moving the entry leaves its integer ID intact, so the key is right whichever
            // argument is evaluated first. Entries without an id all read as 0 and share one place
            // in the map, where the last one stays.
            entries.insert_or_assign (entry.ID, std::move (entry));
        }
    return entries;
}

template <typename Entry>
juce::var writeEntries (const std::map<juce::int64, Entry>& entries, const juce::Identifier& key)
{
    // Map keys are not written. On reading, the key comes back from each entry's own ID, so the
    // two must agree in any map passed here.
    juce::Array<juce::var> list;
    for (const auto& [id, entry] : entries)
        list.add (entry.toJson());
    return MVJSONObject::makeObject (Members { { key, list } });
}

void rewriteToPictureStoreName (juce::String& name, const juce::String& prefix)
{
    // The prefix goes on first, so its dots and spaces are replaced as well: "12_Hall" and
    // "tile.png" become "12_Hall_tile_png". It also keeps equally named pictures of different
    // items apart.
    name = prefix + "_" + name;
    BaseContentDescription::jucifyResourceFileName (name);
}
} // namespace

//==============================================================================
void BaseContentDescription::jucifyResourceFileName (juce::String& name)
{
    // Characters are matched by position in the two strings, so both must have the same length.
    // "Room 1.2" becomes "Room_1_2".
    name = name.replaceCharacters (". ", "__");
}

juce::File BaseContentDescription::resolveInFolder (const juce::File& folder, const juce::String& relativeName)
{
    // Absolute names have to be refused before getChildFile, which would return them as they are,
    // and one pointing inside the folder would then pass the check below.
    if (relativeName.isEmpty() || folder == juce::File() || juce::File::isAbsolutePath (relativeName))
        return {};

    const auto file = folder.getChildFile (relativeName);
    // getChildFile resolves "..", so "../other/a.png" ends outside the folder and is refused here.
    // The folder itself is refused too, as it is not its own child.
    return file.isAChildOf (folder) ? file : juce::File();
}

juce::String BaseContentDescription::itemFolderName (juce::int64 id, const juce::String& name)
{
    // Id 12 with the name "Main Room/B" gives "12_Main_Room_B": the space goes in
    // jucifyResourceFileName, the slash in the loop below. Names that become equal this way still
    // differ by their id.
    auto folderName = juce::String (id) + "_" + name;
    jucifyResourceFileName (folderName);

    juce::String legal;
    // Each replaced character becomes the single byte "_", so the result never needs more bytes
    // than the source.
    legal.preallocateBytes (folderName.getNumBytesAsUTF8());
    for (auto p = folderName.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Covers the control characters below the space, DEL, and the 0x80 to 0x9f range.
        const bool isControl = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        legal += (c == '/' || c == '\\' || isControl) ? juce::juce_wchar ('_') : c;
    }
    // "." and ".." cannot result: every "." became "_" and the id comes first.
    return legal;
}

//==============================================================================
PlaybackSystemDescription PlaybackSystemDescription::fromJson (const juce::var& json)
{
    PlaybackSystemDescription r;
    r.ID = readIdFromText (json, id_ID);
    r.Name = readText (json, id_PSName);
    r.ImageName = readText (json, id_PSImageName);
    r.BinFileBaseName = readText (json, id_PSBinFileBaseName);
    r.roominess.T60 = readFloat (json, id_T60);
    r.roominess.T60target_perc = readFloat (json, id_T60TargetPerc);
    r.roominess.DIFgain_dB = readFloat (json, id_DIFgaindB);

    const auto params = get (json, id_LoudnessModelParams);
    // The list is taken only if it has exactly as many values as the array, which is six. A list
    // of five is ignored as a whole and all six parameters stay 0, so a partly filled set cannot
    // arise.
    if (auto* list = params.getArray(); list != nullptr && list->size() == (int) r.roominess.LoudnessModel_params.size())
        for (int i = 0; i < list->size(); ++i)
            r.roominess.LoudnessModel_params[(size_t) i] = (float) (double) list->getReference (i);

    return r;
}

//==============================================================================
SpaceContentDescription SpaceContentDescription::fromJson (const juce::var& json)
{
    SpaceContentDescription r;
    // A missing type reads as 0, which is fullContent, and so gets the stricter check in
    // validateAndJucify.
    r.DescriptionType = (descType) readInt32 (json, id_DescriptionType);
    r.Version = readInt32 (json, id_Version);
    r.Category = readInt32 (json, id_Category);
    r.Sort = readInt64 (json, id_Sort);
    r.DefaultPlaybackSystem = readInt64 (json, id_DefaultPlaybackSystem);
    r.ID = readIdFromText (json, id_ID);
    r.ReverbLength = readFloat (json, id_ReverbLength);
    r.autoDownload = readBool (json, id_AutoDownload);
    r.Name = readText (json, id_Name);
    r.Tooltip = readText (json, id_Tooltip);
    r.TileImage = readText (json, id_TileImage);
    r.PreviewDialogImage = readText (json, id_PreviewDialogImage);
    r.PreviewDialogText = readText (json, id_PreviewDialogText);
    r.CapturedBy = readText (json, id_CapturedBy);
    // The selection is not part of toJson, so a record that is written and read back starts on its
    // default system again.
    r.selectedPlaybackSystem = r.DefaultPlaybackSystem;
    return r;
}

juce::var SpaceContentDescription::toJson() const
{
    // The folder, the playback systems, the selection, and the favourite and new flags are left
    // out; they have to be set again after reading. Widening ReverbLength to double loses nothing.
    return MVJSONObject::makeObject (Members {
        { id_DescriptionType, (int) DescriptionType },
        { id_ID, ID },
        { id_Sort, Sort },
        { id_Version, (int) Version },
        { id_Name, Name },
        { id_Tooltip, Tooltip },
        { id_Category, (int) Category },
        { id_ReverbLength, (double) ReverbLength },
        { id_TileImage, TileImage },
        { id_PreviewDialogImage, PreviewDialogImage },
        { id_PreviewDialogText, PreviewDialogText },
        { id_CapturedBy, CapturedBy },
        { id_DefaultPlaybackSystem, DefaultPlaybackSystem },
        { id_AutoDownload, autoDownload },
    });
}

// Built from both ID and Name, so a renamed space gets a different folder name.
juce::String SpaceContentDescription::getSpaceFolderName() const { return itemFolderName (ID, Name); }

// All checks come before the first rename, so a rejected record keeps its original picture names.
// After success the names no longer point to files in the folder, so this is meant to run once per
// loaded record. The flag is set even when the result is false.
bool SpaceContentDescription::validateAndJucify (SpaceContentDescription& record, bool markAsNew)
{
    record.newlyDownloaded = markAsNew;

    // A full space needs at least one playback system; a preview passes without any.
    const bool hasPlayback = ! record.playbackSystems.empty() || record.DescriptionType != fullContent;
    if (! hasPlayback || ! isPictureInFolder (record.TileImage, record.folder)
        || ! isPictureInFolder (record.PreviewDialogImage, record.folder))
        return false;

    // The item's folder name serves as the prefix, so the folder must already be set.
    const auto prefix = record.folder.getFileName();
    rewriteToPictureStoreName (record.TileImage, prefix);
    rewriteToPictureStoreName (record.PreviewDialogImage, prefix);
    // Playback system pictures are renamed without a check that they exist, so a missing one does
    // not reject the space.
    for (auto& [key, system] : record.playbackSystems)
        rewriteToPictureStoreName (system.ImageName, prefix);
    return true;
}

//==============================================================================
HeadphonesContentDescription HeadphonesContentDescription::fromJson (const juce::var& json)
{
    HeadphonesContentDescription r;
    r.DescriptionType = (descType) readInt32 (json, id_DescriptionType);
    r.Version = readInt32 (json, id_Version);
    r.Category = readInt32 (json, id_Category);
    r.ID = readInt64 (json, id_ID);
    r.Sort = readInt64 (json, id_Sort);
    r.autoDownload = readBool (json, id_AutoDownload);
    r.Name = readText (json, id_Name);
    r.Tooltip = readText (json, id_Tooltip);
    r.TileImage = readText (json, id_TileImage);
    r.BigImage = readText (json, id_BigImageName);
    r.CapturedBy = readText (json, id_CapturedBy);
    r.PreviewDialogImage = readText (json, id_PreviewDialogImage);
    r.PreviewDialogText = readText (json, id_PreviewDialogText);
    r.BinFileBaseName = readText (json, id_binFileBaseName);
    return r;
}

juce::var HeadphonesContentDescription::toJson() const
{
    // As with spaces, the folder and the favourite and new flags are not written.
    return MVJSONObject::makeObject (Members {
        { id_DescriptionType, (int) DescriptionType },
        { id_ID, ID },
        { id_Sort, Sort },
        { id_Version, (int) Version },
        { id_Name, Name },
        { id_Tooltip, Tooltip },
        { id_Category, (int) Category },
        { id_BigImageName, BigImage },
        { id_TileImage, TileImage },
        { id_PreviewDialogImage, PreviewDialogImage },
        { id_PreviewDialogText, PreviewDialogText },
        { id_CapturedBy, CapturedBy },
        { id_binFileBaseName, BinFileBaseName },
        { id_AutoDownload, autoDownload },
    });
}

juce::String HeadphonesContentDescription::getHeadphonesFolderName() const { return itemFolderName (ID, Name); }

// Follows the same order as the space version, checking everything before renaming anything, and
// likewise should see each loaded record once.
bool HeadphonesContentDescription::validateAndJucify (HeadphonesContentDescription& record, bool markAsNew)
{
    record.newlyDownloaded = markAsNew;

    // The large picture is checked and renamed only for full content, so a preview keeps whatever
    // name its description gave.
    const bool isFull = record.DescriptionType == fullContent;
    if (! isPictureInFolder (record.TileImage, record.folder) || ! isPictureInFolder (record.PreviewDialogImage, record.folder)
        || (isFull && ! isPictureInFolder (record.BigImage, record.folder)))
        return false;

    const auto prefix = record.folder.getFileName();
    rewriteToPictureStoreName (record.TileImage, prefix);
    rewriteToPictureStoreName (record.PreviewDialogImage, prefix);
    // Must use the same condition as the check above, or a name that was never looked up would be
    // rewritten.
    if (isFull)
        rewriteToPictureStoreName (record.BigImage, prefix);
    return true;
}

//==============================================================================
HeadphoneCompensationDescription HeadphoneCompensationDescription::fromJson (const juce::var& json)
{
    HeadphoneCompensationDescription r;
    r.ID = readInt64 (json, id_ID);
    r.Version = readInt32 (json, id_Version);
    r.Name = readText (json, id_Name);
    r.Brand = readText (json, id_brand);
    r.BinFileBaseName = readText (json, id_binFileBaseName);
    r.zipFileLink = readText (json, id_zipFileLink);
    return r;
}

juce::var HeadphoneCompensationDescription::toJson() const
{
    return MVJSONObject::makeObject (Members {
        { id_ID, ID },
        { id_Version, Version },
        { id_Name, Name },
        { id_brand, Brand },
        { id_binFileBaseName, BinFileBaseName },
    });
}

//==============================================================================
HeadphoneCompensationBundleDescription HeadphoneCompensationBundleDescription::fromJson (const juce::var& json)
{
    HeadphoneCompensationBundleDescription r;
    r.ID = readInt64 (json, id_ID);
    r.Version = readInt32 (json, id_Version);
    r.Name = readText (json, id_Name);
    r.zipFileLink = readText (json, id_zipFileLink);

    if (const auto* list = get (json, id_compensations).getArray())
        for (const auto& element : *list)
        {
            auto compensation = HeadphoneCompensationDescription::fromJson (element);
            // emplace keeps the first of two entries with the same id, whereas readEntries keeps
            // the last.
            r.compensations.emplace (compensation.ID, std::move (compensation));
        }

    return r;
}

juce::var HeadphoneCompensationBundleDescription::toJson() const
{
    // Walking the map writes the compensations in ascending id order, whatever order they were
    // read in.
    juce::Array<juce::var> list;
    for (const auto& [id, compensation] : compensations)
        list.add (compensation.toJson());

    return MVJSONObject::makeObject (Members {
        { id_ID, ID },
        { id_Version, Version },
        { id_Name, Name },
        { id_zipFileLink, zipFileLink },
        { id_compensations, list },
    });
}

void HeadphoneCompensationBundleDescription::loadCompensationsBundleFileToMap (const juce::var& list,
                                                                             std::map<juce::int64, HeadphoneCompensationDescription>& out)
{
    const auto* entries = list.getArray();
    if (entries == nullptr)
        return;

    for (const auto& entry : *entries)
    {
        // The folder and the zip link are not in the package's list and stay empty here.
        HeadphoneCompensationDescription c;
        c.ID = readInt64 (entry, id_bun_id);
        c.Version = readInt64 (entry, id_bun_version);
        c.Name = readText (entry, id_bun_name);
        c.Brand = readText (entry, id_bun_brand);
        c.BinFileBaseName = readText (entry, id_bun_binFileBaseName);
        // Since emplace never replaces, the first of two equal ids within the list wins as well.
        out.emplace (c.ID, std::move (c));
    }
}

//==============================================================================
NewsDescription NewsDescription::fromJson (const juce::var& json)
{
    NewsDescription r;
    r.ID = readInt64 (json, id_ID);
    r.Title = readText (json, id_Title);
    r.Text = readText (json, id_Text);
    r.Subtitle = readText (json, id_Subtitle);
    r.ImgName = readText (json, id_ImgName);
    r.Link = readText (json, id_Link);
    r.LinkText = readText (json, id_LinkText);
    // An item without this key counts as unread.
    r.WasRead = readBool (json, id_WasRead);
    return r;
}

juce::var NewsDescription::toJson() const
{
    return MVJSONObject::makeObject (Members {
        { id_ID, ID },
        { id_Title, Title },
        { id_Text, Text },
        { id_Subtitle, Subtitle },
        { id_ImgName, ImgName },
        { id_Link, Link },
        { id_LinkText, LinkText },
        { id_WasRead, WasRead },
    });
}

//==============================================================================
RoomEQDescription::RoomEQDescription()
{
    // Parsing the default text here gives every new record a usable set of bands, which fromJson
    // relies on as its fallback.
    morvek::ParametricEQ<7>::fromString (morvek::Roomcraft::defaultEQStr, bands);
}

RoomEQDescription RoomEQDescription::fromJson (const juce::var& json)
{
    RoomEQDescription r;
    r.ID = readInt64 (json, id_ID);
    morvek::ParametricEQ<7>::fromString (readText (json, id_EQ), r.bands);
    // A missing key reads as false and replaces the member's default of true, so the key must be
    // present for the EQ to be on. toJson always writes it.
    r.eqOn = readBool (json, id_EQOn);
    return r;
}

juce::var RoomEQDescription::toJson() const
{
    // All seven bands travel as one text, in the form that ParametricEQ<7>::fromString reads back.
    return MVJSONObject::makeObject (Members {
        { id_ID, ID },
        { id_EQ, morvek::ParametricEQ<7>::toString (bands) },
        { id_EQOn, eqOn },
    });
}

RoomEQBundleDescription RoomEQBundleDescription::fromJson (const juce::var& json)
{
    RoomEQBundleDescription r;
    // Each element goes through RoomEQDescription::fromJson, so one bad EQ text affects only its
    // own space.
    r.roomEQs = readEntries<RoomEQDescription> (json, id_roomEQs);
    return r;
}

juce::var RoomEQBundleDescription::toJson() const
{
    return writeEntries (roomEQs, id_roomEQs);
}

//==============================================================================
RoominessDescription RoominessDescription::fromJson (const juce::var& json)
{
    RoominessDescription r;
    r.ID = readInt64 (json, id_ID);
    // As with the EQ switch, a missing value gives 0, not the member's default of 1.
    r.rm = readFloat (json, id_rm);
    return r;
}

juce::var RoominessDescription::toJson() const
{
    return MVJSONObject::makeObject (Members { { id_ID, ID }, { id_rm, (double) rm } });
}

RoominessBundleDescription RoominessBundleDescription::fromJson (const juce::var& json)
{
    RoominessBundleDescription r;
    r.roominess = readEntries<RoominessDescription> (json, id_roominessBundle);
    return r;
}

juce::var RoominessBundleDescription::toJson() const
{
    // Has to use the same key as fromJson, or the stored bundle would read back empty.
    return writeEntries (roominess, id_roominessBundle);
}

//==============================================================================
TokensDescription TokensDescription::fromJson (const juce::var& json)
{
    TokensDescription r;
    // Json that is empty or not an object gives false here and empty texts below, which is the
    // logged-out state.
    r.loginSuccessful = readBool (json, id_loginSuccessful);
    r.token = readText (json, id_token);
    r.logoutToken = readText (json, id_logoutToken);
    r.username = readText (json, id_username);
    r.userId = readText (json, id_userId);
    r.hrttfTrainingLink = readText (json, id_hrttfTrainingLink);
    r.accountLink = readText (json, id_accountLink);
    r.privacyLink = readText (json, id_privacyLink);
    r.onlineGuideLink = readText (json, id_onlineGuideLink);
    r.onlineSupportLink = readText (json, id_onlineSupportLink);
    r.timeStamp = readText (json, id_timeStamp);
    return r;
}

juce::var TokensDescription::toJson() const
{
    // Writes every field that fromJson reads, under the same identifiers, so a login survives
    // being stored and reloaded. A field added to one side must be added to the other.
    return MVJSONObject::makeObject (Members {
        { id_loginSuccessful, loginSuccessful },
        { id_token, token },
        { id_logoutToken, logoutToken },
        { id_username, username },
        { id_userId, userId },
        { id_hrttfTrainingLink, hrttfTrainingLink },
        { id_accountLink, accountLink },
        { id_privacyLink, privacyLink },
        { id_onlineGuideLink, onlineGuideLink },
        { id_onlineSupportLink, onlineSupportLink },
        { id_timeStamp, timeStamp },
    });
}

#pragma once

#include "core/PluginVersion.h"
#include "dsp/ParametricEQ.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <variant>

/** Content type numbers; each is also the index of its record in
    ContentDescriptionVariant. */
enum eDCType : int
{
    eDCNone = 0,
    eDCSpace = 1,
    eDCPlaybackSystem = 2,
    eDCHeadphones = 3,
    eDCCompensation = 4,
    eDCCompensationBundle = 5,
    eDCBinauralProfile = 6,
    eDCNews = 7,
    eDCSettings = 8
};

/** Keys and operations every record shares. The records derive from it only
    to reach these statics; it has no data and nothing virtual. */
class BaseContentDescription
{
public:
    static inline const juce::Identifier id_DescriptionType { "DescriptionType" };
    static inline const juce::Identifier id_ID { "ID" };
    static inline const juce::Identifier id_Version { "Version" };
    static inline const juce::Identifier id_Name { "Name" };
    static inline const juce::Identifier id_Tooltip { "Tooltip" };
    static inline const juce::Identifier id_Category { "Category" };
    static inline const juce::Identifier id_TileImage { "TileImage" };
    static inline const juce::Identifier id_PreviewDialogImage { "PreviewDialogImage" };
    static inline const juce::Identifier id_PreviewDialogText { "PreviewDialogText" };
    static inline const juce::Identifier id_AutoDownload { "autoDownload" };
    /** Never read; removed whenever an item's description is rewritten. */
    static inline const juce::Identifier id_ApiResponse { "apiResponse" };

    /** The data-file base name given to every headphones record built from the catalogue. */
    static inline const juce::String universal_bin_file_base { "ENC_VST" };

    enum descType : juce::int32
    {
        fullContent = 0, ///< the item's folder holds its data files
        previewOnly = 1  ///< description and pictures only
    };

    /** Replaces every "." and every " " by "_", in place. */
    static void jucifyResourceFileName (juce::String& name);

    /** The folder of an item inside its type folder: the decimal id, "_" and
        the name, jucified. Names come from the backend, so the result is
        always one legal path component: separators and control characters
        become "_" too, and it can never be "." or "..". */
    static juce::String itemFolderName (juce::int64 id, const juce::String& name);

    /** The file a name from a downloaded description stands for inside an item
        folder (subfolders allowed). A default File when the name is empty,
        absolute, or would lead outside the folder: such names come from the
        backend and must never reach other files. */
    static juce::File resolveInFolder (const juce::File& folder, const juce::String& relativeName);

protected:
    // Texts shared by several records, each written out once.
    static inline const juce::Identifier sortKey { "Sort" };
    static inline const juce::Identifier capturedByKey { "CapturedBy" };
    static inline const juce::Identifier binFileBaseNameKey { "BinFileBaseName" };
    static inline const juce::Identifier zipFileLinkKey { "zipFileLink" };
    static inline const juce::String binSuffix44k1 { "_44100.bin" };
    static inline const juce::String binSuffix48k { "_48000.bin" };
    static inline const juce::String wavSuffix44k1 { "_44100.wav" };
    static inline const juce::String wavSuffix48k { "_48000.wav" };
};

/** One loudspeaker set-up of a space. Read from its own JSON file, never written. */
struct PlaybackSystemDescription : BaseContentDescription
{
    struct RoominessConfig
    {
        float T60 = 0.0f;
        float T60target_perc = 0.0f;
        float DIFgain_dB = 0.0f;
        std::array<float, 6> LoudnessModel_params {};
    };

    juce::int64 ID = 0;
    juce::String Name;
    juce::String ImageName;
    juce::String BinFileBaseName;
    RoominessConfig roominess;
    juce::File folder;

    static inline const juce::String& suffix44k1 = binSuffix44k1;
    static inline const juce::String& suffix48k = binSuffix48k;
    static inline const juce::String suffixDir { "_DIR" };
    static inline const juce::String suffixDif { "_DIF" };

    static inline const juce::Identifier& id_PSName = id_Name;
    static inline const juce::Identifier id_PSImageName { "ImageName" };
    static inline const juce::Identifier& id_PSBinFileBaseName = binFileBaseNameKey;
    static inline const juce::Identifier id_T60 { "T60" };
    static inline const juce::Identifier id_T60TargetPerc { "T60target_perc" };
    static inline const juce::Identifier id_DIFgaindB { "DIFgain_dB" };
    static inline const juce::Identifier id_LoudnessModelParams { "LoudnessModel_params" };

    static PlaybackSystemDescription fromJson (const juce::var& json);
};

/** A space (room). */
struct SpaceContentDescription : BaseContentDescription
{
    enum spCategory : juce::int32
    {
        spNone = 0,
        spStudios = 1,
        spConsumer = 2,
        spLiveVenues = 4,
        spOther = 8
    };

    juce::int64 ID = 0;
    juce::int64 Sort = 0;
    juce::int32 Version = 0;
    descType DescriptionType = fullContent;
    bool autoDownload = false;
    juce::int32 Category = 0;
    juce::String Name;
    juce::String Tooltip;
    juce::int64 DefaultPlaybackSystem = 0;
    juce::String TileImage;
    float ReverbLength = 0.0f;
    juce::String PreviewDialogImage;
    juce::String PreviewDialogText;
    juce::String CapturedBy;
    /** Keyed by position 1, 2, 3...; filled by the loader, never written. */
    std::map<juce::int64, PlaybackSystemDescription> playbackSystems;
    juce::int64 selectedPlaybackSystem = 0;
    bool isFavourite = false;
    bool newlyDownloaded = false;
    juce::File folder;

    static inline const juce::Identifier id_ReverbLength { "ReverbLength" };
    static inline const juce::Identifier id_DefaultPlaybackSystem { "DefaultPlaybackSystem" };
    static inline const juce::Identifier& id_CapturedBy = capturedByKey;
    static inline const juce::Identifier id_PlaybackSystemsJSONs { "PlaybackSystemsJSONs" };
    static inline const juce::Identifier& id_Sort = sortKey;

    static SpaceContentDescription fromJson (const juce::var& json);
    juce::var toJson() const;
    juce::String getSpaceFolderName() const;

    /** Checks that a freshly loaded space is usable and turns its picture
        names into picture-store names. `markAsNew` becomes newlyDownloaded. */
    static bool validateAndJucify (SpaceContentDescription& record, bool markAsNew);
};

/** A headphone model that can be simulated. */
struct HeadphonesContentDescription : BaseContentDescription
{
    enum hpCategory : juce::int32
    {
        hpNone = 0,
        hpOverEar = 1,
        hpInEar = 2
    };

    juce::int64 ID = 0;
    juce::int32 Version = 0;
    descType DescriptionType = fullContent;
    juce::int64 Sort = 0;
    bool autoDownload = false;
    juce::int32 Category = 0;
    juce::String Name;
    juce::String Tooltip;
    juce::String TileImage;
    juce::String BigImage;
    juce::String CapturedBy;
    juce::String PreviewDialogImage;
    juce::String PreviewDialogText;
    juce::String BinFileBaseName;
    bool isFavourite = false;
    bool newlyDownloaded = false;
    juce::File folder;

    static inline const juce::String& suffix44k1 = wavSuffix44k1;
    static inline const juce::String& suffix48k = wavSuffix48k;
    static inline const juce::Identifier& id_binFileBaseName = binFileBaseNameKey;
    static inline const juce::Identifier id_BigImageName { "BigImage" };
    static inline const juce::Identifier& id_Sort = sortKey;
    static inline const juce::Identifier& id_CapturedBy = capturedByKey;

    static HeadphonesContentDescription fromJson (const juce::var& json);
    juce::var toJson() const;
    juce::String getHeadphonesFolderName() const;

    /** As for spaces; a preview needs no large picture. */
    static bool validateAndJucify (HeadphonesContentDescription& record, bool markAsNew);
};

/** The correction filter of one headphone model. */
struct HeadphoneCompensationDescription : BaseContentDescription
{
    juce::int64 ID = 0;
    juce::int64 Version = 0;
    juce::String Name;
    juce::String Brand;
    juce::String BinFileBaseName;
    juce::File folder;
    /** Read, never written. */
    juce::String zipFileLink;

    static inline const juce::String& suffix44k1 = wavSuffix44k1;
    static inline const juce::String& suffix48k = wavSuffix48k;
    static inline const juce::Identifier id_brand { "Brand" };
    static inline const juce::Identifier& id_zipFileLink = zipFileLinkKey;
    static inline const juce::Identifier& id_binFileBaseName = binFileBaseNameKey;

    static HeadphoneCompensationDescription fromJson (const juce::var& json);
    juce::var toJson() const;
};

/** The one package that carries every compensation. */
struct HeadphoneCompensationBundleDescription : BaseContentDescription
{
    juce::int64 ID = 0;
    juce::int64 Version = 0;
    juce::String Name;
    juce::String zipFileLink;
    std::map<juce::int64, HeadphoneCompensationDescription> compensations;

    static inline const juce::Identifier id_compensations { "compensations" };
    static inline const juce::Identifier& id_zipFileLink = zipFileLinkKey;

    // The package's own list uses lower-case keys.
    static inline const juce::Identifier id_bun_id { "id" };
    static inline const juce::Identifier id_bun_version { "version" };
    static inline const juce::Identifier id_bun_name { "name" };
    static inline const juce::Identifier id_bun_brand { "brand" };
    static inline const juce::Identifier id_bun_binFileBaseName { "binFileBaseName" };

    static HeadphoneCompensationBundleDescription fromJson (const juce::var& json);
    juce::var toJson() const;

    /** Adds the compensations of a package's list to `out`; ids already in
        `out` keep their entry. Anything but an array changes nothing. */
    static void loadCompensationsBundleFileToMap (const juce::var& list, std::map<juce::int64, HeadphoneCompensationDescription>& out);
};

/** A binaural decoder profile. Its description file is read and written
    field by field by the installer and the loader. */
struct BinauralProfileDescription : BaseContentDescription
{
    juce::int64 ID = 0;
    juce::int64 binauralId = 0;
    juce::int64 Version = 0;
    juce::String Name;
    juce::String BinFileBaseName;
    juce::String zipFileLink;
    bool isDefaultProfile = false;
    bool isUserProfile = false;
    juce::File folder;

    static inline const juce::String& suffix44k1 = binSuffix44k1;
    static inline const juce::String& suffix48k = binSuffix48k;
    static inline const juce::Identifier id_binauralId { "binauralId" };
    static inline const juce::Identifier& id_binFileBaseName = binFileBaseNameKey;
    static inline const juce::Identifier& id_zipFileLink = zipFileLinkKey;
    static inline const juce::Identifier id_isDefault { "isDefaultProfile" };
    static inline const juce::Identifier id_isUserProfile { "isUserProfile" };
};

/** The latest news item. */
struct NewsDescription : BaseContentDescription
{
    juce::int64 ID = 0;
    juce::String Title;
    juce::String Text;
    juce::String Subtitle;
    juce::String ImgName;
    juce::String Link;
    juce::String LinkText;
    bool WasRead = false;

    static inline const juce::Identifier id_Title { "Title" };
    static inline const juce::Identifier id_Text { "Text" };
    static inline const juce::Identifier id_Subtitle { "Subtitle" };
    static inline const juce::Identifier id_ImgName { "ImgName" };
    static inline const juce::Identifier id_Link { "Link" };
    static inline const juce::Identifier id_LinkText { "LinkText" };
    static inline const juce::Identifier id_WasRead { "WasRead" };

    static NewsDescription fromJson (const juce::var& json);
    juce::var toJson() const;
};

/** The newest software version the backend offers. */
struct SoftwareUpdateDescription
{
    PluginVersion version;
    juce::String link;
    juce::String description;
};

/** The user's room EQ of one space. */
struct RoomEQDescription : BaseContentDescription
{
    using Bands = std::array<morvek::EQBandParams, 7>;

    RoomEQDescription();

    juce::int64 ID = 0;
    bool eqOn = true;
    Bands bands;

    static inline const juce::Identifier id_EQ { "eq" };
    static inline const juce::Identifier id_EQOn { "eq_on" };

    /** An "eq" text that does not parse leaves the default bands. */
    static RoomEQDescription fromJson (const juce::var& json);
    juce::var toJson() const;
};

/** The room EQs of every space, kept as JSON text in the plug-in state. */
struct RoomEQBundleDescription : BaseContentDescription
{
    std::map<juce::int64, RoomEQDescription> roomEQs;

    static inline const juce::Identifier id_roomEQs { "roomEQs" };

    static RoomEQBundleDescription fromJson (const juce::var& json);
    /** Entries in ascending space id order. */
    juce::var toJson() const;
};

/** The user's roominess of one space. */
struct RoominessDescription : BaseContentDescription
{
    juce::int64 ID = 0;
    float rm = 1.0f;

    static inline const juce::Identifier id_rm { "rm" };

    static RoominessDescription fromJson (const juce::var& json);
    juce::var toJson() const;
};

struct RoominessBundleDescription : BaseContentDescription
{
    std::map<juce::int64, RoominessDescription> roominess;

    static inline const juce::Identifier id_roominessBundle { "roominessBundle" };

    static RoominessBundleDescription fromJson (const juce::var& json);
    juce::var toJson() const;
};

/** The login state and the account's links. A default record is logged out. */
struct TokensDescription
{
    bool loginSuccessful = false;
    juce::String token;
    juce::String logoutToken;
    juce::String username;
    juce::String userId;
    juce::String hrttfTrainingLink;
    juce::String accountLink;
    juce::String privacyLink;
    juce::String onlineGuideLink;
    juce::String onlineSupportLink;
    juce::String timeStamp;

    static inline const juce::Identifier id_loginSuccessful { "loginSuccessful" };
    static inline const juce::Identifier id_token { "token" };
    static inline const juce::Identifier id_logoutToken { "logout_token" };
    static inline const juce::Identifier id_username { "username" };
    static inline const juce::Identifier id_userId { "user_id" };
    static inline const juce::Identifier id_hrttfTrainingLink { "hrttfTrainingLink" };
    static inline const juce::Identifier id_accountLink { "account_link" };
    static inline const juce::Identifier id_privacyLink { "privacy_link" };
    static inline const juce::Identifier id_onlineGuideLink { "online_guide_link" };
    static inline const juce::Identifier id_onlineSupportLink { "online_support_form" };
    static inline const juce::Identifier id_timeStamp { "timeStamp" };

    static TokensDescription fromJson (const juce::var& json);
    juce::var toJson() const;
};

/** Any one content record; the alternative index is the record's eDCType
    (void* for none). */
using ContentDescriptionVariant = std::variant<void*,
                                               SpaceContentDescription,
                                               PlaybackSystemDescription,
                                               HeadphonesContentDescription,
                                               HeadphoneCompensationDescription,
                                               HeadphoneCompensationBundleDescription,
                                               BinauralProfileDescription,
                                               NewsDescription,
                                               RoomEQBundleDescription>;

static_assert (std::is_same_v<std::variant_alternative_t<eDCSpace, ContentDescriptionVariant>, SpaceContentDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCHeadphones, ContentDescriptionVariant>, HeadphonesContentDescription>);
static_assert (std::is_same_v<std::variant_alternative_t<eDCSettings, ContentDescriptionVariant>, RoomEQBundleDescription>);

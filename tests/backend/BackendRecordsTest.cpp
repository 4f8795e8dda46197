/*
 * Checks how the backend's answers become the records the program works with. Most tests parse a
 * JSON snippet into a generated model, pass that to a BackendRecords conversion and compare the
 * resulting fields; the software update tests set the model's fields directly. The inputs
 * concentrate on the edges: numbers wider than 32 bits, absent or wrongly typed values, keys that
 * must be ignored, links that must be dropped and bytes that are not UTF-8. Two further tests
 * cover the user agent text and the product version. No test depends on another, as each builds
 * its own model and record.
 */
#include "backend/BackendRecords.h"

#include "backend/VADEZOrivazo.h"
#include "core/ProductInfo.h"

#include <gtest/gtest.h>

using namespace org::openapitools::client;

namespace
{
// Malformed JSON throws from parse and fails the test. Whatever fromJson returns is ignored, so a
// case can pass well-formed JSON of the wrong kind, such as a bare string, and see what the
// conversion makes of the model left behind.
template <typename Model>
Model decode (const char* json)
{
    Model model;
    model.fromJson (web::json::value::parse (json));
    return model;
}

// The JSON text is both the input and the label printed for a failing case.
struct SpaceCase
{
    const char* json;
    juce::int64 id;
    juce::int64 sort;
    juce::int32 version;
    juce::int32 category;
    float reverbLength;
};

// GoogleTest finds this through the parameter's namespace, so it has to stay beside SpaceCase;
// without it a failure would show the raw bytes of the struct.
void PrintTo (const SpaceCase& c, std::ostream* os)
{
    *os << c.json;
}

// Plain TESTs below use the same suite name. That works because the parameterised tests are
// registered under the prefix "Table/", which keeps the two suites apart.
class SpacePreviewConversion : public testing::TestWithParam<SpaceCase>
{
};

TEST_P (SpacePreviewConversion, NarrowsTheVersionAndSignExtendsTheSort)
{
    const auto& c = GetParam();
    const auto record = BackendRecords::toSpacePreview (decode<model::RoomPreview> (c.json));
    EXPECT_EQ (record.ID, c.id);
    // A negative sort must stay negative in the 64-bit field: -1 arrives as -1, not as 4294967295.
    EXPECT_EQ (record.Sort, c.sort);
    // Only the low 32 bits survive. 4294967298 is 2^32 + 2 and becomes 2; 4294967295 is 2^32 - 1
    // and becomes -1.
    EXPECT_EQ (record.Version, c.version);
    // The cids of the list are combined into one number: 1 and 4 give 5. An absent or empty list
    // gives 0.
    EXPECT_EQ (record.Category, c.category);
    // Exact comparison works here because 1.25, 2 and 0 have exact float representations.
    EXPECT_EQ (record.ReverbLength, c.reverbLength);
    EXPECT_EQ (record.DescriptionType, SpaceContentDescription::previewOnly);
    EXPECT_EQ (record.DefaultPlaybackSystem, 0);
    EXPECT_TRUE (record.playbackSystems.empty());
}

// The second row has an id above 32 bits, which must survive whole, and a reverb length written as
// an integer. The last row is valid JSON but no object, and must give a record of zeros instead of
// an exception.
INSTANTIATE_TEST_SUITE_P (
    Table,
    SpacePreviewConversion,
    testing::Values (
        SpaceCase { R"({"id": 7, "version": 4294967298, "sort": -1, "category": [{"cid": 1}, {"cid": 4}], "reverb_length": 1.25})", 7, -1,
                    2, 5, 1.25f },
        SpaceCase { R"({"id": 8589934593, "version": 3, "sort": 2147483647, "reverb_length": 2})", 8589934593LL, 2147483647, 3, 0, 2.0f },
        SpaceCase { R"({"version": 4294967295, "category": []})", 0, 0, -1, 0, 0.0f },
        SpaceCase { R"("not an object")", 0, 0, 0, 0, 0.0f }));

// "PreviewImage" is given a value of its own so that a mix-up with "previewImageLarge" would show
// in PreviewDialogImage.
TEST (SpacePreviewConversion, CopiesTheTextsItUsesAndNothingElse)
{
    const auto record = BackendRecords::toSpacePreview (decode<model::RoomPreview> (R"({
        "name": "Studio Ä", "summary": "tip", "description": "long text", "TileImage": "tile.jpg",
        "previewImageLarge": "large.jpg", "PreviewImage": "unused.jpg", "author_name": "Jo", "autoDownload": true})"));
    // The expected name is spelled as UTF-8 bytes and wrapped in CharPointer_UTF8, since
    // juce::String's plain char constructor is meant for ASCII only.
    EXPECT_EQ (record.Name, juce::String (juce::CharPointer_UTF8 ("Studio \xc3\x84")));
    EXPECT_EQ (record.Tooltip, "tip");
    EXPECT_EQ (record.PreviewDialogText, "long text");
    EXPECT_EQ (record.TileImage, "tile.jpg");
    EXPECT_EQ (record.PreviewDialogImage, "large.jpg");
    EXPECT_EQ (record.CapturedBy, "Jo");
    EXPECT_TRUE (record.autoDownload);
}

// A value of the wrong type differs from an absent one, which gives 0 in the table above. NaN is
// unequal even to itself, so EXPECT_EQ could not check this.
TEST (SpacePreviewConversion, AReverbLengthThatIsNotANumberIsNaN)
{
    const auto record = BackendRecords::toSpacePreview (decode<model::RoomPreview> (R"({"reverb_length": "long"})"));
    EXPECT_TRUE (std::isnan (record.ReverbLength));
}

// BinFileBaseName is "ENC_VST" although the input has no such key, and BigImage stays empty
// although the input supplies one. Version is narrowed as for spaces, and the cids 2 and 8 combine
// to 10.
TEST (HeadphonesPreviewConversion, NarrowsTheVersionAndFixesTheBinaryNameAndBigImage)
{
    const auto record = BackendRecords::toHeadphonesPreview (decode<model::HeadphoneEmulationPreview> (R"({
        "id": 3, "version": 4294967298, "sort": -5, "category": [{"cid": 2}, {"cid": 8}], "name": "HD 600",
        "summary": "s", "TileImage": "t.jpg", "BigImage": "big.jpg", "previewImageLarge": "p.jpg",
        "description": "d", "author_name": "a"})"));
    EXPECT_EQ (record.ID, 3);
    EXPECT_EQ (record.Version, 2);
    EXPECT_EQ (record.Sort, -5);
    EXPECT_EQ (record.Category, 10);
    EXPECT_EQ (record.DescriptionType, HeadphonesContentDescription::previewOnly);
    EXPECT_EQ (record.BinFileBaseName, "ENC_VST");
    EXPECT_TRUE (record.BigImage.isEmpty());
    EXPECT_EQ (record.Name, "HD 600");
    EXPECT_EQ (record.PreviewDialogImage, "p.jpg");
    EXPECT_EQ (record.PreviewDialogText, "d");
    EXPECT_EQ (record.CapturedBy, "a");
}

// The version that becomes 2 in the preview records stays 4294967298 here, because this record's
// field is 64 bits wide. The id and binauralId differ so that swapping them would be noticed.
TEST (BinauralProfileConversion, KeepsTheWholeVersion)
{
    const auto record = BackendRecords::toBinauralProfile (decode<model::BinauralProfile> (R"({
        "id": 1, "binauralId": 77, "version": 4294967298, "name": "Default", "binFileBaseName": "BIN",
        "zipFileLink": "https://cdn.example/p.zip", "zipFileMD5": "x", "isDefaultProfile": true})"));
    EXPECT_EQ (record.ID, 1);
    EXPECT_EQ (record.binauralId, 77);
    EXPECT_EQ (record.Version, 4294967298LL);
    EXPECT_EQ (record.Name, "Default");
    EXPECT_EQ (record.BinFileBaseName, "BIN");
    EXPECT_EQ (record.zipFileLink, "https://cdn.example/p.zip");
    EXPECT_TRUE (record.isDefaultProfile);
    // Neither this flag nor the folder comes from the answer: a converted profile starts as not
    // the user's own and without a place on disk.
    EXPECT_FALSE (record.isUserProfile);
    EXPECT_EQ (record.folder, juce::File());
}

TEST (CompensationsBundleConversion, KeepsTheWholeVersion)
{
    const auto record = BackendRecords::toCompensationsBundle (decode<model::HeadphoneCompensationsBundle> (R"({
        "id": 4, "version": 4294967298, "name": "Bundle", "zipFileLink": "https://cdn.example/b.zip"})"));
    EXPECT_EQ (record.ID, 4);
    EXPECT_EQ (record.Version, 4294967298LL);
    EXPECT_EQ (record.Name, "Bundle");
    EXPECT_EQ (record.zipFileLink, "https://cdn.example/b.zip");
    // The answer carries just the link to the archive, so the conversion leaves the list of
    // compensations empty.
    EXPECT_TRUE (record.compensations.empty());
}

// An answer without any news still yields a record, with ID 0 and no title. WasRead must be true
// for it, or the empty record would count as unread news.
TEST (NewsConversion, AnEmptyAnswerIsARecordThatCountsAsRead)
{
    const auto record = BackendRecords::toNews (decode<model::News> ("{}"));
    EXPECT_EQ (record.ID, 0);
    EXPECT_TRUE (record.Title.isEmpty());
    EXPECT_TRUE (record.WasRead);
}

TEST (NewsConversion, ThePictureAddressesStayOneText)
{
    const auto record = BackendRecords::toNews (decode<model::News> (R"({
        "id": 12, "title": "T", "subtitle": "S", "text": "X", "link": "https://a", "link_text": "more",
        "photoUrls": "https://a/1.jpg,https://a/2.jpg", "previewImage": "unused"})"));
    EXPECT_EQ (record.ID, 12);
    EXPECT_EQ (record.Title, "T");
    EXPECT_EQ (record.Subtitle, "S");
    EXPECT_EQ (record.Text, "X");
    EXPECT_EQ (record.Link, "https://a");
    EXPECT_EQ (record.LinkText, "more");
    // The comma-separated list is passed on unsplit, so code that uses ImgName has to separate the
    // addresses itself. The "previewImage" key has no influence on it.
    EXPECT_EQ (record.ImgName, "https://a/1.jpg,https://a/2.jpg");
}

TEST (SoftwareUpdateConversion, ParsesTheVersionTextFromZero)
{
    // The parser itself is tested with the version record; here: it starts
    // from 0.0.0.0, so an unusable text gives that.
    model::SoftwareUpdate answer;
    answer.version.set ("2.1.0.7");
    // Each part takes one byte, the first part highest: 2, 1, 0 and 7 give 0x02010007.
    EXPECT_EQ (BackendRecords::toSoftwareUpdate (answer).version.packed, 0x02010007u);
    answer.version.set ("2.1");
    EXPECT_EQ (BackendRecords::toSoftwareUpdate (answer).version.packed, 0u);
    EXPECT_EQ (BackendRecords::toSoftwareUpdate (model::SoftwareUpdate {}).version.packed, 0u);
}

TEST (SoftwareUpdateConversion, KeepsOnlyAnHttpsLink)
{
    model::SoftwareUpdate answer;
    answer.description.set ("Fixes");
    answer.link.set ("https://www.example/update");
    EXPECT_EQ (BackendRecords::toSoftwareUpdate (answer).link, "https://www.example/update");
    EXPECT_EQ (BackendRecords::toSoftwareUpdate (answer).description, "Fixes");

    for (const char* link : { "http://www.example/update", "file:///etc/passwd", "javascript:alert(1)", "https://" })
    {
        answer.link.set (link);
        EXPECT_TRUE (BackendRecords::toSoftwareUpdate (answer).link.isEmpty()) << link;
    }
}

// The userId is text, although the answer's uid is a number. It separates "0", a login whose
// answer names no user, from the empty text of a failed login.
struct LoginCase
{
    const char* name;
    const char* answer;
    bool loggedIn;
    const char* userId;
};

void PrintTo (const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginConversion : public testing::TestWithParam<LoginCase>
{
};

TEST_P (LoginConversion, NeedsATokenAndNamesTheUser)
{
    const auto& c = GetParam();
    // The user name comes from the caller, not from the answer.
    const auto record = BackendRecords::toTokens (decode<model::User> (c.answer), "me@example.com");
    EXPECT_EQ (record.loginSuccessful, c.loggedIn);
    EXPECT_EQ (record.userId, c.userId);
    // Without a token the record must not keep the user name either, even though one was passed
    // in.
    if (! c.loggedIn)
    {
        EXPECT_TRUE (record.token.isEmpty());
        EXPECT_TRUE (record.username.isEmpty());
    }
}

// Only the token decides about success: a missing or null current_user still logs in, with "0" as
// the id, while a valid uid without a token, or with an empty one, does not.
INSTANTIATE_TEST_SUITE_P (Table,
                          LoginConversion,
                          testing::Values (LoginCase { "user", R"({"token": "t", "current_user": {"uid": 42}})", true, "42" },
                                           LoginCase { "negativeUid", R"({"token": "t", "current_user": {"uid": -7}})", true, "-7" },
                                           LoginCase { "noUid", R"({"token": "t", "current_user": {"name": "x"}})", true, "0" },
                                           LoginCase { "noCurrentUser", R"({"token": "t"})", true, "0" },
                                           LoginCase { "nullCurrentUser", R"({"token": "t", "current_user": null})", true, "0" },
                                           LoginCase { "noToken", R"({"current_user": {"uid": 42}})", false, "" },
                                           LoginCase { "emptyToken", R"({"token": "", "current_user": {"uid": 42}})", false, "" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Each link has a different value, so two swapped fields cannot go unnoticed. The time stamp stays
// empty even though the answer contains expiresIn; the conversion does not fill it.
TEST (LoginConversion, CopiesTheAccountLinks)
{
    const auto record = BackendRecords::toTokens (decode<model::User> (R"({
        "token": "tok", "logout_token": "out", "crsf_token": "unused", "expiresIn": 5,
        "hrtf_training_link": "h", "account_link": "a", "privacy_link": "p", "online_guide_link": "g",
        "online_support_form": "s", "current_user": {"uid": 1}})"),
                                                  "me");
    EXPECT_EQ (record.token, "tok");
    EXPECT_EQ (record.logoutToken, "out");
    EXPECT_EQ (record.username, "me");
    EXPECT_EQ (record.hrttfTrainingLink, "h");
    EXPECT_EQ (record.accountLink, "a");
    EXPECT_EQ (record.privacyLink, "p");
    EXPECT_EQ (record.onlineGuideLink, "g");
    EXPECT_EQ (record.onlineSupportLink, "s");
    EXPECT_TRUE (record.timeStamp.isEmpty());
}

// An empty piece keeps its separators, which gives "; ;" and leaves the language as the fifth
// field in the brackets.
TEST (UserAgent, PiecesInOrderWithAnEmptyProcessorField)
{
    EXPECT_EQ (VADEZOrivazo::makeUserAgent ("com.morvek.auralith2", "2.0.3", "VST3", "Unknown", "Linux 6.1.0-18-amd64", "", "de"),
               "com.morvek.auralith2/2.0.3 (VST3; Unknown; Linux 6.1.0-18-amd64; ; de)");
}

// Guards against changing the version text without the numbers, or the reverse. For 2.0.3 both
// sides would be 0x02000300; the lowest byte, the fourth part, is expected to be 0. Each number
// has to stay below 256, or it would spill into the byte above.
TEST (UserAgent, TheVersionTextMatchesTheProductVersion)
{
    PluginVersion version;
    version.fromString (ProductInfo::versionText);
    EXPECT_EQ (version.packed,
               (juce::uint32) ((ProductInfo::versionMajor << 24) | (ProductInfo::versionMinor << 16) | (ProductInfo::versionPatch << 8)));
}
} // namespace

TEST (BackendText, TextThatIsNotUtf8CountsAsMissing)
{
    // The version bytes a backend once sent: they reached the version parser,
    // whose tokeniser copied -1 bytes and broke the heap.
    const auto update = BackendRecords::toSoftwareUpdate (
        decode<model::SoftwareUpdate> ("{\"version\": \"\xae\xcd\xcd\xcd\xb4.\", \"link\": \"https://x.example/a\", \"description\": \"Caf\xc3\xa9\"}"));
    // The text begins with a continuation byte, which cannot start a UTF-8 character. Only this
    // field is lost: the link and the correctly encoded description of the same answer come
    // through.
    EXPECT_EQ (update.version.packed, 0u);
    EXPECT_EQ (update.link, "https://x.example/a");
    EXPECT_EQ (update.description, juce::String::fromUTF8 ("Caf\xc3\xa9"));

    // Two other ways to be invalid: a lead byte with nothing following it, and the three-byte
    // encoding of a surrogate, which UTF-8 forbids. The id and the tile image must be unaffected.
    const auto room = BackendRecords::toSpacePreview (
        decode<model::RoomPreview> ("{\"id\": 5, \"name\": \"\xc3\", \"summary\": \"\xed\xa0\x80\", \"TileImage\": \"https://x.example/t.jpg\"}"));
    EXPECT_EQ (room.ID, 5);
    EXPECT_TRUE (room.Name.isEmpty());
    EXPECT_TRUE (room.Tooltip.isEmpty());
    EXPECT_EQ (room.TileImage, "https://x.example/t.jpg");

    // A five-byte sequence, while UTF-8 ends at four. A bad account link is only emptied and must
    // not turn a login with a usable token into a failed one.
    const auto tokens = BackendRecords::toTokens (decode<model::User> ("{\"token\": \"t\", \"account_link\": \"\xf8\x88\x80\x80\x80\"}"), "user");
    EXPECT_TRUE (tokens.loginSuccessful);
    EXPECT_TRUE (tokens.accountLink.isEmpty());
}

/*
 * Holds every model in the table to one contract for reading and writing JSON and multipart
 * bodies, then covers behaviour particular to single models. The table supplies a factory and
 * three JSON texts per model, and each EveryModel test runs once for each row. Results are
 * compared as serialized text, which checks values, key order and the set flags together, because
 * an unset property writes no key. Three kinds of input are kept apart throughout: missing or null
 * keys change nothing, wrong types store a fallback and make the read report false, and fitting
 * values are stored.
 */
#include "api/model/BinauralProfile.h"
#include "api/model/Category.h"
#include "api/model/ContentDownloadLink.h"
#include "api/model/HeadphoneCompensationsBundle.h"
#include "api/model/HeadphoneEmulationPreview.h"
#include "api/model/News.h"
#include "api/model/RoomPreview.h"
#include "api/model/SoftwareUpdate.h"
#include "api/model/StatusResponse.h"
#include "api/model/Tag.h"
#include "api/model/User.h"
#include "api/model/UserLoginInfo.h"
#include "api/model/UserLoginStatus.h"
#include "api/model/User_current_user.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace org::openapitools::client::model;

namespace
{
/** One model with an object that sets every key (written in ascending key
    order, as toJson must write it), an object giving every key a value of a
    wrong type, and what toJson writes after reading that. */
struct ModelCase
{
    // Becomes the last part of the test name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // A factory instead of an instance, so that each test starts with a model that has nothing
    // set.
    std::function<std::shared_ptr<ModelBase>()> make;
    // Compared character by character with the output of toJson, so it must have no spaces between
    // tokens and no other spelling of a number.
    const char* everyKey;
    const char* wrongTypes;
    // A key that is null or absent in wrongTypes must be absent here as well, since it sets
    // nothing.
    const char* afterWrongTypes;
};

// Some values are chosen for their edges. 9007199254740993 is 2^53 + 1, which a double cannot
// hold, so an id read through a double would come back changed. 2147483648 and -2147483649 lie
// just outside 32 bits and must fall back to 0. The two equal categories of
// HeadphoneEmulationPreview must both survive. RoomPreview leaves reverb_length out of its wrong
// types because that fallback is NaN, which has a test of its own. A current_user of 5 still
// creates a nested user, written as {}.
const ModelCase modelCases[] = {
    { "BinauralProfile", [] { return std::make_shared<BinauralProfile>(); },
      "{\"binFileBaseName\":\"BP_1\",\"binauralId\":2,\"id\":9007199254740993,\"isDefaultProfile\":true,\"isUserProfile\":false,\"name\":\"Default\",\"version\":3,\"zipFileLink\":\"https://cdn.example/p.zip\",\"zipFileMD5\":\"abc\"}",
      "{\"binFileBaseName\":[],\"binauralId\":[],\"id\":\"9\",\"isDefaultProfile\":\"yes\",\"isUserProfile\":0,\"name\":1,\"version\":{},\"zipFileLink\":true,\"zipFileMD5\":2.5}",
      "{\"binFileBaseName\":\"\",\"binauralId\":0,\"id\":0,\"isDefaultProfile\":false,\"isUserProfile\":false,\"name\":\"\",\"version\":0,\"zipFileLink\":\"\",\"zipFileMD5\":\"\"}" },
    { "Category", [] { return std::make_shared<Category>(); },
      "{\"cid\":4,\"id\":3,\"name\":\"Studio\"}",
      "{\"cid\":4.5,\"id\":\"3\",\"name\":4}",
      "{\"cid\":0,\"id\":0,\"name\":\"\"}" },
    { "Tag", [] { return std::make_shared<Tag>(); },
      "{\"id\":9,\"name\":\"warm\"}",
      "{\"id\":true,\"name\":[]}",
      "{\"id\":0,\"name\":\"\"}" },
    { "RoomPreview", [] { return std::make_shared<RoomPreview>(); },
      "{\"PreviewImage\":\"p.jpg\",\"TileImage\":\"t.jpg\",\"author_id\":7,\"author_name\":\"A\",\"autoDownload\":false,\"available_versions\":[1,2],\"category\":[{\"cid\":4,\"id\":3,\"name\":\"Studio\"}],\"compatibility\":\">=2\",\"coreContent\":true,\"created\":1700000000,\"description\":\"d\",\"id\":12,\"name\":\"Hall\",\"previewImageLarge\":\"l.jpg\",\"reverb_length\":2.5,\"roomSize\":300,\"sort\":3,\"summary\":\"s\",\"tags\":[{\"id\":9,\"name\":\"warm\"}],\"updated\":1700000001,\"version\":5}",
      "{\"PreviewImage\":4,\"TileImage\":false,\"author_id\":2147483648,\"author_name\":5,\"autoDownload\":1,\"available_versions\":{},\"category\":{\"cid\":1},\"compatibility\":1,\"coreContent\":\"1\",\"created\":1.5,\"description\":{},\"id\":\"12\",\"name\":[],\"previewImageLarge\":3,\"roomSize\":\"big\",\"sort\":3.5,\"summary\":2,\"tags\":\"t\",\"updated\":\"x\",\"version\":true}",
      "{\"PreviewImage\":\"\",\"TileImage\":\"\",\"author_id\":0,\"author_name\":\"\",\"autoDownload\":false,\"available_versions\":[],\"category\":[],\"compatibility\":\"\",\"coreContent\":false,\"created\":0,\"description\":\"\",\"id\":0,\"name\":\"\",\"previewImageLarge\":\"\",\"roomSize\":0,\"sort\":0,\"summary\":\"\",\"tags\":[],\"updated\":0,\"version\":0}" },
    { "HeadphoneEmulationPreview", [] { return std::make_shared<HeadphoneEmulationPreview>(); },
      "{\"BigImage\":\"b.jpg\",\"PreviewImage\":\"p.jpg\",\"TileImage\":\"t.jpg\",\"author_id\":3,\"author_name\":\"A\",\"autoDownload\":true,\"available_versions\":[3],\"category\":[{\"cid\":4,\"id\":3,\"name\":\"Studio\"},{\"cid\":4,\"id\":3,\"name\":\"Studio\"}],\"compatibility\":\">=2\",\"coreContent\":false,\"created\":1,\"description\":\"d\",\"id\":12,\"name\":\"HD\",\"previewImageLarge\":\"l.jpg\",\"sort\":4,\"summary\":\"s\",\"tags\":[],\"updated\":2,\"version\":5}",
      "{\"BigImage\":5,\"PreviewImage\":4,\"TileImage\":false,\"author_id\":-2147483649,\"author_name\":5,\"autoDownload\":\"yes\",\"available_versions\":\"1\",\"category\":{},\"compatibility\":1,\"coreContent\":\"1\",\"created\":1.5,\"description\":{},\"id\":\"12\",\"name\":[],\"previewImageLarge\":3,\"sort\":2.5,\"summary\":2,\"tags\":7,\"updated\":\"x\",\"version\":null}",
      "{\"BigImage\":\"\",\"PreviewImage\":\"\",\"TileImage\":\"\",\"author_id\":0,\"author_name\":\"\",\"autoDownload\":false,\"available_versions\":[],\"category\":[],\"compatibility\":\"\",\"coreContent\":false,\"created\":0,\"description\":\"\",\"id\":0,\"name\":\"\",\"previewImageLarge\":\"\",\"sort\":0,\"summary\":\"\",\"tags\":[],\"updated\":0}" },
    { "ContentDownloadLink", [] { return std::make_shared<ContentDownloadLink>(); },
      "{\"id\":2147483647,\"version\":-2147483648,\"zipFileLink\":\"https://cdn.example/r.zip\",\"zipFileMD5\":\"d41d8\"}",
      "{\"id\":2147483648,\"version\":\"1\",\"zipFileLink\":null,\"zipFileMD5\":5}",
      "{\"id\":0,\"version\":0,\"zipFileMD5\":\"\"}" },
    { "User_current_user", [] { return std::make_shared<User_current_user>(); },
      "{\"name\":\"x\",\"roles\":[\"a\",\"b\"],\"uid\":42}",
      "{\"name\":1,\"roles\":\"a\",\"uid\":\"42\"}",
      "{\"name\":\"\",\"roles\":[],\"uid\":0}" },
    { "User", [] { return std::make_shared<User>(); },
      "{\"account_link\":\"a\",\"crsf_token\":\"C\",\"current_user\":{\"name\":\"x\",\"roles\":[\"a\",\"b\"],\"uid\":42},\"expiresIn\":3600,\"hrtf_training_link\":\"h\",\"logout_token\":\"L\",\"online_guide_link\":\"g\",\"online_support_form\":\"f\",\"privacy_link\":\"p\",\"token\":\"T\"}",
      "{\"account_link\":2,\"crsf_token\":[],\"current_user\":5,\"expiresIn\":3600.5,\"hrtf_training_link\":{},\"logout_token\":true,\"online_guide_link\":4,\"online_support_form\":5,\"privacy_link\":3,\"token\":1}",
      "{\"account_link\":\"\",\"crsf_token\":\"\",\"current_user\":{},\"expiresIn\":0,\"hrtf_training_link\":\"\",\"logout_token\":\"\",\"online_guide_link\":\"\",\"online_support_form\":\"\",\"privacy_link\":\"\",\"token\":\"\"}" },
    { "UserLoginInfo", [] { return std::make_shared<UserLoginInfo>(); },
      "{\"password\":\" secret \",\"username\":\"me@example.com\"}",
      "{\"password\":false,\"username\":1}",
      "{\"password\":\"\",\"username\":\"\"}" },
    { "UserLoginStatus", [] { return std::make_shared<UserLoginStatus>(); },
      "{\"status\":2}",
      "{\"status\":true}",
      "{\"status\":0}" },
    { "HeadphoneCompensationsBundle", [] { return std::make_shared<HeadphoneCompensationsBundle>(); },
      "{\"id\":9223372036854775807,\"name\":\"Bundle\",\"version\":-9223372036854775808,\"zipFileLink\":\"z\",\"zipFileMD5\":\"m\"}",
      "{\"id\":\"7\",\"name\":1,\"version\":[],\"zipFileLink\":{},\"zipFileMD5\":false}",
      "{\"id\":0,\"name\":\"\",\"version\":0,\"zipFileLink\":\"\",\"zipFileMD5\":\"\"}" },
    { "News", [] { return std::make_shared<News>(); },
      "{\"id\":-9223372036854775808,\"link\":\"l\",\"link_text\":\"lt\",\"photoUrls\":\"p.jpg\",\"previewImage\":\"pi\",\"subtitle\":\"s\",\"text\":\"x\",\"title\":\"t\"}",
      "{\"id\":9223372036854775808,\"link\":true,\"link_text\":2,\"photoUrls\":[\"a.jpg\"],\"previewImage\":3,\"subtitle\":[],\"text\":{},\"title\":1}",
      "{\"id\":0,\"link\":\"\",\"link_text\":\"\",\"photoUrls\":\"\",\"previewImage\":\"\",\"subtitle\":\"\",\"text\":\"\",\"title\":\"\"}" },
    { "StatusResponse", [] { return std::make_shared<StatusResponse>(); },
      "{\"code\":1,\"message\":\"Back soon\",\"type\":\"maintenance\"}",
      "{\"code\":\"1\",\"message\":[],\"type\":2}",
      "{\"code\":0,\"message\":\"\",\"type\":\"\"}" },
    { "SoftwareUpdate", [] { return std::make_shared<SoftwareUpdate>(); },
      "{\"description\":\"d\",\"id\":3,\"link\":\"https://x\",\"name\":\"Auralith\",\"updated\":1700000000,\"version\":\"2.1.0\"}",
      "{\"description\":3,\"id\":1.5,\"link\":4,\"name\":1,\"updated\":false,\"version\":2}",
      "{\"description\":\"\",\"id\":0,\"link\":\"\",\"name\":\"\",\"updated\":0,\"version\":\"\"}" },
};

// The parameter is a whole table row. The helpers are static because they need nothing from the
// row; the tests pass in the text they want parsed.
class EveryModel : public testing::TestWithParam<ModelCase>
{
protected:
    // Throws on malformed text, so a typing error in the table shows up as an exception and not as
    // a misfit.
    static web::json::value json (const char* text) { return web::json::value::parse (text); }

    /** Every key of the full object with the value null. */
    static web::json::value allNull (const char* text)
    {
        // as_object() refers into this value, so the loop replaces the members in place and the
        // keys stay.
        auto object = json (text);
        for (auto& member : object.as_object())
            member.second = web::json::value::null();
        return object;
    }
};
} // namespace

TEST_P (EveryModel, ReadsEveryKeyAndWritesItBackInAscendingKeyOrder)
{
    auto model = GetParam().make();
    EXPECT_TRUE (model->fromJson (json (GetParam().everyKey)));
    EXPECT_EQ (model->toJson().serialize(), GetParam().everyKey);
    // The flag of the model itself stays false after a successful read. Callers have to ask the
    // single properties whether something arrived.
    EXPECT_FALSE (model->isSet());
}

TEST_P (EveryModel, MissingAndNullKeysSetNothing)
{
    // The last two inputs are not objects at all. They count as objects without known keys, so the
    // read succeeds and sets nothing.
    for (const auto& input : { json ("{}"), allNull (GetParam().everyKey), json ("[1, 2]"), json ("\"text\"") })
    {
        // A new model for each input, so that a value set by one of them cannot show up under the
        // next.
        auto model = GetParam().make();
        EXPECT_TRUE (model->fromJson (input)) << input.serialize();
        EXPECT_EQ (model->toJson().serialize(), "{}") << input.serialize();
    }
}

// Null means "no news" and not "clear": after a full read, reading the same keys as null succeeds
// and changes no value. A caller that wants to drop a value has to unset the property.
TEST_P (EveryModel, NullLeavesAnEarlierValueAlone)
{
    auto model = GetParam().make();
    model->fromJson (json (GetParam().everyKey));
    EXPECT_TRUE (model->fromJson (allNull (GetParam().everyKey)));
    EXPECT_EQ (model->toJson().serialize(), GetParam().everyKey);
}

// The false result does not mean that the model was left untouched. Category reads "cid": 4.5 as a
// misfit, stores 0 and marks cid as set, so toJson writes "cid":0. A maintainer who wants to keep
// earlier values must check before reading, because each misfit overwrites its property.
TEST_P (EveryModel, WrongTypesGiveFallbacksWithFlagsSet)
{
    auto model = GetParam().make();
    EXPECT_FALSE (model->fromJson (json (GetParam().wrongTypes)));
    EXPECT_EQ (model->toJson().serialize(), GetParam().afterWrongTypes);
}

TEST_P (EveryModel, KeysMatchOnlyInTheirExactSpelling)
{
    auto upper = json ("{}");
    // Kept in a named value because as_object() returns a reference into it; a temporary inside
    // the for statement could be destroyed before the loop runs.
    const auto everyKey = json (GetParam().everyKey);
    for (const auto& member : everyKey.as_object())
    {
        auto key = member.first;
        // Swaps the case of the first letter in either direction, so "cid" becomes "Cid" and
        // "TileImage" becomes "tileImage". None of the resulting keys may be recognised.
        key[0] = static_cast<char> (std::isupper (key[0]) ? std::tolower (key[0]) : std::toupper (key[0]));
        upper[key] = member.second;
    }

    auto model = GetParam().make();
    model->fromJson (upper);
    EXPECT_EQ (model->toJson().serialize(), "{}");
}

// Both directions must use the same prefix, as the part names are built from it. Comparing the
// JSON text at the end covers the 64-bit limits, nested models and lists in the table, so a type
// that loses digits or order on its way through the parts fails here.
TEST_P (EveryModel, SurvivesAMultipartRoundTrip)
{
    auto model = GetParam().make();
    model->fromJson (json (GetParam().everyKey));

    auto body = std::make_shared<MultipartFormData>();
    model->toMultipart (body, "body");

    auto back = GetParam().make();
    EXPECT_TRUE (back->fromMultiPart (body, "body"));
    EXPECT_EQ (back->toJson().serialize(), GetParam().everyKey);
}

// The name function replaces the default numeric suffix, so a failing row is reported by its
// model, such as Category.
INSTANTIATE_TEST_SUITE_P (Models, EveryModel, testing::ValuesIn (modelCases), [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (RoomPreview, CategoriesCarryTheirNumbers)
{
    RoomPreview room;
    EXPECT_TRUE (room.fromJson (web::json::value::parse (
        R"({"id": 12, "name": "Hall", "TileImage": "t.jpg", "category": [{"id": 3, "name": "A", "cid": 1}, {"cid": 2}], "BigImage": "b"})")));

    // Four of the five keys belong to the model. BigImage is unknown to RoomPreview, so it is
    // dropped without making the read report false.
    EXPECT_EQ (room.toJson().as_object().size(), 4u);
    const auto& categories = room.category.get();
    ASSERT_EQ (categories.size(), 2u);
    // The cids are 1 and 2, so a sum of 3 shows that both elements were read with their own
    // number.
    EXPECT_EQ (categories[0]->cid.get() + categories[1]->cid.get(), 3);
    EXPECT_TRUE (categories[0]->name.isSet());
    // The second category has only a cid, and the values of the first must not carry over into it.
    EXPECT_FALSE (categories[1]->id.isSet());
}

TEST (RoomPreview, ReverbLengthOfTheWrongTypeIsNaN)
{
    RoomPreview room;
    EXPECT_FALSE (room.fromJson (web::json::value::parse (R"({"reverb_length": "long"})")));
    EXPECT_TRUE (room.reverb_length.isSet());
    // NaN compares unequal even to itself, so it needs isnan and cannot stand in the table's text
    // comparison.
    EXPECT_TRUE (std::isnan (room.reverb_length.get()));

    RoomPreview absent;
    absent.fromJson (web::json::value::parse ("{}"));
    // A missing key leaves the default 0.0 with the flag unset, which tells "not sent" apart from
    // "sent but unusable".
    EXPECT_EQ (absent.reverb_length.get(), 0.0);
}

// ModelBase::fromJson appends to the list it is given, so the model has to start from an empty
// list for each read. Otherwise the second read would leave three tags and five versions here.
TEST (RoomPreview, AListReplacesTheEarlierOneWhole)
{
    RoomPreview room;
    room.fromJson (web::json::value::parse (R"({"tags": [{"id": 1}, {"id": 2}], "available_versions": [1, 2]})"));
    EXPECT_FALSE (room.fromJson (web::json::value::parse (R"({"tags": [5], "available_versions": [1, "x", 3]})")));

    ASSERT_EQ (room.tags.get().size(), 1u);
    // The 5 is no object, so it becomes a tag with nothing set and not a null pointer.
    EXPECT_EQ (room.tags.get()[0]->toJson().serialize(), "{}");
    EXPECT_EQ (room.available_versions.get(), (std::vector<int32_t> { 1, 0, 3 }));
}

TEST (User, NestedUserCountsTowardTheResult)
{
    User user;
    // The misfit lies one level down, in uid, yet the outer read reports it. The nested user is
    // still created, with uid set to its fallback 0.
    EXPECT_FALSE (user.fromJson (web::json::value::parse (R"({"current_user": {"uid": "42"}, "token": "T"})")));
    ASSERT_NE (user.current_user.get(), nullptr);
    EXPECT_TRUE (user.current_user.get()->uid.isSet());
    EXPECT_EQ (user.current_user.get()->uid.get(), 0);

    User none;
    none.fromJson (web::json::value::parse (R"({"current_user": null})"));
    EXPECT_FALSE (none.current_user.isSet());
    // With current_user unset the getter gives a null pointer, so callers must check it before
    // going on to uid or roles.
    EXPECT_EQ (none.current_user.get(), nullptr);

    User emptyPointer;
    // A property can be set and still hold a null pointer. The set flag decides whether the key is
    // written, so null appears in the output instead of the key being left out.
    emptyPointer.current_user.set (nullptr);
    EXPECT_EQ (emptyPointer.toJson().serialize(), R"({"current_user":null})");
}

TEST (User_current_user, RolesKeepOrderAndMisfits)
{
    User_current_user current;
    EXPECT_FALSE (current.fromJson (web::json::value::parse (R"({"roles": ["a", 1]})")));
    // The misfit becomes an empty string in its own place, so the list keeps its length.
    EXPECT_EQ (current.roles.get(), (std::vector<std::string> { "a", "" }));
}

TEST (UserLoginInfo, WritesPasswordBeforeUsernameAsEntered)
{
    UserLoginInfo login;
    EXPECT_EQ (login.toJson().serialize(), "{}");
    // Set in the opposite order to show that the output follows the key names and not the order of
    // the calls. The spaces around the password are kept, and its quote is escaped.
    login.username.set ("me@example.com");
    login.password.set (" p\"w ");
    EXPECT_EQ (login.toJson().serialize(), R"({"password":" p\"w ","username":"me@example.com"})");
}

TEST (ModelProperties, SetAndUnset)
{
    ContentDownloadLink link;
    EXPECT_FALSE (link.zipFileLink.isSet());
    link.zipFileLink.set ("z");
    EXPECT_TRUE (link.zipFileLink.isSet());
    // unset() has to clear the flag that toJson looks at, so the key disappears from the output
    // even though a value was stored before.
    link.zipFileLink.unset();
    EXPECT_FALSE (link.zipFileLink.isSet());
    EXPECT_EQ (link.toJson().serialize(), "{}");
}

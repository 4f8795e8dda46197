/*
 * Pins down how ModelBase turns JSON values and multipart parts into C++ values and back, and how
 * MultipartFormData lays out a body. A read reports through its result whether the input fitted,
 * and the tests check the target as well, because a misfit may either overwrite it with a fallback
 * or leave it alone. The multipart tests build parts with toHttpContent, compare the exact bytes
 * written, and finally send a Category through a body and back.
 */
#include "api/model/Category.h"
#include "api/model/ModelBase.h"
#include "api/model/MultipartFormData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace org::openapitools::client::model;

namespace
{
web::json::value parsed (const char* text)
{
    return web::json::value::parse (text);
}

// One row of a conversion table. The expected value is checked for misfits too, where it is the
// fallback.
template <typename T>
struct ReadCase
{
    const char* json;
    T expected;
    bool fits;
};

// Callers name T themselves, since it cannot be deduced from a braced list. Each row reads into a
// fresh value, so no row depends on the one before it.
template <typename T>
void checkReads (const std::vector<ReadCase<T>>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        T value {};
        EXPECT_EQ (ModelBase::fromJson (parsed (c.json), value), c.fits);
        EXPECT_EQ (value, c.expected);
    }
}
} // namespace

// Fractions are cut off, not rounded: 7.9 gives 7 and -2.9 gives -2. Both limits of the type still
// fit, while one above the maximum is a misfit and gives 0 instead of a clamped value.
TEST (ModelBaseJson, Int64TakesAnyNumberInRangeAndTruncatesTowardZero)
{
    checkReads<int64_t> ({
        { "7", 7, true },
        { "7.9", 7, true },
        { "-2.9", -2, true },
        { "9223372036854775807", std::numeric_limits<int64_t>::max(), true },
        { "-9223372036854775808", std::numeric_limits<int64_t>::min(), true },
        // Beyond the 64-bit range there is no sound id to give.
        { "9223372036854775808", 0, false },
        { "1e19", 0, false },
        { "-1e19", 0, false },
        { "\"7\"", 0, false },
        { "true", 0, false },
        { "[1]", 0, false },
    });
}

// Stricter than the 64-bit read, since 3.5 is a misfit here. The row 4294967297 is 2^32 + 1, which
// would turn into 1 if just its low 32 bits were kept.
TEST (ModelBaseJson, Int32TakesOnlyIntegersInItsRange)
{
    checkReads<int32_t> ({
        { "42", 42, true },
        { "2147483647", std::numeric_limits<int32_t>::max(), true },
        { "-2147483648", std::numeric_limits<int32_t>::min(), true },
        // A wider integer must not wrap into another, valid-looking id.
        { "2147483648", 0, false },
        { "-2147483649", 0, false },
        { "4294967297", 0, false },
        { "3.5", 0, false },
        { "\"1\"", 0, false },
    });
}

TEST (ModelBaseJson, BoolAndStringNeedTheirOwnTypes)
{
    checkReads<bool> ({ { "true", true, true }, { "false", false, true }, { "1", false, false }, { "\"true\"", false, false } });
    // The escaped character comes out as UTF-8, so one code point becomes the two bytes c3 a9.
    checkReads<std::string> ({ { "\"a\\u00e9\"", "a\xc3\xa9", true }, { "5", "", false }, { "[\"a\"]", "", false } });
}

TEST (ModelBaseJson, DoubleTakesIntegersAndGivesNaNOtherwise)
{
    double value = 0;
    EXPECT_TRUE (ModelBase::fromJson (parsed ("2"), value));
    EXPECT_EQ (value, 2.0);
    // The value still holds 2.0 from the read above, so finding NaN afterwards proves that a
    // misfit overwrites it.
    EXPECT_FALSE (ModelBase::fromJson (parsed ("\"2\""), value));
    EXPECT_TRUE (std::isnan (value));
}

TEST (ModelBaseJson, ListsAppendEveryElementAndReportMisfits)
{
    std::vector<int32_t> numbers;
    // The misfit keeps its place as 0, so later elements keep their index, and one bad element
    // makes the whole result false.
    EXPECT_FALSE (ModelBase::fromJson (parsed ("[1, \"x\", 3]"), numbers));
    EXPECT_EQ (numbers, (std::vector<int32_t> { 1, 0, 3 }));

    std::vector<int32_t> untouched { 9 };
    // Input that is not an array is a misfit that neither clears the list nor appends to it.
    EXPECT_FALSE (ModelBase::fromJson (parsed ("{\"a\": 1}"), untouched));
    EXPECT_EQ (untouched, (std::vector<int32_t> { 9 }));

    std::vector<std::shared_ptr<Category>> categories;
    // Unlike a number, a model accepts input that is not an object: 5 gives a Category with
    // nothing set, and the read still succeeds.
    EXPECT_TRUE (ModelBase::fromJson (parsed ("[{}, 5]"), categories));
    ASSERT_EQ (categories.size(), 2u);
    EXPECT_FALSE (categories[1]->cid.isSet());

    EXPECT_EQ (ModelBase::toJson (std::vector<std::shared_ptr<Category>> { nullptr }).serialize(), "[null]");
}

//==============================================================================
namespace
{
std::string textOf (const std::shared_ptr<HttpContent>& part)
{
    std::ostringstream out;
    part->writeTo (out);
    return out.str();
}
} // namespace

TEST (ModelBaseParts, WriteValuesAsText)
{
    EXPECT_EQ (textOf (ModelBase::toHttpContent ("b", true)), "1");
    EXPECT_EQ (textOf (ModelBase::toHttpContent ("i", int64_t { -42 })), "-42");
    // Doubles are written with six significant digits, so a value with more digits does not come
    // back exactly.
    EXPECT_EQ (textOf (ModelBase::toHttpContent ("d", 3.14159265)), "3.14159");
    EXPECT_EQ (textOf (ModelBase::toHttpContent ("l", std::vector<std::string> { "a", "b" })), "[\"a\",\"b\"]");

    const auto part = ModelBase::toHttpContent ("s", std::string ("text"), "text/plain");
    EXPECT_EQ (part->getName(), "s");
    EXPECT_EQ (part->getContentDisposition(), "form-data");
    EXPECT_EQ (part->getContentType(), "text/plain");

    // A null model still gives a part to work with, but one without name or disposition.
    const auto empty = ModelBase::toHttpContent ("m", std::shared_ptr<Category>());
    EXPECT_EQ (empty->getName(), "");
    EXPECT_EQ (empty->getContentDisposition(), "");
}

TEST (ModelBaseParts, ReadValuesBack)
{
    int32_t letters = 5;
    // Starting from 5 shows that text which is no number overwrites the target with 0, although
    // the result is true. A true result therefore does not prove that the text was numeric.
    EXPECT_TRUE (ModelBase::fromHttpContent (ModelBase::toHttpContent ("x", std::string ("abc")), letters));
    EXPECT_EQ (letters, 0);

    bool flag = false;
    EXPECT_TRUE (ModelBase::fromHttpContent (ModelBase::toHttpContent ("x", true), flag));
    EXPECT_TRUE (flag);

    int64_t untouched = 3;
    // A null part is the case that reports false, and it leaves the target as it was.
    EXPECT_FALSE (ModelBase::fromHttpContent (nullptr, untouched));
    EXPECT_EQ (untouched, 3);

    std::vector<int32_t> single;
    // Text that is not a JSON list is taken as a single element.
    EXPECT_TRUE (ModelBase::fromHttpContent (ModelBase::toHttpContent ("x", std::string ("7")), single));
    EXPECT_EQ (single, (std::vector<int32_t> { 7 }));

    std::shared_ptr<Category> category;
    // Malformed JSON for a model throws instead of returning false, so callers need to handle
    // both.
    EXPECT_THROW (ModelBase::fromHttpContent (ModelBase::toHttpContent ("x", std::string ("{not json")), category),
                  web::json::json_exception);

    int64_t parsedNumber = 0;
    EXPECT_TRUE (ModelBase::fromString ("-12", parsedNumber));
    EXPECT_EQ (parsedNumber, -12);
}

//==============================================================================
TEST (MultipartFormData, WritesPartsBetweenBoundaries)
{
    MultipartFormData empty;
    std::ostringstream emptyText;
    empty.writeTo (emptyText);
    // Even without parts the closing boundary is written.
    EXPECT_EQ (emptyText.str(), "\r\n--" + empty.getBoundary() + "--\r\n");

    MultipartFormData body;
    body.add (ModelBase::toHttpContent ("a", std::string ("x")));
    auto file = std::make_shared<HttpContent>();
    file->setContentDisposition ("form-data");
    file->setName ("f");
    file->setFileName ("f.bin");
    file->setContentType ("application/octet-stream");
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the string would be empty.
    file->setData (std::make_shared<std::stringstream> (std::string ("\0\1", 2)));
    body.add (file);

    std::ostringstream text;
    body.writeTo (text);
    const auto b = body.getBoundary();
    // Part "a" has no content type, so that header line is left out, and the blank line before the
    // data follows the disposition directly.
    EXPECT_EQ (text.str(),
               "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx"
               + "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.bin\"\r\n"
               + "Content-Type: application/octet-stream\r\n\r\n" + std::string ("\0\1", 2)
               + "\r\n--" + b + "--\r\n");
}

TEST (MultipartFormData, BoundariesAreRandomVersion4Uuids)
{
    MultipartFormData first, second;
    const auto a = first.getBoundary();
    // A UUID in text form has 32 hex digits and 4 hyphens. The version digit opens the third
    // group, at index 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ (a.size(), 36u);
    EXPECT_EQ (a[14], '4');
    EXPECT_NE (a, second.getBoundary());
}

TEST (MultipartFormData, LaterPartOfTheSameNameWinsTheIndexOnly)
{
    MultipartFormData body;
    body.add (ModelBase::toHttpContent ("a", std::string ("1")));
    body.add (ModelBase::toHttpContent ("a", std::string ("2")));
    EXPECT_TRUE (body.hasContent ("a"));
    EXPECT_FALSE (body.hasContent ("A"));
    EXPECT_EQ (textOf (body.getContent ("a")), "2");
    EXPECT_EQ (body.getContent ("b"), nullptr);

    std::ostringstream text;
    body.writeTo (text);
    // The first part is gone from the lookup by name but is still written: its "1" stands between
    // the blank line and the next boundary.
    EXPECT_NE (text.str().find ("\r\n\r\n1\r\n"), std::string::npos);
}

TEST (ModelMultipart, PrefixGetsOnePoint)
{
    // "body" gets a point added and "body." does not get a second one, so both lead to the key
    // "body.id". Reading applies the same rule.
    for (const char* prefix : { "body", "body." })
    {
        Category category;
        category.id.set (3);
        auto body = std::make_shared<MultipartFormData>();
        category.toMultipart (body, prefix);
        EXPECT_TRUE (body->hasContent ("body.id")) << prefix;

        Category back;
        EXPECT_TRUE (back.fromMultiPart (body, prefix));
        EXPECT_EQ (back.id.get(), 3);
        EXPECT_FALSE (back.name.isSet());
    }

    Category category;
    category.cid.set (4);
    auto body = std::make_shared<MultipartFormData>();
    // An empty prefix adds no point, so the key stays "cid" and not ".cid".
    category.toMultipart (body, "");
    EXPECT_TRUE (body->hasContent ("cid"));
}

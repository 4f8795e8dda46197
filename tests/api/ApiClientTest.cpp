#include "api/ApiTestSupport.h"

#include "api/api/ApiOperation.h"
#include "api/model/JsonBody.h"
#include "api/model/UserLoginInfo.h"

#include <limits>

using namespace org::openapitools::client;
using api::ApiClient;
using api::ApiException;

namespace
{
using Strings = std::map<std::string, std::string>;
using Files = std::map<std::string, std::shared_ptr<model::HttpContent>>;

// googletest builds a new fixture for each test, so every test starts with its own backend and an
// empty request record.
class CallApi : public testing::Test
{
protected:
    RecordedRequest send (const std::string& path,
                          const std::string& method,
                          const Strings& query,
                          std::shared_ptr<model::IHttpBody> body,
                          const Strings& headers,
                          const Strings& form,
                          const Files& files,
                          const std::string& contentType)
    {
        // get() waits for the answer and rethrows a failure, so the request has been recorded by
        // the time the record is read.
        stand.client->callApi (path, method, query, body, headers, form, files, contentType).get();
        const auto requests = stand.backend.requests();
        EXPECT_EQ (requests.size(), 1u);
        // EXPECT_EQ does not stop the function, and back() on an empty vector is undefined, so a
        // missing request yields an empty record instead.
        return requests.empty() ? RecordedRequest {} : requests.back();
    }

    static std::shared_ptr<model::HttpContent> filePart()
    {
        auto file = std::make_shared<model::HttpContent>();
        file->setContentDisposition ("form-data");
        file->setFileName ("data.bin");
        file->setContentType ("application/octet-stream");
        // The content is a stream, which reading uses up, so each call of filePart() makes a new
        // one.
        file->setData (std::make_shared<std::stringstream> ("bytes"));
        return file;
    }

    StandInClient stand;
};
} // namespace

TEST_F (CallApi, ArgumentErrorsAreThrownBeforeAnythingIsSent)
{
    const auto body = std::make_shared<model::JsonBody> (web::json::value::object());
    struct Case
    {
        std::shared_ptr<model::IHttpBody> body;
        Strings form;
        Files files;
        std::string contentType;
        const char* message;
    };
    // The third case shows that the content type must match as a whole: with "; charset=utf-8"
    // appended, it no longer counts as multipart/form-data.
    const Case cases[] = {
        { body, { { "a", "1" } }, {}, "application/json", "Cannot have body and form params" },
        { body, {}, { { "f", filePart() } }, "multipart/form-data", "Cannot have body and file params" },
        { nullptr, {}, { { "f", filePart() } }, "multipart/form-data; charset=utf-8",
          "Operations with file parameters must be called with multipart/form-data" },
    };

    for (const auto& c : cases)
    {
        try
        {
            // There is no get() here: the exception has to come out of callApi itself, not out of
            // the task it returns.
            stand.client->callApi ("/x", "POST", {}, c.body, {}, c.form, c.files, c.contentType);
            ADD_FAILURE() << "no exception for " << c.message;
        }
        catch (const ApiException& e)
        {
            EXPECT_EQ (e.error_code().value(), 400);
            EXPECT_STREQ (e.what(), c.message);
            EXPECT_EQ (e.getContent(), nullptr);
        }
    }
    EXPECT_TRUE (stand.backend.requests().empty());
}

TEST_F (CallApi, ConfiguredUserAgentOnlyWhenTheRequestHasNone)
{
    struct Case
    {
        Strings headers;
        std::string expected;
    };
    // The header name is matched without regard to case, and an empty value still counts as set:
    // the third case sends an empty User-Agent rather than the configured one.
    const Case cases[] = {
        { {}, StandInClient::userAgent },
        { { { "user-agent", "Mine/1" } }, "Mine/1" },
        { { { "User-Agent", "" } }, "" },
    };

    for (const auto& c : cases)
    {
        stand.client->callApi ("/ua", "GET", {}, nullptr, c.headers, {}, {}, "application/json").get();
        // The backend keeps the requests of earlier rounds too, so the current one is the last.
        const auto request = stand.backend.requests().back();
        // A count of one proves that the configured agent was not added beside the caller's own.
        EXPECT_EQ (request.count ("User-Agent"), 1u) << c.expected;
        EXPECT_EQ (request.header ("User-Agent"), c.expected);
    }
}

TEST_F (CallApi, RequestGoesBelowTheBasePathWithEncodedQuery)
{
    const auto request = send ("/rooms/id/42/download", "GET", { { "b", "2" }, { "a", "x y&z" } }, nullptr, {}, {}, {}, "application/json");
    EXPECT_EQ (request.method, "GET");
    // The query comes from a std::map, so a precedes b although b was given first. The & inside
    // the value becomes %26 and cannot start a new parameter.
    EXPECT_EQ (request.target, "/api/v5/auralith/rooms/id/42/download?a=x%20y%26z&b=2");
    EXPECT_TRUE (request.body.empty());
}

TEST_F (CallApi, FormParametersAreUrlEncodedInNameOrder)
{
    const auto request = send ("/form", "POST", {}, nullptr, {}, { { "b", "2" }, { "a", "x y" } }, {}, "text/plain");
    EXPECT_EQ (request.body, "a=x%20y&b=2");
    // The text/plain passed in is replaced, because the form parameters were sent URL-encoded.
    EXPECT_EQ (request.header ("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F (CallApi, FormParametersBecomeAJsonObjectForJson)
{
    const auto request = send ("/form", "POST", {}, nullptr, {}, { { "a", "1" } }, {}, "application/json");
    EXPECT_EQ (request.body, R"({"a":"1"})");
    EXPECT_EQ (request.header ("Content-Type"), "application/json");
}

TEST_F (CallApi, NoBodyWithoutBodyOrFormParameters)
{
    const auto request = send ("/empty", "POST", {}, nullptr, {}, {}, {}, "application/x-www-form-urlencoded");
    EXPECT_TRUE (request.body.empty());
    // Without a body the content type given by the caller is dropped as well.
    EXPECT_EQ (request.count ("Content-Type"), 0u);
}

TEST_F (CallApi, BodyIsSentWithTheGivenContentType)
{
    const auto body = std::make_shared<model::JsonBody> (web::json::value::parse (R"({"b": [1, 2], "a": "x"})"));
    const auto request = send ("/body", "POST", {}, body, {}, {}, {}, "application/json");
    // The keys come out sorted, a before b, whatever their order in the parsed text.
    EXPECT_EQ (request.body, R"({"a":"x","b":[1,2]})");
    EXPECT_EQ (request.header ("Content-Type"), "application/json");
    EXPECT_EQ (request.header ("Content-Length"), std::to_string (request.body.size()));
}

TEST_F (CallApi, FileParametersMakeAMultipartBody)
{
    const auto request = send ("/upload", "POST", {}, nullptr, {}, { { "note", "hi" } }, { { "file", filePart() } }, "multipart/form-data");

    const std::string prefix = "multipart/form-data; boundary=";
    const auto contentType = request.header ("Content-Type");
    // rfind with position 0 can only match at the start, so this tests for a prefix. ASSERT stops
    // the test here, since substr below would throw on a shorter header.
    ASSERT_EQ (contentType.rfind (prefix, 0), 0u);
    const auto boundary = contentType.substr (prefix.size());
    // The boundary is read back from the header, so the test does not depend on its value. Form
    // fields come before files, and only the last delimiter ends in two dashes.
    EXPECT_EQ (request.body,
               "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi"
               + "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"data.bin\"\r\n"
               + "Content-Type: application/octet-stream\r\n\r\nbytes"
               + "\r\n--" + boundary + "--\r\n");
}

TEST (ApiClientParameters, TextOfPathParameters)
{
    EXPECT_EQ (ApiClient::parameterToString (int64_t { -42 }), "-42");
    EXPECT_EQ (ApiClient::parameterToString (std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ (ApiClient::parameterToString (std::string ("a b")), "a b");
}

TEST (ApiClientParameters, PathParametersStayInOneSegment)
{
    EXPECT_EQ (api::encodePathSegment ("-7"), "-7");
    // Slashes, the question mark, the hash and the percent sign are escaped, so the value can
    // neither add a segment nor begin a query. The dots stay as they are.
    EXPECT_EQ (api::encodePathSegment ("../a/b c?d#e%"), "..%2Fa%2Fb%20c%3Fd%23e%25");
}

//==============================================================================
TEST_F (CallApi, UnsupportedMediaTypesOfAnOperationFailAtOnce)
{
    struct Case
    {
        api::ApiOperation operation;
        int code;
        const char* message;
    };
    // The first list holds the types an operation produces, the second those it consumes. An
    // unsupported answer type gives 400, an unsupported body type 415.
    const Case cases[] = {
        { { "ExampleApi", "fetch", "GET", "/x", { "text/plain" }, {} }, 400, "ExampleApi->fetch does not produce any supported media type" },
        { { "ExampleApi", "store", "POST", "/x", {}, { "text/csv" } }, 415, "ExampleApi->store does not consume any supported media type" },
    };

    for (const auto& c : cases)
    {
        try
        {
            api::callOperation<void> (*stand.client, c.operation, {}, std::string ("ua"));
            ADD_FAILURE() << c.message;
        }
        catch (const ApiException& e)
        {
            EXPECT_EQ (e.error_code().value(), c.code);
            EXPECT_STREQ (e.what(), c.message);
        }
    }
    EXPECT_TRUE (stand.backend.requests().empty());
}

TEST_F (CallApi, OperationsConsumingMultipartSendTheBodyModelAsParts)
{
    static const api::ApiOperation upload { "ExampleApi", "upload", "POST", "/upload", {}, { "multipart/form-data" } };
    stand.backend.answer ("POST", "/upload", ScriptedResponse::json ("{}"));

    auto login = std::make_shared<model::UserLoginInfo>();
    login->username.set ("me");
    api::callOperation<void> (*stand.client, upload, {}, std::nullopt, api::BodyParameter { "info", login }).get();

    const auto request = stand.backend.requests().back();
    EXPECT_EQ (request.header ("Content-Type").rfind ("multipart/form-data; boundary=", 0), 0u);
    // The part's name joins the parameter name and the model's field name with a dot: info and
    // username give info.username.
    EXPECT_NE (request.body.find ("name=\"info.username\"\r\n\r\nme\r\n"), std::string::npos);
}

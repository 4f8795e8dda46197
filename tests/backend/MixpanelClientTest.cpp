#include "backend/MixpanelClient.h"

#include "support/CapturedStreams.h"
#include "support/StandInAnalytics.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
const std::string token = "0123456789abcdef0123456789abcdef";

Mixpanel::MixpanelClient makeClient (const std::string& host, std::map<std::string, std::string> defaults = {})
{
    Mixpanel::MixpanelClient client (token, host, std::move (defaults), "device-1");
    client.setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
    return client;
}

TEST (MixpanelEscapeJson, EscapesQuotesBackslashesAndTheShortControlEscapesOnly)
{
    // Five control characters have a short escape. The byte 0x01 has none and passes through
    // unchanged, as do UTF-8 bytes and the slash.
    const std::pair<std::string, std::string> cases[] = {
        { "plain", "plain" },
        { "say \"hi\"", "say \\\"hi\\\"" },
        { "a\\b", "a\\\\b" },
        { "\b\t\n\f\r", "\\b\\t\\n\\f\\r" },
        { std::string ("\x01") + "x", std::string ("\x01") + "x" },
        { "R\xc3\xa4ume", "R\xc3\xa4ume" },
        { "/", "/" },
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ (Mixpanel::escapeJson (text), escaped) << text;
}

TEST (MixpanelEvent, MembersInOrderWithEventValuesWinning)
{
    // The defaults are given unsorted and come out in key order. "os" is in both sets: the event's
    // value wins and takes the same place in the order. The time is passed in, so the whole text
    // can be compared.
    const auto client = makeClient ("h", { { "os", "Linux 6" }, { "app_version_string", "2.0.3" }, { "plugin_format", "LV2" } });
    EXPECT_EQ (
        client.makeEventJson ("42", "login", { { "timestamp", "T" }, { "os", "over\"ridden" } }, 1700000000),
        R"({"event":"login","properties":{"token":")" + token
            + R"(","distinct_id":"device-1","time":1700000000,"app_version_string":"2.0.3","os":"over\"ridden","plugin_format":"LV2","timestamp":"T","user_id":"42"}})");

    // An event property named "user_id" replaces the id given to track.
    EXPECT_NE (client.makeEventJson ("42", "e", { { "user_id", "99" } }, 0).find (R"("user_id":"99")"), std::string::npos);
}

TEST (MixpanelEvent, TimestampIsUtcWithMilliseconds)
{
    const auto stamp = makeClient ("h").getCurrentTimestamp();
    EXPECT_TRUE (std::regex_match (stamp, std::regex (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"))) << stamp;
}

TEST (MixpanelTracker, RefusesOnlyTheEmptyIdAndZero)
{
    const Mixpanel::MixpanelTracker tracker (token, "h");
    // The text is compared, not its numeric value: "00" and " 0" are accepted although both would
    // read as zero.
    const std::pair<const char*, bool> cases[] = { { "", false }, { "0", false }, { "00", true }, { " 0", true }, { "17", true } };
    for (const auto& [id, valid] : cases)
    {
        // Created anew for each case, so that the message of one does not count for the next.
        CapturedStreams streams;
        EXPECT_EQ (tracker.isValidUserId (id), valid) << id;
        EXPECT_EQ (streams.standardError(), valid ? "" : "Error: Invalid user ID (empty).\n") << id;
    }
}

TEST (MixpanelTrack, SendsTheEventAsAnEscapedQuery)
{
    StandInAnalytics service;
    auto client = makeClient (service.host(), { { "language", "de" } });

    CapturedStreams streams;
    // The name holds characters that mean something in JSON or in a query. A raw ampersand, for
    // instance, would end the data parameter early.
    EXPECT_TRUE (client.track ("42", "select_content", { { "content_name", "Kirche \"St. Ä\"\t/&?" } }));
    EXPECT_EQ (streams.standardError(), "");

    const auto events = service.events();
    ASSERT_EQ (events.size(), 1u);
    const auto& sent = events.front();
    EXPECT_EQ (sent.rest, "&verbose=1");
    EXPECT_EQ (sent.userAgent, "MixpanelCppClient/1.0");
    // Only unreserved characters travel unencoded.
    const auto query = sent.target.substr (sent.target.find ("data=") + 5, sent.target.find ('&') - sent.target.find ("data=") - 5);
    // The query is the text between "data=" and the first ampersand. Each byte is either
    // unreserved or a percent sign with two upper-case hex digits.
    EXPECT_TRUE (std::regex_match (query, std::regex ("([A-Za-z0-9._~-]|%[0-9A-F]{2})*"))) << query;

    // Read back from the parsed event, so escaping and encoding must undo each other exactly.
    EXPECT_EQ (sent.property ("content_name"), juce::String (juce::CharPointer_UTF8 ("Kirche \"St. \xc3\x84\"\t/&?")));
    EXPECT_EQ (sent.property ("token"), juce::String (token));
    EXPECT_EQ (sent.property ("distinct_id"), "device-1");
    EXPECT_EQ (sent.property ("user_id"), "42");
    EXPECT_EQ (sent.property ("language"), "de");
    // Either integer width will do, but a time sent as text or as a fraction would fail.
    EXPECT_TRUE (sent.event["properties"]["time"].isInt() || sent.event["properties"]["time"].isInt64());
    EXPECT_EQ (sent.event["event"].toString(), "select_content");
}

// One scripted answer, whether track() must accept it, and the exact text expected on standard
// error.
struct AnswerCase
{
    const char* name;
    ScriptedResponse answer;
    bool accepted;
    const char* diagnostic;
};

// Found by GoogleTest through the type's namespace. Without it a failing case would be shown as
// raw bytes.
void PrintTo (const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class MixpanelAnswerTest : public testing::TestWithParam<AnswerCase>
{
};

TEST_P (MixpanelAnswerTest, AcceptsOnlyAnOkWithTheSuccessMarker)
{
    const auto& c = GetParam();
    StandInAnalytics service;
    service.answer (c.answer);
    auto client = makeClient (service.host());
    // Only the silent service needs a short limit; the answered cases keep the
    // client's own, since a loaded machine can take longer than a short limit
    // to finish the handshake and read an answer that did arrive.
    if (c.answer.neverAnswer)
        client.setTimeLimits (3000, 300);

    CapturedStreams streams;
    EXPECT_EQ (client.track ("42", "login", {}), c.accepted);
    EXPECT_EQ (streams.standardError(), c.diagnostic);
    EXPECT_EQ (streams.standardOutput(), "");
}

ScriptedResponse silent()
{
    ScriptedResponse answer;
    answer.neverAnswer = true;
    return answer;
}

// The marker is matched as text: {"status":1} counts as success, while the same JSON with a space
// after the colon is refused. The HTTP status comes first, so the 400 is reported as such although
// its body holds the marker. GoogleTest accepts only letters, digits and underscores in the case
// names.
INSTANTIATE_TEST_SUITE_P (
    Table,
    MixpanelAnswerTest,
    testing::Values (AnswerCase { "verboseSuccess", ScriptedResponse::json (R"({"status":1,"error":null})"), true, "" },
                     AnswerCase { "spacedStatus", ScriptedResponse::json (R"({"status": 1})"), false,
                                  "[Mixpanel] API returned error: {\"status\": 1}\n" },
                     AnswerCase { "bareOne", ScriptedResponse::json ("1"), false, "[Mixpanel] API returned error: 1\n" },
                     AnswerCase { "refusedEvent", ScriptedResponse::json (R"({"status":0,"error":"token"})"), false,
                                  "[Mixpanel] API returned error: {\"status\":0,\"error\":\"token\"}\n" },
                     AnswerCase { "badRequest", ScriptedResponse::json (R"({"status":1})", 400, "Bad Request"), false,
                                  "[Mixpanel] HTTP error: 400\n" },
                     AnswerCase { "neverAnswers", silent(), false, "[Mixpanel] Request timed out\n" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (MixpanelTrack, AnUntrustedCertificateSendsNothing)
{
    StandInAnalytics service (StandInBackend::Security::httpsUntrusted);
    auto client = makeClient (service.host());

    CapturedStreams streams;
    EXPECT_FALSE (client.track ("42", "login", {}));
    // Only the start is compared, because the reason that follows is worded by the library.
    // Finding the text at position 0 makes this a prefix test.
    EXPECT_EQ (streams.standardError().rfind ("[Mixpanel] Request failed: ", 0), 0u) << streams.standardError();
    EXPECT_TRUE (service.events().empty());
}

TEST (MixpanelTrack, NoServiceCannotConnect)
{
    const auto url = StandInBackend::refusingHostUrl();
    const auto host = url.substr (url.find ("://") + 3);
    auto client = makeClient (host);

    CapturedStreams streams;
    EXPECT_FALSE (client.track ("42", "login", {}));
    EXPECT_EQ (streams.standardError(), "[Mixpanel] Could not connect to: " + host + "\n");
}
} // namespace

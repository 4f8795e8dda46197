#include "backend/EventTracker.h"

#include "backend/BackendTestSupport.h"
#include "platform/SystemFacts.h"
#include "support/CapturedStreams.h"
#include "support/StandInAnalytics.h"
#include "support/ZombieChildren.h"

#include <gtest/gtest.h>

namespace
{
/** A tracker sending to the analytics stand-in; the streams are captured
    for as long as it lives. */
class TrackerTest : public testing::Test
{
protected:
    // Members are destroyed in reverse order, so the service and the captured streams outlast the
    // tracker that uses them.
    StandInAnalytics service;
    CapturedStreams streams;
    std::unique_ptr<EventTracker> tracker;
    // Points into the object that the tracker owns: it is valid only while that tracker lives, and
    // makeTracker() renews it.
    EventTrackerMixpanelImpl* impl = nullptr;

    // Five seconds for a whole request is ample for the tests in which the service answers.
    void SetUp() override { makeTracker (5000); }

    void TearDown() override { tracker.reset(); }

    // Builds the chain from the inside out: transport, implementation, tracker. The transport's
    // client is configured first, because the transport is moved into the implementation and the
    // local pointer is null from then on.
    void makeTracker (long totalTimeLimitMs)
    {
        auto transport = std::make_unique<Mixpanel::MixpanelTracker> ("0123456789abcdef0123456789abcdef", service.host());
        transport->getClient()->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
        transport->getClient()->setTimeLimits (3000, totalTimeLimitMs);
        transport->setDefaultProperties (Mixpanel::makeDefaultProperties ("VST3"));

        auto implementation = std::make_unique<EventTrackerMixpanelImpl> (std::move (transport));
        // Taken before the move below, which leaves the local pointer null.
        impl = implementation.get();
        tracker = std::make_unique<EventTracker>();
        tracker->setImpl (std::move (implementation));
    }

    /** Waits until every tracked event has been sent or dropped. */
    void finish() { impl->stopAllThreads(); }

    // Finds the first event with the given content name, or null if there is none. The result
    // points into the vector passed in, so that vector must outlive it.
    const StandInAnalytics::TrackRequest* find (const std::vector<StandInAnalytics::TrackRequest>& events, const char* contentName)
    {
        for (const auto& event : events)
            if (event.property ("content_name") == contentName)
                return &event;
        return nullptr;
    }
};

TEST_F (TrackerTest, DisabledSendsNothingAndStartsNoThread)
{
    // A valid id, so that being disabled is the only reason left for sending nothing.
    impl->setUserId ("42");
    impl->setEnabled (false);
    impl->trackLogIn();
    impl->trackLogOut();
    SpaceContentDescription space;
    space.ID = 5;
    tracker->trackContentSelectedEvent (space, false, 1.0f);
    impl->trackSessionInfo (juce::RelativeTime::seconds (10), juce::RelativeTime(), false, 1.0f, 1, 0.0f);

    // Asked before finish(), which would end a thread that had been started by mistake and so hide
    // it.
    EXPECT_FALSE (impl->hasActiveThreads());
    finish();
    EXPECT_TRUE (service.events().empty());
    EXPECT_EQ (streams.standardOutput(), "");
    EXPECT_EQ (streams.standardError(), "");
}

TEST_F (TrackerTest, AnInvalidUserIdSendsNothingAndTheThreadIsReleased)
{
    for (const char* id : { "", "0" })
    {
        impl->setUserId (id);
        impl->trackLogIn();
    }
    // A refused event takes a thread too, and it still counts here. After finish() the timer's
    // callback is called by hand, and then no thread may be left.
    EXPECT_TRUE (impl->hasActiveThreads());
    finish();
    tracker->timerCallback();
    EXPECT_FALSE (impl->hasActiveThreads());

    EXPECT_TRUE (service.events().empty());
    EXPECT_EQ (streams.standardError(), "Error: Invalid user ID (empty).\nError: Invalid user ID (empty).\n");
}

// The machine's identifier that every event carries costs no process: none is
// left behind for as long as the host runs.
TEST_F (TrackerTest, TheFirstEventLeavesNoZombieProcess)
{
    impl->setUserId ("42");
    impl->trackLogIn();
    finish();
    // An assertion rather than an expectation, because front() on an empty vector is undefined.
    ASSERT_EQ (service.events().size(), 1u);
    EXPECT_EQ (service.events().front().property ("distinct_id"), SystemFacts::deviceIdentifier());
    EXPECT_EQ (zombieChildren(), 0);
}

TEST_F (TrackerTest, LoginCarriesTheDefaultPropertiesInKeyOrder)
{
    impl->setUserId ("42");
    impl->trackLogIn();
    finish();

    const auto events = service.events();
    ASSERT_EQ (events.size(), 1u);
    const auto& json = events.front().json;
    // Each search starts where the previous key was found, so a key that stands too early is
    // missed. With "time" ahead of "distinct_id", the search for "time" would begin behind it and
    // fail.
    size_t position = 0;
    for (const char* key :
         { "\"event\":\"login\"", "\"token\"", "\"distinct_id\"", "\"time\"", "\"app_version_string\":\"2.0.3\"", "\"cpu_model\"",
           "\"host_name\"", "\"language\"", "\"os\":\"Linux ", "\"plugin_format\":\"VST3\"", "\"timestamp\"", "\"user_id\":\"42\"" })
    {
        const auto found = json.find (key, position);
        ASSERT_NE (found, std::string::npos) << key << " in " << json;
        position = found;
    }
    EXPECT_EQ (streams.standardOutput(), "[OK] Login event sent for user_id: 42\n");
}

TEST_F (TrackerTest, SessionEventSendsWholeSecondsAndFractions)
{
    impl->setUserId ("42");
    // The durations are cut, not rounded: 12.9 gives 12 and 3.99 gives 3. The compensation id is
    // 4294967297, whose low 32 bits are 1, and 1 is what arrives.
    impl->trackSessionInfo (juce::RelativeTime::seconds (12.9), juce::RelativeTime::seconds (3.99), true, 0.5f, (1LL << 32) + 1, -0.5f);
    finish();

    const auto events = service.events();
    ASSERT_EQ (events.size(), 1u);
    const auto& sent = events.front();
    EXPECT_EQ (sent.event["event"].toString(), "timer");
    EXPECT_EQ (sent.property ("session_duration"), "12");
    EXPECT_EQ (sent.property ("bypass_duration"), "3");
    EXPECT_EQ (sent.property ("out_eq_edited"), "1");
    EXPECT_EQ (sent.property ("compensation_mix"), "0.500000");
    EXPECT_EQ (sent.property ("balance"), "-0.500000");
    EXPECT_EQ (sent.property ("compensation"), "1");
    EXPECT_EQ (streams.standardOutput(), "[OK] Timer event sent for user_id: 42, session: 12s, bypass: 3s\n");
}

TEST_F (TrackerTest, ContentEventsByKind)
{
    impl->setUserId ("42");

    SpaceContentDescription space;
    space.ID = 5;
    space.Name = "Hall";
    tracker->trackContentSelectedEvent (space, true, 0.75f);

    PlaybackSystemDescription system;
    system.ID = 6;
    system.Name = "Speakers";
    tracker->trackContentSelectedEvent (system, true, 0.5f);

    HeadphonesContentDescription headphones;
    // 2147483648 is one more than a signed 32-bit number can hold, so it is expected as
    // -2147483648 and is still sent.
    headphones.ID = 1LL << 31;
    headphones.Name = "Phones";
    tracker->trackContentSelectedEvent (headphones, false, 1.0f);

    // The ID is left unset and the event is still expected, with content_id 0. A space without an
    // ID is dropped further down.
    HeadphoneCompensationDescription compensation;
    compensation.Name = "Default";
    tracker->trackContentSelectedEvent (compensation, false, 1.0f);

    BinauralProfileDescription profile;
    profile.ID = 1;
    // Differs from ID on purpose: the event must carry 77, not 1.
    profile.binauralId = 77;
    profile.Name = "Profile";
    tracker->trackContentSelectedEvent (profile, false, 1.0f);

    // Not sent: a space with ID 0, an ID whose low 32 bits are 0, a kind that is no choice.
    SpaceContentDescription noSpace;
    noSpace.Name = "NoSpace";
    tracker->trackContentSelectedEvent (noSpace, false, 1.0f);
    HeadphonesContentDescription wrapped;
    wrapped.ID = 1LL << 32;
    wrapped.Name = "Wrapped";
    tracker->trackContentSelectedEvent (wrapped, false, 1.0f);
    tracker->trackContentSelectedEvent (NewsDescription {}, false, 1.0f);
    tracker->trackContentSelectedEvent (ContentDescriptionVariant {}, false, 1.0f);

    finish();
    const auto events = service.events();
    // Nine events were tracked and the last four must be missing.
    EXPECT_EQ (events.size(), 5u);

    struct Expected
    {
        const char* name;
        const char* type;
        const char* id;
    };
    for (const auto& e :
         { Expected { "Hall", "room", "5" }, Expected { "Speakers", "speaker", "6" }, Expected { "Phones", "headphone", "-2147483648" },
           Expected { "Default", "compensation", "0" }, Expected { "Profile", "binauralprofile", "77" } })
    {
        // Looked up by name, since events sent from separate threads may arrive in any order.
        const auto* sent = find (events, e.name);
        ASSERT_NE (sent, nullptr) << e.name;
        EXPECT_EQ (sent->event["event"].toString(), "select_content");
        EXPECT_EQ (sent->property ("content_type"), e.type) << e.name;
        EXPECT_EQ (sent->property ("content_id"), e.id) << e.name;
        EXPECT_EQ (sent->hasProperty ("roominess"), juce::String (e.type) == "room") << e.name;
        EXPECT_NE (streams.standardOutput().find (std::string ("[OK] Select_content event sent for user_id: 42, content: ") + e.name
                                                  + " (type: " + e.type + ")\n"),
                   std::string::npos)
            << e.name;
    }
    // The loop has already asserted that this event arrived, so the pointer is not null here.
    EXPECT_EQ (find (events, "Hall")->property ("roominess"), "0.750000");
    EXPECT_EQ (find (events, "Hall")->property ("room_eq_edited"), "1");
}

TEST_F (TrackerTest, EventsOfTheSameMomentEachHaveAThread)
{
    impl->setUserId ("42");
    SpaceContentDescription space;
    space.ID = 5;
    space.Name = "Hall";
    PlaybackSystemDescription system;
    system.ID = 6;
    system.Name = "Speakers";
    // Three rounds of two events make six. None may be lost because another one is still being
    // sent.
    for (int i = 0; i < 3; ++i)
    {
        tracker->trackContentSelectedEvent (space, false, 1.0f);
        tracker->trackContentSelectedEvent (system, false, 1.0f);
    }
    finish();
    EXPECT_EQ (service.events().size(), 6u);
}

TEST_F (TrackerTest, TheUserIdIsTakenWhenTheEventIsTracked)
{
    impl->setUserId ("42");
    impl->trackLogOut();
    // Cleared straight after tracking, possibly before the thread has sent anything. The event
    // must still carry 42.
    impl->setUserId ("");
    finish();

    const auto events = service.events();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events.front().property ("user_id"), "42");
    EXPECT_EQ (streams.standardOutput(), "[OK] Logout event sent for user_id: 42\n");
}

TEST_F (TrackerTest, TeardownWaitsForARequestInFlight)
{
    // The tracker from SetUp() goes first, so that only the one with the shorter limit is at work.
    tracker.reset();
    // Long enough for the connection and the request to arrive on a loaded machine;
    // the answer never comes, so the limit is always reached.
    makeTracker (2000);
    ScriptedResponse silent;
    silent.neverAnswer = true;
    service.answer (silent);

    impl->setUserId ("42");
    impl->trackLogIn();
    // Destroying the tracker has to block until the request has run into its limit. If it returned
    // early, the timeout message would not be there yet. From here on impl dangles.
    tracker.reset();

    EXPECT_EQ (streams.standardError(), "[Mixpanel] Request timed out\n");
    EXPECT_EQ (service.events().size(), 1u);
}

TEST (MixpanelEventTracker, IsBuiltFromTheSettingsWithItsTimerRunning)
{
    ScopedBuildSettings settings;
    const auto tracker = makeMixpanelEventTracker ("LV2");
    EXPECT_NE (tracker->getImpl(), nullptr);
    // The timer runs from the start, while a thread appears only once something is tracked.
    EXPECT_TRUE (tracker->isTimerRunning());
    EXPECT_FALSE (tracker->getImpl()->hasActiveThreads());
}
} // namespace

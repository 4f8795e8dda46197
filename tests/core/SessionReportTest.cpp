/*
 * Checks the usage report that a processor sends when it is destroyed. A recorder installed as its
 * tracker appends each report to a vector owned by the fixture, which is still there after the
 * processor and the recorder are gone. Instead of waiting, the tests move the start times into the
 * past, destroy the processor and then read the vector.
 */
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

namespace
{
struct SessionRecorder : EventTrackerImpl
{
    struct Report
    {
        double session, bypass;
        bool outEQEdited;
        float mix;
        long long compensation;
        float balance;
    };
    std::vector<Report>& reports;

    explicit SessionRecorder (std::vector<Report>& r) : reports (r) {}
    void trackContentSelected (ContentDescriptionVariant, bool, float) override {}
    void trackLogIn() override {}
    void trackLogOut() override {}
    void trackSessionInfo (const juce::RelativeTime& session, const juce::RelativeTime& bypass, bool edited, float mix, long long id,
                           float balance) override
    {
        reports.push_back ({ session.inSeconds(), bypass.inSeconds(), edited, mix, id, balance });
    }
    void setUserId (const juce::String&) override {}
    void setEnabled (bool) override {}
    bool hasActiveThreads() const override { return false; }
    void stopAllThreads() override {}
    void periodicCleanup() override {}
};

class SessionReport : public FreshHomeTest
{
protected:
    std::vector<SessionRecorder::Report> reports;

    /** A processor that ran: its message loop ticked (unless `ticked` is false). */
    std::unique_ptr<RoomcraftAudioProcessor> makeProcessor (bool ticked = true)
    {
        auto p = std::make_unique<RoomcraftAudioProcessor>();
        auto tracker = std::make_shared<EventTracker>();
        tracker->setImpl (std::make_unique<SessionRecorder> (reports));
        // The recorder goes in before the tick, so whatever the first tick releases reaches it and
        // not the tracker the processor was built with.
        p->usageTracker = tracker;
        if (ticked)
            p->timerCallback();
        return p;
    }
};
} // namespace

TEST_F (SessionReport, OnlySessionsLongerThanFiveSecondsAreReported)
{
    // Shutdown itself takes a moment (it waits for the workers), so the cases keep
    // clear of the edge. A processor built only to be looked at (no message loop
    // ever ticked, as in a host's scan) reports nothing.
    const struct
    {
        // The ages lie 500 ms either side of the five-second limit, so the short session still
        // counts as short if its shutdown takes a few hundred milliseconds.
        juce::int64 ageMs;
        bool ticked, reported;
    } cases[] = { { 4500, true, false }, { 5500, true, true }, { 5500, false, false } };
    for (const auto& c : cases)
    {
        reports.clear();
        auto p = makeProcessor (c.ticked);
        // The start time and nowMs use the same clock, so subtracting the age makes the session
        // look that old at once.
        p->runStartMs = RoomcraftAudioProcessor::nowMs() - c.ageMs;
        p.reset();
        EXPECT_EQ (reports.size(), c.reported ? 1u : 0u) << c.ageMs << (c.ticked ? "" : ", never ticked");
    }
}

TEST_F (SessionReport, ReportsTheSetupAndTheTimeSwitchedOff)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    // The mix is set in percent but reported as a fraction, so 50 arrives as 0.5. The balance is
    // reported as it was set.
    setPlainValue (p->getPrivateTree(), "Compensation mix", 50.0f);
    setPlainValue (p->getPrivateTree(), "Balance", -0.5f);
    // This id doesn't fit in 32 bits, so the check below fails if it is narrowed anywhere on its
    // way to the report.
    p->setNonParamsData (NonParameterDataManager::kHeadphoneCompensation, (juce::int64) 1234567890123);
    p->outputEQ.bands[0].gainDb = 3.0f;
    p->outEQWasUpdated();

    setPlainValue (p->getPublicTree(), "Plugin State", 0.0f); // off from here to the end
    p->runStartMs -= 10000;
    // The shift has to come after the switch-off, which is where the off period begins. With 2 s
    // added, the report gives about 2 s of bypass within a 10 s session, and the tolerance of 0.5
    // s absorbs the real running time.
    p->bypassStartMs -= 2000;
    p.reset();

    ASSERT_EQ (reports.size(), 1u);
    const auto& r = reports.front();
    EXPECT_NEAR (r.session, 10.0, 0.5);
    EXPECT_NEAR (r.bypass, 2.0, 0.5) << "an off period still open counts up to the end";
    EXPECT_TRUE (r.outEQEdited);
    EXPECT_NEAR (r.mix, 0.5f, 1e-3f);
    EXPECT_EQ (r.compensation, 1234567890123);
    EXPECT_NEAR (r.balance, -0.5f, 1e-3f);
}

TEST_F (SessionReport, AnOutputEqSwitchedOffIsNotEdited)
{
    auto p = makeProcessor();
    p->outputEQ.bands[0].gainDb = 3.0f;
    p->outEQWasUpdated();
    // The band still holds its 3 dB. An output equaliser counts as edited only when it differs
    // from the default and is also switched on.
    setPlainValue (p->getPrivateTree(), "Output EQ", 0.0f);
    p->runStartMs -= 10000;
    p.reset();

    ASSERT_EQ (reports.size(), 1u);
    EXPECT_FALSE (reports.front().outEQEdited);
    EXPECT_EQ (reports.front().bypass, 0.0) << "never prepared: no bypass time";
}

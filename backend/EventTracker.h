#pragma once

#include "backend/MixpanelClient.h"
#include "content/ContentDescriptions.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

/** The back end of the usage tracker. */
class EventTrackerImpl
{
public:
    virtual ~EventTrackerImpl() = default;

    /** A content item was chosen; the flag and the value are the room EQ's
        edited mark and the roominess of a space. */
    virtual void trackContentSelected (ContentDescriptionVariant content, bool roomEqEdited, float roominess) = 0;
    virtual void trackLogIn() = 0;
    virtual void trackLogOut() = 0;
    /** The end of one processor's use. */
    virtual void trackSessionInfo (const juce::RelativeTime& useTime,
                                   const juce::RelativeTime& bypassTime,
                                   bool outEqEdited,
                                   float compensationMix,
                                   long long compensationId,
                                   float balance) = 0;
    /** The account events are sent for from now on; events already tracked
        keep the id they were tracked with. */
    virtual void setUserId (const juce::String& userId) = 0;
    virtual void setEnabled (bool enabled) = 0;
    virtual bool hasActiveThreads() const = 0;
    /** Waits for every event that is still being sent. */
    virtual void stopAllThreads() = 0;
    /** Releases the threads of events that have been sent. */
    virtual void periodicCleanup() = 0;
};

/** The usage tracker: sends usage events of the logged-in user, each on a
    short-lived thread of its own, and once a second releases the threads that
    have finished. Tracking calls never wait for the network. */
class EventTracker : public juce::Timer
{
public:
    EventTracker();
    /** Stops the timer and waits for the events still being sent. */
    ~EventTracker() override;

    void setImpl (std::unique_ptr<EventTrackerImpl> implementation);
    /** Empty when no back end is set; callers check before they use it. */
    EventTrackerImpl* getImpl() const noexcept { return impl.get(); }

    void trackContentSelectedEvent (ContentDescriptionVariant content, bool roomEqEdited, float roominess);

    void timerCallback() override;

private:
    std::unique_ptr<EventTrackerImpl> impl;
};

/** Sends every event to the analytics service through the Mixpanel client. */
class EventTrackerMixpanelImpl : public EventTrackerImpl
{
public:
    explicit EventTrackerMixpanelImpl (std::unique_ptr<Mixpanel::MixpanelTracker> tracker);
    ~EventTrackerMixpanelImpl() override;

    void trackContentSelected (ContentDescriptionVariant content, bool roomEqEdited, float roominess) override;
    void trackLogIn() override;
    void trackLogOut() override;
    void trackSessionInfo (const juce::RelativeTime& useTime,
                           const juce::RelativeTime& bypassTime,
                           bool outEqEdited,
                           float compensationMix,
                           long long compensationId,
                           float balance) override;
    void setUserId (const juce::String& newUserId) override;
    void setEnabled (bool shouldBeEnabled) override;
    bool hasActiveThreads() const override;
    void stopAllThreads() override;
    void periodicCleanup() override;

    Mixpanel::MixpanelTracker* getTracker() const noexcept { return tracker.get(); }

    /** What one event carries besides the user id. */
    struct EventData
    {
        enum Type : int
        {
            login = 0,
            logout = 1,
            contentSelected = 2,
            timer = 3
        };

        int eventType = login;
        int useSeconds = 0;
        int bypassSeconds = 0;
        ContentDescriptionVariant content;
        bool roomEqEdited = false;
        float roominess = 1.0f;
        bool outEqEdited = false;
        float compensationMix = 1.0f;
        float balance = 0.0f;
    };

    /** Sends one event; its name is its key in the thread map. */
    class EventThread : public juce::Thread
    {
    public:
        EventThread (const juce::String& name,
                     Mixpanel::MixpanelTracker* tracker,
                     EventTrackerMixpanelImpl* owner,
                     const juce::String& userId,
                     EventData data);
        ~EventThread() override;

        void run() override;

    private:
        void send();

        Mixpanel::MixpanelTracker* tracker;
        EventTrackerMixpanelImpl* owner;
        const juce::String userId;
        const EventData data;
    };

private:
    void startEvent (EventData data);
    /** Called with the lock held. */
    void eraseDoneThreads();

    std::unique_ptr<Mixpanel::MixpanelTracker> tracker;
    juce::String userId;
    juce::CriticalSection lock;
    std::atomic<bool> enabled { true };
    std::map<juce::String, std::shared_ptr<EventThread>> threads;
    std::vector<juce::String> doneThreads;
};

/** The usage tracker as the program uses it: the Mixpanel back end with the
    analytics host and token of the build settings, the default properties of
    this machine and wrapper, and the clean-up timer running. */
std::shared_ptr<EventTracker> makeMixpanelEventTracker (const juce::String& wrapperTypeName);

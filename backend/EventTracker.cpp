#include "backend/EventTracker.h"

#include "core/BuildSettings.h"

#include <iostream>

namespace
{
/** Identifiers go out as their low 32 bits, read as a signed number. */
std::string identifierText (juce::int64 id)
{
    return std::to_string (static_cast<juce::int32> (static_cast<juce::uint32> (static_cast<juce::uint64> (id))));
}

std::string flagText (bool flag)
{
    return flag ? "1" : "0";
}

int wholeSeconds (const juce::RelativeTime& time)
{
    const auto seconds = time.inSeconds();
    return static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, seconds));
}

void writeConfirmation (const std::string& line)
{
    // One write per line, so that lines of concurrent events do not mix.
    std::cout << (line + "\n") << std::flush;
}
} // namespace

//==============================================================================
EventTracker::EventTracker() = default;

EventTracker::~EventTracker()
{
    stopTimer();
    if (impl != nullptr)
    {
        impl->stopAllThreads();
        impl.reset();
    }
}

void EventTracker::setImpl (std::unique_ptr<EventTrackerImpl> implementation)
{
    impl = std::move (implementation);
}

void EventTracker::trackContentSelectedEvent (ContentDescriptionVariant content, bool roomEqEdited, float roominess)
{
    if (impl != nullptr)
        impl->trackContentSelected (std::move (content), roomEqEdited, roominess);
}

void EventTracker::timerCallback()
{
    if (impl != nullptr)
        impl->periodicCleanup();
}

//==============================================================================
EventTrackerMixpanelImpl::EventTrackerMixpanelImpl (std::unique_ptr<Mixpanel::MixpanelTracker> t) : tracker (std::move (t))
{
}

EventTrackerMixpanelImpl::~EventTrackerMixpanelImpl()
{
    stopAllThreads();

    const juce::ScopedLock guard (lock);
    threads.clear();
    doneThreads.clear();
}

void EventTrackerMixpanelImpl::trackContentSelected (ContentDescriptionVariant content, bool roomEqEdited, float roominess)
{
    EventData data;
    data.eventType = EventData::contentSelected;
    data.content = std::move (content);
    data.roomEqEdited = roomEqEdited;
    data.roominess = roominess;
    startEvent (std::move (data));
}

void EventTrackerMixpanelImpl::trackLogIn()
{
    EventData data;
    data.eventType = EventData::login;
    startEvent (std::move (data));
}

void EventTrackerMixpanelImpl::trackLogOut()
{
    EventData data;
    data.eventType = EventData::logout;
    startEvent (std::move (data));
}

void EventTrackerMixpanelImpl::trackSessionInfo (const juce::RelativeTime& useTime,
                                                 const juce::RelativeTime& bypassTime,
                                                 bool outEqEdited,
                                                 float compensationMix,
                                                 long long compensationId,
                                                 float balance)
{
    EventData data;
    data.eventType = EventData::timer;
    data.useSeconds = wholeSeconds (useTime);
    data.bypassSeconds = wholeSeconds (bypassTime);
    HeadphoneCompensationDescription compensation;
    compensation.ID = compensationId;
    data.content = compensation;
    data.outEqEdited = outEqEdited;
    data.compensationMix = compensationMix;
    data.balance = balance;
    startEvent (std::move (data));
}

void EventTrackerMixpanelImpl::setUserId (const juce::String& newUserId)
{
    const juce::ScopedLock guard (lock);
    userId = newUserId;
}

void EventTrackerMixpanelImpl::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
}

bool EventTrackerMixpanelImpl::hasActiveThreads() const
{
    const juce::ScopedLock guard (lock);
    return ! threads.empty();
}

void EventTrackerMixpanelImpl::startEvent (EventData data)
{
    if (! enabled)
        return;

    const auto stamp = juce::String (juce::Time::currentTimeMillis());
    std::shared_ptr<EventThread> thread;
    {
        const juce::ScopedLock guard (lock);
        // Two events within one millisecond (a space and its playback system)
        // each get a thread of their own.
        auto name = stamp;
        for (int n = 1; threads.find (name) != threads.end(); ++n)
            name = stamp + "-" + juce::String (n);

        thread = std::make_shared<EventThread> (name, tracker.get(), this, userId, std::move (data));
        threads.emplace (name, thread);
    }
    thread->startThread();
}

void EventTrackerMixpanelImpl::eraseDoneThreads()
{
    for (const auto& name : doneThreads)
    {
        const auto found = threads.find (name);
        if (found == threads.end())
            continue;

        // The thread has recorded itself as done and no longer needs the lock.
        found->second->waitForThreadToExit (-1);
        threads.erase (found);
    }
    doneThreads.clear();
}

void EventTrackerMixpanelImpl::periodicCleanup()
{
    const juce::ScopedLock guard (lock);
    eraseDoneThreads();
}

void EventTrackerMixpanelImpl::stopAllThreads()
{
    std::vector<std::shared_ptr<EventThread>> running;
    {
        const juce::ScopedLock guard (lock);
        eraseDoneThreads();
        for (const auto& entry : threads)
            running.push_back (entry.second);
    }

    // Never with the lock held: an ending thread takes it to record itself.
    for (const auto& thread : running)
    {
        thread->signalThreadShouldExit();
        thread->waitForThreadToExit (-1);
    }
}

//==============================================================================
EventTrackerMixpanelImpl::EventThread::EventThread (const juce::String& name,
                                                    Mixpanel::MixpanelTracker* t,
                                                    EventTrackerMixpanelImpl* o,
                                                    const juce::String& user,
                                                    EventData d)
    : juce::Thread (name), tracker (t), owner (o), userId (user), data (std::move (d))
{
}

EventTrackerMixpanelImpl::EventThread::~EventThread()
{
    waitForThreadToExit (-1);
}

void EventTrackerMixpanelImpl::EventThread::run()
{
    send();

    const juce::ScopedLock guard (owner->lock);
    owner->doneThreads.push_back (getThreadName());
}

void EventTrackerMixpanelImpl::EventThread::send()
{
    std::string eventName;
    std::map<std::string, std::string> properties;
    std::string contentName;
    std::string contentType;

    switch (data.eventType)
    {
        case EventData::login: eventName = "login"; break;
        case EventData::logout: eventName = "logout"; break;
        case EventData::timer:
        {
            eventName = "timer";
            const auto* compensation = std::get_if<HeadphoneCompensationDescription> (&data.content);
            properties["session_duration"] = std::to_string (data.useSeconds);
            properties["bypass_duration"] = std::to_string (data.bypassSeconds);
            properties["out_eq_edited"] = flagText (data.outEqEdited);
            properties["compensation_mix"] = std::to_string (data.compensationMix);
            properties["balance"] = std::to_string (data.balance);
            properties["compensation"] = identifierText (compensation != nullptr ? compensation->ID : 0);
            break;
        }
        case EventData::contentSelected:
        {
            eventName = "select_content";
            juce::int64 id = 0;
            bool zeroIdAllowed = false;

            if (const auto* space = std::get_if<SpaceContentDescription> (&data.content))
            {
                contentType = "room";
                id = space->ID;
                contentName = space->Name.toStdString();
                properties["room_eq_edited"] = flagText (data.roomEqEdited);
                properties["roominess"] = std::to_string (data.roominess);
            }
            else if (const auto* system = std::get_if<PlaybackSystemDescription> (&data.content))
            {
                contentType = "speaker";
                id = system->ID;
                contentName = system->Name.toStdString();
            }
            else if (const auto* headphones = std::get_if<HeadphonesContentDescription> (&data.content))
            {
                contentType = "headphone";
                id = headphones->ID;
                contentName = headphones->Name.toStdString();
            }
            else if (const auto* compensation = std::get_if<HeadphoneCompensationDescription> (&data.content))
            {
                // The editor's "Default" compensation has the ID 0 and is sent.
                contentType = "compensation";
                id = compensation->ID;
                contentName = compensation->Name.toStdString();
                zeroIdAllowed = true;
            }
            else if (const auto* profile = std::get_if<BinauralProfileDescription> (&data.content))
            {
                contentType = "binauralprofile";
                id = profile->binauralId;
                contentName = profile->Name.toStdString();
            }
            else
            {
                return;
            }

            if (static_cast<juce::uint32> (static_cast<juce::uint64> (id)) == 0 && ! zeroIdAllowed)
                return;

            properties["content_type"] = contentType;
            properties["content_id"] = identifierText (id);
            properties["content_name"] = contentName;
            break;
        }
        default: return;
    }

    const auto user = userId.toStdString();
    if (! tracker->isValidUserId (user))
        return;

    properties["timestamp"] = tracker->getClient()->getCurrentTimestamp();
    if (! tracker->getClient()->track (user, eventName, properties))
        return;

    switch (data.eventType)
    {
        case EventData::login: writeConfirmation ("[OK] Login event sent for user_id: " + user); break;
        case EventData::logout: writeConfirmation ("[OK] Logout event sent for user_id: " + user); break;
        case EventData::contentSelected:
            writeConfirmation ("[OK] Select_content event sent for user_id: " + user + ", content: " + contentName
                               + " (type: " + contentType + ")");
            break;
        case EventData::timer:
            writeConfirmation ("[OK] Timer event sent for user_id: " + user + ", session: " + std::to_string (data.useSeconds)
                               + "s, bypass: " + std::to_string (data.bypassSeconds) + "s");
            break;
        default: break;
    }
}

//==============================================================================
std::shared_ptr<EventTracker> makeMixpanelEventTracker (const juce::String& wrapperTypeName)
{
    auto eventTracker = std::make_shared<EventTracker>();

    const auto& settings = BuildSettings::get();
    auto transport =
        std::make_unique<Mixpanel::MixpanelTracker> (settings.analyticsToken.toStdString(), settings.analyticsHost.toStdString());
    transport->setDefaultProperties (Mixpanel::makeDefaultProperties (wrapperTypeName));

    eventTracker->setImpl (std::make_unique<EventTrackerMixpanelImpl> (std::move (transport)));
    eventTracker->startTimer (1000);
    return eventTracker;
}

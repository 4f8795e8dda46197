#pragma once

#include "backend/EventTracker.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/StandInBackend.h"
#include "support/ui/EditorContent.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <memory>

/** Processors with content and an editor on them, for tests of the editor
    and its panels. Everything is built on the message thread (the test's)
    in the test's temporary home. */
namespace EditorFixtures
{
//==============================================================================
/** A backend stand-in on 127.0.0.1 (HTTPS with the test authority) that the
    product's online test and requests reach, for processors built while it
    lives. */
class BackendStandIn
{
public:
    BackendStandIn();
    ~BackendStandIn();

    /** Lets the processor's service facade trust the stand-in's certificate. */
    void trustFrom (RoomcraftAudioProcessor& processor) const;

    StandInBackend server { StandInBackend::Security::https };
};

//==============================================================================
/** A usage tracker back end that records what it is asked, in order:
    "selected <content type> <id>", "logout", "user <id>", "enabled 0/1". */
class RecordingTracker : public EventTrackerImpl
{
public:
    void trackContentSelected (ContentDescriptionVariant content, bool roomEqEdited, float roominess) override;
    void trackLogIn() override { events.add ("login"); }
    void trackLogOut() override { events.add ("logout"); }
    void trackSessionInfo (const juce::RelativeTime&, const juce::RelativeTime&, bool, float, long long, float) override {}
    void setUserId (const juce::String& userId) override { events.add ("user " + userId); }
    void setEnabled (bool enabled) override { events.add ("enabled " + juce::String ((int) enabled)); }
    bool hasActiveThreads() const override { return false; }
    void stopAllThreads() override {}
    void periodicCleanup() override {}

    juce::StringArray events;
};

/** Puts a recording back end into the processor's usage tracker (which owns it). */
RecordingTracker& recordUsage (RoomcraftAudioProcessor& processor);

/** Points the product's web launcher at a script that records the address
    it is given, for as long as it lives. */
class RecordingOpener
{
public:
    RecordingOpener();
    ~RecordingOpener();

    /** The address the launcher opened since the last call; empty when it
        opened none (waiting a while for the opener to write it). */
    juce::String takeOpened();

    /** True when the launcher has opened nothing since the last call. */
    bool nothingOpened() const { return ! record.exists(); }

private:
    juce::File script, record;
};

//==============================================================================
/** A processor and, when opened, its editor. Neither timer runs on its own:
    the test delivers the processor's queued editor messages with
    deliverMessages() and ticks the editor with tick(), so every step happens
    exactly when the test says. The processor's network side counts as
    started, so no synchronisation starts unless the test starts one. */
class EditorOnProcessor
{
public:
    EditorOnProcessor();
    ~EditorOnProcessor();

    /** Builds the editor as a host asks for it; its timer is stopped. */
    RoomcraftAudioProcessorEditor& openEditor();
    void closeEditor();

    RoomcraftAudioProcessor& processor() { return *audioProcessor; }
    RoomcraftAudioProcessorEditor& editor() { return *openedEditor; }
    bool hasEditor() const { return openedEditor != nullptr; }

    /** Runs the messages the processor queued for the editor, and nothing else of its tick. */
    void deliverMessages();

    /** One tick of the editor's timer. */
    void tick() { openedEditor->timerCallback(); }

    /** Paints the editor at a display scale and keeps the picture for review
        as <test>-<state>.png; returns the picture for pixel probes. */
    juce::Image snapshot (const juce::String& state, float scale = 1.0f);

private:
    std::unique_ptr<RoomcraftAudioProcessor> audioProcessor;
    std::unique_ptr<RoomcraftAudioProcessorEditor> openedEditor;
};

//==============================================================================
/** The component's bounds in the editor's coordinates. */
juce::Rectangle<int> boundsInWindow (const juce::Component& component, const juce::Component& window);

/** Shown on screen: it and every parent up to the window are visible. */
bool isShownIn (const juce::Component& component, const juce::Component& window);

/** The kit control of a tag below a panel, as class T (a test failure when there is none). */
template <typename T>
T& controlIn (juce::Component& panel, juce::int64 tag);

/** Clicks the kit button of a tag below a panel as the framework does for a
    click made in code, and runs the messages that follow. */
void clickIn (juce::Component& panel, juce::int64 tag);
} // namespace EditorFixtures

#include "support/ui/UiTestSupport.h"

template <typename T>
T& EditorFixtures::controlIn (juce::Component& panel, juce::int64 tag)
{
    return UiTest::control<T> (panel, tag);
}

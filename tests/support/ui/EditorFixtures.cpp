/*
 * Connects tests to the product's processor, editor, usage tracker and web launcher. Some fixtures
 * redirect process-wide settings in their constructor and put fixed values back in their
 * destructor, so two of the same kind must not overlap. EditorOnProcessor stops both timers and
 * calls their callbacks by hand, which keeps every step on the test's thread and in its order.
 */
#include "support/ui/EditorFixtures.h"

#include "backend/VADEZOrivazo.h"

#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "support/ContentFixtures.h"
#include "platform/WebLauncher.h"
#include "support/TestCertificates.h"
#include "support/TestHome.h"
#include "support/ui/UiTestSupport.h"

namespace EditorFixtures
{
//==============================================================================
BackendStandIn::BackendStandIn()
{
    auto& settings = BuildSettings::get();
    const auto host = juce::String (server.hostUrl());
    settings.backendHost = host;
    settings.onlineTestBackendPort = host.fromLastOccurrenceOf (":", false, false);
    settings.onlineTestResolvers.clear();
}

BackendStandIn::~BackendStandIn()
{
    auto& settings = BuildSettings::get();
    // The same closed addresses that TestIsolation::closeNetworkServices sets; keep the two in
    // step. They are restored before the server member is destroyed, so the settings never name a
    // server that is gone.
    settings.backendHost = "https://127.0.0.1:1";
    settings.onlineTestBackendPort = "1";
    settings.onlineTestResolvers = { "127.0.0.1:1" };
}

void BackendStandIn::trustFrom (RoomcraftAudioProcessor& processor) const
{
    processor.coordinator->getFacade()->getConfiguration()->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
}

//==============================================================================
void RecordingTracker::trackContentSelected (ContentDescriptionVariant content, bool, float)
{
    juce::int64 id = 0;
    // The enum values serve as positions in the variant, so their order must match its
    // alternatives. Any type not listed is recorded with id 0.
    switch (content.index())
    {
        case eDCSpace: id = std::get<eDCSpace> (content).ID; break;
        case eDCPlaybackSystem: id = std::get<eDCPlaybackSystem> (content).ID; break;
        case eDCHeadphones: id = std::get<eDCHeadphones> (content).ID; break;
        case eDCCompensation: id = std::get<eDCCompensation> (content).ID; break;
        case eDCBinauralProfile: id = std::get<eDCBinauralProfile> (content).ID; break;
        default: break;
    }
    events.add ("selected " + juce::String ((int) content.index()) + " " + juce::String (id));
}

RecordingTracker& recordUsage (RoomcraftAudioProcessor& processor)
{
    auto recorder = std::make_unique<RecordingTracker>();
    // Taken before the move: ownership passes to the tracker but the object stays at its address.
    // The reference is good until the tracker drops or replaces it.
    auto& recording = *recorder;
    processor.usageTracker->setImpl (std::move (recorder));
    return recording;
}

RecordingOpener::RecordingOpener()
    : script (TestHome::get().getChildFile ("record-opened.sh")), record (TestHome::get().getChildFile ("opened.txt"))
{
    // Written whole and then renamed, so the test never reads half an address.
    script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.getFullPathName() + ".part\"\nmv \"" + record.getFullPathName() + ".part\" \""
                                + record.getFullPathName() + "\"\n",
                            false, false, "\n");
    // The launcher is given the script as its program, so it must be executable.
    script.setExecutePermission (true);
    WebLauncher::setOpener (script.getFullPathName());
}

RecordingOpener::~RecordingOpener()
{
    WebLauncher::setOpener ("xdg-open");
}

juce::String RecordingOpener::takeOpened()
{
    UiTest::pumpUntil ([this] { return record.existsAsFile(); }, 20.0);
    // If the wait ran out there is no file, and loading it gives an empty string. Deleting it
    // afterwards lets the next call, and nothingOpened, start afresh.
    const auto opened = record.loadFileAsString();
    record.deleteFile();
    return opened;
}

//==============================================================================
EditorOnProcessor::EditorOnProcessor() : audioProcessor (std::make_unique<RoomcraftAudioProcessor>())
{
    // Timer callbacks arrive through the message loop, so stopping the timer before the loop runs
    // again keeps it from ticking by itself.
    audioProcessor->stopTimer();
    audioProcessor->networkStarted = true;
}

EditorOnProcessor::~EditorOnProcessor()
{
    // The editor holds a reference to its processor and so has to go first.
    closeEditor();
    audioProcessor.reset();
}

RoomcraftAudioProcessorEditor& EditorOnProcessor::openEditor()
{
    // While an editor is active, createEditorIfNeeded returns that same one, and resetting the
    // pointer to it would delete the editor just returned.
    closeEditor();
    openedEditor.reset (dynamic_cast<RoomcraftAudioProcessorEditor*> (audioProcessor->createEditorIfNeeded()));
    openedEditor->stopTimer();
    return *openedEditor;
}

void EditorOnProcessor::closeEditor()
{
    openedEditor.reset();
}

void EditorOnProcessor::deliverMessages()
{
    // A tick that would collect downloads runs every tenth time; this one does not.
    audioProcessor->collectTick = 0;
    audioProcessor->timerCallback();
}

juce::Image EditorOnProcessor::snapshot (const juce::String& state, float scale)
{
    auto image = UiTest::render (*openedEditor, scale);
    UiTest::saveSnapshot (image, state);
    return image;
}

//==============================================================================
juce::Rectangle<int> boundsInWindow (const juce::Component& component, const juce::Component& window)
{
    // A component's bounds are relative to its parent, so the parent is the space to convert from.
    return window.getLocalArea (component.getParentComponent(), component.getBounds());
}

bool isShownIn (const juce::Component& component, const juce::Component& window)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (c == &window)
            return true;
    }
    // The walk ran out of parents without meeting the window, so the component is not inside it,
    // however visible it is.
    return false;
}

void clickIn (juce::Component& panel, juce::int64 tag)
{
    UiTest::click (panel, tag);
}
} // namespace EditorFixtures

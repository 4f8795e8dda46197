#pragma once

#include "content/ContentDescriptions.h"
#include "ui/kit/MVPluginEditorBase.h"

#include <atomic>
#include <map>

class RoomcraftAudioProcessor;

/** The product's editor window. For now a plain window with the product name;
    the panels arrive with the UI kit. */
class RoomcraftAudioProcessorEditor : public MVPluginEditorBase
{
public:
    explicit RoomcraftAudioProcessorEditor (RoomcraftAudioProcessor& processor);
    ~RoomcraftAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    void processorParameterChanged (long long index) override;
    void processorPrivateParameterChanged (long long index) override;
    void controlChanged (MVControlBase* control, ControlAction action) override;

    /** Refreshes the controls that show non-parameter items. */
    void nonParamsDataUpdated (bool fromState, bool fromPreset);

    /** Reloads the output-EQ dialog and curve after a reset. */
    void outputEQWasReset();

    /** Reloads the room-EQ dialog of that space after a reset. */
    void roomEQWasReset (juce::int64 spaceId);

    /** Raised by the processor when downloaded content changed; the timer refreshes the content views. */
    bool dynamicContentChanged = false;

    /** Downloads the processor collected: id → (installed, name or problem). */
    std::map<juce::int64, std::pair<bool, juce::String>> finishedDownloads;

    // Written by the processor's messages, consumed by the editor's timer.
    std::atomic<bool> loginFinished { false };
    std::atomic<bool> startUpStateChanged { false };
    bool startUpRunning = false;
    bool offlineMode = false;
    bool showStatusMessage = false;
    juce::String statusMessage;
    std::atomic<bool> statusMessageChanged { false };
    SoftwareUpdateDescription announcedUpdate;
    std::atomic<bool> updateAvailable { false };

private:
    RoomcraftAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomcraftAudioProcessorEditor)
};

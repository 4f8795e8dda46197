#pragma once

#include "content/ContentDescriptions.h"
#include "content/RoomcraftDCParserDownloader.h"
#include "ui/browser/HeadphonesViewManager.h"
#include "ui/browser/PreviewDialog.h"
#include "ui/browser/SpaceBigImgView.h"
#include "ui/browser/SpacesViewManager.h"
#include "ui/editor/AccountLoginPanel.h"
#include "ui/editor/BottomBarComponent.h"
#include "ui/editor/CompensationGraph.h"
#include "ui/editor/CompensationSettingsComponent.h"
#include "ui/editor/EQ5BandsEditDialog.h"
#include "ui/editor/MVNewsView.h"
#include "ui/editor/MVOnBoardingView.h"
#include "ui/editor/MetersView.h"
#include "ui/editor/PrivacyPopupComponent.h"
#include "ui/editor/RoominessView.h"
#include "ui/editor/SettingsComponent.h"
#include "ui/editor/SmallDialog.h"
#include "ui/editor/SomeErrorDialog.h"
#include "ui/editor/SpaceHeadphonesNewsGroup.h"
#include "ui/editor/TopBarComponent.h"
#include "ui/editor/UpdateDialog.h"
#include "ui/kit/MVPluginEditorBase.h"
#include "ui/kit/MVTooltipComponent.h"
#include "ui/lookandfeel/RoomcraftLookAndFeel.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class RoomcraftAudioProcessor;

/** The one window of both deliverables: a fixed 1096 x 646 editor holding
    every panel, browser and dialog as a plain member, built once and
    afterwards only shown and hidden. It turns the controls' events into
    processor, content and account operations (one dispatch point by control
    ID), follows the processor on a 20 ms timer and rebuilds its views from
    the processor's state whenever that may have changed. Message thread only.

    Its definition is spread by concern: construction and layout here,
    control dispatch, timer, refresh from the processor, and the actions
    behind panel callbacks each in a source file of their own. */
class RoomcraftAudioProcessorEditor : public MVPluginEditorBase,
                                      private juce::ComponentListener
{
public:
    explicit RoomcraftAudioProcessorEditor (RoomcraftAudioProcessor& processor);
    ~RoomcraftAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void processorParameterChanged (long long index) override;
    void processorPrivateParameterChanged (long long index) override;
    void controlChanged (MVControlBase* control, ControlAction action) override;
    /** Tiles first (a space or a headphone model chosen), then, for a kit
        control, the control dispatch with a click. */
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    // Refresh from the processor's state.

    /** Re-reads every non-parameter item into the panels; either flag also
        reloads the output EQ dialog and its button's curve. */
    void nonParamsDataUpdated (bool fromState, bool fromPreset);

    /** Refills every view of downloaded content, then the non-parameter items. */
    void updateDynamicContent();

    /** The News tab, its unread dot and the banner from the latest news item. */
    void updateNewsView();

    /** The room EQ button's curve from the stored room EQ of a space (0: the default EQ). */
    void updateRoomEQBtnCurve (juce::int64 spaceId);

    /** The processor restored the output EQ: the dialog shows it again. */
    void outputEQWasReset();

    /** The processor restored a space's room EQ: the dialog and the button's curve show it again. */
    void roomEQWasReset (juce::int64 spaceId);

    //==============================================================================
    // The timer's steps of its own.

    /** Reports the finished downloads and refills the content views. */
    void checkAsyncDownloadResults();

    /** Moves the preview dialog's ring (for its own item) and the tiles to the
        polled jobs' progress, in the order given. */
    void showDownloadProgress (const std::vector<RoomcraftDCParserDownloader::DownloadProgress>& jobs);

    //==============================================================================
    // Actions behind the panels' callbacks.

    void downloadPreviewedContent();
    void cancelPreviewedDownload();
    /** The answer to a download start, back on the message thread: 0 started. */
    void previewDownloadStarted (juce::int64 id, int result, const juce::String& firstError);
    void roomEQBandEdited (int band);
    void outputEQBandEdited (int band);
    void playbackSystemChosen (juce::int64 systemId);
    void openLatestNewsLink();
    /** Opens a web link; one that cannot be opened is reported with linkNotOpened. */
    bool openLink (const juce::String& address);
    /** Tells the user that a link could not be opened, why, and its address to copy. */
    void linkNotOpened (const juce::String& address);
    /** Tells the user that a folder could not be shown in the file browser, and its path to copy. */
    void folderNotOpened (const juce::File& folder);
    void refreshAccountViews();
    bool logOut();
    void onboardingPageShown (unsigned short page);
    /** Shows the view of a tab: 1 spaces, 2 headphones, 3 news. */
    void viewTabChanged (int tab);

    //==============================================================================
    /** The window's fixed size. */
    static constexpr int editorWidth = 1096;
    static constexpr int editorHeight = 646;

    /** The timer's interval and the periods of its rate-limited steps, in ms. */
    static constexpr int timerIntervalMs = 20;
    static constexpr juce::int64 meterPeriodMs = 40;
    static constexpr juce::int64 progressPeriodMs = 101;

    //==============================================================================
    // Members in construction order; they are destroyed in reverse.

    RoomcraftLookAndFeel lookAndFeel;
    MVComponentWithBackgroundImg bottomPanel;
    MVComponentWithBackgroundImg leftSpeakerIcon, rightSpeakerIcon;
    MVComponentWithBackgroundClr browserArea, tooltipStrip, deviceSelectorArea;
    RoominessView roominessView;
    BottomBarComponent bottomBar;
    MetersView metersView;
    /** Created at the eleventh step of construction; nobody else holds it. */
    std::shared_ptr<TopBarComponent> topBar;
    SpaceHeadphonesNewsGroup viewTabs;
    CompensationSettingsComponent compensationPopover;
    PreviewDialog previewDialog;
    SpaceBigImgView spaceBigImage;
    SpacesViewManager spacesBrowser;
    HeadphonesViewManager headphonesBrowser;
    MVNewsView newsView;
    SomeErrorDialog errorDialog;
    SmallDialog smallDialog;
    AccountLoginPanel accountLoginPanel;
    UpdateDialog updateDialog;
    SettingsComponent settingsPanel;
    PrivacyPopupComponent privacyPopup;
    MVOnBoardingView onboardingView;
    MVTooltipComponent tooltipLine;
    CompensationGraph compensationGraph;
    EQ5BandsEditDialog outputEQDialog;
    EQ5BandsEditDialog roomEQDialog;

    //==============================================================================
    // Editor state: written by the processor's queued messages (on the message
    // thread) and by the constructor, read by the timer.

    /** The content views must be refilled. */
    bool contentRefreshPending = false;
    /** Finished downloads by content id: {installed, name}. */
    std::map<juce::int64, std::pair<bool, juce::String>> finishedDownloads;
    juce::int64 lastProgressPollMs = 0;

    std::atomic<bool> syncStatePending { false };
    bool startUpRunning = false;
    bool isOffline = false;
    std::atomic<bool> loginResultPending { false };
    std::atomic<bool> updateAvailablePending { false };
    bool backendStatusBad = false;
    std::atomic<bool> maintenanceMessagePending { false };
    juce::String maintenanceMessage;

    /** A space is selected, so the playback-system menu belongs on screen
        (while no overlay hides it). */
    bool deviceSelectorWanted = false;

    bool privacyPopupShown = false;
    int spaceSelectionCount = 0;
    int privacyPopupThreshold = 4;

private:
    void loadItemPicturesOnce();
    void placeDeviceSelector();
    /** The bottom panel beneath the settings panel and the EQ dialogs while
        one of them is shown, in its own place otherwise; the device selector
        shown only when wanted and uncovered. */
    void layerOverlays();
    /** The panels that the bottom panel's top rows overlap. */
    std::array<juce::Component*, 3> overlaysOverBottomPanel();
    void componentVisibilityChanged (juce::Component& component) override;
    void takeStartUpStateFrom (bool online, bool startUpThreadRunning);

    // Dispatch steps.
    void handleButtonClick (MVControlBase* control);
    void handleValueChange (MVControlBase* control);
    void handleTileClick (juce::Button* button);
    void outputEQBandToggled (int band, bool on);
    void roomEQBandToggled (int band, bool on);
    void toggleOutputEQDialog();
    void toggleRoomEQDialog();
    void headphoneCompensationChosen();
    void binauralProfileChosen();
    void roominessChanged (double value);
    void privacyAnswered (bool allow);
    void openAccountLink (const juce::String& link, const juce::String& builtIn);
    void closeEQDialog (EQ5BandsEditDialog& dialog);
    /** The loudness compensation of the room convolver that plays. */
    float activeRoomLoudnessGain();

    // Refresh steps.
    void refillOutputEQButtonCurve();
    void setBlurredBackdropVisible (bool shouldBeVisible);

    // Timer steps.
    void pollDownloadProgress (juce::int64 now);
    void feedMeters (juce::int64 now);
    void showStartUpState();
    void showMaintenanceDialog();
    void startOnboardingAfterFirstLogin();
    void reportLoginResult();
    void offerSoftwareUpdate();
    void showCompensationMarker();

    RoomcraftAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomcraftAudioProcessorEditor)
};

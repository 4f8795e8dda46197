/*
 * Builds the plugin window and joins its parts. Most views sit on background, while the preview,
 * login, update and error dialogs are children of the editor itself and lie above it. Views report
 * back through callbacks that lead to the editor's own methods, and starting values come from the
 * processor's settings, its non-parameter data and its coordinator. Once built, the window reacts
 * to overlays opening and closing through componentVisibilityChanged, which lets layerOverlays put
 * the layers in order. The timer starts last and is stopped first.
 */
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include "backend/VADEZOrivazo.h"
#include "core/ProductInfo.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

#include <algorithm>

using Items = NonParameterDataManager;

namespace
{
/** The size a picture gives a component; zero for a missing one. */
juce::Point<int> sizeOf (const std::shared_ptr<MVImage>& picture)
{
    if (picture == nullptr)
        return {};
    const auto [width, height] = picture->getSize();
    return { juce::roundToInt (width), juce::roundToInt (height) };
}
} // namespace

RoomcraftAudioProcessorEditor::RoomcraftAudioProcessorEditor (RoomcraftAudioProcessor& p)
    : MVPluginEditorBase (p),
      roominessView (imageStore, this, p, p.contentLoader),
      bottomBar (imageStore, this, p, p.contentLoader),
      metersView (imageStore, p, p.getPublicSpecs(), p.getPrivateSpecs(), this),
      viewTabs (imageStore, p.getPrivateSpecs(), p.getPrivateTree(), this),
      compensationPopover (imageStore, p, this),
      spaceBigImage (imageStore),
      errorDialog (imageStore),
      smallDialog (imageStore),
      accountLoginPanel (&p, &imageStore),
      updateDialog (imageStore, &p.settings),
      settingsPanel (imageStore, this, p, p.getPrivateSpecs()),
      privacyPopup (imageStore),
      onboardingView (imageStore),
      outputEQDialog (p.getOutputEQBands(), 62, 63, 64),
      roomEQDialog (p.getRoomEQBands(), 73, 74, 75),
      processor (p)
{
    // Comes before the browsers are fed, so that the item pictures are already in the store if the
    // content has been loaded.
    loadItemPicturesOnce();

    setSize (editorWidth, editorHeight);
    // Fixed in size: the limits tell a host or the standalone window never to
    // make it larger (the framework's standalone wrapper otherwise stretches
    // the editor to its window, leaving black beside the fixed layout).
    setResizeLimits (editorWidth, editorHeight, editorWidth, editorHeight);
    // Children inherit this from their parent, so it covers what is placed on background.
    // accountLoginPanel and updateDialog are its siblings and are given theirs separately.
    background.setLookAndFeel (&lookAndFeel);
    background.setBounds (0, 0, editorWidth, editorHeight);
    addAndMakeVisible (background);

    errorDialog.setSize (editorWidth, editorHeight);
    smallDialog.setSize (editorWidth, editorHeight);

    previewDialog.setBounds (0, 0, editorWidth, editorHeight);
    addAndMakeVisible (previewDialog);
    previewDialog.layOut (imageStore);
    previewDialog.setVisible (false);
    previewDialog.downloadAction = [this] { downloadPreviewedContent(); };
    previewDialog.cancelAction = [this] { cancelPreviewedDownload(); };

    topBar = std::make_shared<TopBarComponent> (imageStore, p, p.getPublicSpecs(), this);
    topBar->setBounds (0, 0, editorWidth, 32);
    topBar->backgroundColour = juce::Colours::black;
    topBar->useColour = true;
    topBar->presetSelector.folderNotOpened = [this] (const juce::File& folder) { folderNotOpened (folder); };
    {
        // Either pointer may be null. Without a facade the window starts as offline, with the
        // no-internet icon showing and no maintenance notice.
        const auto coordinator = p.coordinator;
        const auto facade = coordinator != nullptr ? coordinator->getFacade() : nullptr;
        const bool online = facade != nullptr && facade->isOnline();
        takeStartUpStateFrom (online, coordinator != nullptr && coordinator->getStartUpRoutine().isThreadRunning());
        // The backend-OK flag is also false before any status check ran and
        // after one failed for want of a connection: only a message the
        // backend gave, read while online, is a maintenance notice (as when
        // the start-up routine finishes).
        maintenanceMessage = facade != nullptr ? facade->getStatusMessage() : juce::String();
        backendStatusBad = facade != nullptr && ! facade->isBackendOk() && maintenanceMessage.isNotEmpty();
        // A bad status with a message found while offline sets backendStatusBad but leaves this
        // false.
        maintenanceMessagePending = backendStatusBad && online;
    }
    background.addAndMakeVisible (*topBar);

    spaceBigImage.layOut();
    background.addAndMakeVisible (spaceBigImage);

    for (auto* dialog : { &roomEQDialog, &outputEQDialog })
    {
        dialog->setBounds (0, 32, editorWidth, 360);
        dialog->initContent (this, imageStore);
        background.addChildComponent (*dialog);
    }
    // curve is used without a null check, so it must exist by now. Each dialog has its own
    // handler, which receives just the band number.
    roomEQDialog.curve->onBandChanged = [this] (int band) { roomEQBandEdited (band); };
    outputEQDialog.curve->onBandChanged = [this] (int band) { outputEQBandEdited (band); };

    auto& marker = spaceBigImage.positionMarker;
    // The marker is a member of spaceBigImage but a child of background, so this is a window
    // position: centred, directly below the top bar of 32.
    marker.setTopLeftPosition (editorWidth / 2 - marker.getWidth() / 2, 32);
    background.addAndMakeVisible (marker);

    // Gives deviceSelectorArea its size, which has to be known before the area is centred further
    // down.
    placeDeviceSelector();

    settingsPanel.setBounds (0, 32, editorWidth, 361);
    // Only shows the stored setting; a notification here would look like a click by the user.
    settingsPanel.content.usageDataToggle.setToggleState (p.settings.sendUsageData.load(), juce::dontSendNotification);
    settingsPanel.content.zeroLatencyToggle.setToggleState (p.settings.zeroLatency.load(), juce::dontSendNotification);
    background.addChildComponent (settingsPanel);

    bottomPanel.setBackgroundImage (imageStore.getMVImageByName ("bottomPanel_png"));
    const auto panelHeight = bottomPanel.getHeight(), panelWidth = bottomPanel.getWidth();
    // Hangs the panel from y 608, where bottomBar begins: a picture 263 high starts at y 345. In
    // the same way metersView, 216 high, ends level with the panel's lower edge.
    bottomPanel.setTopLeftPosition (0, 608 - panelHeight);
    background.addAndMakeVisible (bottomPanel);
    roominessView.setBounds (824, panelHeight - 216, RoominessView::panelWidth, RoominessView::panelHeight);
    metersView.setBounds (0, panelHeight - 216, MetersView::panelWidth, MetersView::panelHeight);
    bottomPanel.addAndMakeVisible (roominessView);
    bottomPanel.addAndMakeVisible (metersView);
    // Called by hand because a value that is already set brings no change message, and the panel
    // has to match the switch from the start.
    processorParameterChanged (RoomcraftParamDefines::kSafeHeadroom);
    browserArea.setSize (592, 217);
    browserArea.setCentrePosition (panelWidth / 2, panelHeight / 2 + 23);
    deviceSelectorArea.setCentrePosition (panelWidth / 2, 28);
    bottomPanel.addAndMakeVisible (deviceSelectorArea);
    bottomPanel.addAndMakeVisible (browserArea);

    // The combos must hold their entries before this runs, since selecting an ID that a combo
    // lacks selects nothing. They notify later from the message loop, while the direction switch
    // notifies at once, inside this call.
    const auto restore = [this] (MVComboBox& filter, MVComboBox& sort, MVOnOffButton& direction, unsigned filterItem, unsigned sortItem,
                                 unsigned directionItem) {
        filter.setSelectedId ((int) processor.getNonParamsData (filterItem), juce::sendNotificationAsync);
        sort.setSelectedId ((int) processor.getNonParamsData (sortItem), juce::sendNotificationAsync);
        direction.setToggleState ((bool) processor.getNonParamsData (directionItem), juce::sendNotificationSync);
    };

    spacesBrowser.setUp (imageStore, p, this);
    browserArea.addAndMakeVisible (spacesBrowser);
    spacesBrowser.feedWithSpaces (this);
    spacesBrowser.bigView = &spaceBigImage;
    spacesBrowser.previewDialog = &previewDialog;
    restore (spacesBrowser.filterCombo, spacesBrowser.sortCombo, spacesBrowser.sortDirectionSwitch, Items::kSelectedSpacesFilter,
             Items::kSelectedSpacesOrder, Items::kSelectedSpacesOrderDirection);
    spaceBigImage.onPlaybackSystemChosen = [this] (juce::int64 systemId) { playbackSystemChosen (systemId); };

    headphonesBrowser.setUp (imageStore, p, this);
    browserArea.addAndMakeVisible (headphonesBrowser);
    headphonesBrowser.feedWithHeadphones (this);
    headphonesBrowser.bigView = &spaceBigImage;
    headphonesBrowser.previewDialog = &previewDialog;
    // Shares browserArea with spacesBrowser, so it starts hidden instead of covering it.
    headphonesBrowser.setVisible (false);
    restore (headphonesBrowser.filterCombo, headphonesBrowser.sortCombo, headphonesBrowser.sortDirectionSwitch,
             Items::kSelectedHeadphonesFilter, Items::kSelectedHeadphonesOrder, Items::kSelectedHeadphonesOrderDirection);

    viewTabs.setBounds (146, 12, 300, 28);
    browserArea.addAndMakeVisible (viewTabs);
    // 261 is half the banner's width. In the area of 592 by 217 the banner starts at 35, 42, just
    // below the tabs, which end at y 40.
    newsView.setBounds (browserArea.getWidth() / 2 - 261, browserArea.getHeight() / 2 - 66, MVNewsView::bannerWidth,
                        MVNewsView::bannerHeight);
    browserArea.addAndMakeVisible (newsView);
    newsView.newsAction = [this] { openLatestNewsLink(); };
    viewTabs.tabSelector->onSelect = [this] (int tab) { viewTabChanged (tab); };

    tooltipStrip.setBounds (0, 622, editorWidth, 24);
    tooltipStrip.backgroundColour = juce::Colours::black;
    tooltipStrip.useColour = true;
    tooltipLine.setBounds (0, 0, editorWidth, 24);
    tooltipStrip.addAndMakeVisible (tooltipLine);
    background.addAndMakeVisible (tooltipStrip);

    // Covers y 608 to 646 and so overlaps tooltipStrip, which starts at 622; being added later,
    // the bar lies in front.
    bottomBar.setBounds (0, 608, editorWidth, 38);
    background.addAndMakeVisible (bottomBar);

    nonParamsDataUpdated (true, true);

    compensationPopover.setBounds (10, 520, 470, 86);
    compensationPopover.triggerButton = bottomBar.compensationSettingsButton;
    background.addChildComponent (compensationPopover);

    privacyPopup.setCentrePosition (editorWidth / 2, 338);
    // The card listens to the same controls itself to hide; this second registration lets the
    // editor act on the choice.
    for (auto* control : privacyPopup.controls())
        control->addListener (this);
    background.addChildComponent (privacyPopup);
    privacyPopupShown = p.settings.privacyPopupShown.load();

    accountLoginPanel.setLookAndFeel (&lookAndFeel);
    accountLoginPanel.setBounds (getLocalBounds());
    accountLoginPanel.backgroundColour = juce::Colour (RoomcraftColours::greyTransparentBcgr);
    accountLoginPanel.useColour = true;
    accountLoginPanel.productName = ProductInfo::productName;
    accountLoginPanel.productVersion = ProductInfo::versionText;
    accountLoginPanel.initViews();
    addChildComponent (accountLoginPanel);
    accountLoginPanel.refreshCallback = [this] { refreshAccountViews(); };
    accountLoginPanel.logoutCallback = [this] { return logOut(); };
    accountLoginPanel.openLink = [this] (const juce::String& address) { return openLink (address); };
    // Logging out from the settings or from the login panel runs the same logOut, and both get its
    // result back.
    settingsPanel.logoutCallback = [this] { return logOut(); };
    settingsPanel.loginCallback = [this] { accountLoginPanel.openForLogin(); };
    // The same method that refreshCallback runs, so the first display and later refreshes take one
    // path.
    refreshAccountViews();
    tooltipLine.disableTooltips (true);

    updateDialog.setLookAndFeel (&lookAndFeel);
    updateDialog.setBounds (getLocalBounds());
    updateDialog.layOut();
    updateDialog.takeStoredOffer();
    updateDialog.openLink = [this] (const juce::String& address) { return openLink (address); };
    addAndMakeVisible (updateDialog);
    // The result of the check decides whether the dialog stays up. Nothing is painted between the
    // line above and this one, so it cannot flash.
    updateDialog.setVisible (updateDialog.checkHasNewerVersionAndUpdate());

    // The last child added to the editor, so errors appear above the login and update dialogs;
    // smallDialog belongs to background and stays below them.
    addChildComponent (errorDialog);
    background.addChildComponent (smallDialog);

    updateNewsView();
    viewTabChanged (1);

    onboardingView.setBounds (background.getBounds());
    onboardingView.initContent();
    // Set before any page is shown, so the first page is reported too.
    onboardingView.onPageShown = [this] (unsigned short page) { onboardingPageShown (page); };
    background.addChildComponent (onboardingView);

    topBar->productLogo.setVisible (true);
    topBar->syncButton.setVisible (true);
    topBar->startUpSpinner.setEnabled (true);

    // Registered once the layers that layerOverlays rearranges are all in place.
    for (juce::Component* overlay : overlaysOverBottomPanel())
        overlay->addComponentListener (this);

    startTimer (timerIntervalMs);
}

RoomcraftAudioProcessorEditor::~RoomcraftAudioProcessorEditor()
{
    // The timer and the overlay listeners go first, so that neither calls into the editor while
    // its members are being destroyed.
    stopTimer();
    for (juce::Component* overlay : overlaysOverBottomPanel())
        overlay->removeComponentListener (this);
    // JUCE expects components to let go of a look-and-feel before that object is destroyed.
    background.setLookAndFeel (nullptr);
    accountLoginPanel.setLookAndFeel (nullptr);
    updateDialog.setLookAndFeel (nullptr);
    for (auto* control : privacyPopup.controls())
        control->removeListener (this);
}

void RoomcraftAudioProcessorEditor::loadItemPicturesOnce()
{
    auto& loader = *processor.contentLoader;
    // Held for the whole load, so a second caller waits and then finds the work done. If the
    // content is not loaded yet, the method leaves picturesLoaded false and a later call can try
    // again.
    const juce::ScopedLock pictures (loader.picturesLock);
    if (! loader.contentLoaded.load() || loader.picturesLoaded.load())
        return;

    {
        // The lists are locked one after the other, never together, and each for no longer than
        // its own loop.
        const juce::ScopedLock sl (loader.headphonesLock);
        for (const auto& [id, item] : loader.headphones)
            loader.pictureStore->LoadResourcesFromFolder (item.description.folder);
    }
    {
        const juce::ScopedLock sl (loader.spacesLock);
        for (const auto& [id, space] : loader.spaces)
            loader.pictureStore->LoadResourcesFromFolder (space.folder);
    }
    // Set last, so true means that both loops have finished.
    loader.picturesLoaded = true;
}

void RoomcraftAudioProcessorEditor::placeDeviceSelector()
{
    const auto speaker = imageStore.getMVImageByName ("Speaker_svg");
    leftSpeakerIcon.setBackgroundImage (speaker);
    rightSpeakerIcon.setBackgroundImage (speaker);

    auto& combo = spaceBigImage.playbackSystemCombo;
    // The extra 300 leaves room for the speakers. With a combo 200 wide and icons of 20 the area
    // is 500 wide, and the icons are centred at 126 and 374, each 14 from the combo's edge.
    deviceSelectorArea.setSize (combo.getWidth() + 300, combo.getHeight() + 20);
    const auto w = deviceSelectorArea.getWidth(), h = deviceSelectorArea.getHeight();
    combo.setCentrePosition (w / 2, h / 2);
    const auto iconWidth = sizeOf (speaker).x;
    leftSpeakerIcon.setCentrePosition (w / 2 - (combo.getWidth() / 2 + iconWidth + 4), h / 2);
    rightSpeakerIcon.setCentrePosition (w / 2 + combo.getWidth() / 2 + iconWidth + 4, h / 2);
    // The combo remains a member of spaceBigImage, but a component has one parent, so from here on
    // it moves and hides with deviceSelectorArea.
    deviceSelectorArea.addAndMakeVisible (combo);
    deviceSelectorArea.addAndMakeVisible (leftSpeakerIcon);
    deviceSelectorArea.addAndMakeVisible (rightSpeakerIcon);
}

// The constructor, the destructor and layerOverlays all use this list, so an overlay added here is
// listened to, released and layered.
std::array<juce::Component*, 3> RoomcraftAudioProcessorEditor::overlaysOverBottomPanel()
{
    return { &settingsPanel, &roomEQDialog, &outputEQDialog };
}

void RoomcraftAudioProcessorEditor::layerOverlays()
{
    // The bottom panel's top rows (window y 345 to 392: the transparent band
    // with the playback-system menu and its speakers) overlap the settings
    // panel and the EQ dialogs, which lie below it in the window's order. An
    // open overlay must be whole and take its own clicks, so the panel goes
    // beneath the overlays meanwhile (still above the big picture), and the
    // menu, which would show through the see-through EQ dialogs, is hidden.
    const auto& overlays = overlaysOverBottomPanel();
    const bool covered = std::any_of (overlays.begin(), overlays.end(), [] (juce::Component* c) { return c->isVisible(); });
    // roomEQDialog was added before the other two overlays and is the lowest of them, so going
    // behind it puts the panel under all three. With none open the panel returns to just below
    // tooltipStrip, above the overlays.
    bottomPanel.toBehind (covered ? static_cast<juce::Component*> (&roomEQDialog) : &tooltipStrip);
    // deviceSelectorWanted is kept apart from the covering, so closing the last overlay brings the
    // menu back only if it was wanted. The area is not one of the watched overlays, so this does
    // not call back in here.
    deviceSelectorArea.setVisible (deviceSelectorWanted && ! covered);
}

// Which overlay changed does not matter: all are checked again, so closing one while another is
// open keeps the panel beneath.
void RoomcraftAudioProcessorEditor::componentVisibilityChanged (juce::Component&)
{
    layerOverlays();
}

// Uses topBar without a check, so it may be called only after the constructor has created it.
void RoomcraftAudioProcessorEditor::takeStartUpStateFrom (bool online, bool startUpThreadRunning)
{
    topBar->noInternetIcon.setVisible (! online);
    topBar->startUpSpinner.setVisible (startUpThreadRunning);
}

// The window has a fixed size and the constructor places the parts, so there is nothing to lay out
// again.
void RoomcraftAudioProcessorEditor::resized()
{
}

// The editor operations behind the panels' callbacks: downloads from the
// preview dialog, band edits of the EQ dialogs, the playback-system choice,
// the news link, the account views and logging out, the onboarding pages and
// the view tabs.

#include "backend/VADEZOrivazo.h"
#include "content/ContentFiles.h"
#include "content/NewsFile.h"
#include "core/RoomcraftAudioProcessor.h"
#include "platform/WebLauncher.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <optional>

using Items = NonParameterDataManager;

// Item data is copied out of the dialog on the message thread, because the dialog may show
// something else by the time the background job runs. The start code then goes to
// previewDownloadStarted, which handles success and failure alike.
void RoomcraftAudioProcessorEditor::downloadPreviewedContent()
{
    const auto coordinator = processor.coordinator;
    if (coordinator == nullptr)
    {
        // A missing coordinator takes the same route as a failed start: -1 is not 0, so the error
        // dialog opens, here with no further detail.
        previewDownloadStarted (previewDialog.itemId, -1, {});
        return;
    }

    // The package address comes from the backend: asked off the message
    // thread, answered back on it while this editor still exists.
    const auto id = previewDialog.itemId;
    const auto type = (eDCType) previewDialog.itemType;
    const auto item = previewDialog.item;
    // Blocks a second start of the same download while the request is under way;
    // previewDownloadStarted enables the button again whatever the result.
    previewDialog.downloadButton.setEnabled (false);
    juce::Component::SafePointer<RoomcraftAudioProcessorEditor> self (this);
    processor.backgroundRequests.run ([coordinator, id, type, item, self] {
        juce::StringArray errors;
        const auto result = coordinator->startAsyncDownloadForDC (id, type, errors, item);
        // The first error is copied into the message because the array dies with the job. With no
        // errors, index 0 of a juce::StringArray yields an empty string. The editor pointer is
        // tested only inside this message, on the thread where components are deleted.
        juce::MessageManager::callAsync ([self, id, result, firstError = errors[0]] {
            if (auto* editor = self.getComponent())
                editor->previewDownloadStarted (id, result, firstError);
        });
    });
}

void RoomcraftAudioProcessorEditor::previewDownloadStarted (juce::int64 id, int result, const juce::String& firstError)
{
    // Comes before the early returns, as the one button serves whichever item the dialog shows and
    // would otherwise stay disabled.
    previewDialog.downloadButton.setEnabled (true);
    if (result != 0)
    {
        // A failure is reported even when the dialog has moved on to another item, since the check
        // on the item follows only after this.
        errorDialog.ShowMessage ("Could not download the content", firstError);
        return;
    }

    // The dialog may show another item by now; that item's buttons stay as they are.
    if (previewDialog.itemId != id)
        return;
    previewDialog.downloadButton.setVisible (false);
    previewDialog.downloadingButton.setVisible (true);
    previewDialog.progressIndicator.setVisible (true);
}

// Undoes the button swap of previewDownloadStarted, and does so even when there is no downloader
// to take the job from.
void RoomcraftAudioProcessorEditor::cancelPreviewedDownload()
{
    const auto id = previewDialog.itemId;
    if (const auto downloader = processor.parserDownloader)
        downloader->removeDownload (id);

    previewDialog.downloadButton.setVisible (true);
    previewDialog.downloadingButton.setVisible (false);
    previewDialog.progressIndicator.setVisible (false);
    spacesBrowser.setDownloadProgressToButton (id, false, 0.0f);
}

// Copies frequency, gain and Q of one band, 0 to 6, from the dialog to the running EQ. The enabled
// flag is left alone, as outputEQBandToggled sets it. An index outside the range copies nothing
// but still announces the update and redraws the button's curve.
void RoomcraftAudioProcessorEditor::outputEQBandEdited (int band)
{
    if (band >= 0 && band <= 6)
    {
        const auto b = (size_t) band;
        const auto& edited = outputEQDialog.dialogEQ.bands[b];
        // Held until the coefficients are done, so another holder of this lock cannot find new
        // band values beside old coefficients.
        const juce::ScopedLock sl (processor.outputEQLock);
        auto& running = processor.outputEQ.bands[b];
        running.frequency = edited.frequency;
        running.gainDb = edited.gainDb;
        running.Q = edited.Q;
        // Bypass is the inverse of enabled: a band with enabled true stores false here.
        processor.outputEQ.bandBypassed[b].store (! running.enabled);
        // Without a sample rate there is nothing to compute coefficients from, so only the values
        // are kept.
        if (processor.outputEQ.getSampleRate() > 0.0)
            processor.outputEQ.updateCoefficients (b);
    }
    processor.outEQWasUpdated();
    refillOutputEQButtonCurve();
}

// The edit goes first into the stored EQ of the dialog's space, then into the running EQ if that
// space is the selected one. Unlike the output EQ's handler, a band outside 0 to 6 ends the method
// with no update announced.
void RoomcraftAudioProcessorEditor::roomEQBandEdited (int band)
{
    const auto id = roomEQDialog.contentId;
    if (band < 0 || band > 6)
        return;

    const auto b = (size_t) band;
    const auto edited = roomEQDialog.dialogEQ.bands[b];
    auto& loader = *processor.contentLoader;
    RoomEQDescription::Bands stored;
    {
        const juce::ScopedLock sl (loader.roomEQLock);
        auto& entry = loader.getRoomEQ (id).bands[b];
        entry.frequency = edited.frequency;
        entry.gainDb = edited.gainDb;
        entry.Q = edited.Q;
        // A copy of all the bands taken under the lock, so the running EQ below is filled from
        // exactly what was stored here.
        stored = loader.getRoomEQ (id).bands;
    }

    // The dialog's space and the selected environment can differ; then only the stored record
    // changes and the sound stays as it is.
    if ((juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment) == id)
    {
        const juce::ScopedLock sl (loader.roomEQLock);
        // The whole band is assigned, including its enabled flag, so the bypass flag is derived
        // from the stored value and not from the dialog.
        processor.roomEQ.bands[b] = stored[b];
        processor.roomEQ.bandBypassed[b].store (! stored[b].enabled);
        if (processor.roomEQ.getSampleRate() > 0.0)
            processor.roomEQ.updateCoefficients (b);
    }
    processor.roomEQsWereUpdated();
    updateRoomEQBtnCurve (id);
}

void RoomcraftAudioProcessorEditor::playbackSystemChosen (juce::int64 systemId)
{
    spacesBrowser.setCurrentPlaybackSystem (systemId);
    spacesBrowser.updateUI();
    processor.setNonParamsData (Items::kSelectedSpacePlaybackSystem, systemId);

    auto& loader = *processor.contentLoader;
    const auto environment = (juce::int64) processor.getNonParamsData (Items::kSelectedEnvironment);
    // The record keys its systems by position in its file, not by ID.
    std::vector<PlaybackSystemDescription> chosen;
    {
        // Matching records are copied so that tracking runs after the lock is released. An
        // environment that is not a space, such as a headphone model, leaves the list empty and
        // nothing is tracked.
        const juce::ScopedLock sl (loader.spacesLock);
        if (auto it = loader.spaces.find (environment); it != loader.spaces.end())
            for (const auto& entry : it->second.playbackSystems)
                if (entry.second.ID == systemId)
                    chosen.push_back (entry.second);
    }
    for (const auto& system : chosen)
        processor.trackContentSelected (system, false, 1.0f);
    processor.nonParamsDataUpdated (false, false);
}

void RoomcraftAudioProcessorEditor::openLatestNewsLink()
{
    auto& loader = *processor.contentLoader;
    juce::String link;
    {
        // The news list is guarded by the pictures lock. The link is copied out so that the lock
        // is not held while a browser is being started.
        const juce::ScopedLock sl (loader.picturesLock);
        if (loader.news.empty())
            return;
        link = loader.news.front().Link;
    }
    openLink (link);
}

// True means only that an opener was started. A failure known at once is reported here and returns
// false; a later one arrives through the callback, after true was returned.
bool RoomcraftAudioProcessorEditor::openLink (const juce::String& address)
{
    // An opener that started can still fail; it says so later, perhaps after this editor closed.
    const juce::Component::SafePointer<RoomcraftAudioProcessorEditor> self (this);
    if (WebLauncher::open (address, [self, address] (bool opened) {
            if (! opened && self != nullptr)
                self->linkNotOpened (address);
        }))
        return true;
    linkNotOpened (address);
    return false;
}

void RoomcraftAudioProcessorEditor::linkNotOpened (const juce::String& address)
{
    // Keeps only the program's name: "/usr/bin/opener" becomes "opener", and a name without a
    // slash stays whole.
    const auto opener = WebLauncher::getOpener().fromLastOccurrenceOf ("/", false, false);
    const auto why = WebLauncher::isAcceptable (address)
                         ? "No web browser could be started: " + opener + " is missing or failed. Open the address in your browser:"
                         : juce::String ("The address is not a secure web address (https), so it was not opened. "
                                         "Open it in your browser only if you trust it:");
    errorDialog.ShowMessage ("Could not open the link", why, address);
}

void RoomcraftAudioProcessorEditor::folderNotOpened (const juce::File& folder)
{
    const auto opener = WebLauncher::getOpener().fromLastOccurrenceOf ("/", false, false);
    errorDialog.ShowMessage (
        "Could not open the folder",
        "No file browser could be started: " + opener + " is missing or failed. The folder is:", folder.getFullPathName());
}

// Brings the login panel and the settings panel in line with the facade's tokens. Without a
// coordinator a default-constructed record takes their place, so both panels still get filled.
void RoomcraftAudioProcessorEditor::refreshAccountViews()
{
    const auto coordinator = processor.coordinator;
    const auto tokens = coordinator != nullptr ? coordinator->getFacade()->getTokens() : TokensDescription();
    accountLoginPanel.loggedIn = tokens.loginSuccessful;
    accountLoginPanel.userName = tokens.username;
    for (auto* control : accountLoginPanel.loginControls())
        control->setVisible (! tokens.loginSuccessful);
    accountLoginPanel.fillAccountView();
    settingsPanel.content.accountNameLabel.setText (tokens.username, juce::dontSendNotification);
    settingsPanel.setLoggedIn (tokens.loginSuccessful);
}

bool RoomcraftAudioProcessorEditor::logOut()
{
    // Done before the coordinator is looked at, so the stored login goes even when there is no
    // backend to tell.
    ContentLicensesStatusHandler::getTokensFile().deleteFile();

    if (const auto coordinator = processor.coordinator)
    {
        if (const auto tracker = coordinator->getEventTracker())
            if (auto* impl = tracker->getImpl())
            {
                // The event must be tracked before the next line empties the user ID, or it would
                // no longer belong to the user who logged out.
                impl->trackLogOut();
                impl->setUserId ({});
            }

        // The facade forgets the login as the request leaves, so the views
        // below show the user logged out at once; the backend's answer changes
        // nothing (a failure is ignored) and is awaited off the message thread.
        auto answered = coordinator->getFacade()->beginUserLogout();
        processor.backgroundRequests.run ([answered = std::move (answered)] { answered(); });
    }

    // Runs after the facade has dropped its tokens, so a refresh that reads them finds the user
    // logged out. The callback may be unset.
    if (accountLoginPanel.refreshCallback)
        accountLoginPanel.refreshCallback();
    return true;
}

void RoomcraftAudioProcessorEditor::onboardingPageShown (unsigned short page)
{
    // Page 3 brings up the headphones, every other page the spaces. The tab buttons are clicked,
    // not the views switched directly, so the tabs' own state follows. Spaces already on screen
    // are not clicked again.
    if (page == 3)
        viewTabs.headphonesButton->triggerClick();
    else if (! spacesBrowser.isVisible())
        viewTabs.spacesButton->triggerClick();
}

void RoomcraftAudioProcessorEditor::viewTabChanged (int tab)
{
    // An unknown tab leaves the current view up; without this all three would be hidden.
    if (tab < 1 || tab > 3)
        return;

    spacesBrowser.setVisible (tab == 1);
    headphonesBrowser.setVisible (tab == 2);
    newsView.setVisible (tab == 3);
    // Only opening the news while the dot is lit goes on to mark the item as read, so the file is
    // not rewritten on each visit.
    if (tab != 3 || ! viewTabs.unreadDot->isVisible())
        return;

    viewTabs.unreadDot->setVisible (false);
    // Marked in memory as well, so a refresh before the next news fetch does
    // not bring the dot back.
    auto& loader = *processor.contentLoader;
    {
        const juce::ScopedLock sl (loader.picturesLock);
        if (! loader.news.empty())
            loader.news.front().WasRead = true;
    }
    // Written after the lock's scope has ended, so file access does not hold up others who need
    // the news or pictures.
    NewsFile::markRead (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCNews).getChildFile (ContentFiles::newsFile.toString()));
}

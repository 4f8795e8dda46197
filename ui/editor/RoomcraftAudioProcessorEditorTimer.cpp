// The editor's 20 ms timer: it turns what other threads handed over (flags,
// lists, the processor's levels and the downloads' progress) into changes of
// the window, in a fixed order, and consumes each one-shot flag exactly once.

#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include "backend/VADEZOrivazo.h"
#include "core/RoomcraftAudioProcessor.h"
#include "core/RoomcraftUtilities.h"

#include <utility>

void RoomcraftAudioProcessorEditor::timerCallback()
{
    MVPluginEditorBase::timerCallback();

    const auto now = juce::Time::currentTimeMillis();
    feedMeters (now);
    if (contentRefreshPending)
        checkAsyncDownloadResults();
    pollDownloadProgress (now);
    showStartUpState();
    showMaintenanceDialog();
    startOnboardingAfterFirstLogin();
    reportLoginResult();
    offerSoftwareUpdate();
    showCompensationMarker();
}

void RoomcraftAudioProcessorEditor::feedMeters (juce::int64 now)
{
    const auto elapsed = now - metersView.lastMeterUpdateMs;
    if (elapsed < meterPeriodMs)
        return;

    metersView.lastMeterUpdateMs = now;
    for (auto [meter, levels] : { std::pair { &metersView.inputMeter, &processor.inputMeter }, std::pair { &metersView.outputMeter, &processor.outputMeter } })
        meter->setSignalLevels (levels->leftLevel.load(), levels->rightLevel.load(), elapsed, levels->leftClip.load(), levels->rightClip.load());
}

void RoomcraftAudioProcessorEditor::checkAsyncDownloadResults()
{
    contentRefreshPending = false;

    if (! finishedDownloads.empty())
    {
        const auto finished = std::exchange (finishedDownloads, {});
        juce::StringArray failed;
        for (const auto& [id, result] : finished)
        {
            if (previewDialog.isVisible() && previewDialog.itemId == id)
                previewDialog.setVisible (false);
            spacesBrowser.setDownloadProgressToButton (id, false, 0.0f);
            if (! result.first)
                failed.add (result.second);
        }

        if (! failed.isEmpty())
        {
            errorDialog.ShowMessage ("Problem with content download", "There was problem downloading some content: \n" + failed.joinIntoString (", ") + ".");
            errorDialog.okAction = [this] { errorDialog.okAction = nullptr; };
        }
    }

    updateDynamicContent();
}

void RoomcraftAudioProcessorEditor::pollDownloadProgress (juce::int64 now)
{
    if (now - lastProgressPollMs < progressPeriodMs)
        return;
    lastProgressPollMs = now;

    const auto downloader = processor.parserDownloader;
    if (downloader == nullptr || ! downloader->exchangeProgressChanged())
        return;

    // The downloader copies the jobs under its lock; nothing here holds it.
    showDownloadProgress (downloader->getDownloadsProgress());
}

void RoomcraftAudioProcessorEditor::showDownloadProgress (const std::vector<RoomcraftDCParserDownloader::DownloadProgress>& jobs)
{
    for (const auto& job : jobs)
    {
        // A transfer that does not know its length yet reports none: that is no progress, not a division by zero.
        const auto fraction = job.totalBytes > 0 ? (float) job.downloadedBytes / (float) job.totalBytes : 0.0f;
        if (job.id == 0 || job.id == previewDialog.itemId)
        {
            previewDialog.progressIndicator.progress = juce::jlimit (0.0f, 1.0f, fraction);
            previewDialog.progressIndicator.repaint();
        }
        spacesBrowser.setDownloadProgressToButton (job.id, true, fraction);
    }
}

void RoomcraftAudioProcessorEditor::showStartUpState()
{
    if (! syncStatePending.exchange (false))
        return;
    topBar->startUpSpinner.setVisible (startUpRunning);
    topBar->noInternetIcon.setVisible (isOffline);
}

void RoomcraftAudioProcessorEditor::showMaintenanceDialog()
{
    if (! maintenanceMessagePending.exchange (false) || ! backendStatusBad)
        return;

    // The backend's own text is written first; the notice then shows its fixed sentence.
    smallDialog.message.setText (maintenanceMessage, false);
    smallDialog.setType (SmallDialog::backendMaintenance);
    smallDialog.setVisible (true);
    smallDialog.toFront (false);
}

void RoomcraftAudioProcessorEditor::startOnboardingAfterFirstLogin()
{
    if (processor.settings.onboardShown.load() || accountLoginPanel.isVisible() || errorDialog.isVisible())
        return;

    const auto coordinator = processor.coordinator;
    if (coordinator == nullptr || ! coordinator->getFacade()->getTokens().loginSuccessful)
        return;

    processor.settings.update ([] (PersistanceSettingsHandler& s) { s.onboardShown = true; });
    onboardingView.showOnStart();
}

void RoomcraftAudioProcessorEditor::reportLoginResult()
{
    if (! loginResultPending.exchange (false))
        return;

    const auto coordinator = processor.coordinator;
    const bool succeeded = coordinator != nullptr && coordinator->getFacade()->getTokens().loginSuccessful;
    const bool userLoggedIn = std::exchange (accountLoginPanel.loginHandedOver, false);
    if (succeeded)
    {
        if (accountLoginPanel.isVisible())
        {
            accountLoginPanel.closeAfterSplash = true;
            accountLoginPanel.showSmallErrorSplash ("Successfully logged in.");
        }
    }
    else if (userLoggedIn || accountLoginPanel.isVisible() || accountLoginPanel.loggedIn)
    {
        // A failure concerns a user who logged in (even one who closed the
        // panel meanwhile), is logging in, or had a login to lose.
        // The start-up routine also reports the empty login of a home that
        // never held one: that is no failure, only the views follow.
        // The views follow the lost login first, and the message lies over
        // the login fields: after OK the user can log in again at once,
        // instead of facing an account view with nothing but "Close".
        if (accountLoginPanel.refreshCallback)
            accountLoginPanel.refreshCallback();
        accountLoginPanel.showLoginFailure ("Log in process failed!");
        return;
    }

    if (accountLoginPanel.refreshCallback)
        accountLoginPanel.refreshCallback();
}

void RoomcraftAudioProcessorEditor::offerSoftwareUpdate()
{
    if (! updateAvailablePending.exchange (false))
        return;

    const bool shown = updateDialog.checkHasNewerVersionAndUpdate();
    updateDialog.setVisible (shown);
    if (shown)
        updateDialog.toFront (false);
}

void RoomcraftAudioProcessorEditor::showCompensationMarker()
{
    const auto atDefault = [] (const juce::Slider& slider) {
        return RoomcraftUtilities::approximatelyEqual (slider.getValue(), slider.getDoubleClickReturnValue());
    };
    bottomBar.modifiedMarker.setVisible (! (atDefault (compensationPopover.compensationMixSlider) && atDefault (compensationPopover.balanceSlider)));
}

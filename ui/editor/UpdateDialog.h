#pragma once

#include "content/ContentDescriptions.h"
#include "platform/WebLauncher.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"

class PersistanceSettingsHandler;

/** Offers a newer program version found by the update check, with its change
    log, "Download" (opens the download page), "Close" and "Skip" (do not
    offer this version again); after a check the user asked for it also says
    "You have the latest version.". */
class UpdateDialog : public MVComponentWithBackgroundClr,
                     public juce::Button::Listener
{
public:
    /** settings may be null: nothing is then skipped or stored. */
    UpdateDialog (MRImagesContainer& images, PersistanceSettingsHandler* settings);
    ~UpdateDialog() override;

    /** Builds the card for the dialog's current size. */
    void layOut();

    /** Takes the stored offer: version and link from the settings, no change log. */
    void takeStoredOffer();

    /** An answer of the update check: version, link and change log. */
    void offerUpdate (const SoftwareUpdateDescription& update);

    /** Fills the dialog from its fields; true when it is to be shown. */
    bool checkHasNewerVersionAndUpdate();

    void buttonClicked (juce::Button* button) override;

    MVComponentWithBackgroundImg content;
    juce::Label title, currentVersionCaption, currentVersionValue, newVersionCaption, newVersionValue;
    juce::TextEditor changeLog;
    MVKickButton downloadButton, closeButton, skipButton;
    MRImagesContainer* imageStore;
    PersistanceSettingsHandler* settings;
    SoftwareUpdateDescription currentVersion;
    SoftwareUpdateDescription offeredUpdate;
    juce::String changeLogShown;
    /** The next check was asked for by the user: its answer is shown whatever it is. */
    bool manualCheck = false;
    /** Opens the download page; the editor reports a link it could not open. */
    std::function<bool (const juce::String&)> openLink { [] (const juce::String& address) { return WebLauncher::open (address); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateDialog)
};

/*
 * Compares an offered version with the running one and fills a card with the result. The owner
 * sizes the dialog and calls layOut(), then supplies an offer through takeStoredOffer() or
 * offerUpdate(), and then calls checkHasNewerVersionAndUpdate(). Supplying an offer changes only
 * the data; the check copies it into the controls. The check's return value tells the caller
 * whether to show the dialog, since the code here only ever hides it.
 */
#include "ui/editor/UpdateDialog.h"

#include "core/PersistanceSettingsHandler.h"
#include "core/ProductInfo.h"
#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

#include <optional>

UpdateDialog::UpdateDialog (MRImagesContainer& images, PersistanceSettingsHandler* settingsHandler)
    : downloadButton (-1, nullptr, 6),
      closeButton (-1, nullptr, 6),
      skipButton (-1, nullptr, 6),
      imageStore (&images),
      settings (settingsHandler)
{
    currentVersion.version.fromString (ProductInfo::versionText);
}

UpdateDialog::~UpdateDialog()
{
    // layOut() is what registers this listener; JUCE ignores the removal of one that was never
    // added, so a dialog that was never laid out can be destroyed too.
    for (auto* button : { &downloadButton, &closeButton, &skipButton })
        button->removeListener (this);
}

// Needs the dialog's final size beforehand, because the card is centred from it once and is not
// moved when the size changes later.
void UpdateDialog::layOut()
{
    backgroundColour = juce::Colour (RoomcraftColours::greyTransparentBcgr);
    useColour = true;

    content.setBackgroundImage (imageStore->getMVImageByName ("Frame_5_png"));
    content.setCentrePosition (getWidth() / 2, getHeight() / 2);
    addAndMakeVisible (content);

    const auto cw = content.getWidth();
    // Centres a strip that is 40 narrower than the card: for a card 400 wide, 200 - 180 = 20.
    const auto x0 = cw / 2 - (cw - 40) / 2;
    const auto light = juce::Colour (RoomcraftColours::textLightGrey);
    const auto bold = title.getFont().boldened();

    const auto place = [&] (juce::Label& label, juce::Rectangle<int> bounds, const juce::String& text, juce::Justification justification,
                            std::optional<juce::Font> font) {
        label.setBounds (bounds);
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, light);
        // Without a font given, the label keeps its default one, which sets the plain values apart
        // from their bold captions.
        if (font.has_value())
            label.setFont (*font);
        content.addAndMakeVisible (label);
    };
    place (title, { x0, 45, cw - 40, 20 }, "NEW VERSION AVAILABLE!", juce::Justification::centred, bold);
    place (currentVersionCaption, { 30, 120, cw - 40, 20 }, "Current version:", juce::Justification::left, bold);
    place (currentVersionValue, { 160, 120, cw - 40, 20 }, ProductInfo::versionText, juce::Justification::left, std::nullopt);
    place (newVersionCaption, { 30, 150, cw - 40, 20 }, "New version:", juce::Justification::left, bold);
    place (newVersionValue, { 160, 150, cw - 40, 20 }, "1.3.3", juce::Justification::left, std::nullopt);

    changeLog.setBounds (30, 170, cw - 60, 90);
    changeLog.setReadOnly (true);
    changeLog.setMultiLine (true, true);
    changeLog.setEnabled (false);
    changeLog.setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
    changeLog.applyColourToAllText (light);
    // JUCE gives newly set text this colour, so it must be in place before the check fills in the
    // change log.
    changeLog.setColour (juce::TextEditor::textColourId, light);
    changeLog.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    changeLog.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    changeLog.setJustification (juce::Justification::topLeft);
    content.addAndMakeVisible (changeLog);

    const auto buttonPicture = imageStore->getMVImageByName ("button_large_png");
    const std::pair<MVKickButton*, std::pair<int, const char*>> buttons[] = { { &downloadButton, { 280, "Download" } },
                                                                              { &closeButton, { 314, "Close" } },
                                                                              { &skipButton, { 348, "Skip" } } };
    for (const auto& [button, placement] : buttons)
    {
        button->initWithMVImage ({ 0, 0 }, buttonPicture, 6);
        // Centred after the picture is set, as the button takes its size from it. The rows are 34
        // apart, at 280, 314 and 348.
        button->setCentrePosition (cw / 2, placement.first);
        button->addListener (this);
        button->setTexts (placement.second);
        content.addAndMakeVisible (*button);
    }
}

// The settings supply only a version and a link, so the description and the change log are emptied
// rather than left over from an earlier offer. Without settings both strings are empty.
void UpdateDialog::takeStoredOffer()
{
    const auto [version, link] = settings != nullptr ? settings->getNewUpdate() : std::pair<juce::String, juce::String>();
    // Starts from a fresh version, so that no part of an earlier offer remains if the stored text
    // cannot be parsed.
    offeredUpdate.version = PluginVersion();
    offeredUpdate.version.fromString (version);
    offeredUpdate.link = link;
    offeredUpdate.description = {};
    changeLogShown = {};
}

void UpdateDialog::offerUpdate (const SoftwareUpdateDescription& update)
{
    offeredUpdate = update;
    changeLogShown = update.description;
}

bool UpdateDialog::checkHasNewerVersionAndUpdate()
{
    // The flag is a plain yes or no that names no version. Without settings nothing counts as
    // skipped.
    const bool notSkipped = settings == nullptr || ! settings->skipThisNewUpdate.load();

    newVersionValue.setText (offeredUpdate.version.toString (false), juce::dontSendNotification);
    // A line feed after the last line gives its descenders room (see SmallDialog::setType).
    changeLog.setText (changeLogShown.isEmpty() || changeLogShown.endsWithChar ('\n') ? changeLogShown : changeLogShown + "\n", false);

    // Strictly less, so an offer equal to the running version is not newer and the card says that
    // the latest version is installed.
    const bool newer = currentVersion.version.packed < offeredUpdate.version.packed;
    title.setText (newer ? "NEW VERSION AVAILABLE!" : "You have the latest version.", juce::dontSendNotification);
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &downloadButton, &skipButton, &newVersionCaption, &newVersionValue, &changeLog })
        c->setVisible (newer);
    closeButton.setVisible (true);

    // A check the user asked for is answered whatever the outcome, even if the offer was skipped
    // or is not newer. The request is used up here, so the next check follows the normal rule: a
    // newer offer that was skipped returns false.
    if (manualCheck)
    {
        manualCheck = false;
        return true;
    }
    return newer && notSkipped;
}

// Close leaves the skip flag alone, so the same offer can return at the next check. Download keeps
// the dialog open and does nothing when there is no link.
void UpdateDialog::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
    {
        setVisible (false);
    }
    else if (button == &downloadButton)
    {
        // The link comes from the backend (or the settings file): the launcher opens https addresses only.
        if (offeredUpdate.link.isNotEmpty())
            openLink (offeredUpdate.link);
    }
    else if (button == &skipButton)
    {
        // Sets the flag that the next check reads. Without settings the choice is not remembered
        // and the button acts like Close.
        if (settings != nullptr)
            settings->update ([] (PersistanceSettingsHandler& s) { s.skipThisNewUpdate = true; });
        setVisible (false);
    }
}

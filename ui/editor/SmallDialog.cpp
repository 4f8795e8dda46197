/*
 * Shows a framed card with a title, a read-only message and a close button. The constructor builds
 * and places the parts but leaves the message empty, so setType() has to run before the dialog is
 * shown. Closing just hides the dialog, so the same object can be shown again.
 */
#include "ui/editor/SmallDialog.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

SmallDialog::SmallDialog (MRImagesContainer& images) : closeButton (-1, nullptr, 6)
{
    backgroundColour = juce::Colour (RoomcraftColours::greyTransparentBcgr);
    useColour = true;

    content.setBackgroundImage (images.getMVImageByName ("Frame_5_png"));
    content.setCentrePosition (getLocalBounds().getCentre());
    addAndMakeVisible (content);

    const auto cw = content.getWidth();
    // Works out to a margin of 20 on the left: a card 400 wide gives 200 - 180. setType() uses the
    // same 20 for the message.
    const auto x0 = cw / 2 - (cw - 40) / 2;

    title.setBounds (x0, 45, cw - 40, 20);
    title.setText (maintenanceTitle, juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    title.setFont (RoomcraftFonts::BoldHelvetica_n (14.0f));
    content.addAndMakeVisible (title);

    message.setBounds (x0, 90, cw - 40, 60);
    message.setJustification (juce::Justification::centred);
    message.setReadOnly (true);
    message.setCaretVisible (false);
    message.setMultiLine (true, true);
    message.setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
    // Clears the background and both outlines, so the card's picture shows through even when the
    // editor has the focus.
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId })
        message.setColour (id, juce::Colours::transparentBlack);
    message.setColour (juce::TextEditor::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    content.addAndMakeVisible (message);

    closeButton.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("button_large_png"), 6);
    closeButton.setCentrePosition (cw / 2, 341);
    closeButton.addListener (this);
    closeButton.setTexts ("Close");
    content.addAndMakeVisible (closeButton);
}

SmallDialog::~SmallDialog()
{
    closeButton.removeListener (this);
}

// Any type other than the maintenance notice is stored but leaves the texts as they were.
void SmallDialog::setType (eDialogType newType)
{
    type = newType;
    if (type != backendMaintenance)
        return;

    title.setText (maintenanceTitle, juce::dontSendNotification);
    message.setBounds (20, message.getY(), juce::jmax (content.getWidth() - 40, 0), 60);
    message.setJustification (juce::Justification::centred);
    // A line feed after the text, as the login panel's splash has: the editor
    // clips its text to the height of its lines, rounded, which can take up
    // to a pixel off the last line's descenders; the empty line gives room.
    message.setText (maintenanceText + "\n", false);
}

void SmallDialog::resized()
{
    // The title, message and button are children of the card and move with it.
    content.setCentrePosition (getLocalBounds().getCentre());
}

void SmallDialog::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        setVisible (false);
}

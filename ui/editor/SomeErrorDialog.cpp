/*
 * Builds a message card once and then reuses it: the constructor places the controls inside the
 * frame, and ShowMessage() swaps the texts, lays out the button and brings the card to the front.
 * A click on OK comes back through buttonClicked(), which runs the owner's okAction and hides the
 * card. okAction outlives a message: ShowMessage() leaves it as it is, so an owner that wants
 * another action for the next message must set it.
 */
#include "ui/editor/SomeErrorDialog.h"

#include "core/RoomcraftConstants.h"

SomeErrorDialog::SomeErrorDialog (MRImagesContainer& images) : okButton (-1, nullptr, 2), imageStore (&images)
{
    setBounds (0, 0, 1096, 646);
    backgroundColour = juce::Colour (RoomcraftColours::greyTransparentPreviewBcgr);
    useColour = true;

    frame.setBackgroundImage (images.getMVImageByName ("PreviewDlgBckg_png"));
    frame.setCentrePosition (getLocalBounds().getCentre());
    addAndMakeVisible (frame);

    // Read after the picture is set, because the frame gets no explicit size here and the bounds
    // below are fractions of this one.
    const auto fw = frame.getWidth(), fh = frame.getHeight();
    const auto bw = (int) (fw * 0.9);

    okButton.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("PreviewDlgBtn_png"), 2);
    okButton.setTexts ("OK");
    okButton.addListener (this);
    frame.addAndMakeVisible (okButton);

    titleLabel.setBounds (fw / 2 - bw / 2, 15, bw, 30);
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setText ("This is the dummy title for this space", juce::dontSendNotification);
    frame.addAndMakeVisible (titleLabel);

    messageLabel.setBounds (fw / 2 - bw / 2, (int) (fh * 0.6) - 40, bw, 80);
    messageLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    // A minimum scale of 1 keeps long messages from being squeezed sideways to fit.
    messageLabel.setMinimumHorizontalScale (1.0f);
    frame.addAndMakeVisible (messageLabel);

    // In the frame's coordinates, centred on 90% of its height. The copyable field ends at 0.6 *
    // fh + 68 and this row starts at 0.9 * fh - 13, so a frame lower than 270 would make them
    // overlap.
    buttonArea = { fw / 2 - bw / 2, (int) (fh * 0.9) - 13, bw, 26 };

    // Between the message and the buttons; read-only, but selectable and
    // copyable with the keyboard or its context menu.
    copyableField.setBounds (fw / 2 - bw / 2, messageLabel.getBottom() + 4, bw, 24);
    copyableField.setReadOnly (true);
    copyableField.setCaretVisible (false);
    copyableField.setMultiLine (false);
    copyableField.setScrollbarsShown (false);
    copyableField.setFont (juce::Font (13.0f, juce::Font::plain));
    copyableField.setColour (juce::TextEditor::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    copyableField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (RoomcraftColours::mainGrey));
    copyableField.setColour (juce::TextEditor::outlineColourId, juce::Colour (RoomcraftColours::settingsBorder));
    copyableField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (RoomcraftColours::settingsBorder));
    frame.addChildComponent (copyableField);
}

SomeErrorDialog::~SomeErrorDialog()
{
    okButton.removeListener (this);
}

void SomeErrorDialog::ShowMessage (const juce::String& title, const juce::String& message, const juce::String& copyableText)
{
    titleLabel.setText (title, juce::dontSendNotification);
    messageLabel.setText (message, juce::dontSendNotification);
    copyableField.setText (copyableText, false);
    copyableField.moveCaretToTop (false);
    copyableField.setVisible (copyableText.isNotEmpty());
    okButton.setVisible (true);

    // flexEnd pushes the button to the right: an 80 wide button in a 360 wide area starts 280 from
    // the area's left edge. The minimum sizes stop the flex layout from shrinking it.
    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::noWrap;
    row.justifyContent = juce::FlexBox::JustifyContent::flexEnd;
    row.alignItems = juce::FlexBox::AlignItems::stretch;
    row.items.add (juce::FlexItem (okButton)
                       .withMinWidth ((float) okButton.getWidth())
                       .withMinHeight ((float) okButton.getHeight())
                       .withWidth ((float) okButton.getWidth())
                       .withHeight ((float) okButton.getHeight()));
    row.performLayout (buttonArea);

    setVisible (true);
    // An overlay brought forward since (an update offer) must not cover the message.
    toFront (false);
}

void SomeErrorDialog::buttonClicked (juce::Button*)
{
    // A copy runs: the action may clear or replace okAction itself.
    if (auto action = okAction)
        action();
    // Hiding comes last, so the action must not delete this dialog, and a ShowMessage() called
    // from inside it would be hidden again here.
    setVisible (false);
}

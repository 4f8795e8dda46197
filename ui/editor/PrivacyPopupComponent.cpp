/*
 * Fills the card with texts and controls, paints its own rounded background and places everything
 * from the card's size. The constructor gives the buttons their pictures before it sets the size,
 * because resized centres them and needs their final dimensions. The list from controls() drives
 * both adding and removing the listener, so a control added there is covered in both places.
 */
#include "ui/editor/PrivacyPopupComponent.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

// The link gets an empty URL, so it has no page of its own to open and its click is left to the
// listeners, which tell the controls apart by these IDs.
PrivacyPopupComponent::PrivacyPopupComponent (MRImagesContainer& images)
    : allowButton (allowButtonId, nullptr, 6), refuseButton (refuseButtonId, nullptr, 6), settingsLink ("settings.", juce::URL(), settingsLinkId)
{
    const std::tuple<juce::Label*, const char*, bool, juce::Justification> labels[] = {
        { &headlineLabel, "Wouldn't it be cool if you could influence the next product features?", true, juce::Justification::centredLeft },
        { &invitationLabel, "Share your usage data so we can build the features you'll actually use.", false, juce::Justification::centredLeft },
        { &trackedHeadingLabel, "What we track:", true, juce::Justification::centredLeft },
        { &trackedItemLabel, " \xe2\x80\xa2 What rooms, features, and options you use most inside the plugin", false, juce::Justification::centredLeft },
        { &notTrackedHeadingLabel, "What we do not track:", true, juce::Justification::centredLeft },
        { &notTrackedItemLabel, " \xe2\x80\xa2 Any audio or MIDI data:", false, juce::Justification::centredLeft },
        { &footerLabel, "You can change your privacy settings anytime in the", false, juce::Justification::centred },
    };
    for (const auto& [label, text, bold, justification] : labels)
    {
        // Some texts hold bytes beyond ASCII, which a juce::String made straight from a char
        // pointer would not read as UTF-8.
        label->setText (juce::String::fromUTF8 (text), juce::dontSendNotification);
        label->setFont (bold ? RoomcraftFonts::BoldHelvetica_n (12.0f) : RoomcraftFonts::RegularHelvetica_n (12.0f));
        label->setJustificationType (justification);
        addAndMakeVisible (*label);
    }

    // The position 0, 0 is provisional; resized moves both buttons to their places.
    allowButton.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("PrivacyBtn1_svg"), 6);
    allowButton.setTexts ("Allow");
    refuseButton.initWithMVImage ({ 0, 0 }, images.getMVImageByName ("PrivacyBtn2_svg"), 6);
    refuseButton.setTexts ("Don't allow");
    for (auto id : { juce::TextButton::textColourOnId, juce::TextButton::textColourOffId })
    {
        allowButton.setColour (id, juce::Colours::black);
        refuseButton.setColour (id, juce::Colours::white);
    }

    // The false keeps the font at 12; with true the link would scale it to the button's height.
    settingsLink.setFont (RoomcraftFonts::underlined (RoomcraftFonts::RegularHelvetica_n (12.0f)), false, juce::Justification::centred);
    settingsLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (RoomcraftColours::textDimmedClr));

    for (juce::Button* control : controls())
    {
        control->addListener (this);
        addAndMakeVisible (*control);
    }

    // Triggers resized, so the labels and controls must be ready by now.
    setSize (cardWidth, cardHeight);
    backgroundColour = juce::Colour (RoomcraftColours::mainGrey);
    useColour = true;
    borderColour = juce::Colour (RoomcraftColours::settingsBorder);
}

PrivacyPopupComponent::~PrivacyPopupComponent()
{
    for (juce::Button* control : controls())
        control->removeListener (this);
}

void PrivacyPopupComponent::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);
    // The half-pixel inset lets the outline, one pixel wide, cover whole pixels: on a card 558
    // wide it is centred on x 0.5 and 557.5. The lower bound of 0 keeps a tiny card from giving a
    // negative size.
    const juce::Rectangle<float> area (0.5f, 0.5f, (float) juce::jmax (0, getWidth() - 1), (float) juce::jmax (0, getHeight() - 1));
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (borderColour);
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void PrivacyPopupComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Leaves 80 on each side of the text rows: 398 on a card 558 wide.
    const auto labelWidth = juce::jmax (0, w - 160);
    const std::pair<juce::Label*, juce::Point<int>> rows[] = { { &headlineLabel, { 80, 46 } },         { &invitationLabel, { 80, 82 } },
                                                              { &trackedHeadingLabel, { 80, 118 } },  { &trackedItemLabel, { 80, 136 } },
                                                              { &notTrackedHeadingLabel, { 80, 172 } }, { &notTrackedItemLabel, { 80, 190 } },
                                                              { &footerLabel, { 50, 285 } } };
    for (const auto& [label, origin] : rows)
        label->setBounds (origin.x, origin.y, labelWidth, 18);

    // On the full card of 558 by 346 the centres fall at x 192 and 366, y 248.
    allowButton.setCentrePosition (w / 2 - 87, h / 2 + 75);
    refuseButton.setCentrePosition (w / 2 + 87, h / 2 + 75);
    // Overlaps the end of the footer label, which reaches from 50 to 448. The link was added after
    // the labels, so it lies on top and gets the clicks there.
    settingsLink.setBounds (394, 285, 60, 18);
}

void PrivacyPopupComponent::buttonClicked (juce::Button*)
{
    setVisible (false);
}

/*
 * Gives combo boxes and their pop-ups the product's colours and a single 12-point font. The
 * constructor sets the colours and fetches the shared typeface; getPopupMenuFont builds the font
 * from it, and getComboBoxFont returns the same one. The second class inherits all of this and
 * replaces only how the text box is made and how its label is drawn.
 */
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/RoomcraftFonts.h"

RoomcraftComboBoxLookAndFeel::RoomcraftComboBoxLookAndFeel() : helveticaRegularTypeface (RoomcraftFonts::helveticaTypeface (false))
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (RoomcraftColours::menuBackground));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (RoomcraftColours::menuHighlightedItem));
    setColour (juce::PopupMenu::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    setColour (juce::ComboBox::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
    setDefaultSansSerifTypeface (getCustomFont());
    setColour (juce::Label::textColourId, juce::Colour (RoomcraftColours::textLightGrey));
}

RoomcraftComboBoxLookAndFeel::~RoomcraftComboBoxLookAndFeel() = default;

juce::Font RoomcraftComboBoxLookAndFeel::getPopupMenuFont()
{
    // Without the embedded face the family alone still names the product font.
    if (helveticaRegularTypeface == nullptr)
        return RoomcraftFonts::RegularHelvetica_n (12.0f);

    // The point height is converted with the typeface's own factor, so 12 here is a size in points
    // and not the framework's ascent-plus-descent height.
    return juce::Font (helveticaRegularTypeface).withPointHeight (12.0f);
}

juce::Font RoomcraftComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getPopupMenuFont();
}

juce::PopupMenu::Options RoomcraftComboBoxLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (label.getHeight());
}

//==============================================================================
juce::Label* RoomcraftPlainLabelComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    // The combo box takes ownership of the returned label and deletes it.
    return new juce::Label();
}

void RoomcraftPlainLabelComboBoxLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited its text editor shows the text, so only the background and
    // outline are drawn here.
    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId));
        g.setFont (font);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // The line limit is the number of whole font heights that fit: an area 30 high with a font
        // 14 high gives 2 lines. An area lower than the font would give 0, which is raised to 1 so
        // that the text is still drawn.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

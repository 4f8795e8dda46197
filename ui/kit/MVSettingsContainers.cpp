/*
 * Lays out the settings page with flex boxes: rows of controls, framed groups of rows under a
 * title, and a plain column of entries. Items come as raw pointers and are placed by their current
 * width or height, so they need a size before they are added. addItemToLayout() lays the container
 * out at once, while showing, hiding or resizing an item later needs another updateLayout() call.
 * Heights pass upwards from the items to the content wrap, and widths pass down from the category
 * to the wrap and its items.
 */
#include "ui/kit/MVSettingsContainers.h"

namespace
{
/** Appends an item to a container's list and makes it a visible child;
    false for a null item. */
bool appendItem (juce::Component& container, juce::Array<juce::Component*>& items, juce::Component* item)
{
    if (item == nullptr)
        return false;

    items.add (item);
    // addChildComponent() does not make a component visible by itself, so the flag is set here.
    item->setVisible (true);
    container.addChildComponent (item);
    return true;
}

juce::FlexBox singleLineBox (juce::FlexBox::Direction direction,
                             juce::FlexBox::AlignItems alignItems,
                             juce::FlexBox::JustifyContent justify)
{
    juce::FlexBox box;
    box.flexDirection = direction;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignItems = alignItems;
    box.justifyContent = justify;
    return box;
}
} // namespace

SettingsRow::SettingsRow (const juce::String& title) : titleLabel (juce::String(), title)
{
    addAndMakeVisible (titleLabel);
    // This first size triggers resized(), which gives the title 90 by 38 pixels at (5, 1). During
    // construction the call reaches SettingsRow's own updateLayout(), not an override in a derived
    // class.
    setSize (100, 41);
}

// The colour parameter named separator hides the bool member here, so this changes the line's
// colour but not whether it is drawn.
void SettingsRow::setSettingsProperties (const juce::String& title,
                                         const juce::Colour& background,
                                         const juce::Colour& separator,
                                         const juce::Font& titleFont)
{
    titleLabel.setText (title, juce::dontSendNotification);
    backgroundColour = background;
    separatorColour = separator;
    if (titleLabel.getFont() != titleFont)
        titleLabel.setFont (titleFont);
    repaint();
}

void SettingsRow::addItemToLayout (juce::Component* item)
{
    if (appendItem (*this, items, item))
        updateLayout();
}

void SettingsRow::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();
    g.fillAll (backgroundColour);
    if (separator)
    {
        g.setColour (separatorColour);
        g.fillRect (2, height - 1, juce::jmax (width - 4, 0), 1);
    }
}

void SettingsRow::resized()
{
    const auto width = getWidth(), height = getHeight();
    if (width < 1 || height < 1)
        return;

    // A height of 41 gives 39 available, top 1 and an inner height of 38, which leaves the bottom
    // two pixels free, the separator in the last. At heights of 1 and 2 all three values become 0
    // instead of negative.
    const auto available = juce::jmax (height - 2, 0);
    const auto top = juce::jmin (1, available);
    const auto innerHeight = juce::jmax (available - top, 0);
    titleLabel.setBounds (5, top, juce::jmax (width, 10) - 10, innerHeight);
    // Title and items share the same space from x 5: at width 100 the title is 90 wide and the
    // items' area 86.
    layoutArea = { 5, top, juce::jmax (juce::jmax (width, 10) - 14, 0), innerHeight };
    updateLayout();
}

// Places the visible items on one line. The gap is a left margin, 5 for the first visible item and
// itemSpacing for the others: with the default settings, items 30 and 40 wide in a 200 wide row
// start at x 105 and 151.
void SettingsRow::updateLayout()
{
    auto box = singleLineBox (juce::FlexBox::Direction::row, juce::FlexBox::AlignItems::center, itemJustification);

    int tallest = 0;
    for (auto* item : items)
    {
        // The list is public, so it can hold nulls that addItemToLayout() would have refused.
        if (item == nullptr || ! item->isVisible())
            continue;

        const auto leftMargin = box.items.isEmpty() ? 5 : itemSpacing;
        box.items.add (juce::FlexItem (*item)
                           .withMinWidth ((float) item->getWidth())
                           .withHeight ((float) item->getHeight())
                           .withMargin (juce::FlexItem::Margin (0.0f, 0.0f, 0.0f, (float) leftMargin)));
        tallest = juce::jmax (tallest, item->getHeight());
    }

    // The box gets a strip as high as the tallest item, centred in the layout area: in a 41 high
    // row the centre is y 20, so a 24 high item runs from 8 to 32.
    const auto area = juce::Rectangle<int> (layoutArea.getX(), layoutArea.getCentreY() - tallest / 2, layoutArea.getWidth(), tallest);
    box.performLayout (area);
}

//==============================================================================
CategoryContentWrap::CategoryContentWrap()
{
    addChildComponent (overlay);
}

void CategoryContentWrap::addItemToLayout (juce::Component* item)
{
    if (appendItem (*this, items, item))
        updateLayout();
}

void CategoryContentWrap::updateLayout()
{
    auto box =
        singleLineBox (juce::FlexBox::Direction::column, juce::FlexBox::AlignItems::stretch, juce::FlexBox::JustifyContent::flexStart);

    int totalHeight = 0;
    SettingsRow* lastRow = nullptr;
    for (auto* item : items)
    {
        if (item == nullptr || ! item->isVisible())
            continue;

        box.items.add (juce::FlexItem (*item)
                           .withMinHeight ((float) item->getHeight())
                           .withMargin (juce::FlexItem::Margin (0.0f, 14.0f, 0.0f, 14.0f)));
        totalHeight += item->getHeight();

        if (auto* row = dynamic_cast<SettingsRow*> (item))
        {
            // Each visible row gets its line back here and the last one loses it after the loop,
            // so the lines stay right when rows are added or hidden. Items of other types do not
            // count as the last row.
            row->separator = true;
            row->repaint();
            lastRow = row;
        }
    }

    if (lastRow != nullptr)
    {
        lastRow->separator = false;
        lastRow->repaint();
    }

    // Three 41 high rows give a height of 127, with the rows at y 2, 43 and 84. A changed size
    // comes back into this method through resized(); that inner call finds the same total, so its
    // setSize() changes nothing and the recursion ends.
    setSize (getWidth(), totalHeight + 4);
    box.performLayout (juce::Rectangle<int> (0, 2, getWidth(), getHeight()));

    overlay.setBounds (getLocalBounds());
    // Children added later land in front of the overlay, so it is raised after each layout; false
    // leaves the keyboard focus alone.
    overlay.toFront (false);
}

void CategoryContentWrap::resized()
{
    updateLayout();
}

void CategoryContentWrap::enablementChanged()
{
    // isEnabled() also depends on the parents, so disabling the whole category shows the overlay
    // too.
    overlay.setVisible (! isEnabled());
    repaint();
}

void CategoryContentWrap::setTooltip (const juce::String& newTooltip)
{
    // The qualified name reaches the base class; a plain call would recurse. The overlay needs the
    // text as well, being the component under the mouse while the wrap is disabled.
    juce::SettableTooltipClient::setTooltip (newTooltip);
    overlay.setTooltip (newTooltip);
}

juce::Rectangle<float> CategoryContentWrap::frameArea() const
{
    // The half pixel inset lets the 1 pixel outline fill whole pixels: at width 200 the frame runs
    // from 0.5 to 199.5 and the line stays inside the component.
    return { 0.5f, 0.5f, (float) juce::jmax (getWidth() - 1, 0), (float) juce::jmax (getHeight() - 1, 0) };
}

void CategoryContentWrap::paint (juce::Graphics& g)
{
    const auto frame = frameArea();
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (frame, 4.0f);
    g.setColour (borderColour);
    g.drawRoundedRectangle (frame, 4.0f, 1.0f);
}

void CategoryContentWrap::paintOverChildren (juce::Graphics& g)
{
    if (isEnabled())
        return;

    // An alpha of 0x99 is 153 of 255, so the contents are covered to 60 per cent. withAlpha()
    // replaces the colour's own alpha, so even a transparent background dims.
    g.setColour (backgroundColour.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (frameArea(), 4.0f);
}

//==============================================================================
CategoryComponent::CategoryComponent (const juce::String& title) : titleLabel (juce::String(), title)
{
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (content);
    addAndMakeVisible (titleLabel);
    setSize (50, 50);
}

void CategoryComponent::setCategoryProperties (const juce::String& title,
                                               const juce::Colour& background,
                                               const juce::Colour& border,
                                               const juce::Font& titleFont)
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (titleFont);
    content.backgroundColour = background;
    content.borderColour = border;
    content.repaint();
}

void CategoryComponent::addItemToLayout (juce::Component* item)
{
    content.addItemToLayout (item);
}

void CategoryComponent::resized()
{
    const auto width = getWidth(), height = getHeight();
    if (width < 1 || height < 1)
        return;

    titleLabel.setBounds (2, 0, juce::jmax (width, 4) - 4, 36);
    // Only the width lasts, because the wrap's resized() sets its height from its items: offered
    // 164 in a 200 high category, a wrap with two 41 high rows settles on 86.
    content.setBounds (0, 36, width, juce::jmax (height - 36, 0));
}

void CategoryComponent::setTooltip (const juce::String& newTooltip)
{
    juce::SettableTooltipClient::setTooltip (newTooltip);
    content.setTooltip (newTooltip);
}

//==============================================================================
SelectableItemsContainer::SelectableItemsContainer()
{
    // Added first, so that entries made children later are drawn over it.
    addAndMakeVisible (background);
}

// Stacks the visible entries with itemSpacing below each: given enough height, three 40 high
// entries start at y 0, 45 and 90 by default.
void SelectableItemsContainer::updateLayout()
{
    auto box =
        singleLineBox (juce::FlexBox::Direction::column, juce::FlexBox::AlignItems::stretch, juce::FlexBox::JustifyContent::flexStart);

    for (auto* item : items)
        if (item != nullptr && item->isVisible())
            box.items.add (juce::FlexItem (*item)
                               .withHeight ((float) item->getHeight())
                               .withMargin (juce::FlexItem::Margin (0.0f, 0.0f, (float) itemSpacing, 0.0f)));

    box.performLayout (getLocalBounds());
}

/*
 * Turns an ordered list of tiles into wrapped flex rows. The component takes its new size before
 * the box is laid out, because the layout fills the local bounds.
 */
#include "ui/browser/GridView.h"

#include "ui/browser/GridButton.h"

GridView::GridView (int, int)
{
}

GridView::~GridView() = default;

void GridView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::transparentBlack);
}

void GridView::updateLayout (std::vector<GridButton*>& tiles)
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.flexWrap = juce::FlexBox::Wrap::wrap;
    box.alignContent = juce::FlexBox::AlignContent::flexStart;
    box.alignItems = juce::FlexBox::AlignItems::stretch;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;

    if (columns > 0)
    {
        const auto n = (int) tiles.size();
        // Seven tiles in three columns give 6 / 3 + 1 = 3 rows; an empty list still gets one.
        const auto rows = juce::jmax (1, (n - 1) / columns + 1);
        const auto w = (float) itemSize.x, h = (float) itemSize.y, g = (float) gap;
        int k = 0;
        for (auto* tile : tiles)
        {
            if (tile == nullptr || ! tile->isVisible())
                continue;
            const auto row = k / columns, column = k % columns;
            juce::FlexItem item (*tile);
            item.minWidth = w;
            item.minHeight = h;
            item.flexGrow = 0.0f;
            item.flexShrink = 1.0f;
            item.flexBasis = 0.0f;
            item.margin = juce::FlexItem::Margin (row > 0 ? g : 0.0f, column < columns - 1 ? g : 0.6f * g, g, column > 0 ? g : 0.0f);
            box.items.add (item);
            ++k;
        }
        // The width is the sum of the tiles and the margins above: 3 * 168 + 20 + 3 = 527 for a
        // gap of 5.
        setSize ((int) (w * (float) columns + 2.0f * (float) (columns - 1) * g + 0.6f * g),
                 itemSize.y * rows + 2 * (rows - 1) * gap);
    }
    box.performLayout (getLocalBounds());
}

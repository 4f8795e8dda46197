/*
 * Checks how the containers of a settings page size, place and paint what is put in them. A row
 * sets out its items inside a layout area, a wrap stacks rows and takes its height from them, and
 * a category puts a title above such a wrap. Items are handed over as raw pointers while the test
 * keeps ownership. Rows and wraps lay out again when resized or given an item; after hiding an
 * item or changing the justification, the tests call updateLayout themselves.
 */
#include "ui/kit/MVSettingsContainers.h"

#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The caller owns the box and must keep the unique_ptr alive while a container uses the raw
// pointer. A new JUCE component is invisible, so a test can see whether adding it to a layout
// shows it.
std::unique_ptr<juce::Component> box (int width, int height)
{
    auto component = std::make_unique<juce::Component>();
    component->setSize (width, height);
    return component;
}
} // namespace

// Both areas start 5 in from the left. At 400 x 41 the title is 400 - 10 = 390 wide and the layout
// area 400 - 14 = 386, both 41 - 3 = 38 high. Sizes smaller than the margins must stop at 0
// instead of going negative: a row 12 wide gives a layout width of 0, not -2.
TEST (SettingsRow, TitleAndLayoutAreaFollowTheRowSize)
{
    SettingsRow row ("Latency");
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 0, 100, 41));
    EXPECT_TRUE (row.separator);

    struct Case
    {
        int width, height;
        juce::Rectangle<int> title, layout;
    };
    const Case cases[] = {
        { 400, 41, { 5, 1, 390, 38 }, { 5, 1, 386, 38 } },
        { 14, 3, { 5, 1, 4, 0 }, { 5, 1, 0, 0 } },
        { 12, 2, { 5, 0, 2, 0 }, { 5, 0, 0, 0 } },
        { 6, 10, { 5, 1, 0, 7 }, { 5, 1, 0, 7 } },
    };
    for (const auto& c : cases)
    {
        row.setSize (c.width, c.height);
        EXPECT_EQ (row.getTitleLabel().getBounds(), c.title) << c.width << " x " << c.height;
        EXPECT_EQ (row.getLayoutArea(), c.layout) << c.width << " x " << c.height;
    }

    // An empty row is left as it was.
    row.setSize (0, 41);
    // The last size that was not empty was 6 x 10, so its area, 10 - 3 = 7 high, must still stand.
    EXPECT_EQ (row.getLayoutArea(), juce::Rectangle<int> (5, 1, 0, 7));
}

TEST (SettingsRow, ItemsSitRightAlignedAndCentred)
{
    SettingsRow row ("Buffer size");
    row.setSize (400, 41);
    auto narrow = box (30, 20), wide = box (60, 24);
    row.addItemToLayout (narrow.get());
    row.addItemToLayout (wide.get());

    EXPECT_TRUE (narrow->isVisible());
    // The layout area spans x 5 to 391 and y 1 to 39. The last item ends at its right edge, 331 +
    // 60 = 391, and is centred at y 1 + (38 - 24) / 2 = 8.
    EXPECT_EQ (wide->getBounds(), juce::Rectangle<int> (331, 8, 60, 24));
    EXPECT_EQ (narrow->getBounds(), juce::Rectangle<int> (285, 10, 30, 20)) << "16 pixels left of the next item";

    row.itemJustification = juce::FlexBox::JustifyContent::flexStart;
    row.updateLayout();
    EXPECT_EQ (narrow->getX(), 10) << "the first item's margin is 5";
    // The first item ends at 10 + 30 = 40, and the same gap of 16 puts the second at 56.
    EXPECT_EQ (wide->getX(), 56);

    row.itemJustification = juce::FlexBox::JustifyContent::flexEnd;
    narrow->setVisible (false);
    row.updateLayout();
    EXPECT_EQ (wide->getBounds(), juce::Rectangle<int> (331, 8, 60, 24)) << "hidden items take no room";
}

TEST (SettingsRow, PaintsItsBackgroundAndASeparator)
{
    SettingsRow row ("Title");
    row.setSize (100, 41);
    row.setSettingsProperties ("Other title", juce::Colour (0xff1b1b1b), juce::Colour (0xff5c5c5c), juce::Font (14.0f, juce::Font::bold));
    EXPECT_EQ (row.getTitleLabel().getText(), "Other title");
    EXPECT_TRUE (row.getTitleLabel().getFont().isBold());

    auto image = UiTest::render (row);
    // In a row 41 high the separator is the bottom pixel row, y 40. The check at y 39 below shows
    // that it is one pixel thick.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 50, 40), juce::Colour (0xff5c5c5c)));
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 1, 40), juce::Colour (0xff1b1b1b))) << "the line leaves 2 pixels at each end";
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 50, 39), juce::Colour (0xff1b1b1b)));

    row.separator = false;
    image = UiTest::render (row);
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 50, 40), juce::Colour (0xff1b1b1b)));
}

// Rows start at y 2 and follow each other without a gap: 2 + 41 + 30 + 41 = 114 for the third.
// Each gets the wrap's width less 14 at both sides, 300 - 28 = 272, whatever width it had. The
// wrap keeps its position and width but replaces the height it is given with the sum of its items
// plus 4.
TEST (CategoryContentWrap, StacksRowsWithSeparatorsBetweenThem)
{
    CategoryContentWrap wrap;
    EXPECT_EQ (wrap.getHeight(), 0);
    wrap.setBounds (10, 20, 300, 50);
    EXPECT_EQ (wrap.getBounds(), juce::Rectangle<int> (10, 20, 300, 4)) << "an empty wrap is 4 high";

    SettingsRow first ("One"), second ("Two"), third ("Three");
    auto note = box (10, 30);
    // The list type is spelled out because it mixes SettingsRow and plain Component pointers, from
    // which no common type can be deduced. The plain box shows that items other than rows are
    // stacked too.
    for (auto* item : std::initializer_list<juce::Component*> { &first, note.get(), &second, &third })
        wrap.addItemToLayout (item);

    EXPECT_EQ (wrap.getBounds(), juce::Rectangle<int> (10, 20, 300, 41 + 30 + 41 + 41 + 4));
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (14, 2, 272, 41));
    EXPECT_EQ (note->getBounds(), juce::Rectangle<int> (14, 43, 272, 30));
    EXPECT_EQ (third.getBounds(), juce::Rectangle<int> (14, 114, 272, 41));
    EXPECT_TRUE (first.separator);
    EXPECT_TRUE (second.separator);
    EXPECT_FALSE (third.separator) << "no separator under the last row";

    third.setVisible (false);
    wrap.updateLayout();
    EXPECT_FALSE (second.separator) << "the missing separator moves to the last visible row";
    EXPECT_TRUE (first.separator);
    EXPECT_EQ (wrap.getHeight(), 41 + 30 + 41 + 4);
    EXPECT_EQ (wrap.overlay.getBounds(), wrap.getLocalBounds());
    UiTest::saveSnapshot (UiTest::render (wrap), "two-rows");
}

TEST (CategoryContentWrap, WhileDisabledItDimsAndBlocksItsContentsButKeepsItsTooltip)
{
    juce::Component page;
    CategoryComponent category ("Audio");
    page.addAndMakeVisible (category);
    category.setCategoryProperties ("Audio", juce::Colour (0xff1b1b1b), juce::Colour (0xff5c5c5c), juce::Font (14.0f, juce::Font::bold));
    SettingsRow row ("Zero latency");
    row.setSettingsProperties ("Zero latency", juce::Colour (0xff0000ff), juce::Colour (0xff5c5c5c), juce::Font (12.0f));
    category.addItemToLayout (&row);
    category.setBounds (0, 0, 300, 200);
    category.setTooltip ("Not available");

    auto& wrap = category.content;
    EXPECT_EQ (wrap.getTooltip(), "Not available");
    EXPECT_EQ (wrap.overlay.getTooltip(), "Not available");
    // The row's point in the wrap's coordinates. The wrap is rendered on its own, so the same
    // point serves both for reading pixels and for hit tests.
    const auto insideRow = wrap.getLocalPoint (&row, juce::Point<int> (200, 20));
    const auto clear = UiTest::pixelAt (UiTest::render (wrap), insideRow.x, insideRow.y);
    EXPECT_TRUE (UiTest::near (clear, juce::Colour (0xff0000ff)));
    EXPECT_FALSE (wrap.overlay.isVisible());
    const auto reachesTheRow = [&] {
        auto* hit = wrap.getComponentAt (insideRow);
        // The hit may be a child of the row, such as its title label, and that counts as reaching
        // the row.
        return hit == &row || row.isParentOf (hit);
    };
    EXPECT_TRUE (reachesTheRow());

    // Disabling the page leaves the wrap's own flag set, but JUCE treats a component as disabled
    // when a parent is. The wrap must react to both. It is enabled again at the end of each pass
    // so that the second starts from the undimmed state.
    for (auto* disabled : std::initializer_list<juce::Component*> { &wrap, &page })
    {
        disabled->setEnabled (false);
        EXPECT_TRUE (wrap.overlay.isVisible());
        EXPECT_EQ (wrap.getComponentAt (insideRow), &wrap.overlay) << "clicks on the contents reach the overlay";
        const auto dimmed = UiTest::pixelAt (UiTest::render (wrap), insideRow.x, insideRow.y);
        // The wrap's background at alpha 0x99 over the row's blue.
        EXPECT_TRUE (UiTest::near (dimmed, clear.interpolatedWith (juce::Colour (0xff1b1b1b), 0x99 / 255.0f), 6))
            << dimmed.toDisplayString (true);
        UiTest::saveSnapshot (UiTest::render (category), "disabled");
        disabled->setEnabled (true);
        EXPECT_FALSE (wrap.overlay.isVisible());
        EXPECT_TRUE (reachesTheRow());
    }
}

TEST (CategoryComponent, TitleOverContentWhoseHeightFollowsItsRows)
{
    CategoryComponent category ("General");
    EXPECT_EQ (category.getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    EXPECT_EQ (category.getTitleLabel().getJustificationType(), juce::Justification::centredLeft);

    SettingsRow one ("One"), two ("Two");
    category.addItemToLayout (&one);
    category.addItemToLayout (&two);
    category.setSize (320, 200);

    EXPECT_EQ (category.getTitleLabel().getBounds(), juce::Rectangle<int> (2, 0, 316, 36));
    // The content starts right below the 36 high title and ends at 36 + 86 = 122, which leaves the
    // rest of the 200 unused.
    EXPECT_EQ (category.content.getBounds(), juce::Rectangle<int> (0, 36, 320, 2 * 41 + 4)) << "the wrap sets its own height";
    EXPECT_EQ (category.getHeight(), 200) << "the category does not resize itself";
}

// A hidden item takes neither height nor spacing: b ends at 32 + 20 = 52 and c follows at 54, as
// if nothing stood between them. Items are stretched to the width of the list.
TEST (SelectableItemsContainer, StacksVisibleItemsWithTheirSpacing)
{
    SelectableItemsContainer list;
    list.itemSpacing = 2;
    auto a = box (10, 30), b = box (10, 20), hidden = box (10, 50), c = box (10, 40);
    for (auto* item : { a.get(), b.get(), hidden.get(), c.get() })
    {
        // An item has to be entered twice: in items, which the layout goes through, and as a child
        // component, which makes it show.
        list.items.add (item);
        list.addAndMakeVisible (item);
    }
    hidden->setVisible (false);
    list.setSize (120, 200);
    list.updateLayout();

    EXPECT_EQ (a->getBounds(), juce::Rectangle<int> (0, 0, 120, 30));
    EXPECT_EQ (b->getBounds(), juce::Rectangle<int> (0, 32, 120, 20));
    EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (0, 54, 120, 40));
    EXPECT_TRUE (list.background.isVisible());
    EXPECT_EQ (list.selectedIndex, 0);
}

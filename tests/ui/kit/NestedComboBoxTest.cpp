/*
 * Checks that opening a combo box with nested menus ticks the selected item and each sub-menu
 * entry leading to it. The first test sets the ticks on the items itself and calls
 * markSubmenusWithCheckedItems() directly. The on-screen tests select by id, open the pop-up with
 * the mouse and read the ticks while it is open. The ticks are kept in the box's root menu, which
 * tickedEntries() walks, and the fixture counts closings so that one opening is over before the
 * next begins.
 */
#include "ui/kit/NestedComboBox.h"

#include "core/RoomcraftConstants.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
/** Studios > { Small > { 11, 12 }, 13 }, Halls > { 21, Large > { 22 } }, 3. */
void fillNested (MVComboBox& box)
{
    // addSubMenu() takes the menu by value, so each menu must be filled before it is added to its
    // parent: small before studios, large before halls, and both before the root.
    juce::PopupMenu small, studios, large, halls;
    small.addItem (11, "Booth");
    small.addItem (12, "Control room");
    studios.addSubMenu ("Small", small);
    studios.addItem (13, "Live room");
    large.addItem (22, "Concert hall");
    halls.addItem (21, "Chamber");
    halls.addSubMenu ("Large", large);
    box.getRootMenu()->addSubMenu ("Studios", studios);
    box.getRootMenu()->addSubMenu ("Halls", halls);
    box.addSeparator();
    // The box takes text and then id, the reverse of PopupMenu::addItem() above.
    box.addItem ("Car", 3);
}

/** The entries of the box's menu (at any depth) that are ticked, by text. */
juce::StringArray tickedEntries (MVComboBox& box)
{
    juce::StringArray ticked;
    // The true makes the iterator descend into sub-menus. It yields a sub-menu's own entry before
    // its contents, so a path reads from the outside in.
    for (juce::PopupMenu::MenuItemIterator iterator (*box.getRootMenu(), true); iterator.next();)
        if (iterator.getItem().isTicked)
            ticked.add (iterator.getItem().text);
    return ticked;
}
} // namespace

TEST (NestedCombo, MarksEverySubMenuOnThePathToATickedItem)
{
    struct Case
    {
        std::vector<int> tickedIds;
        juce::StringArray expected;
        bool found;
    };
    // With 12 and 21 ticked, both branches are marked but "Large" is not, because its only item,
    // 22, is unticked.
    const Case cases[] = {
        { { 12 }, { "Studios", "Small", "Control room" }, true },
        { { 22 }, { "Halls", "Large", "Concert hall" }, true },
        { { 3 }, { "Car" }, true },
        { {}, {}, false },
        { { 12, 21 }, { "Studios", "Small", "Control room", "Halls", "Chamber" }, true },
    };

    for (const auto& c : cases)
    {
        NestedComboBox box (1);
        fillNested (box);
        // Only real items are ticked here. Sub-menu entries and separators have the id 0 and start
        // unticked, so a tick found on one later was set by the call under test.
        for (juce::PopupMenu::MenuItemIterator iterator (*box.getRootMenu(), true); iterator.next();)
            iterator.getItem().isTicked = std::find (c.tickedIds.begin(), c.tickedIds.end(), iterator.getItem().itemID) != c.tickedIds.end()
                                          && iterator.getItem().itemID != 0;

        // The result tells whether a tick was found at any depth. For 12, the tick on "Control
        // room" marks "Small", which in turn marks "Studios".
        EXPECT_EQ (box.markSubmenusWithCheckedItems (*box.getRootMenu()), c.found) << c.expected.joinIntoString (", ");
        auto ticked = tickedEntries (box);
        // Both lists are sorted because this test is about which entries are ticked, not their
        // order.
        ticked.sort (false);
        auto expected = c.expected;
        expected.sort (false);
        EXPECT_EQ (ticked, expected);
    }

    juce::PopupMenu onlySeparators;
    onlySeparators.addSeparator();
    NestedComboBox box (1);
    EXPECT_FALSE (box.markSubmenusWithCheckedItems (onlySeparators));
}

//==============================================================================
class NestedComboOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        window.setSize (320, 80);
        box.setBounds (20, 20, 200, 24);
        box.setLookAndFeel (&lookAndFeel);
        // The counter is the signal that a pop-up has really gone; the helpers below wait on it.
        box.onPopupClosed = [this] { ++closings; };
        window.addAndMakeVisible (box);
    }

    void TearDown() override { box.resetLookAndFeel(); }

    /** Opens the pop-up as a user, then closes it with a click beside it. */
    juce::StringArray ticksWhenOpened()
    {
        // A test may open the box several times, so the wait compares with the count at the start
        // instead of a fixed number.
        const auto before = closings;
        // No entry has this text, so a pop-up that fails to open cannot pass for one without
        // ticks.
        if (! UserMenu::open (box))
            return { "(did not open)" };
        const auto ticked = tickedEntries (box);
        // x = 5 is left of the box, which starts at x = 20, yet still inside the 320 by 80 window.
        UserMouse::moveTo (window, { 5, 70 });
        UserMouse::press ([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); });
        UserMouse::release ([&] { return closings > before; });
        return ticked;
    }

    // Declared before the box, so it is destroyed after it.
    RoomcraftComboBoxLookAndFeel lookAndFeel;
    juce::Component window;
    NestedComboBox box { 54, nullptr, nullptr, 2 };
    int closings = 0;
};

TEST_F (NestedComboOnScreen, OpeningTicksThePathToTheSelectionAfresh)
{
    fillNested (box);
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    box.setSelectedId (12, juce::dontSendNotification);
    EXPECT_EQ (ticksWhenOpened(), (juce::StringArray { "Studios", "Small", "Control room" }));

    // Opening must clear "Studios", "Small" and "Control room" as well as mark the new path, since
    // the menu keeps its ticks between openings.
    box.setSelectedId (22, juce::dontSendNotification);
    EXPECT_EQ (ticksWhenOpened(), (juce::StringArray { "Halls", "Large", "Concert hall" })) << "the old path is unticked";

    // The id 0 means no selection. Sub-menu entries carry 0 too, and must not be taken for the
    // selected item.
    box.setSelectedId (0, juce::dontSendNotification);
    EXPECT_EQ (ticksWhenOpened(), juce::StringArray()) << "nothing selected";
}

TEST_F (NestedComboOnScreen, TheSameIdInTwoSubMenusTicksBothPaths)
{
    juce::PopupMenu a, b;
    a.addItem (5, "Twin A");
    b.addItem (5, "Twin B");
    box.getRootMenu()->addSubMenu ("A", a);
    box.getRootMenu()->addSubMenu ("B", b);
    box.addItem ("Other", 6);
    // The selection is only an id, so nothing tells the twins apart and both count as selected.
    box.setSelectedId (5, juce::dontSendNotification);
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    EXPECT_EQ (ticksWhenOpened(), (juce::StringArray { "A", "Twin A", "B", "Twin B" }));
}

TEST_F (NestedComboOnScreen, AnEmptyBoxShowsOnlyTheNoChoicesEntry)
{
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());
    EXPECT_EQ (ticksWhenOpened(), juce::StringArray());
    // The placeholder stays in the box as an ordinary item after the pop-up closes. getItemText()
    // takes its index, 0, while isItemEnabled() takes its id, 1.
    ASSERT_EQ (box.getNumItems(), 1);
    EXPECT_EQ (box.getItemText (0), box.getTextWhenNoChoicesAvailable());
    EXPECT_FALSE (box.isItemEnabled (1));
}

TEST_F (NestedComboOnScreen, SnapshotOfAnOpenNestedMenuWithTicksAndUntickableItems)
{
    fillNested (box);
    box.addSeparator();
    box.getRootMenu()->addItem (UntickableItem (100, "Save", &box));
    box.getRootMenu()->addItem (UntickableItem (101, "Save as...", &box));
    box.setSelectedId (12, juce::dontSendNotification);
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    ASSERT_TRUE (UserMenu::open (box));
    auto windows = UserMenu::openWindows();
    // The count is asserted before front() is used, which would be undefined on an empty list.
    ASSERT_EQ (windows.size(), 1u);
    auto entries = UserMenu::entriesOf (*windows.front());
    ASSERT_EQ (entries.size(), 7u) << "Studios, Halls, separator, Car, separator, Save, Save as...";

    // Items are 20 high and separators 10, across the whole menu width.
    const int heights[] = { 20, 20, 10, 20, 10, 20, 20 };
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ (entries[i]->getHeight(), heights[i]) << i;
    EXPECT_GE (windows.front()->getWidth(), box.getWidth()) << "at least as wide as the box";

    // Into Studios, then into Small: each sub-menu opens beside its entry.
    ASSERT_TRUE (UserMenu::hover (*entries[0]));
    // A sub-menu opens some time after the hover, so messages are pumped until its window exists.
    // The windows are listed from the root inwards, hence index 1 for Studios and 2 for Small.
    ASSERT_TRUE (UiTest::pumpUntil ([] { return UserMenu::openWindows().size() == 2; }));
    auto studios = UserMenu::entriesOf (*UserMenu::openWindows()[1]);
    ASSERT_EQ (studios.size(), 2u);
    ASSERT_TRUE (UserMenu::hover (*studios[0]));
    ASSERT_TRUE (UiTest::pumpUntil ([] { return UserMenu::openWindows().size() == 3; }));
    ASSERT_TRUE (UserMenu::hover (*UserMenu::entriesOf (*UserMenu::openWindows()[2])[1]));
    UiTest::dispatchPending();

    const auto image = UserMenu::snapshot();
    UiTest::saveSnapshot (image, "nested-open");

    // The highlighted entry of the innermost menu ("Control room", ticked) is
    // drawn on the highlight bar in green.
    auto& inner = *UserMenu::openWindows()[2];
    auto& controlRoom = *UserMenu::entriesOf (inner)[1];
    const auto innerImage = UiTest::render (inner);
    // For an entry 20 high this leaves the 14 middle rows, keeping its edges out of the search for
    // green.
    const auto bar = controlRoom.getBounds().reduced (6, 3);
    bool green = false;
    // The wide tolerance of 50 allows for smoothed glyph edges blended with the bar; the plain bar
    // colour below gets only 10.
    for (int x = bar.getX(); x < bar.getRight() && ! green; ++x)
        for (int y = bar.getY(); y < bar.getBottom() && ! green; ++y)
            green = UiTest::near (innerImage.getPixelAt (x, y), juce::Colour (RoomcraftColours::morvekGreen), 50);
    EXPECT_TRUE (green);
    EXPECT_TRUE (UiTest::near (innerImage.getPixelAt (controlRoom.getX() + 6, controlRoom.getY() + 10),
                               juce::Colour (RoomcraftColours::menuHighlightedItem), 10))
        << "highlight bar";

    // One click outside closes all three nested windows and must be reported as a single closing.
    ASSERT_TRUE (UserMouse::moveTo (window, { 5, 70 }));
    ASSERT_TRUE (UserMouse::press ([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }));
    ASSERT_TRUE (UserMouse::release ([&] { return closings == 1; }));
}

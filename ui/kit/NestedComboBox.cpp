/*
 * Brings the menu's ticks up to date each time the pop-up opens. The order matters: showPopup
 * first resets the ticks from the selected id, then markSubmenusWithCheckedItems carries them
 * upwards, trusting the ticks it finds, and only then does the menu open.
 */
#include "ui/kit/NestedComboBox.h"

NestedComboBox::~NestedComboBox() = default;

void NestedComboBox::showPopup()
{
    if (! isEnabled())
        return;

    auto& menu = *getRootMenu();
    if (menu.getNumItems() > 0)
    {
        // Ticks of sub-menu entries left from the last opening are recomputed.
        const auto selectedId = getSelectedId();
        for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
        {
            auto& item = iterator.getItem();
            if (item.subMenu != nullptr)
                item.isTicked = false;
            // Runs after the clearing above, so a sub-menu entry that has an id of its own can
            // still be ticked by it.
            if (item.itemID != 0)
                item.isTicked = item.itemID == selectedId;
        }
    }
    else
    {
        appendNoChoicesItem();
    }

    markSubmenusWithCheckedItems (menu);
    showOwnMenu();
}

bool NestedComboBox::markSubmenusWithCheckedItems (const juce::PopupMenu& menu)
{
    if (menu.getNumItems() == 0)
        return false;

    bool found = false;
    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
    {
        auto& item = iterator.getItem();
        // Recursion comes first: for a ticked item two levels down, the inner entry is ticked, the
        // call returns true, and then this outer entry is ticked.
        if (item.subMenu != nullptr && markSubmenusWithCheckedItems (*item.subMenu))
        {
            item.isTicked = true;
            found = true;
        }

        found = found || item.isTicked;
    }

    return found;
}

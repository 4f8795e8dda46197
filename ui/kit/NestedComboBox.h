#pragma once

#include "ui/kit/MVComboBox.h"

/** A kit combo box for menus with sub-menus: when its pop-up opens, every
    sub-menu entry on the way to the selected item (at any depth) is ticked,
    so the path to the current choice shows without opening the sub-menus. */
class NestedComboBox : public MVComboBox
{
public:
    using MVComboBox::MVComboBox;
    ~NestedComboBox() override;

    void showPopup() override;

    /** Ticks each sub-menu entry whose sub-menu holds a ticked item at some
        depth; true when the menu holds a ticked item at any depth. The ticks
        are changed in place although the menu is passed as const. */
    bool markSubmenusWithCheckedItems (const juce::PopupMenu& menu);
};

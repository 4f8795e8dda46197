/*
 * Runs a combo box whose selection can change through its pop-up or the mouse wheel. showPopup
 * refreshes the ticks and showOwnMenu opens the menu asynchronously; its result comes back through
 * popupMenuFinishedCallback to popupMenuFinished, which selects the item. Wheel movement goes
 * through myNudgeSelectedItem to mySelectIfEnabled, while a click on an untickable item bypasses
 * the selection and reaches the controls listener directly. The menu and label borrow
 * look-and-feels from the box, so these are detached before they are destroyed.
 */
#include "ui/kit/MVComboBox.h"

#include "ui/kit/MVButton.h"

#include <cmath>
#include <limits>

UntickableItem::UntickableItem (int id, const juce::String& itemText, Listener* listener)
{
    itemID = id;
    text = itemText;
    isEnabled = true;
    isTicked = false;
    // The item's reference-counted pointer owns the callback, so nobody deletes it by hand.
    customCallback = new UntickableItemCustomCallback (id, listener);
}

UntickableItemCustomCallback::UntickableItemCustomCallback (int itemId, UntickableItem::Listener* itemListener)
    : id (itemId), listener (itemListener)
{
}

UntickableItemCustomCallback::~UntickableItemCustomCallback() = default;

bool UntickableItemCustomCallback::menuItemTriggered()
{
    listener->untickableItemClicked (id);
    return false;
}

//==============================================================================
MVComboBox::CustomComboBoxLabel::CustomComboBoxLabel() = default;

MVComboBox::CustomComboBoxLabel::~CustomComboBoxLabel()
{
    setLookAndFeel (nullptr);
}

MVComboBox::CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel::CustomComboBoxLabelLookAndFeel (bool shouldDraw)
    : drawingEnabled (shouldDraw)
{
}

MVComboBox::CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel::~CustomComboBoxLabelLookAndFeel() = default;

void MVComboBox::CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (drawingEnabled)
        juce::LookAndFeel_V2::drawLabel (g, label);
}

//==============================================================================
MVComboBox::MVComboBox (juce::int64 tag, MVControlsListener* controlsListener, std::shared_ptr<MVImage> picture, int frameCount)
    : MVComboBoxWithTag (tag), image (std::move (picture)), listener (controlsListener)
{
    // The listener is already set by the initialiser list, which initialise relies on to register
    // it.
    initialise();

    // A strip of 1, 2, 4 or 6 frames; any other count draws no background.
    frameLayout = MVButton::frameLayoutFor (frameCount);
    if (image == nullptr)
        return;

    // One frame's height, rounded toward zero.
    const auto frames = juce::jmax (1, frameCount);
    if (image->kind == MVImage::vectorDrawable)
    {
        const auto area = image->getContentArea();
        setBounds (0, 0, (int) area.getWidth(), (int) (area.getHeight() / (float) frames));
    }
    else
    {
        const auto [width, height] = image->getSize();
        setBounds (0, 0, (int) width, (int) height / frames);
    }
}

MVComboBox::MVComboBox (juce::int64 tag) : MVComboBoxWithTag (tag)
{
    initialise();
}

void MVComboBox::initialise()
{
    if (listener != nullptr)
        addListener (listener);

    // Has to exist before setLookAndFeel, which makes the framework rebuild the label that is to
    // use it.
    labelLookAndFeel = std::make_shared<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> (true);
    setLookAndFeel (&ownLookAndFeel);
}

MVComboBox::~MVComboBox()
{
    // An open pop-up holds items that call back into this box and draws with
    // its look-and-feels: close it before either goes.
    closeOpenPopup();

    // The menu belongs to the base class and outlives ownLookAndFeel, a member of this class, so
    // the link is cut while both exist.
    getRootMenu()->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    // Taking the look-and-feel off rebuilt the label with whatever the box now
    // inherits; a kit look-and-feel up the tree gives it labelLookAndFeel again.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<CustomComboBoxLabel*> (child))
            label->setLookAndFeel (nullptr);

    labelLookAndFeel.reset();
    attachment.reset();
    image.reset();
}

void MVComboBox::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void MVComboBox::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void MVComboBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A purely horizontal scroll has a deltaY of 0 and must not step. Events that came from a
    // child, such as the label, are passed on as well.
    if (isPopupActive() || ! wheelEnabled || e.eventComponent != this || std::abs (wheel.deltaY) <= std::numeric_limits<float>::min())
    {
        // Straight to the nearest enabled ancestor, skipping the framework combo's own stepping.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    if (! wheel.isSmooth)
    {
        // One notch is one step whatever its size; wheel up moves to the previous item.
        myNudgeSelectedItem (wheel.deltaY > 0.0f ? -1 : 1);
        return;
    }

    // Small movements add up across events. A deltaY of 0.5 gives 2.5, which makes two steps up
    // and leaves 0.5 for the next event. Steps refused at the end of the list are used up too, so
    // they do not pile up.
    wheelAccumulator += wheel.deltaY * 5.0f;

    while (wheelAccumulator > 1.0f)
    {
        wheelAccumulator -= 1.0f;
        myNudgeSelectedItem (-1);
    }

    while (wheelAccumulator < -1.0f)
    {
        wheelAccumulator += 1.0f;
        myNudgeSelectedItem (1);
    }
}

void MVComboBox::showPopup()
{
    if (! isEnabled())
        return;

    auto& menu = *getRootMenu();
    if (menu.getNumItems() > 0)
    {
        const auto selectedId = getSelectedId();
        // Walks the sub-menus as well. Entries with ID 0, such as separators, are not choices and
        // keep their tick state.
        for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
        {
            auto& item = iterator.getItem();
            if (item.itemID != 0)
                item.isTicked = item.itemID == selectedId;
        }
    }
    else
    {
        appendNoChoicesItem();
    }

    showOwnMenu();
}

void MVComboBox::appendNoChoicesItem()
{
    getRootMenu()->addItem (1, getTextWhenNoChoicesAvailable(), false, false);
}

void MVComboBox::showOwnMenu()
{
    auto& menu = *getRootMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withInitiallySelectedItem (getSelectedId())
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1);

    // Set here because the framework's own flag covers only pop-ups it opened itself, not a direct
    // call of showPopup.
    menuShown = true;
    // forComponent watches the box weakly and passes null once it is deleted; the cast in the
    // callback then fails and nothing runs.
    menu.showMenuAsync (options,
                        juce::ModalCallbackFunction::forComponent (popupMenuFinishedCallback, static_cast<juce::ComboBox*> (this)));
}

void MVComboBox::popupMenuFinishedCallback (int result, juce::ComboBox* box)
{
    if (auto* kitBox = dynamic_cast<MVComboBox*> (box))
        kitBox->popupMenuFinished (result);
}

void MVComboBox::popupMenuFinished (int result)
{
    menuShown = false;
    juce::PopupMenu::dismissAllActiveMenus();
    // Clears the framework's active flag, without which the next click would not open the pop-up.
    hidePopup();
    repaint();

    // 0 means that the menu was dismissed or an untickable item was clicked, so the selection
    // stays.
    if (result != 0)
        setSelectedId (result, juce::sendNotificationAsync);

    if (onPopupClosed != nullptr)
        onPopupClosed();
}

void MVComboBox::closeOpenPopup()
{
    // The check matters because dismissAllActiveMenus closes every open pop-up menu, not just this
    // box's. menuShown stays set until popupMenuFinished runs.
    if (menuShown || isPopupActive())
    {
        // Also takes the look-and-feel off the menu windows at once.
        juce::PopupMenu::dismissAllActiveMenus();
        hidePopup();
    }
}

void MVComboBox::resetLookAndFeel()
{
    // A pop-up already open draws with the look-and-feel that is going away.
    closeOpenPopup();
    getRootMenu()->setLookAndFeel (nullptr);
    // Sends the change only when a look-and-feel that still exists was set.
    setLookAndFeel (nullptr);
}

bool MVComboBox::myNudgeSelectedItem (int delta)
{
    // A step of 0 would test the same item for ever.
    if (delta == 0)
        return false;

    // With nothing selected the index is -1, so a step of 1 tries the first item and a step of -1
    // fails at once. If item 1 is selected and item 2 is disabled, a step of 1 tries 2, then
    // selects 3.
    for (auto index = getSelectedItemIndex();;)
    {
        index += delta;
        if (index < 0 || index >= getNumItems())
            return false;

        if (mySelectIfEnabled (index))
            return true;
    }
}

bool MVComboBox::mySelectIfEnabled (int index)
{
    const auto* item = myGetItemForIndex (index);
    // An ordinary item has no custom callback; the cast of null gives null and lets it through.
    if (item == nullptr || ! item->isEnabled || dynamic_cast<UntickableItemCustomCallback*> (item->customCallback.get()) != nullptr)
        return false;

    // The selection changes at once and only the notification waits, so several wheel steps in a
    // row each start from the new item.
    setSelectedId (item->itemID, juce::sendNotificationAsync);
    return true;
}

juce::PopupMenu::Item* MVComboBox::myGetItemForIndex (int index) const
{
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator iterator (*getRootMenu(), true); iterator.next();)
    {
        auto& item = iterator.getItem();
        // The counter advances only for items with an ID: for the IDs 5, 0, 7, index 1 is the item
        // with ID 7. The pointer leads into the menu itself and holds only until the menu's items
        // change.
        if (item.itemID != 0 && n++ == index)
            return &item;
    }

    return nullptr;
}

void MVComboBox::untickableItemClicked (int id)
{
    // Stored before the report, because controlChanged passes only the box and the action; the
    // listener can read the ID from here.
    lastUntickableItemId = id;

    if (listener != nullptr)
        listener->controlChanged (this, ControlAction::untickableItemClicked);
}

#pragma once

#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/MVControlsListener.h"
#include "ui/kit/MVParameterBinding.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** A pop-up entry that runs an action when clicked but never becomes the
    combo's selection (commands such as "Save" in a list of presets). Add it
    to a menu like any item; the menu's copy shares the callback. */
class UntickableItem : public juce::PopupMenu::Item
{
public:
    /** Told the ID of an untickable item the user clicked. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void untickableItemClicked (int id) = 0;
    };

    /** Enabled, not ticked; listener must not be null. */
    UntickableItem (int id, const juce::String& text, Listener* listener);
};

/** The callback behind an untickable item: it reports the click and tells the
    menu that nothing was chosen, so the pop-up closes with result 0. */
class UntickableItemCustomCallback : public juce::PopupMenu::CustomCallback
{
public:
    UntickableItemCustomCallback (int itemId, UntickableItem::Listener* itemListener);
    ~UntickableItemCustomCallback() override;

    bool menuItemTriggered() override;

    int id;
    UntickableItem::Listener* listener;
};

/** The kit's combo box: a tagged framework combo that reports selection
    changes (action 2) and untickable-item clicks (action 3) to one controls
    listener, draws itself from a picture strip through its own look-and-feel,
    steps through its items with the mouse wheel (skipping untickable and
    disabled items), and calls onPopupClosed after every closing of its pop-up.

    Item indices count the items whose ID is not 0, depth first through every
    sub-menu. Message thread only. */
class MVComboBox : public MVComboBoxWithTag,
                   public UntickableItem::Listener
{
public:
    /** The box's text label; drawn by the box's label look-and-feel. */
    class CustomComboBoxLabel : public juce::Label
    {
    public:
        /** Draws a label as the framework does, or not at all. */
        class CustomComboBoxLabelLookAndFeel : public juce::LookAndFeel_V4
        {
        public:
            explicit CustomComboBoxLabelLookAndFeel (bool shouldDraw);
            ~CustomComboBoxLabelLookAndFeel() override;

            void drawLabel (juce::Graphics& g, juce::Label& label) override;

            bool drawingEnabled;
        };

        CustomComboBoxLabel();
        /** Lets go of its look-and-feel before the label is torn down, so
            that it never refers to a released one. */
        ~CustomComboBoxLabel() override;
    };

    /** Draws the box as one frame of its picture strip, chosen by the mouse and
        the pop-up, and the pop-up as a dark rounded panel whose ticked item is
        shown in the accent green instead of with a tick mark. Every font is
        the embedded Inter face. Set only on kit combo boxes. */
    class MVComboBoxLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        /** The text colour of the ticked (selected) pop-up item. */
        static constexpr int tickedItemTextColourId = 0x0aa00000;

        MVComboBoxLookAndFeel();
        ~MVComboBoxLookAndFeel() override;

        juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
        void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics& g,
                                const juce::Rectangle<int>& area,
                                bool isSeparator,
                                bool isActive,
                                bool isHighlighted,
                                bool isTicked,
                                bool hasSubMenu,
                                const juce::String& text,
                                const juce::String& shortcutKeyText,
                                const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        void getIdealPopupMenuItemSize (const juce::String& text,
                                        bool isSeparator,
                                        int standardMenuItemHeight,
                                        int& idealWidth,
                                        int& idealHeight) override;
        void drawComboBox (juce::Graphics& g,
                           int width,
                           int height,
                           bool isButtonDown,
                           int buttonX,
                           int buttonY,
                           int buttonW,
                           int buttonH,
                           juce::ComboBox& box) override;
        /** Height 15 in the default family: the custom face draws it. */
        juce::Font getComboBoxFont (juce::ComboBox& box) override;
        juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

        /** The embedded Inter face, created on first use and kept; null (and
            tried again next time) when it cannot be made. */
        virtual juce::Typeface::Ptr getCustomFont();

        juce::Typeface::Ptr customTypeface;
        /** When set, the text label is placed at customTextBounds. */
        bool useCustomTextBounds = false;
        juce::Rectangle<int> customTextBounds;
    };

    /** With a picture, the box takes the width of the picture and the height
        of one of its frames. Every caller passes 2 frames. */
    MVComboBox (juce::int64 tag, MVControlsListener* controlsListener, std::shared_ptr<MVImage> picture, int frameCount);

    /** No listener, no picture, two-frame layout; size left to the owner. */
    explicit MVComboBox (juce::int64 tag);

    ~MVComboBox() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** Ticks the selected item in the box's own menu and shows it
        asynchronously below the box (an empty box shows one disabled
        "no choices" entry, which then stays in its menu). */
    void showPopup() override;

    /** Takes the owner's look-and-feel off the box and its menu (closing the
        pop-up when it is open); call it when that look-and-feel dies before
        the box. */
    virtual void resetLookAndFeel();

    /** Closes the pop-up, selects result (unless 0) with an asynchronous
        notification, then calls onPopupClosed: before that notification. */
    virtual void popupMenuFinished (int result);

    /** Steps delta items (skipping untickable and disabled ones); false at
        either end of the list. */
    virtual bool myNudgeSelectedItem (int delta);

    /** Selects the index-th item when it is enabled and not untickable. */
    virtual bool mySelectIfEnabled (int index);

    virtual juce::PopupMenu::Item* myGetItemForIndex (int index) const;

    /** Records the ID and reports action 3 to the controls listener. */
    void untickableItemClicked (int id) override;

    /** The pop-up's finish callback; does nothing for a box deleted meanwhile. */
    static void popupMenuFinishedCallback (int result, juce::ComboBox* box);

    std::function<void()> onPopupClosed;
    MVComboBoxLookAndFeel ownLookAndFeel;
    /** Smooth wheel movement not yet turned into steps. */
    float wheelAccumulator = 0.0f;
    bool wheelEnabled = true;
    std::shared_ptr<CustomComboBoxLabel::CustomComboBoxLabelLookAndFeel> labelLookAndFeel;
    juce::int64 lastUntickableItemId = -1;
    /** -1 no background, 0 one frame, 1 two, 2 four, 3 six frames. */
    int frameLayout = 1;
    std::shared_ptr<MVImage> image;
    /** Not owned; must outlive the box. */
    MVControlsListener* listener = nullptr;
    std::shared_ptr<MVComboBoxParameterBinding> attachment;

protected:
    /** The disabled entry an empty box shows (ID 1, the no-choices text). */
    void appendNoChoicesItem();

    /** Gives the menu the box's look-and-feel and shows it asynchronously,
        bound to the box. */
    void showOwnMenu();

private:
    void initialise();
    void closeOpenPopup();

    /** A menu of this box may be on screen (its finish callback has not run). */
    bool menuShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVComboBox)
};

/*
 * Covers the kit combo box from its size and frame choice to its pop-up menu on a real screen. The
 * first group calls the box directly: wheel events are built by hand, and queued reports are read
 * after messages are dispatched. The on-screen tests put the box in a window, move the pointer,
 * wait for menu windows and log the order of callbacks in a journal. Many checks are about
 * lifetimes: a look-and-feel has to be taken off a box before it dies, and a box or editor that
 * dies with its menu open must close the menu.
 */
#include "ui/kit/MVComboBox.h"

#include "core/RoomcraftAudioProcessor.h"
#include "support/TestHome.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"
#include "ui/kit/MVButton.h"
#include "ui/kit/MVPluginEditorBase.h"
#include "ui/kit/NestedComboBox.h"
#include "ui/kit/RoomcraftComboBoxLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// Identifies the fixture's box in what the controls listener records; extra boxes use boxTag + 1
// and + 2, so their events can be told apart.
constexpr juce::int64 boxTag = 31;

/** Remembers, in order, what happened around a box. */
struct Journal : public juce::ComboBox::Listener,
                 public UntickableItem::Listener
{
    void comboBoxChanged (juce::ComboBox* box) override { entries.push_back ("changed to " + juce::String (box->getSelectedId())); }
    void untickableItemClicked (int id) override { entries.push_back ("untickable " + juce::String (id)); }

    // Both kinds of callback, and the "closed" entries added by the fixture, go into this one
    // list, so their relative order can be compared.
    std::vector<juce::String> entries;
};

/** A wheel event over a component: one notch, or a smooth delta. */
juce::MouseWheelDetails wheel (float deltaY, bool smooth)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = smooth;
    details.isInertial = false;
    return details;
}

juce::MouseEvent eventOver (juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    // The position (5, 5) is nominal. What counts is the component, given as both event and
    // original component, because the box treats an event from its label differently from its own.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, { 5.0f, 5.0f }, now, 0, false);
}

/** Items 1 to 5 where 2 is untickable and 4 disabled. */
void fillWithGaps (MVComboBox& box)
{
    box.addItem ("One", 1);
    // An UntickableItem goes in through the root menu; its last argument is the listener it
    // reports to, here the box itself.
    box.getRootMenu()->addItem (UntickableItem (2, "Two", &box));
    box.addItem ("Three", 3);
    box.addItem ("Four", 4);
    box.setItemEnabled (4, false);
    box.addItem ("Five", 5);
}

/** Records the wheel events that reach it. */
struct WheelCatcher : public juce::Component
{
    // The base method is not called, so an event stops here and is counted once.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++received; }
    int received = 0;
};
} // namespace

TEST (KitComboBox, TakesTheSizeOfOneFrameOfItsPicture)
{
    // The height of one frame is the picture's height divided by frames: 60 / 6 = 10. frameLayout
    // follows from the number of frames: 1, 2, 4 and 6 frames give layouts 0, 1, 2 and 3.
    struct Case
    {
        bool vector;
        int width, height, frames;
        juce::Rectangle<int> bounds;
        int frameLayout;
    };
    // clang-format off
    const Case cases[] = {
        { false, 120, 48, 2, { 0, 0, 120, 24 }, 1 },
        { false, 120, 49, 2, { 0, 0, 120, 24 }, 1 },   // halving rounds toward zero
        { true,  100, 50, 2, { 0, 0, 100, 25 }, 1 },
        { true,  100, 51, 2, { 0, 0, 100, 25 }, 1 },
        { false, 60,  60, 6, { 0, 0, 60, 10 },  3 },
        { false, 60,  40, 4, { 0, 0, 60, 10 },  2 },
        { false, 60,  20, 1, { 0, 0, 60, 20 },  0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        MRImage strip;
        juce::Image bitmap (juce::Image::ARGB, c.width, c.height, true);
        strip.addImageForScale (1.0f, bitmap);
        const auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String (c.width) + "\" height=\""
                         + juce::String (c.height) + "\" viewBox=\"0 0 " + juce::String (c.width) + " " + juce::String (c.height)
                         + "\"><rect width=\"" + juce::String (c.width) + "\" height=\"" + juce::String (c.height)
                         + "\" fill=\"#ff0000\"/></svg>";
        MVComboBox box (boxTag, nullptr, c.vector ? UiTest::handleToSvg (svg) : UiTest::handleTo (strip), c.frames);
        EXPECT_EQ (box.getBounds(), c.bounds) << c.width << " x " << c.height << (c.vector ? " vector" : " bitmap");
        EXPECT_EQ (box.frameLayout, c.frameLayout);
    }

    MVComboBox bare (boxTag);
    EXPECT_EQ (bare.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (bare.frameLayout, 1);
    EXPECT_EQ (bare.image, nullptr);
    EXPECT_EQ (bare.listener, nullptr);
    EXPECT_TRUE (bare.getName().isEmpty());
    EXPECT_EQ (&bare.getLookAndFeel(), &bare.ownLookAndFeel);
}

TEST (KitComboBox, TheWheelStepsOverUntickableAndDisabledItems)
{
    // A notch moves by one selectable item, towards the start for a positive delta. A smooth delta
    // is multiplied by 5 and added to an accumulator; a step is taken only while that lies beyond
    // 1 in size, and each step brings it 1 nearer to zero. So 0.3 gives 1.5: one step from 5 to 3,
    // and 0.5 left. The next 0.3 makes 2.0: one step to 1, and exactly 1 left, which is not enough
    // for another.
    struct Case
    {
        int startId;
        bool smooth;
        std::vector<float> deltas;
        int endId;
        float accumulator;
    };
    // clang-format off
    const Case cases[] = {
        { 1, false, { -1.0f },       3, 0.0f },    // a notch down is the next item; 2 is untickable
        { 3, false, { -1.0f },       5, 0.0f },    // 4 is disabled
        { 5, false, { -1.0f },       5, 0.0f },    // the end
        { 5, false, { 1.0f },        3, 0.0f },
        { 3, false, { 0.5f },        1, 0.0f },    // a notch is one step whatever its size
        { 1, false, { 1.0f },        1, 0.0f },    // the start
        { 0, false, { -1.0f },       1, 0.0f },    // nothing selected: the first item
        { 5, true,  { 0.3f, 0.3f },  1, 1.0f },    // 1.5: one step, 0.5 left; 2.0: one more, exactly 1 left
        { 1, true,  { -0.3f },       3, -0.5f },
        { 3, true,  { 0.1f },        3, 0.5f },    // not yet a step
        { 3, true,  { 0.0f },        3, 0.0f },    // no vertical movement is not the box's
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // A new box for each case starts with an empty accumulator; within a case it carries over
        // from one delta to the next.
        MVComboBox box (boxTag);
        fillWithGaps (box);
        box.setSelectedId (c.startId, juce::dontSendNotification);
        for (const auto delta : c.deltas)
            box.mouseWheelMove (eventOver (box), wheel (delta, c.smooth));

        EXPECT_EQ (box.getSelectedId(), c.endId) << "from " << c.startId << (c.smooth ? " smooth" : " notches");
        EXPECT_FLOAT_EQ (box.wheelAccumulator, c.accumulator) << "from " << c.startId;
    }
}

TEST (KitComboBox, WheelEventsItDoesNotTakeGoToTheEnclosingView)
{
    WheelCatcher view;
    MVComboBox box (boxTag);
    fillWithGaps (box);
    box.setSelectedId (1, juce::dontSendNotification);
    // The box must be a child of the view, since an event it declines is passed on to its parent.
    view.addAndMakeVisible (box);

    box.wheelEnabled = false;
    box.mouseWheelMove (eventOver (box), wheel (-1.0f, false));
    EXPECT_EQ (view.received, 1);
    EXPECT_EQ (box.getSelectedId(), 1);

    box.wheelEnabled = true;
    box.mouseWheelMove (eventOver (box), wheel (0.0f, false));
    EXPECT_EQ (view.received, 2) << "no vertical movement";

    // Over the text label the box hears the event as the label's listener
    // (and again from the label itself, as its own event).
    auto* label = box.getChildComponent (0);
    ASSERT_NE (label, nullptr);
    // The event names the label, not the box, so the box passes it on instead of stepping;
    // otherwise one notch over the text could step twice.
    box.mouseWheelMove (eventOver (*label), wheel (-1.0f, false));
    EXPECT_EQ (view.received, 3);
    EXPECT_EQ (box.getSelectedId(), 1);
}

TEST (KitComboBox, IndicesCountItemsWithIdsDepthFirstThroughSubMenus)
{
    MVComboBox box (boxTag);
    juce::PopupMenu inner, outer;
    // A menu is copied when it is added to another, so they are filled from the inside out, each
    // before it is handed over.
    inner.addItem (21, "Deep");
    outer.addItem (11, "Nested");
    outer.addSubMenu ("Inner", inner);
    box.addItem ("Top", 1);
    box.addSeparator();
    box.getRootMenu()->addSubMenu ("Outer", outer);
    box.addItem ("Last", 2);

    // Separators and the sub-menu entries themselves have no index: "Outer" and "Inner" are passed
    // through, and "Last" follows at index 3.
    const std::vector<int> expected { 1, 11, 21, 2 };
    ASSERT_EQ (box.getNumItems(), (int) expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
    {
        auto* item = box.myGetItemForIndex (i);
        ASSERT_NE (item, nullptr) << i;
        EXPECT_EQ (item->itemID, expected[(size_t) i]) << i;
    }
    EXPECT_EQ (box.myGetItemForIndex (4), nullptr);
    EXPECT_EQ (box.myGetItemForIndex (-1), nullptr);

    // Takes an index, not an id: index 2 is "Deep", id 21.
    EXPECT_TRUE (box.mySelectIfEnabled (2));
    EXPECT_EQ (box.getSelectedId(), 21);
    // From index 2 the notch goes to index 3, which lies two menu levels further up.
    box.mouseWheelMove (eventOver (box), wheel (-1.0f, false));
    EXPECT_EQ (box.getSelectedId(), 2) << "the wheel walks out of the sub-menu";
    EXPECT_FALSE (box.myNudgeSelectedItem (0)) << "a step of nothing";
}

TEST (KitComboBox, AnUntickableItemIsCalledBackAndNeverSelectedByTheWheel)
{
    UiTest::RecordingControlsListener controls;
    Journal journal;
    MVComboBox box (boxTag, &controls, nullptr, 2);
    box.addItem ("One", 1);
    box.getRootMenu()->addItem (UntickableItem (7, "Save", &box));
    // "Save" reports to the box and "Export" to the journal, to show that an item calls its own
    // listener and not simply the box whose menu it is in.
    box.getRootMenu()->addItem (UntickableItem (8, "Export", &journal));

    // The menu keeps copies of the items, which share their callback.
    auto* save = box.myGetItemForIndex (1);
    ASSERT_NE (save, nullptr);
    EXPECT_TRUE (save->isEnabled);
    EXPECT_FALSE (save->isTicked);
    ASSERT_NE (dynamic_cast<UntickableItemCustomCallback*> (save->customCallback.get()), nullptr);
    // Calling the callback directly sets off what a click in the menu would.
    EXPECT_FALSE (save->customCallback->menuItemTriggered()) << "the menu then closes with nothing chosen";
    EXPECT_EQ (box.lastUntickableItemId, 7);
    // No message was dispatched, so this report is immediate, unlike the one for a changed
    // selection.
    EXPECT_EQ (controls.actionsOf (boxTag), std::vector<ControlAction> { ControlAction::untickableItemClicked });

    box.myGetItemForIndex (2)->customCallback->menuItemTriggered();
    EXPECT_EQ (journal.entries, std::vector<juce::String> { "untickable 8" });
    EXPECT_EQ (box.lastUntickableItemId, 7) << "another listener's item";

    box.setSelectedId (1, juce::dontSendNotification);
    // From index 0 both following items are untickable, so the search runs off the end and returns
    // false.
    EXPECT_FALSE (box.myNudgeSelectedItem (1)) << "only untickable items follow";
    EXPECT_EQ (box.getSelectedId(), 1);
}

TEST (KitComboBox, SelectionChangesReachTheControlsListenerAsynchronously)
{
    UiTest::RecordingControlsListener controls;
    MVComboBox box (boxTag, &controls, nullptr, 2);
    fillWithGaps (box);

    // Nothing is selected yet, so the notch picks item 1. The selection changes at once, while its
    // report waits in the message queue.
    box.mouseWheelMove (eventOver (box), wheel (-1.0f, false));
    EXPECT_TRUE (controls.events.empty()) << "not yet";
    UiTest::dispatchPending();
    EXPECT_EQ (controls.actionsOf (boxTag), std::vector<ControlAction> { ControlAction::comboBoxChanged });

    MVComboBox silent (boxTag + 1);
    fillWithGaps (silent);
    silent.mouseWheelMove (eventOver (silent), wheel (-1.0f, false));
    UiTest::dispatchPending();
    EXPECT_EQ (silent.getSelectedId(), 1) << "works without a listener";
}

TEST (KitComboBox, DrawsItsRestFrameOrNoBackgroundAndAlwaysItsText)
{
    // Two frames of 20 make a picture 40 high, so the box comes out 20 high.
    auto strip = UiTest::filmStrip (100, 20, { UiTest::frameColours().begin(), UiTest::frameColours().begin() + 2 });
    MVComboBox box (boxTag, nullptr, UiTest::handleTo (strip), 2);
    box.addItem ("WWWWWWWW", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    ASSERT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 100, 20));

    for (const auto scale : { 1.0f, 2.0f })
        EXPECT_TRUE (UiTest::near (UiTest::pixelAt (UiTest::render (box, scale), 98, 1, scale), UiTest::frameColours()[0])) << scale;

    const auto hasText = [] (const juce::Image& image) {
        // Just bright pixels count as text; a transparent black one has brightness 0, so this also
        // works without a background.
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                    return true;
        return false;
    };

    box.frameLayout = -1;
    auto image = UiTest::render (box);
    EXPECT_EQ (image.getPixelAt (98, 1).getAlpha(), 0) << "layout -1 draws no background";
    EXPECT_TRUE (hasText (image)) << "the label still shows the selection";

    box.frameLayout = 1;
    // The layout is valid again here, so the missing picture alone must suppress the background.
    box.image = nullptr;
    image = UiTest::render (box);
    EXPECT_EQ (image.getPixelAt (98, 1).getAlpha(), 0) << "no picture, no background";
    EXPECT_TRUE (hasText (image));
    UiTest::saveSnapshot (image, "no-picture");
}

TEST (KitComboBox, ResettingTheLookAndFeelHandsTheBoxToItsParents)
{
    juce::Component panel;
    auto box = std::make_unique<MVComboBox> (boxTag);
    panel.addAndMakeVisible (*box);
    box->addItem ("One", 1);
    box->setSelectedId (1, juce::dontSendNotification);

    {
        RoomcraftComboBoxLookAndFeel ownersLookAndFeel;
        box->setLookAndFeel (&ownersLookAndFeel);
        // The root menu keeps a look-and-feel of its own, apart from the box's, so the reset has
        // to release both before ownersLookAndFeel ends with this block.
        box->getRootMenu()->setLookAndFeel (&ownersLookAndFeel);
        ASSERT_EQ (&box->getLookAndFeel(), &ownersLookAndFeel);
        box->resetLookAndFeel();
    }

    // With none of its own, the box falls back to its parent's, here the default one.
    EXPECT_EQ (&box->getLookAndFeel(), &panel.getLookAndFeel());
    auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (dynamic_cast<MVComboBox::CustomComboBoxLabel*> (label), nullptr) << "the default look-and-feel made the label";
    EXPECT_EQ (label->getText(), "One") << "the text survives the new label";
    UiTest::render (panel);

    // A kit look-and-feel up the tree makes a kit label for the box, also
    // while the box is torn down: the box lets go of it before it goes.
    RoomcraftComboBoxLookAndFeel panelsLookAndFeel;
    panel.setLookAndFeel (&panelsLookAndFeel);
    EXPECT_NE (dynamic_cast<MVComboBox::CustomComboBoxLabel*> (box->getChildComponent (0)), nullptr);
    box.reset();
    // panelsLookAndFeel is declared after the panel and so dies before it; the panel has to let go
    // of it first.
    panel.setLookAndFeel (nullptr);
}

//==============================================================================
class KitComboBoxOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        window.setSize (300, 120);
        window.addAndMakeVisible (box);
        // The later pointer positions depend on this: (80, 12) is the middle of the box, (80, 0)
        // its top row, and (5, 100) in the window lies outside it.
        box.setBounds (40, 20, 160, 24);
        box.addListener (&journal);
        box.onPopupClosed = [this] { journal.entries.push_back ("closed"); };
    }

    /** The entry of the open menu with that text. */
    juce::Component* entry (const juce::String& text, size_t window = 0)
    {
        const auto windows = UserMenu::openWindows();
        // The parameter hides the fixture's window: here it is an index among the open menus. A
        // menu that is not open gives nullptr, like a text that is not found.
        if (window >= windows.size())
            return nullptr;
        for (auto* e : UserMenu::entriesOf (*windows[window]))
            if (auto* handler = e->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                return e;
        return nullptr;
    }

    // window and controls are declared before the box, which refers to both, so they outlive it.
    WheelCatcher window;
    UiTest::RecordingControlsListener controls;
    MVComboBox box { boxTag, &controls, nullptr, 2 };
    Journal journal;
};

TEST_F (KitComboBoxOnScreen, ChoosingAnItemClosesThePopupBeforeTheChangeIsReported)
{
    fillWithGaps (box);
    box.setSelectedId (1, juce::dontSendNotification);
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    ASSERT_TRUE (UserMenu::open (box));
    EXPECT_TRUE (box.isPopupActive());
    EXPECT_TRUE (box.getRootMenu()->getNumItems() == 5);
    EXPECT_TRUE (box.myGetItemForIndex (0)->isTicked) << "the ticks are written into the box's own menu";
    EXPECT_FALSE (box.myGetItemForIndex (2)->isTicked);

    // While the pop-up is open the wheel is not the box's.
    box.mouseWheelMove (eventOver (box), wheel (-1.0f, false));
    EXPECT_EQ (window.received, 1);
    EXPECT_EQ (box.getSelectedId(), 1);

    auto* three = entry ("Three");
    ASSERT_NE (three, nullptr);
    // Waits for two entries, because the change is reported through the message queue, later than
    // the closing.
    ASSERT_TRUE (UserMenu::click (*three, [&] { return journal.entries.size() >= 2; }));

    EXPECT_EQ (journal.entries, (std::vector<juce::String> { "closed", "changed to 3" }));
    EXPECT_EQ (box.getSelectedId(), 3);
    EXPECT_FALSE (box.isPopupActive());
    EXPECT_EQ (controls.actionsOf (boxTag), std::vector<ControlAction> { ControlAction::comboBoxChanged });
    EXPECT_TRUE (UserMenu::openWindows().empty());
}

TEST_F (KitComboBoxOnScreen, AnUntickableItemIsReportedAndSelectsNothing)
{
    box.addItem ("One", 1);
    box.addItem ("Two", 2);
    box.addSeparator();
    box.getRootMenu()->addItem (UntickableItem (7, "Save", &box));
    box.getRootMenu()->addItem (UntickableItem (8, "Export", &journal));
    box.setSelectedId (2, juce::dontSendNotification);
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    for (const auto* text : { "Save", "Export" })
    {
        // Cleared in each round, so "closed" comes from this click and the last comparison sees
        // the "Export" round alone.
        journal.entries.clear();
        ASSERT_TRUE (UserMenu::open (box)) << text;
        auto* item = entry (text);
        ASSERT_NE (item, nullptr) << text;
        ASSERT_TRUE (UserMenu::click (*item, [&] { return ! journal.entries.empty() && journal.entries.back() == "closed"; })) << text;
        // Gives a change report that should not exist the chance to arrive before the checks.
        UiTest::dispatchPending();

        EXPECT_EQ (box.getSelectedId(), 2) << text;
        EXPECT_TRUE (box.myGetItemForIndex (1)->isTicked) << text;
        // Index 2 is "Save"; the separator is not counted.
        EXPECT_FALSE (box.myGetItemForIndex (2)->isTicked) << text;
        EXPECT_EQ (std::count (journal.entries.begin(), journal.entries.end(), "closed"), 1) << text;
    }

    EXPECT_EQ (box.lastUntickableItemId, 7);
    EXPECT_EQ (controls.actionsOf (boxTag), std::vector<ControlAction> { ControlAction::untickableItemClicked })
        << "one report, and no change";
    EXPECT_EQ (journal.entries, (std::vector<juce::String> { "untickable 8", "closed" }));
}

TEST_F (KitComboBoxOnScreen, AnEmptyBoxOffersOneDisabledEntry)
{
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    ASSERT_TRUE (UserMenu::open (box));
    const auto windows = UserMenu::openWindows();
    ASSERT_EQ (windows.size(), 1u);
    const auto entries = UserMenu::entriesOf (*windows.front());
    ASSERT_EQ (entries.size(), 1u);
    ASSERT_NE (entries.front()->getAccessibilityHandler(), nullptr);
    EXPECT_EQ (entries.front()->getAccessibilityHandler()->getTitle(), box.getTextWhenNoChoicesAvailable());
    UiTest::saveSnapshot (UserMenu::snapshot(), "no-choices");

    // Clicking it chooses nothing; the menu stays open until dismissed.
    ASSERT_TRUE (UserMenu::hover (*entries.front()));
    // The disabled entry cannot end the menu, so it is dismissed from code, and onPopupClosed
    // still has to run.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return ! journal.entries.empty(); }));
    UiTest::dispatchPending();
    EXPECT_EQ (journal.entries, std::vector<juce::String> { "closed" });
    EXPECT_EQ (box.getSelectedId(), 0);

    // The disabled entry went into the box's own menu with id 1, not into a temporary copy, so
    // opening the box takes getNumItems from 0 to 1.
    ASSERT_EQ (box.getNumItems(), 1) << "the entry stays in the box's menu";
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_FALSE (box.isItemEnabled (1));
}

TEST_F (KitComboBoxOnScreen, TheFrameFollowsHoverPressAndPopup)
{
    // Frame numbers count from 0. With six frames, pressed (5) and open (4) differ; four frames
    // use 3 for both; two frames have no separate hover picture; a single frame serves all four
    // states.
    struct Case
    {
        int frames;
        int rest, hover, pressed, open;
    };
    const Case cases[] = { { 2, 0, 0, 1, 1 }, { 4, 0, 1, 3, 3 }, { 6, 0, 1, 5, 4 }, { 1, 0, 0, 0, 0 } };

    const auto& colours = UiTest::frameColours();
    // The strip's frames carry the colours in order, so the index of the colour seen is the number
    // of the frame; -1 means no frame was recognised.
    const auto frameShown = [&] {
        const auto pixel = UiTest::pixelAt (UiTest::render (box), 158, 1);
        for (size_t i = 0; i < colours.size(); ++i)
            if (UiTest::near (pixel, colours[i]))
                return (int) i;
        return -1;
    };

    box.addItem ("One", 1);
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());

    for (const auto& c : cases)
    {
        auto strip = UiTest::filmStrip (160, 24, { colours.begin(), colours.begin() + c.frames });
        box.image = UiTest::handleTo (strip);
        // image and frameLayout are separate fields set by hand here, and have to agree on the
        // number of frames. The box keeps its 160 by 24, the size of one frame.
        box.frameLayout = MVButton::frameLayoutFor (c.frames);

        // The pointer is where it should be once the box agrees (JUCE may
        // still name the component it was over before).
        ASSERT_TRUE (UserMouse::moveTo (window, { 5, 100 }));
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return ! box.isMouseOver (true); }));
        EXPECT_EQ (frameShown(), c.rest) << c.frames << " frames, at rest";
        ASSERT_TRUE (UserMouse::moveTo (box, { 80, 12 }));
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return box.isMouseOver (true); }));
        EXPECT_EQ (frameShown(), c.hover) << c.frames << " frames, hovered";
        // Pressed counts on the box itself: its one-pixel rim around the text label.
        ASSERT_TRUE (UserMouse::moveTo (box, { 80, 0 }));
        // The hover check above includes the label, but the press must land on the box itself, so
        // this waits for the exact component.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return UserMouse::componentUnderMouse() == &box; }));
        ASSERT_TRUE (UserMouse::press ([&] { return box.isMouseButtonDown(); }));
        EXPECT_EQ (frameShown(), c.pressed) << c.frames << " frames, pressed";
        // Both are awaited, the button up and the menu open, so that the frame read next is due to
        // the open menu and not to the press.
        ASSERT_TRUE (UserMouse::release ([&] { return ! box.isMouseButtonDown() && ! UserMenu::openWindows().empty(); }));
        EXPECT_EQ (frameShown(), c.open) << c.frames << " frames, pop-up open";
        UiTest::saveSnapshot (UiTest::render (window), juce::String (c.frames) + "-frames-open");

        // A click beside the pop-up closes it, as it would for a user.
        journal.entries.clear();
        ASSERT_TRUE (UserMouse::moveTo (window, { 5, 100 }));
        ASSERT_TRUE (UserMouse::press ([] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }));
        ASSERT_TRUE (UserMouse::release ([&] { return ! journal.entries.empty(); }));
    }
    box.image = nullptr;
}

TEST_F (KitComboBoxOnScreen, DestroyingABoxWithItsPopupOpenClosesThePopup)
{
    // The box under a panel with a kit look-and-feel, whose label outlives
    // the box's own look-and-feels during teardown.
    RoomcraftComboBoxLookAndFeel panelLookAndFeel;
    juce::Component panel;
    panel.setLookAndFeel (&panelLookAndFeel);
    panel.setBounds (window.getLocalBounds());
    window.addAndMakeVisible (panel);

    auto doomed = std::make_unique<MVComboBox> (boxTag + 1, &controls, nullptr, 2);
    doomed->setBounds (40, 60, 160, 24);
    doomed->addItem ("One", 1);
    // The item's listener is the box that owns it, so a menu left open would point to a deleted
    // box.
    doomed->getRootMenu()->addItem (UntickableItem (9, "Save", doomed.get()));
    bool closed = false;
    doomed->onPopupClosed = [&closed] { closed = true; };
    panel.addAndMakeVisible (*doomed);

    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());
    ASSERT_TRUE (UserMenu::open (*doomed));
    auto* save = entry ("Save");
    ASSERT_NE (save, nullptr);
    // Read now, as the entry is gone once the box is deleted.
    const auto saveOnScreen = save->getScreenBounds().getCentre();
    ASSERT_TRUE (UserMenu::hover (*save));

    // The pointer rests on "Save" with the menu open, so the box is destroyed in the middle of a
    // choice.
    doomed.reset();
    EXPECT_TRUE (UserMenu::openWindows().empty()) << "closed at once, not at the next tick";

    // Where the entry was, a click reaches the window below, nothing else.
    ASSERT_TRUE (UserMouse::xdotool ({ "mousemove", juce::String (saveOnScreen.x), juce::String (saveOnScreen.y) }));
    ASSERT_TRUE (UserMouse::xdotool ({ "click", "1" }));
    // The result is not asserted; this just gives a leftover modal menu time to end before the
    // checks.
    UiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    UiTest::dispatchPending();

    EXPECT_FALSE (closed) << "the finish callback of a deleted box does nothing";
    EXPECT_TRUE (controls.events.empty());

    // Opened without the framework's own path (as its accessibility action
    // does), the pop-up is not marked active, and still closes with the box.
    doomed = std::make_unique<MVComboBox> (boxTag + 2, &controls, nullptr, 2);
    doomed->setBounds (40, 60, 160, 24);
    doomed->addItem ("One", 1);
    panel.addAndMakeVisible (*doomed);
    // showPopup by itself does not mark the menu active, so a destructor that relied on
    // isPopupActive would miss this menu.
    doomed->showPopup();
    ASSERT_TRUE (UiTest::pumpUntil ([] { return ! UserMenu::openWindows().empty(); }));
    EXPECT_FALSE (doomed->isPopupActive());
    doomed.reset();
    EXPECT_TRUE (UserMenu::openWindows().empty());
    UiTest::dispatchPending();
    panel.setLookAndFeel (nullptr);
}

TEST_F (KitComboBoxOnScreen, ResettingTheOwnersLookAndFeelClosesAPopupDrawnWithIt)
{
    // Held by a pointer so that it can be deleted in mid-test, with the box living on.
    auto ownersLookAndFeel = std::make_unique<RoomcraftComboBoxLookAndFeel>();
    box.setLookAndFeel (ownersLookAndFeel.get());
    box.addItem ("One", 1);
    const OnScreenWindow shown (window);
    ASSERT_TRUE (shown.isReady());
    ASSERT_TRUE (UserMenu::open (box));

    box.resetLookAndFeel();
    EXPECT_TRUE (UserMenu::openWindows().empty()) << "no menu window is left drawing with it";
    ownersLookAndFeel.reset();
    // The menu windows are gone at once, but onPopupClosed may come later, by message, so the
    // journal is read after pumping.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return ! journal.entries.empty(); }));
    EXPECT_EQ (journal.entries, std::vector<juce::String> { "closed" });
    EXPECT_EQ (&box.getLookAndFeel(), &window.getLookAndFeel());
}

//==============================================================================
namespace
{
/** An editor holding kit boxes, as the product's panels do: its own combo
    look-and-feel is declared after the boxes, so it dies first and the editor
    takes it off them in its destructor. */
struct EditorWithMenus : public MVPluginEditorBase
{
    EditorWithMenus (MVPluginProcessorBase& p, std::vector<juce::String>& journalToUse) : MVPluginEditorBase (p), journal (journalToUse)
    {
        setSize (400, 160);
        profiles.setBounds (20, 20, 200, 24);
        profiles.setLookAndFeel (&menuLookAndFeel);
        juce::PopupMenu group;
        group.addItem (11, "Personal");
        group.addItem (12, "Generic");
        profiles.getRootMenu()->addSubMenu ("Profiles", group);
        profiles.addSeparator();
        profiles.getRootMenu()->addItem (UntickableItem (99, "Create a profile", &profiles));
        // Selected after the menu is filled, as the id has to be found there. Item 12 lies in the
        // sub-menu, so opening the box also ticks the entry that leads to it.
        profiles.setSelectedId (12, juce::dontSendNotification);
        profiles.onPopupClosed = [this] { journal.push_back ("closed"); };
        addAndMakeVisible (profiles);
    }

    // A destructor body runs before the members are destroyed, so the box and its look-and-feel
    // both still exist here.
    ~EditorWithMenus() override { profiles.resetLookAndFeel(); }

    void processorParameterChanged (long long) override {}
    void processorPrivateParameterChanged (long long) override {}
    void controlChanged (MVControlBase* control, ControlAction action) override
    {
        // Whatever the box reports, during or after the editor's closing, leaves an entry that the
        // test can find.
        journal.push_back ("control " + juce::String (control->tag) + " action " + juce::String ((int) action));
    }

    // Owned by the fixture, so it can still be read when the editor is gone.
    std::vector<juce::String>& journal;
    NestedComboBox profiles { 55, this, nullptr, 2 };
    RoomcraftComboBoxLookAndFeel menuLookAndFeel;
};

class EditorWithMenusOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        // Cleared before the processor is built, so that it does not start from what an earlier
        // test left there.
        TestHome::clear();
        processor = std::make_unique<RoomcraftAudioProcessor>();
    }

    std::unique_ptr<RoomcraftAudioProcessor> processor;
    std::vector<juce::String> journal;
};
} // namespace

TEST_F (EditorWithMenusOnScreen, ClosingTheEditorWithAMenuOpenClosesTheMenu)
{
    // The order matters: the processor is gone after the round with true, and another editor would
    // need it.
    for (const bool alsoUnloadThePlugIn : { false, true })
    {
        auto editor = std::make_unique<EditorWithMenus> (*processor, journal);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowIgnoresKeyPresses);
        editor->setVisible (true);
        ASSERT_TRUE (UserMouse::moveTo (*editor, { 300, 100 }));

        ASSERT_TRUE (UserMenu::open (editor->profiles));
        juce::PopupMenu::MenuItemIterator first (*editor->profiles.getRootMenu());
        first.next();
        ASSERT_TRUE (first.getItem().isTicked) << "the path to the profile";
        auto entries = UserMenu::entriesOf (*UserMenu::openWindows().front());
        // The sub-menu, the separator and the untickable item, which is therefore entries[2].
        ASSERT_EQ (entries.size(), 3u);
        ASSERT_TRUE (UserMenu::hover (*entries[0]));
        ASSERT_TRUE (UiTest::pumpUntil ([] { return UserMenu::openWindows().size() == 2; })) << "the sub-menu";
        const auto createOnScreen = entries[2]->getScreenBounds().getCentre();

        editor.reset();
        // The editor was built on the processor, so the processor goes second.
        if (alsoUnloadThePlugIn)
            processor.reset();
        EXPECT_TRUE (UserMenu::openWindows().empty());

        // Clicks where the untickable entry was: if its menu were still alive, the report would
        // reach the journal.
        ASSERT_TRUE (UserMouse::xdotool ({ "mousemove", juce::String (createOnScreen.x), juce::String (createOnScreen.y) }));
        ASSERT_TRUE (UserMouse::xdotool ({ "click", "1" }));
        UiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        UiTest::dispatchPending();
        // front is evaluated just when the check fails, so an empty journal is not asked for its
        // first entry.
        EXPECT_TRUE (journal.empty()) << journal.front();
    }
}

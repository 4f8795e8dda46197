/*
 * Checks that callbacks from JUCE widgets leave one listener as pairs of a control's tag and a
 * ControlAction. RecordingControlsListener gathers those pairs in its events list, which the tests
 * compare with the pairs they expect. Some tests call the callbacks directly with no window or
 * registration, one registers the listener on controls and drives them by tag, and the last sends
 * mouse input to a slider on screen. Events accumulate, so a test that reuses a listener has to
 * clear the list or filter it by tag.
 */
#include "ui/kit/MVControlsListener.h"

#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using UiTest::RecordingControlsListener;
using Event = RecordingControlsListener::Event;

namespace
{
// The framework controls without a kit class of their own, tagged the way
// the kit tags its controls.
struct TaggedLabel : public juce::Label,
                     public MVControlBase
{
    explicit TaggedLabel (juce::int64 tag) : MVControlBase (tag) {}
};

struct TaggedScrollBar : public juce::ScrollBar,
                         public MVControlBase
{
    // juce::ScrollBar has no default constructor, so a direction must be passed; true makes it
    // vertical, which has no effect on the events.
    explicit TaggedScrollBar (juce::int64 tag) : juce::ScrollBar (true), MVControlBase (tag) {}
};

struct TaggedTextEditor : public juce::TextEditor,
                          public MVControlBase
{
    explicit TaggedTextEditor (juce::int64 tag) : MVControlBase (tag) {}
};
} // namespace

TEST (ControlModel, EveryCallbackReportsItsActionWithTheTag)
{
    MVTextButtonWithTag button (11);
    MVHyperlinkButtonWithgTag link ("settings.", juce::URL(), 45);
    MVComboBoxWithTag combo (12);
    TaggedLabel label (13);
    TaggedScrollBar scrollBar (14);
    MVSliderWithTag slider (15);
    // A negative tag must come through like the others, so the listener cannot use -1 to mean "no
    // tag".
    TaggedTextEditor editor (-1);

    RecordingControlsListener listener;
    struct Case
    {
        // The lambdas refer to the local controls and listener, so they may run only inside this
        // test body.
        std::function<void()> callback;
        Event expected;
    };
    // A row expects just a tag and an action: the scroll bar's position 42.0 is passed in but
    // appears in no expected event. The link and the text button share buttonClicked and are told
    // apart by tag, 45 against 11.
    const Case cases[] = {
        { [&] { listener.buttonClicked (&button); }, { 11, ControlAction::buttonClicked } },
        { [&] { listener.buttonStateChanged (&button); }, { 11, ControlAction::buttonStateChanged } },
        { [&] { listener.buttonClicked (&link); }, { 45, ControlAction::buttonClicked } },
        { [&] { listener.comboBoxChanged (&combo); }, { 12, ControlAction::comboBoxChanged } },
        { [&] { listener.labelTextChanged (&label); }, { 13, ControlAction::labelTextChanged } },
        { [&] { listener.scrollBarMoved (&scrollBar, 42.0); }, { 14, ControlAction::scrollBarMoved } },
        { [&] { listener.sliderValueChanged (&slider); }, { 15, ControlAction::sliderValueChanged } },
        { [&] { listener.sliderDragStarted (&slider); }, { 15, ControlAction::sliderDragStarted } },
        { [&] { listener.sliderDragEnded (&slider); }, { 15, ControlAction::sliderDragEnded } },
        { [&] { listener.textEditorTextChanged (editor); }, { -1, ControlAction::textEditorTextChanged } },
        { [&] { listener.textEditorReturnKeyPressed (editor); }, { -1, ControlAction::returnKeyPressed } },
        { [&] { listener.textEditorEscapeKeyPressed (editor); }, { -1, ControlAction::escapeKeyPressed } },
        { [&] { listener.textEditorFocusLost (editor); }, { -1, ControlAction::textEditorFocusLost } },
    };

    for (const auto& c : cases)
    {
        listener.events.clear();
        c.callback();
        // Comparing the whole list, emptied just before, catches a duplicate event as well as a
        // missing one.
        EXPECT_EQ (listener.events, std::vector<Event> { c.expected }) << "tag " << c.expected.tag;
    }
}

// Pins the number behind each listed action. An enumerator inserted in the middle without explicit
// values would shift the later ones and fail here; a new action is not covered until it gets a
// row.
TEST (ControlModel, ActionValuesAreFixed)
{
    const std::pair<ControlAction, int> values[] = {
        { ControlAction::buttonClicked, 0 },         { ControlAction::buttonStateChanged, 1 }, { ControlAction::comboBoxChanged, 2 },
        { ControlAction::untickableItemClicked, 3 }, { ControlAction::labelTextChanged, 4 },   { ControlAction::scrollBarMoved, 5 },
        { ControlAction::sliderValueChanged, 6 },    { ControlAction::sliderDragStarted, 7 },  { ControlAction::sliderDragEnded, 8 },
        { ControlAction::textEditorTextChanged, 9 }, { ControlAction::returnKeyPressed, 10 },  { ControlAction::escapeKeyPressed, 11 },
        { ControlAction::textEditorFocusLost, 12 },
    };
    for (const auto& [action, value] : values)
        EXPECT_EQ ((int) action, value);
}

// An untagged control has no tag to report and a null source has no control, so both must be
// dropped quietly. The text editor callbacks take a reference, which is why null is tried only on
// the pointer callbacks.
TEST (ControlModel, UntaggedControlsAndNullSourcesReachNothing)
{
    RecordingControlsListener listener;
    juce::TextButton plainButton;
    juce::Slider plainSlider;
    juce::TextEditor plainEditor;

    listener.buttonClicked (&plainButton);
    listener.sliderValueChanged (&plainSlider);
    listener.textEditorReturnKeyPressed (plainEditor);
    listener.buttonClicked (nullptr);
    listener.comboBoxChanged (nullptr);
    listener.labelTextChanged (nullptr);
    listener.scrollBarMoved (nullptr, 0.0);
    listener.sliderDragEnded (nullptr);

    EXPECT_TRUE (listener.events.empty());
}

TEST (ControlModel, ControlsDrivenByTagReachTheirListener)
{
    RecordingControlsListener listener;
    juce::Component window;
    MVTextButtonWithTag button (21);
    MVSliderWithTag slider (22);
    MVComboBoxWithTag combo (23);
    // Item ids count up from 1, so "two" gets id 2, the one selected below.
    combo.addItemList ({ "one", "two" }, 1);
    slider.setRange (0.0, 10.0);
    for (auto* c : std::initializer_list<juce::Component*> { &button, &slider, &combo })
        window.addAndMakeVisible (c);

    // Registering after the range and items are set keeps that preparation out of the recorded
    // events.
    button.addListener (&listener);
    slider.addListener (&listener);
    combo.addListener (&listener);

    UiTest::click (window, 21);
    UiTest::setSliderValue (window, 22, 4.0);
    UiTest::selectComboItem (window, 23, 2);
    // Notifications may wait in the message queue, so it is emptied before the events are read.
    UiTest::dispatchPending();

    const auto buttonActions = listener.actionsOf (21);
    // A click may also report state changes under the same tag, so only the buttonClicked entries
    // are counted.
    EXPECT_EQ (std::count (buttonActions.begin(), buttonActions.end(), ControlAction::buttonClicked), 1);
    EXPECT_EQ (listener.actionsOf (22), std::vector<ControlAction> { ControlAction::sliderValueChanged });
    EXPECT_EQ (listener.actionsOf (23), std::vector<ControlAction> { ControlAction::comboBoxChanged });

    // The listener casts the mix-in back to the control it came from.
    struct Reader : public MVControlsListener
    {
        void controlChanged (MVControlBase* control, ControlAction) override
        {
            // The cast has no run-time check. It is valid because this reader is registered with
            // that one slider only.
            value = static_cast<MVSliderWithTag*> (control)->getValue();
        }
        double value = 0.0;
    } reader;
    slider.addListener (&reader);
    UiTest::setSliderValue (window, 22, 7.0);
    EXPECT_EQ (reader.value, 7.0);
    // The reader is declared after the slider and so destroyed before it; removing it keeps the
    // slider from holding a pointer to a dead listener.
    slider.removeListener (&reader);
}

//==============================================================================
class ControlModelOnScreen : public OnScreenTest
{
};

TEST_F (ControlModelOnScreen, DraggingASliderReportsStartValuesEnd)
{
    RecordingControlsListener listener;
    MVSliderWithTag slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox, 31);
    slider.setRange (0.0, 100.0);
    slider.setSize (300, 30);
    slider.addListener (&listener);

    // Declared after the slider, so the window goes away first.
    const OnScreenWindow window (slider);
    ASSERT_TRUE (window.isReady());

    ASSERT_TRUE (UserMouse::moveTo (slider, { 40, 15 }));
    // The press waits for a first event with tag 31, so the moves do not begin before the slider
    // has reacted.
    ASSERT_TRUE (UserMouse::press ([&] { return ! listener.actionsOf (31).empty(); }));
    for (const auto x : { 100, 160, 220 })
        ASSERT_TRUE (UserMouse::moveTo (slider, { x, 15 }));
    // The empty check must come first, because back() on an empty vector is undefined.
    const auto dragEnded = [&] { return ! listener.events.empty() && listener.events.back().action == ControlAction::sliderDragEnded; };
    ASSERT_TRUE (UserMouse::release (dragEnded));

    const auto actions = listener.actionsOf (31);
    // Three is the least a drag can give: start, one value, end. The assertion also protects
    // front() and back() from an empty list.
    ASSERT_GE (actions.size(), 3u);
    EXPECT_EQ (actions.front(), ControlAction::sliderDragStarted);
    EXPECT_EQ (actions.back(), ControlAction::sliderDragEnded);
    for (size_t i = 1; i + 1 < actions.size(); ++i)
        EXPECT_EQ (actions[i], ControlAction::sliderValueChanged) << i;
    // The drag ends at x = 220 of 300, about 73 on the 0 to 100 scale, so 50 leaves room for the
    // track's margins.
    EXPECT_GT (slider.getValue(), 50.0);
    UiTest::saveSnapshot (UiTest::render (slider), "after-drag");
}

/*
 * Checks that a group of tab buttons stays in step with a choice parameter. A click has to travel
 * from the button through the alias to the parameter, and a parameter change has to travel back to
 * the buttons and the onSelect callback. The TabAlias fixture builds a processor, an alias on its
 * private tree and three buttons with keys 1 to 3, and logs the keys passed to onSelect.
 * UnboundAlias covers ids that give no choices and an alias whose attachment is removed. Messages
 * are dispatched after each click or change before the results are read.
 */
#include "ui/kit/MVButtonsGroupAlias.h"

#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The editor's three content tabs bound to the private "Selected View"
    parameter (spaces, headphones, news). */
class TabAlias : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        processor = std::make_unique<RoomcraftAudioProcessor>();
        alias = std::make_unique<MVButtonsGroupAlias> (processor->getPrivateTree(), "Selected View");
        // Keys are item ids, counted from 1, while the parameter's choices count from 0: key 2 is
        // choice 1.
        for (int key = 1; key <= 3; ++key)
        {
            tabs.push_back (std::make_shared<MVOnOffButton> (100 + key, nullptr, 2));
            alias->addSubButtons (tabs.back(), key);
        }
        alias->onSelect = [this] (int key) { selected.push_back (key); };
        // Drains what the binding has queued, so that a notification about the starting value
        // cannot land in a test's own log.
        UiTest::dispatchPending();
        selected.clear();
    }

    void TearDown() override
    {
        // The alias was built on the processor's private tree, so it goes first.
        alias.reset();
        processor.reset();
    }

    // Normalised to 0 to 1: the three choices read 0, 0.5 and 1.
    float parameterValue() { return processor->getPrivateTree().getParameter ("Selected View")->getValue(); }

    std::vector<bool> tabsOn() const
    {
        std::vector<bool> on;
        for (auto& tab : tabs)
            on.push_back (tab->getToggleState());
        return on;
    }

    std::unique_ptr<RoomcraftAudioProcessor> processor;
    std::unique_ptr<MVButtonsGroupAlias> alias;
    std::vector<std::shared_ptr<MVOnOffButton>> tabs;
    std::vector<int> selected;
};
} // namespace

TEST_F (TabAlias, TakesItsItemsAndSelectionFromTheParameter)
{
    ASSERT_EQ (alias->getNumItems(), 3) << "one item per choice, none for the buttons";
    EXPECT_EQ (alias->getItemText (1), "Headphones");
    EXPECT_EQ (alias->getItemId (2), 3);
    EXPECT_EQ (alias->getSelectedId(), 1) << "the default choice";
    EXPECT_EQ (alias->tag, -1);
    EXPECT_NE (alias->attachment, nullptr);
}

TEST_F (TabAlias, AClickSelectsItsItemAndWritesTheParameter)
{
    // triggerClick only posts the click; it happens when the messages are dispatched.
    tabs[1]->triggerClick();
    UiTest::dispatchPending();

    EXPECT_EQ (alias->getSelectedId(), 2);
    EXPECT_FLOAT_EQ (parameterValue(), 0.5f);
    EXPECT_EQ (tabsOn(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ (selected, std::vector<int> { 2 });

    // The tab that is on stays on and nothing changes.
    tabs[1]->triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (tabsOn(), (std::vector<bool> { false, true, false }));
    EXPECT_FLOAT_EQ (parameterValue(), 0.5f);
    EXPECT_EQ (selected, std::vector<int> { 2 });
}

TEST_F (TabAlias, AParameterChangeFromOutsideMovesTheTabsAndTheView)
{
    // Plain value 2 is the third choice: normalised 2 / 2 = 1, item id 3.
    setPlainValue (processor->getPrivateTree(), "Selected View", 2.0f);
    UiTest::dispatchPending();

    EXPECT_FLOAT_EQ (parameterValue(), 1.0f);
    EXPECT_EQ (alias->getSelectedId(), 3);
    EXPECT_EQ (tabsOn(), (std::vector<bool> { false, false, true }));
    EXPECT_EQ (selected, std::vector<int> { 3 });
}

TEST_F (TabAlias, ButtonsOutliveTheAliasSafely)
{
    struct ClickCounter : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }
        int clicks = 0;
    } witness;

    const auto before = parameterValue();
    // The fixture still holds the buttons by shared pointer, so they survive this.
    alias.reset();
    tabs[1]->addListener (&witness);
    tabs[1]->triggerClick();
    UiTest::dispatchPending();
    tabs[1]->removeListener (&witness);

    EXPECT_EQ (witness.clicks, 1) << "the click was made";
    EXPECT_EQ (parameterValue(), before) << "no listener of the gone alias wrote the parameter";
    EXPECT_TRUE (selected.empty());
    EXPECT_TRUE (tabs[1]->getToggleState()) << "the button toggled itself";
    // Tab 0 was on as the default choice; with a group still at work, the click on tab 1 would
    // have switched it off.
    EXPECT_TRUE (tabs[0]->getToggleState()) << "no group switched the other tab off";
}

class UnboundAlias : public FreshHomeTest
{
protected:
    RoomcraftAudioProcessor processor;
};

TEST_F (UnboundAlias, WithoutAChoiceParameterItStaysEmptyAndSelectsNothing)
{
    // The first id names no parameter; the second names an existing one that yields no items here.
    for (const auto* id : { "No such parameter", "Compensation mix" })
    {
        const auto before = processor.getPrivateTree().getParameter ("Compensation mix")->getValue();
        MVButtonsGroupAlias alias (processor.getPrivateTree(), id);
        auto tab = std::make_shared<MVOnOffButton> (1, nullptr, 2);
        alias.addSubButtons (tab, 1);
        int calls = 0;
        alias.onSelect = [&calls] (int) { ++calls; };

        tab->triggerClick();
        UiTest::dispatchPending();
        EXPECT_EQ (alias.getNumItems(), 0) << id << ": the attachment, bound or not, keeps the buttons' keys out";
        EXPECT_EQ (alias.getSelectedId(), 0) << id;
        EXPECT_EQ (calls, 0) << id;
        EXPECT_EQ (processor.getPrivateTree().getParameter ("Compensation mix")->getValue(), before) << id;
    }
}

TEST_F (UnboundAlias, WithoutAnAttachmentEachKeyBringsItsItem)
{
    MVButtonsGroupAlias alias (processor.getPrivateTree(), "No such parameter");
    // With the attachment gone, addSubButtons makes the items itself, so this has to come before
    // the buttons are added.
    alias.attachment.reset();
    std::vector<std::shared_ptr<MVOnOffButton>> tabs;
    // Keys 1, 2 and 3 make items; the second 2 finds its key taken and 0 is no valid item id, so
    // five buttons give three items.
    for (const auto key : { 1, 2, 3, 2, 0 })
    {
        tabs.push_back (std::make_shared<MVOnOffButton> (key, nullptr, 2));
        alias.addSubButtons (tabs.back(), key);
    }
    std::vector<int> selected;
    alias.onSelect = [&selected] (int key) { selected.push_back (key); };

    ASSERT_EQ (alias.getNumItems(), 3) << "a repeated key and key 0 add nothing";
    EXPECT_EQ (alias.getItemText (1), "2");
    EXPECT_EQ (alias.buttons.at (2), tabs[1]) << "the first button of a key stays";

    tabs[2]->triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (alias.getSelectedId(), 3);
    EXPECT_EQ (selected, std::vector<int> { 3 });
    EXPECT_TRUE (tabs[2]->getToggleState());
    EXPECT_FALSE (tabs[1]->getToggleState());

    // A button not in the map (its key was taken) means the first item.
    tabs[3]->triggerClick();
    // tabs[3] was added with key 2, yet its click ends at id 1 and not 2.
    UiTest::dispatchPending();
    EXPECT_EQ (alias.getSelectedId(), 1);
}

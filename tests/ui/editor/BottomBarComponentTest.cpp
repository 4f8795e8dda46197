/*
 * Checks the editor's bottom bar from two sides: what its menus offer and store, and how it
 * answers a real mouse. The menu tests write a small catalogue straight into the loader's maps,
 * run a fill, then pick items and read the stored IDs back from the processor. Setting the
 * catalogue has to come before the fill, and the compensations also need their load thread to have
 * ended. The on-screen tests open the editor in a window, move and click the pointer, and wait for
 * hover states, dialogs or parameters to follow.
 */
#include "core/RoomcraftConstants.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
// The texts reach the loader exactly as written here, so a reference such as "&amp;" still stands
// in the map and has to be decoded on its way into the menu.
struct Compensation
{
    // Serves as the map key and as the value expected in the processor once the item is chosen.
    // The cases use IDs from 1 up, because 0 is what the "Default" item stores.
    juce::int64 id;
    const char* brand;
    const char* name;
};

struct Profile
{
    juce::int64 id;
    const char* name;
};

/** Replaces the loader's compensations (after any reload has ended). */
void setCompensations (RoomcraftDCLoader& loader, const std::vector<Compensation>& records)
{
    // The wait comes before the lock because the reload takes the same lock to empty the map:
    // waiting with the lock held would stall both until the timeout. If the thread does not end
    // within 60 seconds, the failure returns from this helper with the map untouched, and the
    // calling test carries on.
    ASSERT_TRUE (loader.compensationsLoadThread->waitForThreadToExit (60000));
    const juce::ScopedLock sl (loader.compensationsLock);
    loader.compensations.clear();
    for (const auto& r : records)
    {
        HeadphoneCompensationCompleteWithData item;
        item.description.ID = r.id;
        item.description.Brand = r.brand;
        item.description.Name = r.name;
        loader.compensations.emplace (r.id, std::move (item));
    }
}

/** Replaces the loader's profiles; the default one (when given) is also in the map, as the loader keeps it. */
void setProfiles (RoomcraftDCLoader& loader, std::optional<Profile> defaultProfile, const std::vector<Profile>& others)
{
    const juce::ScopedLock sl (loader.roomDataLock);
    loader.binauralProfiles.clear();
    // Resetting the default drops what an earlier call or the loader left there, so a case without
    // a default record really has none.
    loader.defaultBinauralProfile = {};
    auto all = others;
    if (defaultProfile.has_value())
    {
        // Added last on purpose: the map below is filled with insert_or_assign, so the default
        // record wins if another profile has the same ID.
        all.push_back (*defaultProfile);
        loader.defaultBinauralProfile.description.ID = defaultProfile->id;
        loader.defaultBinauralProfile.description.Name = defaultProfile->name;
        loader.defaultBinauralProfile.description.isDefaultProfile = true;
    }
    for (const auto& p : all)
    {
        BinauralProfileCompleteWithData item;
        item.description.ID = p.id;
        item.description.Name = p.name;
        // The has_value test must come first, since it keeps the comparison from reading an empty
        // optional.
        item.description.isDefaultProfile = defaultProfile.has_value() && p.id == defaultProfile->id;
        loader.binauralProfiles.insert_or_assign (p.id, std::move (item));
    }
}

/** Every item of a menu as "text" or "sub-menu/text", in menu order, with its item ID. */
std::vector<std::pair<juce::String, int>> itemsOf (juce::ComboBox& menu)
{
    // Goes one level deep, which fits the brand sub-menus. A sub-menu adds no entry of its own,
    // only its children: "AKG" holding "K 240" gives "AKG/K 240". Separators are left out, so
    // expected lists need not mention them.
    std::vector<std::pair<juce::String, int>> items;
    for (juce::PopupMenu::MenuItemIterator it (*menu.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                items.push_back ({ item.text + "/" + sub.getItem().text, sub.getItem().itemID });
        }
        else if (! item.isSeparator)
        {
            items.push_back ({ item.text, item.itemID });
        }
    }
    return items;
}

/** Chooses every item as a user does and returns "text=stored ID" per item. */
std::vector<std::string> chooseEach (EditorOnProcessor& f, NestedComboBox& menu, int tag, int item)
{
    // The loop runs over a copy of the items taken before the first choice. In a menu holding just
    // item 1, the starting ID 2 matches no item, so choosing item 1 is still a change.
    std::vector<std::string> shown;
    for (const auto& [text, itemId] : itemsOf (menu))
    {
        // Start from another item so that every choice is a change.
        menu.setSelectedId (itemId == 1 ? 2 : 1, juce::dontSendNotification);
        UiTest::selectComboItem (f.editor(), tag, itemId);
        // The ID is read back from the processor rather than from the menu, so the text shows what
        // the choice really stored: picking "AKG/K 240" with ID 2 gives "AKG/K 240=2".
        shown.push_back ((text + "=" + juce::String ((juce::int64) f.processor().getNonParamsData (item))).toStdString());
    }
    return shown;
}

// Gives each test its own processor and open editor, with direct access to the loader that feeds
// the menus and to the bar that shows them.
class BottomBarMenus : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs before the processor is created, so the processor starts from the
        // home prepared there.
        FreshHomeTest::SetUp();
        f = std::make_unique<EditorOnProcessor>();
        f->openEditor();
    }

    // Destroys the editor and processor here; references from loader() and bar() are not valid
    // after this.
    void TearDown() override { f.reset(); }

    RoomcraftDCLoader& loader() { return *f->processor().contentLoader; }
    BottomBarComponent& bar() { return f->editor().bottomBar; }

    std::unique_ptr<EditorOnProcessor> f;
};

struct CompensationCase
{
    // Also becomes the suffix of the test's name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<Compensation> records;
    std::vector<std::string> chosen; // "menu text=stored ID", in menu order
};

class CompensationMenuFill : public BottomBarMenus,
                             public ::testing::WithParamInterface<CompensationCase>
{
};
} // namespace

// Comparing the whole list at once covers order, missing or repeated items, and a mix-up of IDs
// between items.
TEST_P (CompensationMenuFill, ShowsEveryCompensationOnceAndEachItemStoresItsOwnId)
{
    setCompensations (loader(), GetParam().records);
    bar().fillCompensationsMenu (f->processor().contentLoader);

    EXPECT_EQ (chooseEach (*f, bar().compensationsMenu, 54, Items::kHeadphoneCompensation), GetParam().chosen);
}

// In the first case records 1, 3 and 4 spell one brand three ways and share one sub-menu, titled
// "Sennheiser" as in HD 600, the first entry listed under it. "Sony Pro" must stay apart from
// "Sony" although it starts with the same text. Where brand and name are both equal, the lower ID
// comes first: 9 is written before 4, but the menu lists 4 and then 9.
INSTANTIATE_TEST_SUITE_P (
    Catalogues,
    CompensationMenuFill,
    ::testing::Values (
        CompensationCase { "BrandsCaseFoldedAndNamedAsFirstWritten",
                           { { 1, "sennheiser", "HD 650" }, { 2, "AKG", "K 240" }, { 3, "Sennheiser", "HD 600" }, { 4, "SENNHEISER", "HD 800" } },
                           { "Default=0", "AKG/K 240=2", "Sennheiser/HD 600=3", "Sennheiser/HD 650=1", "Sennheiser/HD 800=4" } },
        CompensationCase { "BrandThatPrefixesAnother",
                           { { 1, "Sony Pro", "Z1R" }, { 2, "Sony", "MDR-7506" }, { 3, "Sony", "MDR-V6" } },
                           { "Default=0", "Sony/MDR-7506=2", "Sony/MDR-V6=3", "Sony Pro/Z1R=1" } },
        CompensationCase { "SameBrandAndName", { { 9, "Beyer", "DT 770" }, { 4, "Beyer", "DT 770" } }, { "Default=0", "Beyer/DT 770=4", "Beyer/DT 770=9" } },
        CompensationCase { "HtmlCharacterReferences",
                           { { 5, "Bang &amp; Olufsen", "H&#39;9 &lt;Pro&gt;" } },
                           { "Default=0", "Bang & Olufsen/H'9 <Pro>=5" } },
        CompensationCase { "EmptyCatalogue", {}, { "Default=0" } }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct ProfileCase
{
    const char* name;
    // Empty means that the loader has no default record; the menu is then expected to start with a
    // "Default" item that stores 0.
    std::optional<Profile> defaultProfile;
    std::vector<Profile> others;
    std::vector<std::string> chosen;
};

class BinauralMenuFill : public BottomBarMenus,
                         public ::testing::WithParamInterface<ProfileCase>
{
};
} // namespace

TEST_P (BinauralMenuFill, PutsTheDefaultFirstAndEachItemStoresItsOwnId)
{
    setProfiles (loader(), GetParam().defaultProfile, GetParam().others);
    bar().fillBinauralProfiles (f->processor().contentLoader);
    // A copy, taken before any item is chosen, so the later comparison would reveal a changed
    // mapping from profile to item.
    const auto keys = bar().binauralItemIds;

    EXPECT_EQ (chooseEach (*f, bar().binauralProfilesMenu, 55, Items::kSelectedBinauralprofile), GetParam().chosen);

    // A second fill from the same catalogue rebuilds nothing.
    bar().binauralProfilesMenu.setSelectedId (1, juce::dontSendNotification);
    bar().fillBinauralProfiles (f->processor().contentLoader);
    EXPECT_EQ (bar().binauralItemIds, keys);
}

// Names decide the order after the default: "Alpha" with ID 8 precedes "zeta" with ID 7. Equal
// names fall back to the ID, so the two "Me & You" profiles come out as 7 and then 8 although they
// are written the other way round. A profile that shares the default's name keeps its own item and
// ID.
INSTANTIATE_TEST_SUITE_P (
    Catalogues,
    BinauralMenuFill,
    ::testing::Values (
        ProfileCase { "DefaultFirstThenSortedIgnoringCase",
                      Profile { 6, "Default profile" },
                      { { 7, "zeta" }, { 8, "Alpha" } },
                      { "Default profile=6", "Alpha=8", "zeta=7" } },
        ProfileCase { "ProfileNamedLikeTheDefault", Profile { 6, "Default profile" }, { { 7, "Default profile" } }, { "Default profile=6", "Default profile=7" } },
        ProfileCase { "SameNamesWithCharacterReferences",
                      Profile { 6, "Default profile" },
                      { { 8, "Me &amp; You" }, { 7, "Me &amp; You" } },
                      { "Default profile=6", "Me & You=7", "Me & You=8" } },
        ProfileCase { "NoDefaultRecord", std::nullopt, { { 7, "Mine" } }, { "Default=0", "Mine=7" } },
        ProfileCase { "EmptyCatalogue", std::nullopt, {}, { "Default=0" } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (BottomBarMenus, UnchangedCatalogueKeepsMenuAndSelection)
{
    setCompensations (loader(), { { 1, "AKG", "K 240" }, { 2, "AKG", "K 702" } });
    bar().fillCompensationsMenu (f->processor().contentLoader);
    // Item IDs differ from compensation IDs, so the map is asked which item stands for
    // compensation 2. Choosing the second compensation matters: a rebuild that fell back to item 1
    // would show up below.
    UiTest::selectComboItem (f->editor(), 54, bar().compensationItemIds.at (2));
    const auto items = itemsOf (bar().compensationsMenu);

    bar().fillCompensationsMenu (f->processor().contentLoader);

    EXPECT_EQ (itemsOf (bar().compensationsMenu), items);
    EXPECT_EQ (bar().compensationsMenu.getSelectedId(), bar().compensationItemIds.at (2));
}

TEST_F (BottomBarMenus, StoredChoiceIsShownOnceTheCatalogueOffersIt)
{
    setCompensations (loader(), { { 1, "AKG", "K 240" } });
    setProfiles (loader(), Profile { 6, "Default profile" }, {});
    f->editor().updateDynamicContent();
    f->processor().setNonParamsData (Items::kHeadphoneCompensation, (juce::int64) 5);
    f->processor().setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 9);
    // The stored IDs 5 and 9 are in neither catalogue yet, so both menus are expected to fall back
    // to item 1 while the processor keeps the IDs.
    f->editor().nonParamsDataUpdated (false, false);
    EXPECT_EQ (bar().compensationsMenu.getSelectedId(), 1);
    EXPECT_EQ (bar().binauralProfilesMenu.getSelectedId(), 1);

    setCompensations (loader(), { { 1, "AKG", "K 240" }, { 5, "Beyer", "DT 990" } });
    setProfiles (loader(), Profile { 6, "Default profile" }, { { 9, "Mine" } });
    // This one call has to refill the menus and apply the stored IDs again, as no further data
    // update is sent after the catalogues change.
    f->editor().updateDynamicContent();

    // The box shows the text of the chosen item alone, without the brand of its sub-menu.
    EXPECT_EQ (bar().compensationsMenu.getText(), "DT 990");
    EXPECT_EQ (bar().binauralProfilesMenu.getText(), "Mine");
    // Showing it stored nothing new.
    EXPECT_EQ ((juce::int64) f->processor().getNonParamsData (Items::kHeadphoneCompensation), 5);
}

TEST_F (BottomBarMenus, FillWaitsForACompensationsReloadToEnd)
{
    setCompensations (loader(), { { 1, "AKG", "K 240" } });
    bar().fillCompensationsMenu (f->processor().contentLoader);
    const auto before = itemsOf (bar().compensationsMenu);

    // The thread is idle at this point because setCompensations waited for it, so its completion
    // can be replaced. With that emptied, the end of the reload runs no callback, and the fills in
    // this test are the ones it calls itself.
    auto& reload = *loader().compensationsLoadThread;
    reload.completion = {};
    {
        // The reload is held at its first step (emptying the map) while the fill runs.
        const juce::ScopedLock sl (loader().compensationsLock);
        reload.startThread();
        ASSERT_TRUE (reload.isThreadRunning());
        // The lock is re-entrant and held by this same thread, so it does not block the fill. What
        // must stop the fill is that the reload thread is still running.
        bar().fillCompensationsMenu (f->processor().contentLoader);
    }
    EXPECT_EQ (itemsOf (bar().compensationsMenu), before);

    ASSERT_TRUE (reload.waitForThreadToExit (60000));
    // The reload may have put its own records into the map, so they are replaced with a known
    // empty catalogue. The last fill then has to act on it, which shows that the skipped one did
    // not leave the menu stuck.
    setCompensations (loader(), {});
    bar().fillCompensationsMenu (f->processor().contentLoader);
    EXPECT_EQ (itemsOf (bar().compensationsMenu), (std::vector<std::pair<juce::String, int>> { { "Default", 1 } }));
}

//==============================================================================
namespace
{
class BottomBarOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        TestHome::clear();
    }
};

/** What a hover group dims at rest and brightens under the mouse. */
struct GroupLook
{
    // The name goes into failure messages and snapshot names. The group and label are member
    // pointers, so one constant table serves the bar of whichever editor a test opens.
    const char* name;
    BottomBarComponent::HoverGroup BottomBarComponent::*group;
    juce::Label BottomBarComponent::*label;
    // Looked up on each call, since the settings button is held by pointer and exists only within
    // a live bar.
    std::function<std::vector<juce::Component*> (BottomBarComponent&)> dimmed;
    // Gives null for a group without a menu, so callers have to check before using it.
    std::function<juce::ComboBox* (BottomBarComponent&)> menu;
};

// The output EQ entry dims no components and has no menu, which leaves its label as the one thing
// to compare. The last on-screen test takes the compensation entry by index 0, so it has to stay
// first.
const GroupLook groupLooks[] = {
    { "compensation", &BottomBarComponent::compensationGroup, &BottomBarComponent::headphoneLabel,
      [] (BottomBarComponent& b) { return std::vector<juce::Component*> { &b.compensationFrame, b.compensationSettingsButton.get() }; },
      [] (BottomBarComponent& b) { return &b.compensationsMenu; } },
    { "binaural", &BottomBarComponent::binauralGroup, &BottomBarComponent::binauralProfileLabel,
      [] (BottomBarComponent& b) { return std::vector<juce::Component*> { &b.binauralFrame, &b.newProfileButton }; },
      [] (BottomBarComponent& b) { return &b.binauralProfilesMenu; } },
    { "outputEQ", &BottomBarComponent::outputEQGroup, &BottomBarComponent::outputEQLabel,
      [] (BottomBarComponent&) { return std::vector<juce::Component*> {}; }, [] (BottomBarComponent&) { return nullptr; } },
};

/** The group looks entered (full text and alpha) or at rest. */
::testing::AssertionResult looks (BottomBarComponent& bar, const GroupLook& look, bool entered)
{
    const auto text = juce::Colour (entered ? RoomcraftColours::textLightGrey : RoomcraftColours::textDimmedClr);
    const auto alpha = entered ? 1.0f : 0.7f;
    // Stops at the first difference and names the group and the part, so a failure inside a loop
    // can be told apart.
    if ((bar.*look.label).findColour (juce::Label::textColourId) != text)
        return ::testing::AssertionFailure() << look.name << " label text " << (bar.*look.label).findColour (juce::Label::textColourId).toString();
    if (auto* menu = look.menu (bar); menu != nullptr && menu->findColour (juce::ComboBox::textColourId) != text)
        return ::testing::AssertionFailure() << look.name << " menu text";
    // JUCE keeps a component's alpha in 8 bits, so 0.7 does not read back exactly; the margin of
    // 0.01 absorbs that.
    for (auto* c : look.dimmed (bar))
        if (std::abs (c->getAlpha() - alpha) > 0.01f)
            return ::testing::AssertionFailure() << look.name << " alpha " << c->getAlpha();
    return ::testing::AssertionSuccess();
}
} // namespace

TEST_F (BottomBarOnScreen, GroupsRestDimmedAndBrightenUnderTheMouse)
{
    EditorOnProcessor f;
    auto& editor = f.openEditor();
    auto& bar = editor.bottomBar;
    // The pointer leaves before the window appears; otherwise a group could already be hovered
    // when the resting look is checked.
    ASSERT_TRUE (UserMouse::moveAway());
    const OnScreenWindow window (editor);
    ASSERT_TRUE (window.isReady());

    for (const auto& look : groupLooks)
        EXPECT_TRUE (looks (bar, look, false));
    UiTest::saveSnapshot (UiTest::render (bar), "rest");

    for (const auto& look : groupLooks)
    {
        auto& group = bar.*look.group;
        // Counts exits over one whole visit to the group: it must still be 0 after moving between
        // the group's parts and exactly 1 after leaving.
        int exits = 0;
        BottomBarComponent::HoverGroup::Listener counter { {}, [&exits] (auto*) { ++exits; } };
        group.addListener (&counter);

        ASSERT_TRUE (UserMouse::moveTo (bar.*look.label, { 10, 10 }));
        // Hover changes arrive through the message loop, so the test pumps it until the group
        // reports the mouse before it compares colours.
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return group.isHovered(); }));
        // Both loops walk the same array by reference, so comparing addresses picks out the
        // hovered group. The other groups must stay dimmed meanwhile.
        for (const auto& other : groupLooks)
            EXPECT_TRUE (looks (bar, other, &other == &look)) << "over " << look.name;
        UiTest::saveSnapshot (UiTest::render (bar), juce::String ("over-") + look.name);

        // From the label onto a child control of the same group: no exit.
        auto* child = look.menu (bar) != nullptr ? static_cast<juce::Component*> (look.menu (bar)) : &bar.outputEQButton;
        // The output EQ group has no menu, so its button stands in as the child control.
        ASSERT_TRUE (UserMouse::moveTo (*child, child->getLocalBounds().getCentre()));
        EXPECT_EQ (exits, 0) << look.name;
        EXPECT_TRUE (looks (bar, look, true));

        ASSERT_TRUE (UserMouse::moveAway());
        ASSERT_TRUE (UiTest::pumpUntil ([&] { return ! group.isHovered(); }));
        EXPECT_EQ (exits, 1) << look.name;
        EXPECT_TRUE (looks (bar, look, false));
        // The listener is a local of this pass and captures its counter, so it is removed before
        // both go out of scope.
        group.removeListener (&counter);
    }
}

TEST_F (BottomBarOnScreen, EachClickReachesItsControl)
{
    EditorOnProcessor f;
    RecordingOpener opener;
    auto& editor = f.openEditor();
    auto& bar = editor.bottomBar;
    const OnScreenWindow window (editor);
    ASSERT_TRUE (window.isReady());

    // Move, press and release run in order and stop at the first that fails. The press asks for no
    // particular result; the condition to reach belongs to the release, which completes the click.
    const auto clickOn = [] (juce::Component& c, const std::function<bool()>& until) {
        return UserMouse::moveTo (c, c.getLocalBounds().getCentre()) && UserMouse::press ([] { return true; }) && UserMouse::release (until);
    };

    // The popover's button shows it, and a second click hides it again.
    ASSERT_TRUE (clickOn (*bar.compensationSettingsButton, [&] { return editor.compensationPopover.isVisible(); }));
    ASSERT_TRUE (clickOn (*bar.compensationSettingsButton, [&] { return ! editor.compensationPopover.isVisible(); }));

    // The pencil opens the output EQ dialog; the EQ button switches the output EQ.
    ASSERT_TRUE (clickOn (bar.outputEQEditButton, [&] { return editor.outputEQDialog.isVisible(); }));
    ASSERT_TRUE (clickOn (bar.outputEQEditButton, [&] { return ! editor.outputEQDialog.isVisible(); }));
    // Read before the click so that the test works from either starting state: the condition below
    // asks for a change, not for on or off.
    const auto eqOn = f.processor().getPrivateParameterDenormalizedValue (RoomcraftParamDefines::kOutputEQ) > 0.5f;
    ASSERT_TRUE (clickOn (bar.outputEQButton, [&] {
        return (f.processor().getPrivateParameterDenormalizedValue (RoomcraftParamDefines::kOutputEQ) > 0.5f) != eqOn;
    }));
    // The parameter has already switched by now, so this checks that the button shows the same
    // state.
    EXPECT_EQ (bar.outputEQButton.getToggleState(), ! eqOn);

    // The new-profile button opens the profile-creation page.
    ASSERT_TRUE (clickOn (bar.newProfileButton, [] { return true; }));
    // The click itself waits for no visible change; the proof is that the recording opener was
    // handed something to open.
    EXPECT_TRUE (opener.takeOpened().isNotEmpty());

    // The menu opens its pop-up.
    ASSERT_TRUE (UserMenu::open (bar.compensationsMenu));
    EXPECT_FALSE (UserMenu::openWindows().empty());
    UiTest::saveSnapshot (UserMenu::snapshot(), "compensation-menu");
    // The label lies outside the pop-up, so a click there should dismiss the menu. The release
    // waits until no menu window is left.
    ASSERT_TRUE (UserMouse::moveTo (bar.outputEQLabel, { 2, 2 }));
    ASSERT_TRUE (UserMouse::press ([] { return true; }) && UserMouse::release ([] { return UserMenu::openWindows().empty(); }));
    ASSERT_TRUE (UserMouse::moveAway());
    // The group must return to rest after its menu has been open and closed, so the hover state is
    // awaited before the look is compared.
    EXPECT_TRUE (UiTest::pumpUntil ([&] { return ! bar.compensationGroup.isHovered(); }));
    EXPECT_TRUE (looks (bar, groupLooks[0], false));
}

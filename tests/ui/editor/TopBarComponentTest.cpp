#include "core/RoomcraftConstants.h"
#include "support/ProcessorTestUtils.h"
#include "support/StandInOpener.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/OnScreen.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EditorFixtures;

namespace
{
/** The colour of the spinner at an angle (0 at the top, clockwise) and a radius from its centre. */
juce::Colour spinnerAt (const juce::Image& image, float angle, float radius)
{
    // The centre is (14, 14), the middle of a 28 pixel square. The cosine is subtracted because y
    // grows downwards: angle 0 at radius 8 reads pixel (14, 6).
    const auto x = 14.0f + radius * std::sin (angle), y = 14.0f - radius * std::cos (angle);
    return image.getPixelAt ((int) x, (int) y);
}

/** Renders the spinner and checks that its black quarter is where its frame counter puts it. */
::testing::AssertionResult wedgeFollowsFrames (TopBarComponent::StartUpSpinner1& spinner, const juce::String& state)
{
    // Read together with the image, so that the expected angle belongs to the frame drawn.
    const auto frames = spinner.getFrameCounter();
    const auto image = UiTest::render (spinner);
    UiTest::saveSnapshot (image, state);

    // Green from a to a + 3/2 pi, so the black wedge spans a - pi/2 to a.
    const auto a = 0.08f * (float) frames;
    const auto green = juce::Colour (RoomcraftColours::morvekGreen);
    // Samples the middle of the black quarter, pi/4 before its end, where edge smoothing cannot
    // disturb the colour. At frame 20 a is 1.6 radians, about 92 degrees, so black runs from about
    // 2 to 92 degrees and the sample sits near 47.
    if (! UiTest::near (spinnerAt (image, a - 0.785f, 8.0f), juce::Colours::black, 8))
        return ::testing::AssertionFailure() << "frame " << frames << ": no black in the wedge";
    // The middles of the three green quarters, at pi/4, 3/4 pi and 5/4 pi past a. Together with
    // the black sample this covers each quarter once.
    for (const auto angle : { a + 0.785f, a + 2.356f, a + 3.927f })
        if (! UiTest::near (spinnerAt (image, angle, 8.0f), green, 8))
            return ::testing::AssertionFailure() << "frame " << frames << ": no green at " << angle;
    return ::testing::AssertionSuccess() << frames;
}

// Opens a fresh editor for each test. The reference from bar() points into that editor and is
// valid only between SetUp and TearDown.
class TopBar : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        f = std::make_unique<EditorOnProcessor>();
        f->openEditor();
    }

    void TearDown() override { f.reset(); }

    TopBarComponent& bar() { return *f->editor().topBar; }

    std::unique_ptr<EditorOnProcessor> f;
};
} // namespace

TEST_F (TopBar, SpinnerWedgeTurnsWithItsOwnTimer)
{
    auto& spinner = bar().startUpSpinner;
    ASSERT_TRUE (wedgeFollowsFrames (spinner, "first"));

    const auto start = spinner.getFrameCounter();
    // Pumping lets the spinner's timer fire. Twenty frames turn it by 1.6 radians, slightly more
    // than a quarter, so the wedge has left its first place entirely and a picture that stood
    // still would fail.
    ASSERT_TRUE (UiTest::pumpUntil ([&] { return spinner.getFrameCounter() >= start + 20; }));
    ASSERT_TRUE (wedgeFollowsFrames (spinner, "twenty-frames-later"));
}

TEST_F (TopBar, SpinnerAndOfflineIconFollowTheStartUpSynchronisation)
{
    // Reported started, then finished; this processor has no backend, so it is offline throughout.
    f->processor().startUpRoutineStarted();
    // The report reaches the bar only after the messages are delivered and the editor has ticked,
    // so both come before the visibility checks.
    f->deliverMessages();
    f->tick();
    EXPECT_TRUE (bar().startUpSpinner.isVisible());
    EXPECT_TRUE (bar().noInternetIcon.isVisible());
    EXPECT_TRUE (bar().syncButton.isVisible());
    f->snapshot ("synchronising");

    f->processor().startUpRoutineFinished();
    f->deliverMessages();
    f->tick();
    EXPECT_FALSE (bar().startUpSpinner.isVisible());
    EXPECT_TRUE (bar().noInternetIcon.isVisible());
    f->snapshot ("offline");

    // The sync button lies above the spinner: a click in that square reaches it.
    EXPECT_GT (bar().getIndexOfChildComponent (&bar().syncButton), bar().getIndexOfChildComponent (&bar().startUpSpinner));
    // Equal bounds mean the two overlap over the whole square, so the child order alone decides
    // which one gets the click.
    EXPECT_EQ (bar().syncButton.getBounds(), bar().startUpSpinner.getBounds());
}

TEST_F (TopBar, PowerSwitchBypassesTheProcessorAndFollowsTheHost)
{
    auto& tree = f->processor().getPublicTree();
    const auto id = f->processor().getPublicSpecs().at (RoomcraftParamDefines::kPluginState);
    // The parameter must start on, or the click below would switch it on instead of off.
    ASSERT_GT (plainValue (tree, id), 0.5f);

    // A triggered click is posted as a message, so nothing changes until the pending ones are
    // dispatched.
    bar().powerButton.triggerClick();
    UiTest::dispatchPending();
    EXPECT_LT (plainValue (tree, id), 0.5f);
    EXPECT_FALSE (bar().powerButton.getToggleState());
    f->snapshot ("bypassed");

    // The opposite direction: the parameter is changed from outside and the button has to follow
    // without a click.
    setPlainValue (tree, id, 1.0f);
    UiTest::dispatchPending();
    EXPECT_TRUE (bar().powerButton.getToggleState());
}

TEST_F (TopBar, LayoutPlacesEveryControl)
{
    // Bounds are x, y, width and height within the parent. The selector ends at 710 + 244 = 954,
    // and the three square buttons follow with gaps of 4, at 958, 990 and 1022. The spinner has no
    // row, as another test ties it to the sync button's bounds.
    const std::tuple<const char*, juce::Component*, juce::Rectangle<int>> rows[] = {
        { "logo", &bar().logoButton, { 12, 6, 93, 20 } },
        { "product logo", &bar().productLogo, { 484, 10, 128, 16 } },
        { "no internet", &bar().noInternetIcon, { 678, 5, 24, 24 } },
        { "presets", &bar().presetSelector, { 710, 2, 244, 28 } },
        { "sync", &bar().syncButton, { 958, 2, 28, 28 } },
        { "feedback", &bar().feedbackButton, { 990, 2, 28, 28 } },
        { "settings", &bar().settingsButton, { 1022, 2, 28, 28 } },
        { "power", &bar().powerButton, { 1055, 7, 34, 18 } },
    };
    for (const auto& [name, component, bounds] : rows)
        EXPECT_EQ (component->getBounds(), bounds) << name;
    UiTest::saveSnapshot (UiTest::render (bar()), "top-bar");
}

//==============================================================================
namespace
{
// Empties the test home before each test, so no presets or settings from an earlier one are found.
class TopBarOnScreen : public OnScreenTest
{
protected:
    void SetUp() override
    {
        OnScreenTest::SetUp();
        TestHome::clear();
    }
};

/** The entry of the open menu whose text is `text`. */
juce::Component* menuEntry (const juce::String& text)
{
    // Returns null if no menu is open or no entry matches; only the first open window is searched.
    const auto windows = UserMenu::openWindows();
    if (windows.empty())
        return nullptr;
    // The text is read from the accessibility title, and entries without a handler are passed
    // over.
    for (auto* entry : UserMenu::entriesOf (*windows.front()))
        if (auto* handler = entry->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return entry;
    return nullptr;
}
} // namespace

TEST_F (TopBarOnScreen, APresetsFolderTheOpenerCannotShowOpensTheErrorDialogWithItsPath)
{
    // The folder really exists, so the error can only come from the opener failing and not from a
    // missing path.
    const auto folder = MVPresetsManager::defaultDirectory();
    folder.createDirectory();
    // As xdg-open does on a desktop with no file browser.
    const StandInOpener opener ("exit 3");
    EditorOnProcessor f;
    auto& editor = f.openEditor();
    // Declared after the editor's owner and so destroyed before it, which keeps the window from
    // outliving the editor it shows.
    const OnScreenWindow window (editor);
    ASSERT_TRUE (window.isReady());

    ASSERT_TRUE (UserMenu::open (editor.topBar->presetSelector.presetCombo));
    auto* entry = menuEntry ("Open Preset folder...");
    ASSERT_NE (entry, nullptr);
    ASSERT_TRUE (UserMenu::click (*entry, [&] { return editor.errorDialog.isVisible(); }));
    // One run with the folder's path as its argument: the opener was really tried, and not
    // repeated after it failed.
    EXPECT_EQ (opener.runs(), juce::StringArray (folder.getFullPathName()));
    EXPECT_EQ (editor.errorDialog.titleLabel.getText(), "Could not open the folder");
    EXPECT_TRUE (editor.errorDialog.messageLabel.getText().startsWith ("No file browser could be started: xdg-open is missing or failed."));
    EXPECT_EQ (editor.errorDialog.copyableField.getText(), folder.getFullPathName());
    EXPECT_TRUE (isShownIn (editor.errorDialog.okButton, editor));
    f.snapshot ("folder-not-opened");

    auto& ok = editor.errorDialog.okButton;
    ASSERT_TRUE (UserMouse::moveTo (ok, ok.getLocalBounds().getCentre()));
    // Pressing has nothing to wait for, so its condition holds at once. The button acts on
    // release, and that is where the dialog's closing is awaited.
    ASSERT_TRUE (UserMouse::press ([] { return true; }));
    ASSERT_TRUE (UserMouse::release ([&] { return ! editor.errorDialog.isVisible(); }));
}

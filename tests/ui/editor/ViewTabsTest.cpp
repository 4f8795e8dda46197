/*
 * Opens an editor on a test processor and checks that its three tabs, the parameter that stores
 * the chosen tab, the visible view and the news file on disk stay in step. The helpers read each
 * of these back from its own source, so a test can tell a moved parameter from a moved view.
 * Clicks and parameter changes take effect through the message loop, so UiTest::dispatchPending()
 * has to run before their results are checked. News is written and loaded before the editor opens,
 * since the unread dot is checked right after opening.
 */
#include "content/ContentFiles.h"
#include "core/MVJSONHelper.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;

namespace
{
class ViewTabsTest : public FreshHomeTest
{
protected:
    juce::String selectedViewId()
    {
        return fixture.processor().getPrivateSpecs().at (RoomcraftParamDefines::kSelectedView);
    }

    // The value counts from 0 (spaces 0, headphones 1), while shownView() counts from 1.
    float selectedView() { return plainValue (fixture.processor().getPrivateTree(), selectedViewId()); }

    /** Which of the three views shows: 1 spaces, 2 headphones, 3 news, 0 none or several. */
    int shownView()
    {
        auto& e = fixture.editor();
        const bool shown[] = { e.spacesBrowser.isVisible(), e.headphonesBrowser.isVisible(), e.newsView.isVisible() };
        // A second visible view turns the number into -1 and a third leaves it there: spaces and
        // news together give 1, then -1, and jmax makes that 0.
        int view = 0;
        for (int i = 0; i < 3; ++i)
            if (shown[i])
                view = view == 0 ? i + 1 : -1;
        return juce::jmax (0, view);
    }

    /** The latest news item on disk, as the catalogue leaves it after a fetch. */
    void haveNews (bool read)
    {
        // The file comes first, because the loader takes the item from it; after that disk and
        // memory agree.
        writeNews (read);
        fixture.processor().contentLoader->loadLatestNews();
    }

    static juce::File newsFile()
    {
        return RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCNews).getChildFile (ContentFiles::newsFile.toString());
    }

    static bool newsFileSaysRead()
    {
        juce::var json;
        // A file that cannot be loaded gives false as an unread one does, so true proves both that
        // the file is there and that it says read.
        return MVJSONHelper::loadFile (newsFile(), json).wasOk() && NewsDescription::fromJson (json).WasRead;
    }

    EditorOnProcessor fixture;
};
} // namespace

TEST_F (ViewTabsTest, TheStoredTabIsRestoredOneMessageLoopTurnAfterOpening)
{
    // Set before an editor exists, so the editor has to read the stored value and cannot rely on
    // hearing a change.
    setPlainValue (fixture.processor().getPrivateTree(), selectedViewId(), 1.0f); // Headphones
    auto& editor = fixture.openEditor();
    EXPECT_EQ (shownView(), 1) << "the spaces browser shows first";

    UiTest::dispatchPending();
    EXPECT_EQ (shownView(), 2);
    EXPECT_TRUE (editor.viewTabs.headphonesButton->getToggleState());
    EXPECT_FALSE (editor.viewTabs.spacesButton->getToggleState());

    // A host (or a restored state) moving the parameter moves the view, without a click.
    setPlainValue (fixture.processor().getPrivateTree(), selectedViewId(), 0.0f);
    UiTest::dispatchPending();
    EXPECT_EQ (shownView(), 1);
    EXPECT_TRUE (editor.viewTabs.spacesButton->getToggleState());
}

TEST_F (ViewTabsTest, ClickingTheCurrentTabDoesNothingAndAnotherTabMovesTheParameter)
{
    auto& editor = fixture.openEditor();
    UiTest::dispatchPending();
    ASSERT_EQ (shownView(), 1);

    // A click could switch off a toggle button that is already on, so the button is checked as
    // well as the parameter and the view.
    editor.viewTabs.spacesButton->triggerClick();
    UiTest::dispatchPending();
    EXPECT_TRUE (editor.viewTabs.spacesButton->getToggleState());
    EXPECT_EQ (selectedView(), 0.0f);
    EXPECT_EQ (shownView(), 1);

    editor.viewTabs.headphonesButton->triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (shownView(), 2);
    EXPECT_EQ (selectedView(), 1.0f);
    EXPECT_FALSE (editor.viewTabs.spacesButton->getToggleState());
    fixture.snapshot ("headphones-tab");
}

TEST_F (ViewTabsTest, OpeningNewsMarksItReadOnDiskAndInMemorySoTheDotStaysAway)
{
    haveNews (false);
    auto& editor = fixture.openEditor();
    UiTest::dispatchPending();
    auto& dot = *editor.viewTabs.unreadDot;
    ASSERT_TRUE (dot.isVisible());
    // Bounds are relative to the parent, so this check and the next belong together: the dot sits
    // at 85, 7 inside the news button.
    EXPECT_EQ (dot.getBounds(), juce::Rectangle<int> (85, 7, 6, 6));
    EXPECT_EQ (dot.getParentComponent(), editor.viewTabs.newsButton.get());
    fixture.snapshot ("unread-news");

    editor.viewTabs.newsButton->triggerClick();
    UiTest::dispatchPending();
    EXPECT_EQ (shownView(), 3);
    EXPECT_FALSE (dot.isVisible());
    EXPECT_TRUE (newsFileSaysRead());
    fixture.snapshot ("news-view");

    // A content refresh before the next news fetch keeps it read.
    editor.updateDynamicContent();
    EXPECT_FALSE (dot.isVisible());

    // Opening News again does not touch the file.
    ASSERT_TRUE (newsFile().deleteFile());
    // With the file gone, a write by the second opening would bring it back. Going through spaces
    // first makes the news click a real change of tab.
    editor.viewTabs.spacesButton->triggerClick();
    UiTest::dispatchPending();
    editor.viewTabs.newsButton->triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (newsFile().exists());
}

TEST_F (ViewTabsTest, AMissingNewsFileHidesTheDotAndWritesNothing)
{
    haveNews (false);
    auto& editor = fixture.openEditor();
    UiTest::dispatchPending();
    // Deleted after the item was loaded as unread, so the click finds an unread item in memory and
    // no file to mark.
    ASSERT_TRUE (newsFile().deleteFile());
    editor.viewTabs.newsButton->triggerClick();
    UiTest::dispatchPending();
    EXPECT_FALSE (editor.viewTabs.unreadDot->isVisible());
    EXPECT_FALSE (newsFile().exists());
}

TEST_F (ViewTabsTest, TheBannerOpensTheLatestLinkOncePerClick)
{
    haveNews (true);
    RecordingOpener opener;
    auto& editor = fixture.openEditor();
    UiTest::dispatchPending();
    EXPECT_FALSE (editor.viewTabs.unreadDot->isVisible());
    EXPECT_EQ (editor.newsView.getBounds().getWidth(), MVNewsView::bannerWidth);

    // Built by hand as a single click without a drag and passed straight to the view, so no
    // message loop turn is needed before the check.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor.newsView,
                                  &editor.newsView, juce::Time(), {}, juce::Time(), 1, false);
    editor.newsView.mouseDown (press);
    EXPECT_EQ (opener.takeOpened(), "https://example.org/news");
}

TEST_F (ViewTabsTest, OnboardingPagesFollowTheTabs)
{
    auto& editor = fixture.openEditor();
    UiTest::dispatchPending();
    // Page 3 comes first because the editor opens on spaces: page 1 would find its view showing
    // already and prove nothing.
    editor.onboardingPageShown (3);
    UiTest::dispatchPending();
    EXPECT_EQ (shownView(), 2);
    editor.onboardingPageShown (1);
    UiTest::dispatchPending();
    EXPECT_EQ (shownView(), 1);
}

/*
 * Walks through the onboarding tour and the privacy popup as a user would, and checks what shows,
 * what is stored and what a new run does with it. Clicks go through the real buttons with their
 * messages dispatched, while the editor's timer is ticked by hand because the tour starts from a
 * tick. Tests of stored answers read the settings back through a new processor or a new settings
 * handler, so state kept in memory cannot stand in for the file. The last test needs no editor and
 * checks the card's layout and outline alone.
 */
#include "BinaryData.h"
#include "backend/VADEZOrivazo.h"
#include "core/RoomcraftConstants.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace EditorFixtures;

namespace
{
// triggerClick only posts the click as a message, so the queue has to be emptied before the result
// can be checked.
void click (juce::Button& button)
{
    button.triggerClick();
    UiTest::dispatchPending();
}

// Hands the tokens of a successful login straight to the facade, without going through a login
// form. The editor notices at its next tick.
void logInLocally (RoomcraftAudioProcessor& processor)
{
    TokensDescription tokens;
    tokens.loginSuccessful = true;
    tokens.username = "me";
    tokens.token = "t";
    processor.coordinator->getFacade()->setAuthorizationTokens (tokens);
}

/** The same picture: the same size and the same pixels on a coarse grid. */
bool samePicture (const MVImage& a, const MVImage& b)
{
    // A picture without a bitmap equals nothing, not even another one without, so two absent
    // pictures cannot pass as a match.
    if (a.bitmap == nullptr || b.bitmap == nullptr)
        return false;
    float scaleA = 1.0f, scaleB = 1.0f;
    const auto ia = a.bitmap->getImageForScale (scaleA), ib = b.bitmap->getImageForScale (scaleB);
    if (ia.getBounds() != ib.getBounds())
        return false;
    // The step is a ninth of the size: 646 / 9 gives 71, so rows 0, 71, ... 639. jmax keeps it at
    // 1 or more, as a picture under 9 pixels would otherwise give a step of 0 and an endless loop.
    for (int y = 0; y < ia.getHeight(); y += juce::jmax (1, ia.getHeight() / 9))
        for (int x = 0; x < ia.getWidth(); x += juce::jmax (1, ia.getWidth() / 9))
            if (ia.getPixelAt (x, y) != ib.getPixelAt (x, y))
                return false;
    return true;
}

/** The strip's buttons that show, in strip order. */
juce::StringArray stripButtons (MVOnBoardingView& view)
{
    // The result is compared as an ordered list, so the order of the buttons in this loop has to
    // match the order in the expected lists.
    juce::StringArray shown;
    for (auto* button : { &view.backButton, &view.nextButton, &view.finishButton, &view.skipButton })
        if (button->isVisible())
            shown.add (button->getOnText());
    return shown;
}

class Onboarding : public FreshHomeTest
{
};

class PrivacyPopup : public FreshHomeTest
{
};
} // namespace

TEST_F (Onboarding, WalksEveryPageInOrderAndSwitchesToTheTabItExplains)
{
    writeTwoSpacesAndOneHeadphoneModel();
    EditorOnProcessor fixture;
    auto& editor = fixture.openEditor();
    auto& view = editor.onboardingView;
    // A store of the test's own, so the expected picture is looked up by name and not taken from
    // the view under test.
    MRImagesContainer images { BinaryData::namedResourceList, BinaryData::namedResourceListSize };

    // One row per page, in tour order. Only the fourth page explains the headphones, so only there
    // is the headphones tab expected in place of the spaces tab.
    const struct
    {
        const char* picture;
        juce::Point<int> stripCentre;
        juce::StringArray buttons;
        bool headphonesTab;
    } pages[] = {
        { "Image_1_png", { 121, 347 }, { "Next", "Skip" }, false },
        { "Image_2_png", { 208, 283 }, { "Back", "Next", "Skip" }, false },
        { "Image_3_png", { 208, 326 }, { "Back", "Next", "Skip" }, false },
        { "Image_4_png", { 208, 326 }, { "Back", "Next", "Skip" }, true },
        { "Image_5_png", { 208, 347 }, { "Back", "Next", "Skip" }, false },
        { "Image_6_png", { 208, 366 }, { "Back", "Next", "Skip" }, false },
        { "Image_7_png", { 208, 415 }, { "Back", "Next", "Skip" }, false },
        { "Image_8_png", { 678, 310 }, { "Back", "Finish" }, false },
    };

    // Checks one page in full; how tells in a failure message which step led there. The ASSERTs
    // leave only this lambda, so the walk goes on after a failed page.
    const auto expectPage = [&] (int page, const char* how) {
        const auto& p = pages[page];
        EXPECT_EQ (view.currentPage, page) << how;
        ASSERT_NE (view.image, nullptr) << how;
        const auto expected = images.getMVImageByName (p.picture);
        ASSERT_NE (expected, nullptr) << p.picture;
        EXPECT_TRUE (samePicture (*view.image, *expected)) << how << ": " << p.picture;
        EXPECT_EQ (view.buttonStrip.getBounds().getCentre(), p.stripCentre) << how;
        EXPECT_EQ (stripButtons (view), p.buttons) << how;
        EXPECT_EQ (editor.headphonesBrowser.isVisible(), p.headphonesTab) << how;
        EXPECT_EQ (editor.spacesBrowser.isVisible(), ! p.headphonesTab) << how;
    };

    view.showOnStart();
    ASSERT_TRUE (view.isVisible());
    // Eight pages need seven clicks: each page is checked first, and the last one has no Next
    // button to click.
    for (int page = 0; page < 8; ++page)
    {
        expectPage (page, "Next");
        fixture.snapshot ("page-" + juce::String (page + 1));
        if (page < 7)
            click (view.nextButton);
    }

    // A page past the last is ignored; Back walks down again through the tab switch.
    view.showPage (8);
    expectPage (7, "past the last");
    // Going from index 4 to 3 brings the headphones tab up and going on to 2 puts the spaces back.
    // The walk stops at index 2, so Skip is then tried from the middle of the tour.
    for (int page = 6; page >= 2; --page)
    {
        click (view.backButton);
        expectPage (page, "Back");
    }
    click (view.skipButton);
    EXPECT_FALSE (view.isVisible());

    // Back on the first page does nothing; showOnStart always begins at the first page.
    view.showOnStart();
    // Called directly because the strip does not show Back on the first page, so there is no
    // button a user could click.
    view.buttonClicked (&view.backButton);
    expectPage (0, "Back on the first page");
    for (int page = 0; page < 7; ++page)
        click (view.nextButton);
    click (view.finishButton);
    EXPECT_FALSE (view.isVisible());
    EXPECT_EQ (view.currentPage, 7) << "the page is kept while hidden";
}

TEST_F (Onboarding, StartsOnceAfterTheFirstLoginAndNeverAgainOnceFinished)
{
    {
        // The enclosing block is the first run: its processor and editor are destroyed at the end,
        // before the next run starts in the same home.
        EditorOnProcessor fixture;
        auto& editor = fixture.openEditor();
        fixture.tick();
        EXPECT_FALSE (editor.onboardingView.isVisible()) << "not before a login";

        logInLocally (fixture.processor());
        fixture.tick();
        ASSERT_TRUE (editor.onboardingView.isVisible());
        EXPECT_EQ (editor.onboardingView.currentPage, 0);
        // Seven clicks lead from page 0 to page 7, the only one that shows Finish.
        for (int page = 0; page < 7; ++page)
            click (editor.onboardingView.nextButton);
        click (editor.onboardingView.finishButton);

        // The login still holds, so without the finished flag this tick would start the tour
        // again.
        fixture.tick();
        EXPECT_FALSE (editor.onboardingView.isVisible());
        fixture.closeEditor();
        fixture.openEditor();
        fixture.tick();
        EXPECT_FALSE (fixture.editor().onboardingView.isVisible()) << "another window of the same run";
    }

    // The next run reads the stored flag.
    EditorOnProcessor next;
    // Logged in before the window opens, so the stored flag is all that can keep the tour from
    // starting at the tick.
    logInLocally (next.processor());
    auto& editor = next.openEditor();
    next.tick();
    EXPECT_FALSE (editor.onboardingView.isVisible());

    // "Retrigger onboarding" in the settings still shows it.
    editor.settingsPanel.setVisible (true);
    clickIn (editor.settingsPanel, 29);
    EXPECT_TRUE (editor.onboardingView.isVisible());
    EXPECT_FALSE (editor.settingsPanel.isVisible());
    // The toggle is off again once it has started the tour, so it can be used another time.
    EXPECT_FALSE (editor.settingsPanel.content.onboardingToggle.getToggleState());
}

TEST_F (Onboarding, AMissingPictureLeavesThePageBlankWhileTheStripMoves)
{
    // Declared before the fixture, so the pictures are already left out when the editor is built
    // and stay out until it is gone.
    const MVPluginEditorBase::ScopedPicturesLeftOut leftOut ({ "Image_3_png", "Image_32x_png" });
    EditorOnProcessor fixture;
    auto& view = fixture.openEditor().onboardingView;
    view.showOnStart();
    click (view.nextButton);
    click (view.nextButton);
    EXPECT_EQ (view.currentPage, 2);
    // No picture from the page before stays behind: the image is null, while the page number and
    // the strip have moved on.
    EXPECT_EQ (view.image, nullptr);
    EXPECT_EQ (view.buttonStrip.getBounds().getCentre(), juce::Point<int> (208, 326));
}

//==============================================================================
TEST_F (PrivacyPopup, AnswersAreStoredAndSwitchTheRunningUsageTracker)
{
    // One row per way out of the popup. A null trackerEvent skips the checks of the tracker and
    // the toggle: the settings link only opens the settings, and the stored choice is then true.
    const struct
    {
        const char* name;
        int controlId;
        bool sendUsageData;
        const char* trackerEvent;
        bool settingsOpen;
    } answers[] = {
        { "allow", PrivacyPopupComponent::allowButtonId, true, "enabled 1", false },
        { "dont-allow", PrivacyPopupComponent::refuseButtonId, false, "enabled 0", false },
        { "settings-link", PrivacyPopupComponent::settingsLinkId, true, nullptr, true },
    };
    for (const auto& a : answers)
    {
        // Each answer needs a home without the settings the answer before it stored, and the
        // processor has to be built after the clearing.
        TestHome::clear();
        EditorOnProcessor fixture;
        // Set up before the popup is answered, so the event that the answer causes is recorded.
        auto& tracker = recordUsage (fixture.processor());
        auto& editor = fixture.openEditor();
        auto& popup = editor.privacyPopup;
        popup.setVisible (true);
        fixture.snapshot (juce::String ("card-") + a.name);

        clickIn (popup, a.controlId);
        EXPECT_FALSE (popup.isVisible()) << a.name;
        EXPECT_EQ (editor.settingsPanel.isVisible(), a.settingsOpen) << a.name;

        // A second handler reads the file itself, which shows that the answer was already written
        // when the click had been handled.
        PersistanceSettingsHandler stored (PersistanceSettingsHandler::defaultFile());
        stored.load();
        EXPECT_TRUE (stored.privacyPopupShown.load()) << a.name;
        EXPECT_EQ (stored.sendUsageData.load(), a.sendUsageData) << a.name;
        if (a.trackerEvent != nullptr)
        {
            EXPECT_TRUE (tracker.events.contains (a.trackerEvent)) << a.name << ": " << tracker.events.joinIntoString (", ");
            EXPECT_EQ (editor.settingsPanel.content.usageDataToggle.getToggleState(), a.sendUsageData) << a.name;
        }
    }
}

TEST (PrivacyPopupCard, LaysOutItsTextsAndButtonsAndDrawsItsOutlineInside)
{
    // A container without pictures is enough here, since only bounds and plain drawing are
    // checked.
    MRImagesContainer images;
    PrivacyPopupComponent card (images);
    EXPECT_EQ (card.getBounds().getWidth(), 558);
    EXPECT_EQ (card.headlineLabel.getBounds(), juce::Rectangle<int> (80, 46, 398, 18));
    EXPECT_EQ (card.footerLabel.getBounds(), juce::Rectangle<int> (50, 285, 398, 18));
    // The card is 558 x 346, so its centre is (279, 173). The buttons sit 87 to either side of it
    // and 75 below: centres (192, 248) and (366, 248).
    EXPECT_EQ (card.allowButton.getBounds().getCentre(), juce::Point<int> (279 - 87, 173 + 75));
    EXPECT_EQ (card.refuseButton.getBounds().getCentre(), juce::Point<int> (279 + 87, 173 + 75));
    EXPECT_EQ (card.settingsLink.getURL(), juce::URL()) << "the link never opens a page";

    // Too narrow for the labels: they get no width and the buttons stay centred.
    card.setSize (150, 346);
    // The headline is 160 narrower than the card: 558 - 160 = 398. At 150 that would be -10, so
    // the width stops at 0. The allow button keeps its distance from the centre and lands at 75 -
    // 87 = -12, partly outside.
    EXPECT_EQ (card.headlineLabel.getWidth(), 0);
    EXPECT_EQ (card.allowButton.getBounds().getCentre().x, 75 - 87);

    // The outline's right and bottom edges are inside the card.
    card.setSize (558, 346);
    // With the labels hidden no text can fall on the sampled points, so they show only the outline
    // and the fill.
    for (auto* label : { &card.headlineLabel, &card.invitationLabel, &card.trackedHeadingLabel, &card.trackedItemLabel,
                         &card.notTrackedHeadingLabel, &card.notTrackedItemLabel, &card.footerLabel })
        label->setVisible (false);
    const auto image = UiTest::render (card, 1.0f);
    const auto border = juce::Colour (RoomcraftColours::settingsBorder);
    // At 1x, column 557 and row 345 are the last ones of the card, and both points lie at the
    // middle of an edge, away from the corners. An outline running outside the bounds would be cut
    // off here. The tolerance of 40 leaves room for a blended edge, while the plain fill gets only
    // 4.
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 557, 173, 1.0f), border, 40)) << "right edge";
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 279, 345, 1.0f), border, 40)) << "bottom edge";
    EXPECT_TRUE (UiTest::near (UiTest::pixelAt (image, 100, 100, 1.0f), juce::Colour (RoomcraftColours::mainGrey), 4)) << "inside";
}

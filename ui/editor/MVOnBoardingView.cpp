/*
 * Walks through a fixed list of pictures with one strip of buttons. initContent has to run first,
 * as it fills pages and pageIndex and gives the buttons their pictures. After that showPage is the
 * one place that changes the picture, the strip's position and the buttons on offer, and both
 * showOnStart and buttonClicked go through it.
 */
#include "ui/editor/MVOnBoardingView.h"

#include "core/RoomcraftConstants.h"

#include <optional>

// Only the address of the store is kept, so the store must still exist when initContent reads from
// it.
MVOnBoardingView::MVOnBoardingView (MRImagesContainer& images)
    : backButton (-1, nullptr, 6), nextButton (-1, nullptr, 6), skipButton (-1, nullptr, 6), finishButton (-1, nullptr, 6), imageStore (&images)
{
}

MVOnBoardingView::~MVOnBoardingView()
{
    for (auto* button : { &backButton, &nextButton, &skipButton, &finishButton })
        button->removeListener (this);
}

void MVOnBoardingView::initContent()
{
    const std::pair<const char*, juce::Point<int>> tour[] = { { "Image_1_png", { 121, 347 } }, { "Image_2_png", { 208, 283 } },
                                                              { "Image_3_png", { 208, 326 } }, { "Image_4_png", { 208, 326 } },
                                                              { "Image_5_png", { 208, 347 } }, { "Image_6_png", { 208, 366 } },
                                                              { "Image_7_png", { 208, 415 } }, { "Image_8_png", { 678, 310 } } };
    pages.clear();
    pageIndex.clear();
    for (const auto& [name, centre] : tour)
    {
        // The number is taken before the page is appended, so it equals the page's position: 0 for
        // the first, 7 for the eighth.
        pageIndex[(unsigned short) pages.size()] = pages.size();
        pages.push_back ({ imageStore->getMVImageByName (name), centre });
    }

    const auto back = imageStore->getMVImageByName ("Onboarding_btn1_svg");
    const auto forward = imageStore->getMVImageByName ("Onboarding_btn2_svg");
    const auto skip = imageStore->getMVImageByName ("Onboarding_btn3_svg");
    const auto w = back != nullptr ? juce::roundToInt (back->getWidth()) : 0;
    const auto h = back != nullptr ? juce::roundToInt (back->getHeight()) : 0;
    // Room for three buttons with gaps of 25 and a margin of 2 all round, one sixth of the
    // picture's height being one button's: a picture of 80 by 180 gives 294 by 34.
    buttonStrip.setBounds (0, 0, 3 * w + 54, h / 6 + 4);

    const auto setUp = [this] (MVKickButton& button, std::shared_ptr<MVImage> picture, juce::Point<int> topLeft, const char* text,
                               std::optional<juce::Colour> colour) {
        button.initWithMVImage (topLeft, std::move (picture), 6);
        button.setTexts (text);
        if (colour.has_value())
            for (auto id : { juce::TextButton::textColourOnId, juce::TextButton::textColourOffId })
                button.setColour (id, *colour);
    };
    setUp (backButton, back, { 2, 2 }, "Back", juce::Colour (RoomcraftColours::morvekGreen));
    setUp (nextButton, forward, { w + 27, 2 }, "Next", juce::Colours::black);
    // Takes the same place as "Next"; showPage makes just one of the two visible.
    setUp (finishButton, forward, { w + 27, 2 }, "Finish", juce::Colours::black);
    setUp (skipButton, skip, { 2 * w + 52, 2 }, "Skip", std::nullopt);

    for (auto* button : { &backButton, &skipButton, &nextButton, &finishButton })
    {
        button->addListener (this);
        buttonStrip.addAndMakeVisible (*button);
    }
    addAndMakeVisible (buttonStrip);
}

void MVOnBoardingView::showPage (unsigned short page)
{
    // buttonClicked relies on this check: "Next" on page 7 would ask for page 8, which is not
    // found, and the current page stays.
    const auto entry = pageIndex.find (page);
    if (entry == pageIndex.end())
        return;

    currentPage = page;
    const auto& data = pages[entry->second];
    buttonStrip.setCentrePosition (data.stripCentre);
    setBackgroundImage (data.picture);

    const bool first = page == pageIndex.begin()->first;
    const bool last = page == pageIndex.rbegin()->first;
    backButton.setVisible (! first);
    nextButton.setVisible (! last);
    skipButton.setVisible (! last);
    finishButton.setVisible (last);

    if (onPageShown)
        onPageShown (page);
}

void MVOnBoardingView::showOnStart()
{
    if (! pageIndex.empty())
        showPage (pageIndex.begin()->first);
    setVisible (true);
    // The false brings the view forward without taking the keyboard focus.
    toFront (false);
}

void MVOnBoardingView::buttonClicked (juce::Button* button)
{
    if (button == &skipButton || button == &finishButton)
        setVisible (false);
    else if (button == &nextButton)
        showPage ((unsigned short) (currentPage + 1));
    else if (button == &backButton && currentPage != 0)
        showPage ((unsigned short) (currentPage - 1));
}

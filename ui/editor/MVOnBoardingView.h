#pragma once

#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"

#include <functional>
#include <map>
#include <vector>

/** The first-start tour: full-window pictures explaining the window, with a
    small strip of "Back", "Next" / "Finish" and "Skip" that moves to a
    different place on each page. It tells its owner which page it shows. */
class MVOnBoardingView : public MVComponentWithBackgroundImg,
                         public juce::Button::Listener
{
public:
    struct pageData
    {
        std::shared_ptr<MVImage> picture;
        juce::Point<int> stripCentre;
    };

    explicit MVOnBoardingView (MRImagesContainer& images);
    ~MVOnBoardingView() override;

    /** Loads the eight pages and builds the strip. */
    void initContent();

    /** Shows a page of the index; other numbers are ignored. */
    void showPage (unsigned short page);

    /** Restarts the tour at its first page and shows the view in front. */
    void showOnStart();

    void buttonClicked (juce::Button* button) override;

    juce::Component buttonStrip;
    MVKickButton backButton, nextButton, skipButton, finishButton;
    std::function<void (unsigned short)> onPageShown;
    std::vector<pageData> pages;
    std::map<unsigned short, size_t> pageIndex;
    unsigned short currentPage = 0;
    MRImagesContainer* imageStore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVOnBoardingView)
};

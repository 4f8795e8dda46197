#pragma once

#include "core/Parameters.h"
#include "ui/editor/MVNewsView.h"
#include "ui/kit/MVButtonsGroupAlias.h"

#include <memory>
#include <vector>

/** The three joined tabs above the browsers, "Spaces", "Headphones" and
    "News", bound through a hidden selector to the private choice parameter
    "Selected View", so the choice is plug-in state. Tab numbers: 1 spaces,
    2 headphones, 3 news; the owner's onSelect of the selector shows the view. */
class SpaceHeadphonesNewsGroup : public MVComponentWithBackgroundClr
{
public:
    SpaceHeadphonesNewsGroup (MRImagesContainer& images,
                              const ParameterSpecs& privateSpecs,
                              juce::AudioProcessorValueTreeState& privateState,
                              juce::ComboBox::Listener* listener);
    ~SpaceHeadphonesNewsGroup() override;

    /** The three buttons in a row, centred, each half as tall as its picture. */
    void resized() override;

    std::shared_ptr<MVOnOffButton> spacesButton, headphonesButton, newsButton;
    std::shared_ptr<GreenDotIndicator> unreadDot;
    std::unique_ptr<MVButtonsGroupAlias> tabSelector;
    std::vector<std::shared_ptr<MVOnOffButton>> buttons;
    juce::Point<int> centreSliceSize, sideSliceSize;

private:
    juce::ComboBox::Listener* selectorListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpaceHeadphonesNewsGroup)
};

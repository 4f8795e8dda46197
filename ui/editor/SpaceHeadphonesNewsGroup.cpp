/*
 * Builds three picture buttons that sit edge to edge and hands them to a selector bound to a
 * parameter, which reports changes to the listener given by the owner. The picture sizes are kept
 * from construction, since resized() computes the whole row from them. The buttons are held both
 * by name and in a vector whose order gives the tab numbers.
 */
#include "ui/editor/SpaceHeadphonesNewsGroup.h"

namespace
{
juce::Point<int> logicalSizeOf (const std::shared_ptr<MVImage>& picture)
{
    // A missing picture counts as 0 x 0, so its tab collapses instead of crashing the layout.
    if (picture == nullptr)
        return {};
    const auto [width, height] = picture->getSize();
    return { (int) width, (int) height };
}
} // namespace

SpaceHeadphonesNewsGroup::SpaceHeadphonesNewsGroup (MRImagesContainer& images,
                                                    const ParameterSpecs& privateSpecs,
                                                    juce::AudioProcessorValueTreeState& privateState,
                                                    juce::ComboBox::Listener* listener)
    : selectorListener (listener)
{
    backgroundColour = juce::Colours::transparentBlack;
    useColour = true;

    tabSelector = std::make_unique<MVButtonsGroupAlias> (privateState, parameterIdAt (privateSpecs, RoomcraftParamDefines::kSelectedView));

    const auto left = images.getMVImageByName ("Toggle_L_left_slice_png");
    const auto centre = images.getMVImageByName ("Toggle_L_center_slice_png");
    const auto right = images.getMVImageByName ("Toggle_L_right_slice_png");
    sideSliceSize = logicalSizeOf (left);
    centreSliceSize = logicalSizeOf (centre);

    // Holds pointers to the member pointers, so the loop below fills the members themselves.
    const std::tuple<std::shared_ptr<MVOnOffButton>*, std::shared_ptr<MVImage>, const char*> tabs[] = {
        { &spacesButton, left, "Spaces" }, { &headphonesButton, centre, "Headphones" }, { &newsButton, right, "News" }
    };
    for (const auto& [button, picture, text] : tabs)
    {
        *button = std::make_shared<MVOnOffButton> (-1, picture, 2);
        (*button)->setTexts (text);
        addAndMakeVisible (**button);
    }
    // Called by hand because the buttons did not exist until now; later size changes call it
    // again.
    resized();

    unreadDot = std::make_shared<GreenDotIndicator>();
    unreadDot->setSize (6, 6);
    unreadDot->setCentrePosition (88, 10);
    newsButton->addChildComponent (*unreadDot);

    spacesButton->setToggleState (true, juce::dontSendNotification);
    buttons = { spacesButton, headphonesButton, newsButton };
    // The place in the vector plus one is the tab number, so reordering the vector would change
    // what a stored choice means.
    for (size_t i = 0; i < buttons.size(); ++i)
        tabSelector->addSubButtons (buttons[i], (int) i + 1);
    tabSelector->addListener (selectorListener);
}

SpaceHeadphonesNewsGroup::~SpaceHeadphonesNewsGroup()
{
    tabSelector->removeListener (selectorListener);
    buttons.clear();
    // The selector goes first, while the named members still keep the buttons alive.
    tabSelector.reset();
}

void SpaceHeadphonesNewsGroup::resized()
{
    const auto sw = sideSliceSize.x, sh = sideSliceSize.y;
    const auto cw = centreSliceSize.x, ch = centreSliceSize.y;
    // With a width of 600, a centre slice of 100 and side slices of 90, x0 is 300 - 50 - 90 = 160
    // and the tabs start at 160, 250 and 350. A quarter of the picture height is half of the
    // visible button, which centres the row vertically.
    const auto x0 = getWidth() / 2 - cw / 2 - sw;
    const auto y0 = getHeight() / 2 - ch / 4;

    if (spacesButton == nullptr)
        return;
    spacesButton->setBounds (x0, y0, sw, sh / 2);
    headphonesButton->setBounds (x0 + sw, y0, cw, ch / 2);
    newsButton->setBounds (x0 + sw + cw, y0, sw, sh / 2);
}

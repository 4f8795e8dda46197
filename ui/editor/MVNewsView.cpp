/*
 * Paints the dot as an ellipse filling its bounds, and sends clicks on the banner and on
 * linkButton alike to newsAction; while that is unset, clicks do nothing.
 */
#include "ui/editor/MVNewsView.h"

#include "core/RoomcraftConstants.h"

void GreenDotIndicator::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (RoomcraftColours::morvekGreen));
    g.fillEllipse (getLocalBounds().toFloat());
}

MVNewsView::MVNewsView()
{
    linkButton.addListener (this);
}

MVNewsView::~MVNewsView()
{
    linkButton.removeListener (this);
}

void MVNewsView::mouseDown (const juce::MouseEvent&)
{
    if (newsAction)
        newsAction();
}

void MVNewsView::buttonClicked (juce::Button*)
{
    if (newsAction)
        newsAction();
}

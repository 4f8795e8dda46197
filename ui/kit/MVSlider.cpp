/*
 * Draws a linear slider from a track and a thumb picture and ties it to a parameter. The
 * constructor makes the binding, and initWithMVImage() then supplies the pictures, from which the
 * slider's size and the framework's thumb radius follow. Until both pictures are there, nothing is
 * painted.
 */
#include "ui/kit/MVSlider.h"

#include "ui/kit/MVPaintHelper.h"

#include <cmath>

MVSlider::MVSlider (juce::AudioProcessorValueTreeState& state,
                    const juce::String& parameterID,
                    juce::int64 tag,
                    juce::Slider::SliderStyle style)
    : MVSliderWithAttachment (style, juce::Slider::NoTextBox, tag)
{
    setLookAndFeel (&lookAndFeel);

    // An ID the tree does not hold leaves the slider unbound instead of
    // dereferencing a missing parameter.
    if (state.getParameter (parameterID) != nullptr)
        attachment = std::make_shared<MVSliderParameterBinding> (state, parameterID, *this);

    // Set for an unbound slider too, so only isBoundToParameter() tells whether there is a
    // binding.
    setComponentID (parameterID);
}

MVSlider::~MVSlider()
{
    // The binding holds on to this slider, so it goes while the slider is whole. The look-and-feel
    // is a member and dies before the base class, which must no longer point to it.
    attachment.reset();
    setLookAndFeel (nullptr);
}

void MVSlider::initWithMVImage (const juce::Point<int>& position, std::shared_ptr<MVImage> track, std::shared_ptr<MVImage> thumb)
{
    trackImage = std::move (track);
    thumbImage = std::move (thumb);

    if (thumbImage != nullptr)
    {
        thumbSize = (int) thumbImage->getContentArea().getWidth();
        lookAndFeel.thumbRadius = thumbSize / 2;
    }

    if (trackImage != nullptr)
    {
        const auto area = trackImage->getContentArea();
        setBounds (position.x, position.y, (int) area.getWidth(), (int) area.getHeight());
    }

    // The framework lays the mouse travel out by the thumb radius.
    resized();
    // setBounds() calls resized() only when the size changes, hence the explicit call above for a
    // new radius at an unchanged size.
    repaint();
}

bool MVSlider::isHorizontalStyle() const noexcept
{
    switch (getSliderStyle())
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearBar:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::ThreeValueHorizontal: return true;
        default: return false;
    }
}

juce::Point<int> MVSlider::getThumbPosition() const
{
    // With width 200, thumb 20 and range 0 to 10, the value 2.5 gives x = 180 * 0.25 = 45.
    // Vertically the maximum is at the top, so the same numbers give y = 135. An empty range
    // counts as proportion 0.
    const auto span = getMaximum() - getMinimum();
    const auto proportion = span != 0.0 ? (getValue() - getMinimum()) / span : 0.0;

    // Halves round to even, as the default floating-point rounding does.
    if (isHorizontalStyle())
        return { (int) std::nearbyint ((double) (getWidth() - thumbSize) * proportion), thumbOffset };

    return { thumbOffset, (int) std::nearbyint ((double) (getHeight() - thumbSize) * (1.0 - proportion)) };
}

void MVSlider::paint (juce::Graphics& g)
{
    if (trackImage == nullptr || thumbImage == nullptr)
        return;

    const bool dimmed = ! isEnabled();
    // One layer for both pictures fades them as a whole, so the track does not show through the
    // thumb.
    if (dimmed)
        g.beginTransparencyLayer (0.5f);

    if (trackImage->kind == MVImage::vectorDrawable)
        MVPaintHelper::paintMVImageAt (g, *trackImage, {});
    else
        MVPaintHelper::paintMRImageWithScaleFactor (g, trackImage->bitmap, getLocalBounds());

    if (thumbSize != 0)
        MVPaintHelper::paintMVImageAt (g, *thumbImage, getThumbPosition());

    if (dimmed)
        g.endTransparencyLayer();
}

/*
 * Turns a button's toggle and mouse state into one frame of a film strip and a text drawn over it.
 * initWithMVImage sizes the button to a single frame and stores the layout; on each paint
 * paintButton hands over to the subclass's paintButtonInternal, which works out the on and lit
 * states, gets the frame number from frameFor and calls drawFrameAndText. The subclasses differ
 * only in what a press means and in whether a click toggles the button.
 */
#include "ui/kit/MVButton.h"

#include "ui/kit/MVPaintHelper.h"

MVButton::MVButton (juce::int64 tag, std::shared_ptr<MVImage> newImage, int newFrameCount) : MVTextButtonWithTag (tag)
{
    initWithMVImage ({ 0, 0 }, std::move (newImage), newFrameCount);
}

MVButton::MVButton (juce::AudioProcessorValueTreeState& state,
                    const juce::String& parameterID,
                    juce::int64 tag,
                    std::shared_ptr<MVImage> newImage,
                    int newFrameCount)
    : MVButton (tag, std::move (newImage), newFrameCount)
{
    if (state.getParameter (parameterID) != nullptr)
        attachment = std::make_shared<MVButtonParameterBinding> (state, parameterID, *this);

    setComponentID (parameterID);
}

int MVButton::frameLayoutFor (int count) noexcept
{
    switch (count)
    {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 6: return 3;
        default: return -1;
    }
}

void MVButton::initWithMVImage (const juce::Point<int>& position, std::shared_ptr<MVImage> newImage, int newFrameCount)
{
    frameCount = newFrameCount;
    image = std::move (newImage);
    frameLayout = frameLayoutFor (frameCount);

    // Without a picture the button keeps its bounds, though the new count and layout are already
    // in force.
    if (image == nullptr)
        return;

    // A count below one (which draws nothing) sizes the button to the whole
    // picture rather than dividing by zero.
    const auto divisor = juce::jmax (1, frameCount);
    int width = 0, height = 0;
    if (image->kind == MVImage::vectorDrawable)
    {
        const auto area = image->getContentArea();
        width = (int) area.getWidth();
        height = (int) (area.getHeight() / (float) divisor);
    }
    else
    {
        const auto [pictureWidth, pictureHeight] = image->getSize();
        width = (int) pictureWidth;
        // The remainder is dropped: a strip 85 high with 2 frames gives a button 42 high.
        height = (int) pictureHeight / divisor;
    }

    setBounds (position.x, position.y, width, height);
}

void MVButton::setTexts (const juce::String& newOnText, const juce::String& newOffText)
{
    onText = newOnText;
    // An empty off-text therefore cannot be combined with a non-empty on-text.
    offText = newOffText.isNotEmpty() ? newOffText : newOnText;
}

void MVButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    paintButtonInternal (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void MVButton::drawFrameAndText (juce::Graphics& g, int frame, const juce::String& text, bool lit)
{
    const auto width = getWidth(), height = getHeight();

    if (image != nullptr)
    {
        if (image->kind == MVImage::vectorDrawable)
        {
            // Slides the whole strip up until the wanted frame starts at the top edge, and the
            // component's clip region hides the others: at height 30, frame 2 is drawn 60 higher.
            // The step is the button's current height, here and for bitmaps, so a button resized
            // away from one frame's height shows the wrong part of the strip.
            if (image->drawable != nullptr)
                image->drawable->draw (g, 1.0f, juce::AffineTransform::translation (0.0f, (float) (-frame * height)));
        }
        else
        {
            MVPaintHelper::paintMRImageWithScaleFactor (g, image->bitmap, getLocalBounds(), { 0, frame * height, width, height });
        }
    }

    if (text.isEmpty())
        return;

    auto colour = findColour (lit ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // Halves the colour's own alpha instead of setting a fixed one, so a text colour that is
    // already translucent fades further: 200 becomes 100.
    if (! isEnabled())
        colour = colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * 0.5f)));

    g.setColour (colour);
    g.setFont (getLookAndFeel().getTextButtonFont (*this, height));
    g.drawText (text, textInsets.subtractedFrom (getLocalBounds()), juce::Justification (textJustification), true);
}

namespace
{
/** The frame of a layout for the on state and the mouse. */
int frameFor (int layout, bool on, bool highlighted, bool down)
{
    switch (layout)
    {
        // juce::Button reports a pressed button as highlighted too, so a press adds 2: off and
        // pressed gives 0 + 1 + 1 = 2, on and pressed gives 3 + 1 + 1 = 5.
        case 3: return 3 * (int) on + (int) highlighted + (int) down;
        case 2: return 2 * (int) on + (int) highlighted;
        case 1: return (int) on;
        default: return 0;
    }
}

/** Layouts of 2 and 6 frames have on frames of their own; the others always show the off-text. */
bool showsOnText (int layout, bool on)
{
    return on && (layout == 1 || layout == 3);
}
} // namespace

//==============================================================================
MVKickButton::MVKickButton (juce::int64 tag, std::shared_ptr<MVImage> newImage, int newFrameCount)
    : MVButton (tag, std::move (newImage), newFrameCount)
{
}

void MVKickButton::paintButtonInternal (juce::Graphics& g, bool highlighted, bool down)
{
    if (frameLayout < 0)
        return;

    // A press counts as on, so a pressed button with six frames shows frame 5 and never frame 2.
    // With a single frame the state stays off and the text unlit.
    const bool on = frameLayout > 0 && (getToggleState() || down);
    drawFrameAndText (g, frameFor (frameLayout, on, highlighted, down), showsOnText (frameLayout, on) ? onText : offText, on);
}

//==============================================================================
MVOnOffButton::MVOnOffButton (juce::int64 tag, std::shared_ptr<MVImage> newImage, int newFrameCount)
    : MVButton (tag, std::move (newImage), newFrameCount)
{
    setClickingTogglesState (true);
}

MVOnOffButton::MVOnOffButton (juce::AudioProcessorValueTreeState& state,
                              const juce::String& parameterID,
                              juce::int64 tag,
                              std::shared_ptr<MVImage> newImage,
                              int newFrameCount)
    : MVButton (state, parameterID, tag, std::move (newImage), newFrameCount)
{
    setClickingTogglesState (true);
}

void MVOnOffButton::paintButtonInternal (juce::Graphics& g, bool highlighted, bool down)
{
    if (frameLayout < 0)
        return;

    const bool toggled = getToggleState();
    bool on = false, lit = false;
    switch (frameLayout)
    {
        case 3:
            // The strip has pressed frames of its own, so the toggle state alone picks the half
            // and the text. Pressing a button that is off shows frame 2 with the off-text, already
            // in the lit colour.
            on = toggled;
            lit = toggled || down;
            break;
        // A press changes nothing here beyond the mouse-over frame.
        case 2: on = lit = toggled; break;
        // There is no pressed frame, so a press already shows the on frame and the on-text before
        // the click toggles the state.
        case 1: on = lit = toggled || down; break;
        default: break;
    }

    drawFrameAndText (g, frameFor (frameLayout, on, highlighted, down), showsOnText (frameLayout, on) ? onText : offText, lit);
}

/*
 * Lets the base class draw the button face, then draws one small curve over it, responseCurve once
 * that has dots and flatCurve until then. initCurves must run before the first paint, because it
 * gives both curves their axes and the flat one its points.
 */
#include "ui/editor/EQButton.h"

#include "core/RoomcraftConstants.h"

#include <cmath>

void EQButton::initCurves()
{
    for (auto* c : { &responseCurve, &flatCurve })
    {
        c->dots.clear();
        c->minLogFrequency = std::log10 (20.0f);
        c->maxLogFrequency = std::log10 (20000.0f);
        c->minDb = -20.0f;
        c->maxDb = 20.0f;
        c->lineThickness = 1.0f;
    }
    // Two points make the whole line: x is log10 of the frequency, about 1.3 and 4.3, and y is 0
    // dB.
    flatCurve.dots = { { std::log10 (20.0), 0.0 }, { std::log10 (20000.0), 0.0 } };
}

void EQButton::paintButtonInternal (juce::Graphics& g, bool highlighted, bool down)
{
    MVOnOffButton::paintButtonInternal (g, highlighted, down);

    const juce::Graphics::ScopedSaveState outer (g);
    auto colour = getToggleState() || down ? findColour (juce::TextButton::textColourOnId) : juce::Colour (RoomcraftColours::settingsBorder);
    if (! isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x80);

    const auto& shown = responseCurve.dots.empty() ? flatCurve : responseCurve;
    const auto areaWidth = juce::jmax (0.0f, (float) getWidth() - 6.0f), areaHeight = juce::jmax (0.0f, (float) getHeight() - 6.0f);
    const juce::Rectangle<float> area (3.0f, 3.0f, areaWidth, areaHeight);

    const juce::Graphics::ScopedSaveState inner (g);
    // Clips one pixel inside the area, so a button 60 wide has an area of 54 and a clip of 52.
    g.reduceClipRegion (4, 4, juce::jmax (0, juce::roundToInt (areaWidth) - 2), juce::jmax (0, juce::roundToInt (areaHeight) - 2));
    shown.drawCurve (g, area, colour, juce::Colours::transparentBlack, false);
}

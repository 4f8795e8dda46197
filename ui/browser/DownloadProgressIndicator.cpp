/*
 * Paints a thin circle and a centred pie whose angle follows the progress value, both scaled to
 * the component.
 */
#include "ui/browser/DownloadProgressIndicator.h"

#include "core/RoomcraftConstants.h"

void DownloadProgressIndicator::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (RoomcraftColours::downloadProgressGrey));
    g.drawEllipse (2.0f, 2.0f, (float) juce::jmax (0, w - 4), (float) juce::jmax (0, h - 4), 1.5f);

    // The inset is cut to whole pixels: 15 wide at scale 0.7 gives 2.25, so 2, and a pie 11 wide.
    const auto ix = (int) ((float) w * (1.0f - pieScale) * 0.5f);
    const auto iy = (int) ((float) h * (1.0f - pieScale) * 0.5f);
    juce::Path pie;
    pie.addPieSegment ((float) ix, (float) iy, (float) juce::jmax (0, w - 2 * ix), (float) juce::jmax (0, h - 2 * iy), 0.0f,
                       progress * juce::MathConstants<float>::twoPi, 0.0f);
    g.fillPath (pie);
}

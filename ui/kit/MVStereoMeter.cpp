/*
 * Shows the level of two channels as bars with peak lines and clip lights. InitIt() supplies the
 * pictures and reads the peak line colours from the bar picture. After that, setSignalLevels()
 * turns linear levels into decibels, moves bars and peaks with their own fall rates, stores their
 * positions from 0 to 1 and asks for a repaint when something visibly changed. paint() draws the
 * still pictures and peak lines from that state and sizes the two bar children, which the
 * framework paints afterwards.
 */
#include "ui/kit/MVStereoMeter.h"

#include "core/RoomcraftConstants.h"
#include "ui/kit/MVPaintHelper.h"

#include <cmath>

namespace
{
constexpr int numSegments = 10;
// Where the bar picture's band colours are read, in logical pixels from its left edge.
constexpr int sampleColumn = 5;
// The level at which the scale's lower, compressed piece meets its upper piece,
// and the share of the height below it.
constexpr float kneeDb = -36.0f;
constexpr float kneePosition = 0.2777778f;
constexpr float repaintThresholdDb = 0.5f;

// Gives the right channel's place from the left one's: a 20 wide picture at x 10 in a 100 wide
// meter goes to x 70, leaving the same 10 pixels at the other edge.
juce::Point<int> mirrored (juce::Point<int> position, int pictureWidth, int meterWidth)
{
    return { meterWidth - (position.x + pictureWidth), position.y };
}

std::pair<int, int> sizeOf (MRImage* picture)
{
    // A missing picture counts as 0 by 0, so the centring sums in paint() work without it.
    return picture != nullptr ? picture->getLogicalSize() : std::pair<int, int> { 0, 0 };
}
} // namespace

MVStereoMeter::MVStereoMeter()
{
    // The bars and the scale only show pictures: a click anywhere on the meter
    // is the meter's own.
    for (auto* child : { &leftBar, &rightBar, &scaleView })
    {
        child->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (child);
    }
}

MVStereoMeter::~MVStereoMeter() = default;

void MVStereoMeter::InitIt (juce::Rectangle<int>& bounds,
                            MRImage* track,
                            std::shared_ptr<MVImage> bar,
                            MRImage* clipFrame,
                            MRImage* clipLight,
                            std::shared_ptr<MVImage> scale,
                            juce::Point<int> newClipPosition,
                            juce::Point<int> newTrackPosition)
{
    // The size has to be set first, since centring the scale below uses getWidth().
    setBounds (bounds);

    barImage = std::move (bar);
    trackImage = track;
    clipFrameImage = clipFrame;
    clipLightImage = clipLight;
    clipPosition = newClipPosition;
    trackPosition = newTrackPosition;

    // The parameter bar was moved from above and is empty now, so the member is passed on.
    leftBar.setBackgroundImage (barImage);
    rightBar.setBackgroundImage (barImage);
    scaleView.setBackgroundImage (scale);

    if (scale != nullptr)
    {
        const auto scaleWidth = juce::roundToInt (scale->getWidth());
        scaleView.setTopLeftPosition (getWidth() / 2 - scaleWidth / 2, trackPosition.y);
    }

    readSegmentColours();
}

void MVStereoMeter::readSegmentColours()
{
    const auto barHeight = barImage != nullptr ? juce::roundToInt (barImage->getHeight()) : 0;
    // Rounds down: a 95 high picture gives bands of 9 and leaves 5 rows over, which paint() counts
    // as part of the last band.
    const auto bandHeight = barHeight / numSegments;
    // A band height of 0 would make the peak colour lookup divide by zero.
    segmentHeight = juce::jmax (1, bandHeight);

    juce::Image bitmap;
    float scale = 1.0f;
    if (barImage != nullptr && barImage->kind == MVImage::bitmapPicture && barImage->bitmap != nullptr)
        bitmap = barImage->bitmap->getImageForScale (scale);

    // Sampled in logical pixels: a picture without a 1x bitmap is read at the
    // same places of the bitmap it has.
    const auto physical = [scale] (int logical) { return (int) ((float) logical * scale); };
    // Testing the sample column and the start of the last band is enough, as the other bands start
    // higher up. Vector pictures and missing ones have no bitmap here and take the single colour
    // below.
    const bool canSampleBands = bitmap.isValid() && bandHeight >= 1 && physical (sampleColumn) < bitmap.getWidth()
                                && physical ((numSegments - 1) * bandHeight) < bitmap.getHeight();

    if (canSampleBands)
    {
        for (int k = 0; k < numSegments; ++k)
            segmentColours[(size_t) k] = bitmap.getPixelAt (physical (sampleColumn), physical (k * bandHeight));
        return;
    }

    // Too small to hold ten bands at the sampled column: the meter draws its
    // peak lines in one colour, the picture's middle one when there is one.
    const auto single =
        bitmap.isValid() ? bitmap.getPixelAt (bitmap.getWidth() / 2, bitmap.getHeight() / 2) : juce::Colour (RoomcraftColours::morvekGreen);
    segmentColours.fill (single);
}

// Maps decibels to a share of the bar's height with two straight pieces. minDb gives 0, the knee
// gives 0.2777778 from either piece and maxDb gives 1; halfway between knee and maxDb gives about
// 0.639. Levels outside the scale are clamped, so silence ends up at 0.
float MVStereoMeter::dbToPosition (float db) const noexcept
{
    const auto position = db <= kneeDb ? (db - minDb) / (kneeDb - minDb) * kneePosition
                                       : (db - kneeDb) / (maxDb - kneeDb) * (1.0f - kneePosition) + kneePosition;
    return juce::jlimit (0.0f, 1.0f, position);
}

void MVStereoMeter::updateChannel (float db, long long elapsedMs, float& barDb, float& peakDb, long long& holdMs) const
{
    const auto t = (float) elapsedMs;

    // The bar rises at once but falls at a fixed rate. The last step may take it below minDb,
    // where it then rests; dbToPosition() clamps that to 0.
    if (db >= barDb)
        barDb = db;
    else if (barDb > minDb)
        barDb -= barFallDbPerMs * t;

    // Only a level above the peak starts a new hold; an equal one does not. During the hold the
    // line stands still.
    if (db > peakDb)
    {
        peakDb = db;
        holdMs = holdTimeMs;
    }
    else if (holdMs > 0)
    {
        // The call that uses up the hold does not lower the peak yet: with 30 ms left and 40 ms
        // elapsed the hold becomes 0, and the fall starts at the next call.
        holdMs = juce::jmax (0LL, holdMs - elapsedMs);
    }
    else
    {
        holdMs = 0;
        if (peakDb > minDb)
            peakDb -= peakFallDbPerMs * t;
        // A falling peak stops at the current level, so under a steady signal the line stays on it
        // without a new hold.
        if (db > peakDb)
            peakDb = db;
    }
}

void MVStereoMeter::setSignalLevels (float left, float right, long long elapsedMs, bool newClipLeft, bool newClipRight)
{
    // Levels are linear and must not be negative: 1 gives 0 dB and 0.5 about -6 dB. The tiny
    // addend turns 0 into -360 dB instead of minus infinity.
    const auto toDb = [] (float level) { return (float) (20.0 * std::log10 ((double) level + 1.0e-18)); };
    const auto dbLeft = toDb (left), dbRight = toDb (right);

    bool changed = false;
    if (newClipLeft != clipLeft)
    {
        clipLeft = newClipLeft;
        changed = true;
    }
    if (newClipRight != clipRight)
    {
        clipRight = newClipRight;
        changed = true;
    }

    updateChannel (dbLeft, elapsedMs, barDbLeft, peakDbLeft, holdLeftMs);
    updateChannel (dbRight, elapsedMs, barDbRight, peakDbRight, holdRightMs);

    // The comparison is with the last value that caused a repaint, so small steps add up: at 0.2
    // dB per call the third call repaints. The position is updated regardless, so a repaint for
    // another reason also shows the newest state.
    const auto follow = [this, &changed] (float value, float& shown, float& position) {
        if (std::abs (value - shown) > repaintThresholdDb)
        {
            shown = value;
            changed = true;
        }
        position = dbToPosition (value);
    };
    follow (peakDbLeft, shownPeakDbLeft, peakPosLeft);
    follow (barDbLeft, shownBarDbLeft, barPosLeft);
    follow (peakDbRight, shownPeakDbRight, peakPosRight);
    follow (barDbRight, shownBarDbRight, barPosRight);

    if (changed)
        repaint();
}

void MVStereoMeter::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);
    const auto width = getWidth();

    const auto [frameWidth, frameHeight] = sizeOf (clipFrameImage);
    const auto [lightWidth, lightHeight] = sizeOf (clipLightImage);
    // Centres the light in its frame: a 12 wide light in a 20 wide frame is shifted by 4.
    const juce::Point<int> lightOffset ((frameWidth - lightWidth) / 2, (frameHeight - lightHeight) / 2);
    const auto rightFrame = mirrored (clipPosition, frameWidth, width);

    MVPaintHelper::paintMRImageAt (g, clipFrameImage, clipPosition);
    MVPaintHelper::paintMRImageAt (g, clipFrameImage, rightFrame);
    if (clipLeft)
        MVPaintHelper::paintMRImageAt (g, clipLightImage, clipPosition + lightOffset);
    if (clipRight)
        MVPaintHelper::paintMRImageAt (g, clipLightImage, rightFrame + lightOffset);

    // Plain names: the lambda below captures them, which clang 14 refuses for structured bindings.
    const auto trackSize = sizeOf (trackImage);
    const auto trackWidth = trackSize.first;
    const auto trackHeight = trackSize.second;
    const auto rightTrack = mirrored (trackPosition, trackWidth, width);
    MVPaintHelper::paintMRImageAt (g, trackImage, trackPosition);
    MVPaintHelper::paintMRImageAt (g, trackImage, rightTrack);

    if (barImage == nullptr)
        return;

    const auto barWidth = juce::roundToInt (barImage->getWidth());
    const auto barHeight = juce::roundToInt (barImage->getHeight());

    // Centres the bar picture in its track and cuts it to the level. For a 100 high picture,
    // position 0.25 gives yOff 75 and a bar 25 high. Children are painted after this method, so
    // the new bounds count in the same pass.
    const auto placeBar = [&] (juce::Point<int> track, MVComponentWithBackgroundImg& bar, float barPosition, float peakPosition) {
        const auto barX = track.x + (trackWidth - barWidth) / 2;
        const auto barTop = track.y + (trackHeight - barHeight) / 2;

        // The bar shows the picture's rows from yOff down, so it grows from the bottom.
        const auto yOff = (int) ((1.0f - barPosition) * (float) barHeight);
        bar.setBounds (barX, barTop + yOff, barWidth, barHeight - yOff);
        bar.transform = juce::AffineTransform::translation (0.0f, (float) yOff);

        if (peakPosition > 0.0f)
        {
            const auto y = (1.0f - peakPosition) * (float) barHeight;
            // Band 0 is the top one. In a 100 high picture a peak at 0.64 lies at y 36 and takes
            // band 3. The limit is for leftover rows: at height 95, y 93 would give 93 / 9 = 10,
            // one past the last band.
            g.setColour (segmentColours[(size_t) juce::jmin ((int) y / segmentHeight, numSegments - 1)]);
            g.fillRect (barX, (int) ((float) barTop + y), barWidth, 1);
        }
    };

    placeBar (trackPosition, leftBar, barPosLeft, peakPosLeft);
    placeBar (rightTrack, rightBar, barPosRight, peakPosRight);
}

void MVStereoMeter::mouseDown (const juce::MouseEvent&)
{
    if (onMouseDown)
        onMouseDown();
}

MVStereoMeter::Channel MVStereoMeter::getLeft() const noexcept
{
    // Values are listed in the order of Channel's fields. The decibel values are the unclamped
    // ones, while the positions stay within 0 to 1.
    return { barDbLeft, peakDbLeft, barPosLeft, peakPosLeft, holdLeftMs, clipLeft };
}

MVStereoMeter::Channel MVStereoMeter::getRight() const noexcept
{
    return { barDbRight, peakDbRight, barPosRight, peakPosRight, holdRightMs, clipRight };
}

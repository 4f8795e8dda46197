#pragma once

#include "ui/kit/MVBackgroundComponents.h"

#include <array>
#include <functional>

/** A two-channel level meter drawn from pictures: per channel a clip light, a
    track, a bar rising from the track's bottom with the level and a one-pixel
    peak-hold line in the bar's colour at its height; a scale between the
    channels. The right channel mirrors the left from the right edge.

    Levels map to heights in two straight pieces: -66 to -36 dB take the lower
    10/36 of the bar, -36 to 0 dB the upper 26/36. Bars jump up and fall at
    15 dB/s; peaks hold for 3 s, then fall at 9.9 dB/s. A repaint is requested
    only when a clip flag changes or a value moves more than 0.5 dB. */
class MVStereoMeter : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    MVStereoMeter();
    ~MVStereoMeter() override;

    /** Places the meter and gives it its pictures; the track, clip frame and
        clip light stay owned by the picture store. */
    void InitIt (juce::Rectangle<int>& bounds,
                 MRImage* track,
                 std::shared_ptr<MVImage> bar,
                 MRImage* clipFrame,
                 MRImage* clipLight,
                 std::shared_ptr<MVImage> scale,
                 juce::Point<int> clipPosition,
                 juce::Point<int> trackPosition);

    /** Linear channel levels (1.0 = 0 dB), the milliseconds since the last
        call and the clip flags. */
    void setSignalLevels (float left, float right, long long elapsedMs, bool clipLeft, bool clipRight);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    /** The height fraction (0 to 1) of a level in dB. */
    float dbToPosition (float db) const noexcept;

    std::function<void()> onMouseDown;

    struct Channel
    {
        float barDb, peakDb, barPosition, peakPosition;
        long long holdMs;
        bool clip;
    };
    Channel getLeft() const noexcept;
    Channel getRight() const noexcept;

    int getSegmentHeight() const noexcept { return segmentHeight; }
    const std::array<juce::Colour, 10>& getSegmentColours() const noexcept { return segmentColours; }

    const float minDb = -66.0f;
    const float maxDb = 0.0f;
    const long long holdTimeMs = 3000;
    const float peakFallDbPerMs = 0.0099f;
    const float barFallDbPerMs = 0.015f;

private:
    void readSegmentColours();
    void updateChannel (float db, long long elapsedMs, float& barDb, float& peakDb, long long& holdMs) const;

    std::shared_ptr<MVImage> barImage;
    MRImage* trackImage = nullptr;
    MRImage* clipLightImage = nullptr;
    MRImage* clipFrameImage = nullptr;
    juce::Point<int> clipPosition, trackPosition;
    MVComponentWithBackgroundImg leftBar, rightBar, scaleView;

    float barPosLeft = 0.0f, barPosRight = 0.0f;
    float barDbLeft = -66.0f, barDbRight = -66.0f;
    float shownBarDbLeft = -132.0f, shownBarDbRight = -132.0f;
    bool clipLeft = false, clipRight = false;
    float peakDbLeft = -66.0f, peakDbRight = -66.0f;
    float shownPeakDbLeft = -132.0f, shownPeakDbRight = -132.0f;
    float peakPosLeft = 0.0f, peakPosRight = 0.0f;
    long long holdLeftMs = 0, holdRightMs = 0;

    int segmentHeight = 1;
    std::array<juce::Colour, 10> segmentColours {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MVStereoMeter)
};

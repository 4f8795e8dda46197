#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A ring with a pie inside that fills clockwise from twelve o'clock as a
    package downloads. */
class DownloadProgressIndicator : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    /** 0 to 1. */
    float progress = 0.0f;
    /** The pie's diameter as a fraction of the component. */
    float pieScale = 0.7f;
};

#pragma once

#include "core/Parameters.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVButton.h"
#include "ui/kit/MVKnob.h"
#include "ui/kit/MVStereoMeter.h"

class RoomcraftAudioProcessor;

/** The left end of the bottom panel: input and output meters, the output
    volume knob with its read-out and the safe-headroom switch. While safe
    headroom is on, a locked twin of the knob at -12 dB and a lock picture
    replace the knob (the editor swaps them); the editor's timer feeds the
    meters. The knob and the switch are bound to the processor's parameters. */
class MetersView : public MVComponentWithBackgroundClr
{
public:
    MetersView (MRImagesContainer& images,
                RoomcraftAudioProcessor& processor,
                const ParameterSpecs& publicSpecs,
                const ParameterSpecs& privateSpecs,
                MVControlsListener* listener);
    ~MetersView() override;

    /** Clears the processor's four clip flags (a click on either meter). */
    void clearClipIndicators();

    MVStereoMeter inputMeter, outputMeter;
    juce::int64 lastMeterUpdateMs = 0;
    MVVolumeKnob volumeKnob;
    MVVolumeKnob lockedVolumeKnob;
    juce::Label volumeValueLabel, lockedValueLabel, safeHeadroomLabel;
    MVOnOffButton safeHeadroomSwitch;
    MVComponentWithBackgroundImg volumeLockIcon;
    RoomcraftAudioProcessor& processor;

    static constexpr int panelWidth = 272;
    static constexpr int panelHeight = 216;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetersView)
};

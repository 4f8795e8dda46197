#pragma once

#include "ui/editor/EQButton.h"
#include "ui/kit/MVBackgroundComponents.h"
#include "ui/kit/MVSlider.h"

#include <memory>

class RoomcraftAudioProcessor;
class RoomcraftDCLoader;

/** The controls of the selected space, at the right end of the bottom
    panel: the room ambience slider, the room EQ button with its curve and
    the pencil that opens the room EQ dialog. The head-tracker, spatial
    engine, order and compensation-graph switches are built but not shown.
    The panel only builds and lays out: the editor reacts to every control. */
class RoominessView : public MVComponentWithBackgroundClr,
                      private juce::ComponentListener
{
public:
    RoominessView (MRImagesContainer& images, MVControlsListener* listener, RoomcraftAudioProcessor& processor, std::shared_ptr<RoomcraftDCLoader> loader);
    ~RoominessView() override;

    /** The room's loudness gain as decibels in the (unshown) read-out. */
    void setRoomLoudnessGain (float linearGain);

    EQButton roomEqButton;
    juce::Label headtrackerLabel, spatialEngineLabel, orderLabel, roomAmbienceLabel, roomEqLabel;
    MVOnOffButton headtrackerToggle, spatialEngineToggle, orderToggle, compensationGraphToggle;
    MVKickButton editRoomEqButton, headtrackerResetButton;
    MVSlider roomAmbienceSlider;
    juce::Label loudnessReadout;

    static constexpr int panelWidth = 272;
    static constexpr int panelHeight = 216;

private:
    /** The room EQ buttons fade to half opacity while they or a parent are
        disabled: their own switch reaches the listener, a parent's reaches
        the panel. */
    void componentEnablementChanged (juce::Component& component) override;
    void enablementChanged() override;

    MVControlsListener* controlsListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoominessView)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The fixed English tooltips of the editor's controls, one per target.
    Tooltips that depend on state or data are set elsewhere. */
class RoomcraftTooltipManager
{
public:
    /** Only these values are targets. */
    enum eTooltipTarget
    {
        ttResetAllBands = 2,
        ttBandOnOff = 3,
        ttEQGraph = 4,
        ttHeadphoneModel = 5,
        ttBinauralProfile = 6,
        ttCreateBinauralProfile = 7,
        ttCalibrateHeadtracker = 8,
        ttHeadtrackerOnOff = 9,
        ttSpatialEngine = 10,
        ttSpatialOrder = 11,
        ttCompensationMix = 12,
        ttShowCompensationGraph = 13,
        ttOutputEQ = 14,
        ttFilterContent = 15,
        ttSortContent = 16,
        ttSortingOrder = 17,
        ttInputSignal = 18,
        ttOutputSignal = 19,
        ttOutputVolume = 20,
        ttSafeHeadroom = 21,
        ttVolumeLocked = 22,
        ttRefreshEndpoints = 23,
        ttPlaybackSystem = 24,
        ttCancelDownload = 25,
        ttBypass = 26,
        ttSync = 27,
        ttFeedback = 28,
        ttSettings = 29,
        ttNoInternet = 30
    };

    /** Gives the client the target's text through its (virtual) setTooltip. */
    static void setTooltip (juce::SettableTooltipClient& client, eTooltipTarget target);

    /** The name of the key that the EQ curve takes as its q-factor modifier:
        the framework's command modifier, which is Ctrl everywhere but on
        macOS, where it is the Command key ("CMD"). */
    static juce::String commandKeyName();
};

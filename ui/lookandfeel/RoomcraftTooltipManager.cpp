/*
 * Turns a target value into a fixed English sentence and hands it to a tooltip client. The class
 * holds no state: each call picks its text afresh in one switch, and only the EQ graph's text
 * varies, by platform, through commandKeyName().
 */
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

void RoomcraftTooltipManager::setTooltip (juce::SettableTooltipClient& client, eTooltipTarget target)
{
    // Starts empty and stays so for a value that has no case, such as a cast 0 or 1. The switch
    // has no default label, so compilers that check enum switches can report a new enumerator left
    // without a text.
    juce::String text;
    switch (target)
    {
        case ttResetAllBands: text = "Reset all frequency bands"; break;
        case ttBandOnOff: text = "Activate/deactivate frequency band"; break;
        case ttEQGraph:
            // The juce::String in the middle makes both + operators string joins; two bare
            // literals could not be added. On macOS this reads "hold CMD to change q-factor".
            text = "Drag the bands to set gain and frequency. Click band and scroll or hold " + commandKeyName()
                   + " to change q-factor. Double click to reset band. Click the box to enter values.";
            break;
        case ttHeadphoneModel: text = "Select the headphone you are using"; break;
        case ttBinauralProfile: text = "Select your personalized binaural profile"; break;
        case ttCreateBinauralProfile: text = "Create a personalized binaural profile"; break;
        case ttCalibrateHeadtracker: text = "Calibrate headtracker"; break;
        case ttHeadtrackerOnOff: text = "Headtracker on/off"; break;
        case ttSpatialEngine: text = "Spatial engine"; break;
        case ttSpatialOrder: text = "Spatial order 3/5"; break;
        case ttCompensationMix: text = "Compensation mix"; break;
        case ttShowCompensationGraph: text = "Show compensation graph"; break;
        case ttOutputEQ: text = "Output EQ"; break;
        case ttFilterContent: text = "Filter content"; break;
        case ttSortContent: text = "Sort content"; break;
        case ttSortingOrder: text = "Sorting order"; break;
        case ttInputSignal: text = "Input signal"; break;
        case ttOutputSignal: text = "Output signal"; break;
        case ttOutputVolume: text = "Output volume"; break;
        case ttSafeHeadroom: text = "To avoid clipping enable safe headroom. Enabling it will lower the overall plugin volume."; break;
        case ttVolumeLocked: text = "Volume control locked by \"safe headroom\" function."; break;
        case ttRefreshEndpoints: text = "Refresh endpoints"; break;
        case ttPlaybackSystem: text = "Select an alternative playback system"; break;
        case ttCancelDownload: text = "Click to cancel downloading"; break;
        case ttBypass: text = "Bypass"; break;
        case ttSync: text = "Sync with myMORVEK"; break;
        case ttFeedback: text = "Got feedback? Click to let us know."; break;
        case ttSettings: text = "Settings"; break;
        case ttNoInternet: text = "Could not establish internet connection."; break;
    }

    // Reached for every target, even when the text is empty.
    client.setTooltip (text);
}

juce::String RoomcraftTooltipManager::commandKeyName()
{
    // Both modifiers are framework constants that are equal except on macOS, so comparing them
    // tells the platforms apart without a preprocessor check.
    return juce::ModifierKeys::commandModifier == juce::ModifierKeys::ctrlModifier ? "Ctrl" : "CMD";
}

/*
 * Checks the tooltip texts word for word and the way they reach a control. A table pairs each
 * target with its text, and its order also fixes the numeric values of the targets. A small
 * control that counts calls shows that the manager uses the control's own virtual setTooltip. The
 * last test ties the key named in the equaliser help to the modifier JUCE treats as the command
 * key on the platform.
 */
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

#include <gtest/gtest.h>

namespace
{
/** A control that overrides setTooltip, as some do, and counts the calls. */
struct Control : public juce::SettableTooltipClient
{
    void setTooltip (const juce::String& newTooltip) override
    {
        ++calls;
        // Passes the text on to the base class, which stores it; getTooltip would otherwise stay
        // empty.
        juce::SettableTooltipClient::setTooltip (newTooltip);
    }
    int calls = 0;
};
} // namespace

TEST (TooltipTexts, EveryTargetGivesItsTextExactly)
{
    using M = RoomcraftTooltipManager;
#if JUCE_MAC
    // The two versions differ only in the key they name, CMD on macOS and Ctrl elsewhere.
    const auto* eqGraphText =
        "Drag the bands to set gain and frequency. Click band and scroll or hold CMD to change q-factor. Double click to "
        "reset band. Click the box to enter values.";
#else
    const auto* eqGraphText =
        "Drag the bands to set gain and frequency. Click band and scroll or hold Ctrl to change q-factor. Double click to "
        "reset band. Click the box to enter values.";
#endif
    const std::pair<M::eTooltipTarget, const char*> texts[] = {
        { M::ttResetAllBands, "Reset all frequency bands" },
        { M::ttBandOnOff, "Activate/deactivate frequency band" },
        { M::ttEQGraph, eqGraphText },
        { M::ttHeadphoneModel, "Select the headphone you are using" },
        { M::ttBinauralProfile, "Select your personalized binaural profile" },
        { M::ttCreateBinauralProfile, "Create a personalized binaural profile" },
        { M::ttCalibrateHeadtracker, "Calibrate headtracker" },
        { M::ttHeadtrackerOnOff, "Headtracker on/off" },
        { M::ttSpatialEngine, "Spatial engine" },
        { M::ttSpatialOrder, "Spatial order 3/5" },
        { M::ttCompensationMix, "Compensation mix" },
        { M::ttShowCompensationGraph, "Show compensation graph" },
        { M::ttOutputEQ, "Output EQ" },
        { M::ttFilterContent, "Filter content" },
        { M::ttSortContent, "Sort content" },
        { M::ttSortingOrder, "Sorting order" },
        { M::ttInputSignal, "Input signal" },
        { M::ttOutputSignal, "Output signal" },
        { M::ttOutputVolume, "Output volume" },
        { M::ttSafeHeadroom, "To avoid clipping enable safe headroom. Enabling it will lower the overall plugin volume." },
        { M::ttVolumeLocked, "Volume control locked by \"safe headroom\" function." },
        { M::ttRefreshEndpoints, "Refresh endpoints" },
        { M::ttPlaybackSystem, "Select an alternative playback system" },
        { M::ttCancelDownload, "Click to cancel downloading" },
        { M::ttBypass, "Bypass" },
        { M::ttSync, "Sync with myMORVEK" },
        { M::ttFeedback, "Got feedback? Click to let us know." },
        { M::ttSettings, "Settings" },
        { M::ttNoInternet, "Could not establish internet connection." },
    };
    // A row dropped from the table fails here before the values are compared.
    ASSERT_EQ (std::size (texts), 29u);

    // Targets count up from 2 without a gap, in the order of the table: ttResetAllBands is 2 and
    // ttNoInternet, the 29th, is 30. A target inserted or moved in between shifts the values after
    // it and fails.
    int expectedValue = 2;
    for (const auto& [target, text] : texts)
    {
        EXPECT_EQ ((int) target, expectedValue++) << text;
        Control control;
        M::setTooltip (control, target);
        // Set twice on purpose. The count of 2 below shows that a repeated text still goes through
        // the override; a call that went straight to the base class would leave the count at 0.
        M::setTooltip (control, target);
        EXPECT_EQ (control.getTooltip(), juce::String (juce::CharPointer_UTF8 (text))) << (int) target;
        EXPECT_EQ (control.calls, 2) << "through the control's own setTooltip";
    }
}

TEST (TooltipTexts, TheEQHelpNamesTheKeyTheCurveListensTo)
{
    // The curve takes the framework's command modifier; the key named must set it.
    const auto key = RoomcraftTooltipManager::commandKeyName();
    // Turns the name back into the modifier flag it stands for. An unknown name gives 0 and stops
    // the test, so a new wording has to be added here as well.
    const auto named = key == "Ctrl" ? juce::ModifierKeys::ctrlModifier : key == "CMD" ? juce::ModifierKeys::commandModifier : 0;
    ASSERT_NE (named, 0) << key;
    EXPECT_TRUE (juce::ModifierKeys (named).isCommandDown()) << key;
#if ! JUCE_MAC
    // Needed besides the check above, because JUCE defines the command modifier as Ctrl on these
    // platforms, so the name "CMD" would pass there too.
    EXPECT_EQ (key, "Ctrl") << "Linux and Windows have no Command key";
#endif
}

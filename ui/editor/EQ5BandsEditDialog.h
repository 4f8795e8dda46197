#pragma once

#include "ui/editor/EQ5BandsResponseCurve.h"
#include "ui/kit/MVButton.h"
#include "ui/kit/MVTooltipComponent.h"

#include <memory>
#include <vector>

/** The overlay in which one 7-band EQ is edited (the output EQ, or the room
    EQ of a space): a caption, "Reset", a close button, the response curve
    with its axis labels, one on/off toggle per band and a tooltip line. It
    edits a copy; edits leave through the curve's band callback and the
    controls' IDs. */
class EQ5BandsEditDialog : public juce::Component
{
public:
    /** Starts from a copy of an EQ's bands, which its owner takes under the
        EQ's lock (the audio thread and state restores rewrite them). */
    EQ5BandsEditDialog (const morvek::ParametricEQ<7>::Bands& bands, int closeId, int resetId, int firstBandToggleId);
    ~EQ5BandsEditDialog() override;

    /** Builds the children for the dialog's current size. */
    void initContent (MVControlsListener* listener, MRImagesContainer& images);

    /** Loads an EQ's bands, a caption and the content they belong to; nobody is told. */
    void updateToEQ (const morvek::ParametricEQ<7>& eq, const juce::String& captionText, long long newContentId);

    /** The look of an EQ switched on or off; everything keeps working. */
    void setEQEnabled (bool enabled);

    /** A see-through dark gradient. */
    void paint (juce::Graphics& g) override;

    static inline const juce::StringArray bandNames { "Low-shelf", "Band 1", "Band 2", "Band 3", "Band 4", "Band 5", "High-shelf" };

    std::shared_ptr<EQ5BandsResponseCurve> curve;
    morvek::ParametricEQ<7> dialogEQ;
    long long contentId = 0;
    std::array<std::shared_ptr<MVOnOffButton>, 7> bandToggles;
    MVKickButton closeButton, resetButton;
    juce::Label caption;
    std::vector<std::shared_ptr<juce::Label>> frequencyLabels, levelLabels;
    MVTooltipComponent tooltipLine;
    int bandToggleBaseId;
    std::shared_ptr<MVImage> buttonImage, buttonDisabledImage;

private:
    MVControlsListener* controlsListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQ5BandsEditDialog)
};

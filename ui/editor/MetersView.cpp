/*
 * Builds the whole panel in its constructor and has almost no logic afterwards. The live knob and
 * its locked twin pass through the same set-up loop, so they match in place, size and look and can
 * be exchanged without a visible jump. A click on a meter ends in clearClipIndicators, which
 * resets flags in the processor and not in the meter components.
 */
#include "ui/editor/MetersView.h"

#include "core/RoomcraftAudioProcessor.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

namespace
{
// Gives null for a picture the store does not have. The handle is released on return, so the raw
// pointer carries no ownership.
MRImage* bitmapOf (MRImagesContainer& images, const char* name)
{
    const auto handle = images.getMVImageByName (name);
    return handle != nullptr ? handle->bitmap : nullptr;
}
} // namespace

MetersView::MetersView (MRImagesContainer& images,
                        RoomcraftAudioProcessor& p,
                        const ParameterSpecs& publicSpecs,
                        const ParameterSpecs&,
                        MVControlsListener*)
    : volumeKnob (p.getPublicTree(), parameterIdAt (publicSpecs, RoomcraftParamDefines::kVolume), "dB", 1),
      lockedVolumeKnob ("dB", -1),
      safeHeadroomSwitch (p.getPublicTree(), parameterIdAt (publicSpecs, RoomcraftParamDefines::kSafeHeadroom), -1,
                          images.getMVImageByName ("ROOMCRAFT_ONOFF_png"), 2),
      processor (p)
{
    setSize (panelWidth, panelHeight);
    for (auto* knob : { &volumeKnob, &lockedVolumeKnob })
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    // Both meters are 40 wide and stand 16 from their side of the panel: the right one ends at 256
    // of 272.
    const std::pair<MVStereoMeter*, juce::Rectangle<int>> meters[] = { { &inputMeter, { 16, 17, 40, 185 } },
                                                                       { &outputMeter, { 216, 17, 40, 185 } } };
    for (auto [meter, bounds] : meters)
    {
        meter->InitIt (bounds, bitmapOf (images, "Meter_bckg_png"), images.getMVImageByName ("Meter_green_png"), bitmapOf (images, "Peak_bckg_png"),
                       bitmapOf (images, "Peak_red_png"), images.getMVImageByName ("Scale_svg"), { 0, 0 }, { 0, 13 });
        meter->onMouseDown = [this] { clearClipIndicators(); };
        addAndMakeVisible (*meter);
    }
    RoomcraftTooltipManager::setTooltip (inputMeter, RoomcraftTooltipManager::ttInputSignal);
    RoomcraftTooltipManager::setTooltip (outputMeter, RoomcraftTooltipManager::ttOutputSignal);

    // Opens for typing on a single or a double click; lockedValueLabel is left without this and so
    // stays read-only.
    volumeValueLabel.setEditable (true, true);
    const auto wheel = bitmapOf (images, "ROOMCRAFT_gain_wheel_png");
    for (auto [knob, label] : { std::pair { &volumeKnob, &volumeValueLabel }, std::pair { &lockedVolumeKnob, &lockedValueLabel } })
    {
        knob->InitWithMRImage ({ 60, 43 }, wheel, 1);
        knob->radius = 61.2f;
        knob->pointerColour = juce::Colours::black;
        RoomcraftTooltipManager::setTooltip (*knob, RoomcraftTooltipManager::ttOutputVolume);

        label->setSize (70, 20);
        // Read after InitWithMRImage, because the label is placed from the knob's bounds: a knob
        // centre at y 118 puts the label's centre at 41 and its top at 31.
        const auto centre = knob->getBounds().getCentre();
        label->setCentrePosition (centre.x, centre.y - 77);
        label->setFont (juce::Font (16.0f, juce::Font::plain));
        label->setColour (juce::Label::textColourId, knob->positiveColour);
        label->setJustificationType (juce::Justification::centred);
        knob->assignValueLabel (label);
    }
    addAndMakeVisible (volumeKnob);
    addAndMakeVisible (volumeValueLabel);

    // A slider holds its value within its range, so the range is copied before -12 is set; the
    // other way round the value could be clipped.
    lockedVolumeKnob.setRange (volumeKnob.getMinimum(), volumeKnob.getMaximum());
    lockedVolumeKnob.setValue (-12.0, juce::sendNotificationAsync);
    lockedVolumeKnob.setEnabled (false);
    lockedValueLabel.setEnabled (false);
    // Added hidden, together with its label, so that the two knobs do not show on top of each
    // other.
    addChildComponent (lockedVolumeKnob);
    addChildComponent (lockedValueLabel);

    safeHeadroomLabel.setText ("Safe headroom", juce::dontSendNotification);
    safeHeadroomLabel.setBounds (65, 184, 120, 20);
    safeHeadroomLabel.setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
    addAndMakeVisible (safeHeadroomLabel);

    safeHeadroomSwitch.setTopLeftPosition (169, 185);
    RoomcraftTooltipManager::setTooltip (safeHeadroomSwitch, RoomcraftTooltipManager::ttSafeHeadroom);
    addAndMakeVisible (safeHeadroomSwitch);

    volumeLockIcon.setBackgroundImage (images.getMVImageByName ("Lock_svg"));
    volumeLockIcon.setTopLeftPosition (162, 34);
    RoomcraftTooltipManager::setTooltip (volumeLockIcon, RoomcraftTooltipManager::ttVolumeLocked);
    addChildComponent (volumeLockIcon);
}

MetersView::~MetersView() = default;

void MetersView::clearClipIndicators()
{
    // These are the processor's meters, not the panel's members of the same names.
    for (auto* meter : { &processor.inputMeter, &processor.outputMeter })
    {
        // Each flag stands by itself and announces no other data, so relaxed order is enough.
        meter->leftClip.store (false, std::memory_order_relaxed);
        meter->rightClip.store (false, std::memory_order_relaxed);
    }
}

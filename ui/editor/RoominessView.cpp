/*
 * Builds the room panel and passes button clicks and slider moves to one controlsListener instead
 * of acting on them itself. Values come from outside: the editor sets toggles, slider and
 * enablement directly on the controls and hands the loudness to setRoomLoudnessGain, which turns
 * it into text. The panel also listens to its two room EQ buttons, to fade them whenever they are
 * disabled. The constructor registers these listeners and the destructor takes them off again.
 */
#include "ui/editor/RoominessView.h"

#include "core/RoomcraftAudioProcessor.h"
#include "ui/kit/RoomcraftFonts.h"
#include "ui/lookandfeel/RoomcraftTooltipManager.h"

// The listener is kept as a plain pointer and not owned, so it must outlive the panel's controls.
RoominessView::RoominessView (MRImagesContainer& images, MVControlsListener* listener, RoomcraftAudioProcessor& processor,
                              std::shared_ptr<RoomcraftDCLoader>)
    : roomEqButton (72, images.getMVImageByName ("roomEQ_btn_png"), 2),
      headtrackerToggle (13, images.getMVImageByName ("ROOMCRAFT_ONOFF_png"), 2),
      spatialEngineToggle (14, images.getMVImageByName ("ROOMCRAFT_ONOFF_png"), 2),
      orderToggle (15, images.getMVImageByName ("ROOMCRAFT_ONOFF_png"), 2),
      compensationGraphToggle (61, images.getMVImageByName ("ROOMCRAFT_ONOFF_png"), 2),
      editRoomEqButton (82, images.getMVImageByName ("EditPencil_svg"), 2),
      headtrackerResetButton (-1, images.getMVImageByName ("ROOMCRAFT_headtracker_reset_png"), 2),
      roomAmbienceSlider (processor.getPrivateTree(), {}, 83),
      controlsListener (listener)
{
    setSize (panelWidth, panelHeight);

    const std::pair<juce::Label*, const char*> texts[] = { { &headtrackerLabel, "Headtracker" },
                                                           { &spatialEngineLabel, "Spatial engine" },
                                                           { &orderLabel, "Order 3/5" },
                                                           { &roomAmbienceLabel, "Room ambience" },
                                                           { &roomEqLabel, "Room EQ" } };
    for (const auto& [label, text] : texts)
        label->setText (text, juce::dontSendNotification);

    roomEqButton.initCurves();
    roomEqButton.setTopLeftPosition (21, 133);
    addAndMakeVisible (roomEqButton);

    // The pencil is placed from the finished bounds of the EQ button, so that button must be
    // positioned first. With its corner at (21, 133) and a width w, the pencil lands at x = 21 + w
    // - 16 and y = 135. Being added later, it lies on top and receives the clicks where the two
    // overlap.
    const auto eq = roomEqButton.getBounds();
    editRoomEqButton.setTopLeftPosition (eq.getRight() - 16, eq.getY() + 2);
    RoomcraftTooltipManager::setTooltip (editRoomEqButton, RoomcraftTooltipManager::ttOutputEQ);
    addAndMakeVisible (editRoomEqButton);

    roomAmbienceSlider.initWithMVImage ({ 20, 56 }, images.getMVImageByName ("Roominess_slider_svg"), images.getMVImageByName ("SliderHandle_svg"));
    // The slider clamps and rounds what it is given: a stored 2.5 shows as 2.0, and 1.234 as 1.23.
    // The middle, 1.0, is both the starting value and the double-click value, and the editor shows
    // it when no space is selected.
    roomAmbienceSlider.setRange (0.0, 2.0, 0.01);
    roomAmbienceSlider.setValue (1.0, juce::dontSendNotification);
    roomAmbienceSlider.setDoubleClickReturnValue (true, 1.0);
    roomAmbienceSlider.setScrollWheelEnabled (false);
    roomAmbienceSlider.setTooltip ("Room ambience");
    addAndMakeVisible (roomAmbienceSlider);

    // Equal x and width centre both captions on x = 139.
    for (auto [label, bounds] : { std::pair { &roomAmbienceLabel, juce::Rectangle<int> (89, 19, 100, 20) },
                                  std::pair { &roomEqLabel, juce::Rectangle<int> (89, 109, 100, 20) } })
    {
        label->setBounds (bounds);
        label->setJustificationType (juce::Justification::centred);
        label->setFont (RoomcraftFonts::RegularHelvetica_n (12.0f));
        addAndMakeVisible (*label);
    }

    const std::tuple<MVButton*, juce::Point<int>, RoomcraftTooltipManager::eTooltipTarget> hidden[] = {
        { &headtrackerToggle, { 222, 179 }, RoomcraftTooltipManager::ttHeadtrackerOnOff },
        { &spatialEngineToggle, { 10, 113 }, RoomcraftTooltipManager::ttSpatialEngine },
        { &orderToggle, { 190, 113 }, RoomcraftTooltipManager::ttSpatialOrder },
        { &headtrackerResetButton, { 188, 174 }, RoomcraftTooltipManager::ttCalibrateHeadtracker },
    };
    // addChildComponent does not make a child visible, so these controls stay hidden until
    // setVisible is called on them. Their toggle states can be set all the same, as the editor's
    // refresh does.
    for (const auto& [button, position, tooltip] : hidden)
    {
        button->setTopLeftPosition (position);
        RoomcraftTooltipManager::setTooltip (*button, tooltip);
        addChildComponent (*button);
    }
    spatialEngineLabel.setBounds (10, 94, 100, 20);
    orderLabel.setBounds (180, 94, 100, 20);
    for (auto* label : { &spatialEngineLabel, &orderLabel, &headtrackerLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        addChildComponent (*label);
    }

    compensationGraphToggle.setTopLeftPosition (224, 6);
    RoomcraftTooltipManager::setTooltip (compensationGraphToggle, RoomcraftTooltipManager::ttShowCompensationGraph);

    // The readout hangs from the slider's bounds, overlapping its lower edge by 4 pixels, so it
    // must be placed after the slider has its size.
    const auto slider = roomAmbienceSlider.getBounds();
    loudnessReadout.setBounds (slider.getX(), slider.getBottom() - 4, slider.getWidth(), 12);
    loudnessReadout.setJustificationType (juce::Justification::centredTop);
    loudnessReadout.setFont (juce::Font (11.0f));
    loudnessReadout.setText ("0.", juce::dontSendNotification);

    // Listeners are added after the set-up, so nothing the constructor sets is reported to
    // controlsListener. A button added here must also go into the destructor's list.
    for (juce::Button* b : std::initializer_list<juce::Button*> { &roomEqButton, &editRoomEqButton, &headtrackerToggle, &spatialEngineToggle,
                                                                  &orderToggle, &compensationGraphToggle })
        b->addListener (controlsListener);
    roomAmbienceSlider.addListener (controlsListener);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &roomEqButton, &editRoomEqButton })
        c->addComponentListener (this);
}

RoominessView::~RoominessView()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &roomEqButton, &editRoomEqButton })
        c->removeComponentListener (this);
    for (juce::Button* b : std::initializer_list<juce::Button*> { &roomEqButton, &editRoomEqButton, &headtrackerToggle, &spatialEngineToggle,
                                                                  &orderToggle, &compensationGraphToggle })
        b->removeListener (controlsListener);
    roomAmbienceSlider.removeListener (controlsListener);
}

// isEnabled is also false when a parent is disabled, so a button fades to half even if its own
// flag is still on.
void RoominessView::componentEnablementChanged (juce::Component& component)
{
    component.setAlpha (component.isEnabled() ? 1.0f : 0.5f);
}

// JUCE calls componentEnablementChanged for setEnabled on the button itself, not when this panel
// or one of its parents is switched. Without this override the buttons would keep their old alpha
// in that case.
void RoominessView::enablementChanged()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &roomEqButton, &editRoomEqButton })
        componentEnablementChanged (*c);
}

void RoominessView::setRoomLoudnessGain (float linearGain)
{
    // A gain of 1.0 gives 0 dB and 0.5 about -6.02, shown as "-6.0 dB". 0.000001 would give -120
    // and is held at -100. Zero and negative gains get -100 directly, because their logarithm is
    // not a finite number.
    const auto db = linearGain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (linearGain)) : -100.0f;
    loudnessReadout.setText (juce::String (db, 1) + " dB", juce::dontSendNotification);
    loudnessReadout.repaint();
}

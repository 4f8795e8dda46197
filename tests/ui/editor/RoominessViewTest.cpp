/*
 * Drives the roominess section of an open editor and checks both directions of its link with the
 * audio engine: the slider's value has to reach the convolver and the stored settings, and the
 * convolver's output gain has to come back as decibel text. The fixture prepares a processor on a
 * small installed space, and the tests play silent blocks themselves in place of an audio device.
 * Slider gestures and the look of disabled buttons are checked on the same view without playing
 * anything.
 */
#include "support/ProcessorTestUtils.h"
#include "support/RoomFixtures.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
/** The editor on a processor that plays space 1 through the prerendered
    convolution at 48 kHz (the engine that carries the roominess control). */
class RoominessPanel : public FreshHomeTest
{
protected:
    // The order counts: the space has to be on disk before the processor is built, the engine
    // settings precede the selection of the space, and the play configuration precedes
    // prepareToPlay. The editor opens last, on a processor that is ready to play.
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        RoomFixtures::installSmallSpacesAt48k ({ 1 });

        fixture = std::make_unique<EditorOnProcessor>();
        auto& p = processor();
        p.setNonParamsData (Items::kSpatialEngineOn, false);
        p.setNonParamsData (Items::kSpatialEngineOrder, 3);
        p.setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 7);
        p.spaceWasSelected (1);
        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        fixture->openEditor();
    }

    RoomcraftAudioProcessor& processor() { return fixture->processor(); }
    RoominessView& view() { return fixture->editor().roominessView; }
    // Asks for the active slot on each call, because a reference kept from before a room change
    // could belong to the other slot.
    SpaceConvolutionDSP& activeConvolver()
    {
        auto& wrapper = processor().spatialWrapper;
        return wrapper.getConvolver (wrapper.getActiveSlot());
    }

    // Runs one block on the test's own thread. Its 2 channels and 512 samples match what SetUp
    // prepared.
    void playBlock()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor().processBlock (buffer, midi);
    }

    /** Plays silence until the room has loaded and is the one playing (bounded). */
    bool playUntilTheRoomPlays()
    {
        auto& wrapper = processor().spatialWrapper;
        // 4000 blocks of 512 samples are about 43 seconds of audio at 48 kHz, which ends the loop
        // if the room never arrives.
        for (int block = 0; block < 4000; ++block)
        {
            playBlock();
            // The three conditions belong together: the right space, the prerendered engine, and a
            // convolver half that has its data.
            if (wrapper.getActiveSpaceId() == 1 && wrapper.isPrerendered() && activeConvolver().getHalf (0).isLoaded())
                return true;
            // Gives the loader thread room to work, so the blocks are not used up while it is
            // still reading.
            if (! wrapper.getLoader().isFinished())
                juce::Thread::yield();
        }
        return false;
    }

    std::unique_ptr<EditorOnProcessor> fixture;
};

juce::String decibelText (float gain)
{
    // A gain of 0 has a logarithm of minus infinity, which the floor turns into -100.0; a gain of
    // 0.5 gives -6.0.
    return juce::String (juce::jmax (-100.0f, 20.0f * std::log10 (gain)), 1) + " dB";
}
} // namespace

TEST_F (RoominessPanel, TheSliderReachesThePrerenderedRoomAndItsLoudnessGainIsRead)
{
    ASSERT_TRUE (playUntilTheRoomPlays());
    for (const double value : { 1.6, 0.0, 2.0, 0.35 })
    {
        UiTest::setSliderValue (view(), 83, value);
        playBlock(); // the audio thread takes the request at its next block
        for (int half : { 0, 1 })
            EXPECT_FLOAT_EQ (activeConvolver().getHalf (half).getTargetRoominess(), (float) value) << value;
        const auto gain = activeConvolver().getHalf (0).getOutputGain();
        EXPECT_EQ (view().loudnessReadout.getText(), decibelText (gain)) << value;

        // The setting is kept as JSON text, so it has to be parsed before its entries can be read.
        const auto stored = juce::JSON::parse (processor().getNonParamsData (Items::kRoominess).toString());
        const auto* entries = stored.getProperty ("roominessBundle", {}).getArray();
        ASSERT_NE (entries, nullptr);
        // Still one entry after several values: a new value for the same space replaces the old
        // one.
        ASSERT_EQ (entries->size(), 1);
        EXPECT_EQ ((juce::int64) (*entries)[0].getProperty ("ID", {}), 1);
        // The tolerance leaves room for a value that went through a float on its way.
        EXPECT_NEAR ((double) (*entries)[0].getProperty ("rm", {}), value, 1e-6);
    }
}

TEST_F (RoominessPanel, TheLoudnessReadoutIsTheGainInDecibelsFlooredAtMinus100)
{
    // The values cover both sides of the floor: 1e-6 would be -120 dB and is raised, 1e-5 is -100
    // dB itself, and 0 and -1 have no finite logarithm. A gain of 2 is 6.02 dB, rounded to one
    // decimal.
    const struct
    {
        float gain;
        const char* text;
    } cases[] = { { 0.0f, "-100.0 dB" }, { -1.0f, "-100.0 dB" }, { 1e-6f, "-100.0 dB" }, { 2.0f, "6.0 dB" },
                  { 1.0f, "0.0 dB" },    { 0.5f, "-6.0 dB" },   { 1e-5f, "-100.0 dB" }, { 3.16228f, "10.0 dB" } };
    for (const auto& c : cases)
    {
        view().setRoomLoudnessGain (c.gain);
        EXPECT_EQ (view().loudnessReadout.getText(), c.text) << c.gain;
    }
}

TEST_F (RoominessPanel, TheSliderReturnsToOneOnDoubleClickAndIgnoresTheWheel)
{
    UiTest::RecordingControlsListener recorder;
    auto& slider = view().roomAmbienceSlider;
    slider.addListener (&recorder);
    // Set without notification, so the recorder holds no event from this step when the double
    // click is checked.
    slider.setValue (1.5, juce::dontSendNotification);

    const auto now = juce::Time::getCurrentTime();
    const auto at = slider.getLocalBounds().getCentre().toFloat();
    // Built by hand, as there is no real mouse. The same event at the slider's centre serves both
    // gestures.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, at,
                                  now, 1, false);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    slider.mouseWheelMove (event, wheel);
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.5) << "the wheel does not move it";

    slider.mouseDoubleClick (event);
    // The change is reported through the message queue, so it has to be delivered before the
    // recorder is searched.
    UiTest::dispatchPending();
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0);
    EXPECT_NE (std::find (recorder.events.begin(), recorder.events.end(), UiTest::RecordingControlsListener::Event { 83, MVControlsListener::ControlAction::sliderValueChanged }),
               recorder.events.end());
    // The recorder is a local and goes before the slider does, so it must not stay registered.
    slider.removeListener (&recorder);
}

TEST_F (RoominessPanel, ADisabledRoomSectionDrawsItsButtonsAtHalfOpacity)
{
    auto& room = view();
    EXPECT_TRUE (room.roomEqButton.isEnabled());
    const auto enabled = UiTest::render (room, 2.0f);
    UiTest::saveSnapshot (enabled, "space");

    // A headphone model has no room: the editor disables the section.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &room.roomEqButton, &room.editRoomEqButton })
        c->setEnabled (false);
    EXPECT_NEAR (room.roomEqButton.getAlpha(), 0.5f, 0.01f);
    EXPECT_NEAR (room.editRoomEqButton.getAlpha(), 0.5f, 0.01f);
    UiTest::saveSnapshot (UiTest::render (room, 2.0f), "disabled");

    // Enables the buttons themselves again, so that what dims them next can only be their parent.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &room.roomEqButton, &room.editRoomEqButton })
        c->setEnabled (true);
    room.setEnabled (false);
    EXPECT_NEAR (room.roomEqButton.getAlpha(), 0.5f, 0.01f) << "a disabled parent counts too";
    room.setEnabled (true);
    EXPECT_FLOAT_EQ (room.roomEqButton.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (room.editRoomEqButton.getAlpha(), 1.0f);
}

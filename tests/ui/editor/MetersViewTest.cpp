/*
 * Drives the meters view with known sine signals and parameter changes and checks what its meters,
 * clip lights, volume knobs and value label show. The fixture prepares a processor at 48 kHz in
 * blocks of 512 and opens its editor. Signals go through processBlock on the test's own thread,
 * and the view picks up levels and clip flags at the next timer tick. A test therefore has to play
 * or set a parameter first, then tick, then look.
 */
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EditorFixtures;

namespace
{
/** The editor on a processor playing at 48 kHz with its bypass switched on,
    so what goes in comes out and both meters read the same signal. */
class Meters : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        // Built here and not as a plain member, so that the processor starts only after the base
        // class has set up the home. The processor is prepared before any test calls processBlock.
        fixture = std::make_unique<EditorOnProcessor>();
        processor().setPlayConfigDetails (2, 2, 48000.0, 512);
        processor().prepareToPlay (48000.0, 512);
        fixture->openEditor();
    }

    RoomcraftAudioProcessor& processor() { return fixture->processor(); }
    MetersView& view() { return fixture->editor().metersView; }
    // Turns an index of RoomcraftParamDefines into the string id by which the parameter tree finds
    // the parameter; at() throws for an unknown index.
    juce::String parameterId (int index) { return processor().getPublicSpecs().at ((juce::uint64) index); }

    /** Plays a 1 kHz sine of a peak level (dBFS) for a tenth of a second. */
    void play (float peakDb)
    {
        const auto amplitude = juce::Decibels::decibelsToGain (peakDb);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // Ten blocks of 512 are 5120 samples, about 107 ms. The phase runs on across blocks
        // through block * 512 + i, so no jump adds a click. One period is 48 samples, so sample 12
        // falls on the crest and the sampled peak reaches the full amplitude. The buffer is
        // refilled each time because processBlock works in place.
        for (int block = 0; block < 10; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) (block * 512 + i) / 48000.0f));
            processor().processBlock (buffer, midi);
        }
    }

    /** One timer tick that is due to feed the meters. */
    void tickMeters()
    {
        // The view spaces its updates by time; a last update at 0 lies so far back that the next
        // tick is due at once, without any waiting.
        view().lastMeterUpdateMs = 0;
        fixture->tick();
    }

    std::unique_ptr<EditorOnProcessor> fixture;
};
} // namespace

TEST_F (Meters, LevelsOfAKnownSignalShowOnBothMeters)
{
    // At 0 the signal passes through unchanged, so the output meter can be held to the same level
    // as the input meter.
    setPlainValue (processor().getPublicTree(), parameterId (RoomcraftParamDefines::kPluginState), 0.0f);
    // The levels rise from pass to pass, so a peak still showing from the pass before could not
    // hide the new one.
    for (const float level : { -40.0f, -12.0f, -6.0f })
    {
        play (level);
        tickMeters();
        for (auto* meter : { &view().inputMeter, &view().outputMeter })
        {
            EXPECT_NEAR (meter->getLeft().barDb, level, 0.1) << level << (meter == &view().inputMeter ? " in" : " out");
            EXPECT_NEAR (meter->getRight().barDb, level, 0.1) << level;
            EXPECT_FALSE (meter->getLeft().clip);
        }
        UiTest::saveSnapshot (UiTest::render (view(), 2.0f), juce::String ((int) level) + "dB");
    }
    EXPECT_GT (view().lastMeterUpdateMs, 0) << "the tick keeps the time of its update";
}

TEST_F (Meters, FullScaleLightsTheClipLightsAndAClickOnEitherMeterClearsThemAll)
{
    setPlainValue (processor().getPublicTree(), parameterId (RoomcraftParamDefines::kPluginState), 0.0f);
    // -0.1 dB is an amplitude of about 0.989, while the 0 dB played below reaches 1.0, so the two
    // signals lie close on either side of the clip threshold.
    play (-0.1f);
    tickMeters();
    EXPECT_FALSE (view().inputMeter.getLeft().clip) << "just below full scale";

    // Each pass has to clip anew, because the click of the pass before has put out all four
    // lights.
    for (auto* clicked : { &view().outputMeter, &view().inputMeter })
    {
        play (0.0f);
        tickMeters();
        for (auto* meter : { &view().inputMeter, &view().outputMeter })
            EXPECT_TRUE (meter->getLeft().clip && meter->getRight().clip);
        UiTest::saveSnapshot (UiTest::render (view(), 2.0f), clicked == &view().outputMeter ? "clipping" : "clipping-again");

        const auto at = juce::Point<float> (10.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        // Calls the handler directly with a made-up single click at (10, 10), so no real mouse or
        // window focus is involved.
        clicked->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, clicked,
                                              clicked, now, at, now, 1, false));
        // The click clears the processor's own flags straight away, for both meters whichever was
        // clicked. Nothing is played before the next tick, so the lights on screen then follow the
        // cleared flags.
        for (auto* flag : { &processor().inputMeter.leftClip, &processor().inputMeter.rightClip, &processor().outputMeter.leftClip,
                            &processor().outputMeter.rightClip })
            EXPECT_FALSE (flag->load());
        tickMeters();
        for (auto* meter : { &view().inputMeter, &view().outputMeter })
            EXPECT_FALSE (meter->getLeft().clip || meter->getRight().clip) << "the next tick puts both meters' lights out";
    }
}

TEST_F (Meters, SafeHeadroomSwapsTheVolumeKnobForItsLockedTwin)
{
    auto& tree = processor().getPublicTree();
    const auto volume = parameterId (RoomcraftParamDefines::kVolume);
    setPlainValue (tree, volume, 3.5f);
    fixture->tick();
    ASSERT_TRUE (view().volumeKnob.isVisible());
    EXPECT_FALSE (view().lockedVolumeKnob.isVisible() || view().lockedValueLabel.isVisible() || view().volumeLockIcon.isVisible());

    setPlainValue (tree, parameterId (RoomcraftParamDefines::kSafeHeadroom), 1.0f);
    fixture->tick();
    EXPECT_FALSE (view().volumeKnob.isVisible() || view().volumeValueLabel.isVisible());
    EXPECT_TRUE (view().lockedVolumeKnob.isVisible() && view().lockedValueLabel.isVisible() && view().volumeLockIcon.isVisible());
    // The locked knob is a component of its own with its own value: it shows -12 while the
    // parameter stays at 3.5. That is why the user's volume is back, unchanged, when the switch
    // goes off.
    EXPECT_DOUBLE_EQ (view().lockedVolumeKnob.getValue(), -12.0);
    EXPECT_FALSE (view().lockedVolumeKnob.isEnabled()) << "it cannot be dragged";
    EXPECT_FALSE (view().lockedValueLabel.isEditableOnSingleClick() || view().lockedValueLabel.isEditableOnDoubleClick());
    EXPECT_FLOAT_EQ (plainValue (tree, volume), 3.5f) << "the parameter is untouched";
    UiTest::saveSnapshot (UiTest::render (view(), 2.0f), "locked");

    setPlainValue (tree, parameterId (RoomcraftParamDefines::kSafeHeadroom), 0.0f);
    fixture->tick();
    EXPECT_TRUE (view().volumeKnob.isVisible() && view().volumeValueLabel.isVisible());
    EXPECT_FALSE (view().lockedVolumeKnob.isVisible() || view().volumeLockIcon.isVisible());
    EXPECT_DOUBLE_EQ (view().volumeKnob.getValue(), 3.5);
}

TEST_F (Meters, TypingIntoTheValueLabelSetsTheVolumeWithinItsRange)
{
    // The first two values lie in range and are taken as typed; 30 and -100 lie outside and end at
    // the limits, 24 and -24.
    const struct
    {
        const char* typed;
        float volume;
    } cases[] = { { "5.5", 5.5f }, { "-7", -7.0f }, { "30", 24.0f }, { "-100", -24.0f } };

    auto& tree = processor().getPublicTree();
    const auto volume = parameterId (RoomcraftParamDefines::kVolume);
    for (const auto& c : cases)
    {
        // The synchronous notification runs the label's listeners before setText returns, as if
        // the user had finished typing.
        view().volumeValueLabel.setText (c.typed, juce::sendNotificationSync);
        UiTest::dispatchPending();
        EXPECT_NEAR (plainValue (tree, volume), c.volume, 1e-4) << c.typed;
    }
}

/*
 * Tests the output and room EQ dialogs by dragging handles, typing values and clicking switches,
 * then comparing the dialog's copy of the EQ with the processor's running EQ, the stored data and
 * the sound itself. An edit travels from the curve to the dialog's own bands and on to the
 * processor; a reset comes back the other way, as a message that has to be delivered. The fixture
 * prepares the processor and selects a space before it opens the editor, so both dialogs start
 * from loaded values.
 */
#include "core/RoomcraftConstants.h"
#include "support/ProcessorTestUtils.h"
#include "support/ui/EditorFixtures.h"
#include "support/ui/HandlePointer.h"
#include "support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace EditorFixtures;
using Items = NonParameterDataManager;

namespace
{
// Held during a drag, this makes the vertical movement change a band's Q and leave its gain alone.
const juce::ModifierKeys command (juce::ModifierKeys::commandModifier);

/** The editor on a processor playing at 48 kHz with space 1 ("Control Room") selected. */
class EQDialogs : public FreshHomeTest
{
protected:
    void SetUp() override
    {
        FreshHomeTest::SetUp();
        // The order matters: content is on disk before the processor is made, the processor is
        // prepared before a space is selected, and the selection comes before the editor opens, so
        // that the room EQ dialog starts out on space 1.
        writeTwoSpacesAndOneHeadphoneModel();
        fixture = std::make_unique<EditorOnProcessor>();
        processor().setPlayConfigDetails (2, 2, 48000.0, 512);
        processor().prepareToPlay (48000.0, 512);
        processor().spaceWasSelected (1);
        fixture->openEditor();
    }

    RoomcraftAudioProcessor& processor() { return fixture->processor(); }
    RoomcraftAudioProcessorEditor& editor() { return fixture->editor(); }
    // Bands count from 0 to 6, and the index is not checked here.
    ControlPoint& handle (EQ5BandsEditDialog& dialog, int band) { return *dialog.curve->points[(size_t) band]; }

    // Reads under the loader's lock and returns a copy, so the caller can compare the band after
    // the lock is released.
    morvek::EQBandParams storedRoomBand (juce::int64 space, int band)
    {
        auto& loader = *processor().contentLoader;
        const juce::ScopedLock sl (loader.roomEQLock);
        return loader.getRoomEQ (space).bands[(size_t) band];
    }

    // A pointer because the editor fixture can be built only in SetUp, after the content files
    // have been written.
    std::unique_ptr<EditorOnProcessor> fixture;
};

/** The magnitude in dB of an impulse response at a frequency. */
double magnitudeDb (const std::vector<float>& response, double frequency, double rate)
{
    // Evaluates the Fourier sum at a single frequency by turning a unit vector a fixed angle per
    // sample. At 12000 Hz and a rate of 48000 that is a quarter turn each time.
    const auto step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / rate);
    std::complex<double> sum, phase (1.0, 0.0);
    for (const auto sample : response)
    {
        sum += (double) sample * phase;
        phase *= step;
    }
    // A lone sample of 1 gives a sum of magnitude 1, hence 0 dB: an EQ that changes nothing reads
    // as flat.
    return 20.0 * std::log10 (std::abs (sum));
}

/** The output EQ's response to a unit impulse, as the audio thread runs it (in host blocks). */
std::vector<float> impulseThroughOutputEQ (RoomcraftAudioProcessor& processor, int length)
{
    std::vector<float> response;
    juce::AudioBuffer<float> block (2, 512);
    // Whole blocks are processed, so the result may be longer than asked for: 96000 samples take
    // 188 blocks and give 96256.
    for (int start = 0; start < length; start += block.getNumSamples())
    {
        // The EQ writes its output over its input, so without clearing, the previous block's
        // output would be fed in again.
        block.clear();
        if (start == 0)
        {
            block.setSample (0, 0, 1.0f);
            block.setSample (1, 0, 1.0f);
        }
        juce::dsp::AudioBlock<float> audio (block);
        processor.outputEQ.process (juce::dsp::ProcessContextReplacing<float> (audio));
        // Both channels get the impulse, but only the first one's output is kept.
        response.insert (response.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
    }
    return response;
}
} // namespace

TEST_F (EQDialogs, TheAudioGetsTheCurveTheUserSees)
{
    auto& dialog = editor().outputEQDialog;
    // Shelves up and down, a peak moved, narrowed and cut, another typed in.
    HandlePointer (handle (dialog, 0)).drag (20.0f, -40.0f);
    HandlePointer (handle (dialog, 2)).drag (-30.0f, 50.0f);
    // A plain drag has moved this peak already; this one narrows it, and the Q of 4 asserted below
    // shows that it took effect.
    HandlePointer (handle (dialog, 2)).drag (0.0f, -300.0f, command);
    HandlePointer (handle (dialog, 6)).drag (40.0f, -30.0f);
    auto& box = *dialog.curve->infoTips[4];
    // The texts are set without notification, so nothing changes until applyTypedValues is called.
    box.freqField.setText ("5500", false);
    box.gainField.setText ("9", false);
    box.qField.setText ("6", false);
    box.applyTypedValues();
    ASSERT_NEAR (processor().outputEQ.bands[2].Q, 4.0f, 1e-4) << "the edits reached the processor";

    // The points of the curve are rebuilt in painting, so the dialog has to be shown and rendered
    // before they are read; otherwise they would predate the edits.
    dialog.setVisible (true);
    UiTest::saveSnapshot (UiTest::render (dialog), "output-eq-after-drags");
    const auto& dots = dialog.curve->curve.dots;
    ASSERT_FALSE (dots.empty()) << "painting rebuilt the curve";

    // Two seconds of output at 48 kHz, so that the ringing of narrow bands has died away before
    // the sum is taken.
    const auto response = impulseThroughOutputEQ (processor(), 96000);
    int compared = 0;
    for (const auto& dot : dots)
    {
        // The points hold the base-10 logarithm of the frequency, so 3 stands for 1000 Hz.
        const auto frequency = std::pow (10.0, dot.logFrequency);
        // Points beyond 20 kHz are left out. The factor keeps a point at exactly 20 kHz that
        // rounding has pushed slightly above it.
        if (frequency > 20000.0 * 1.0001)
            continue;
        EXPECT_NEAR (magnitudeDb (response, frequency, 48000.0), dot.gainDb, 0.1) << frequency << " Hz";
        ++compared;
    }
    // Guards against a loop that passes because it compared next to nothing.
    EXPECT_GT (compared, 200) << "the curve spans the audio band";
}

TEST_F (EQDialogs, AnOutputEQEditTakesFrequencyGainAndQOnly)
{
    auto& running = processor().outputEQ;
    // The running band is made to differ from the dialog's copy in type, switch and bypass, so an
    // edit that copied the whole band would be noticed.
    running.bands[3].type = morvek::eqHighShelf; // differs from the dialog's copy, which the editor loaded
    running.bands[3].enabled = false;
    running.bandBypassed[3].store (true);

    HandlePointer (handle (editor().outputEQDialog, 3)).drag (25.0f, -35.0f);
    HandlePointer (handle (editor().outputEQDialog, 3)).drag (0.0f, -100.0f, command);

    const auto& edited = editor().outputEQDialog.dialogEQ.bands[3];
    EXPECT_EQ (running.bands[3].frequency, edited.frequency);
    EXPECT_EQ (running.bands[3].gainDb, edited.gainDb);
    EXPECT_EQ (running.bands[3].Q, edited.Q);
    // The curve gives 5 pixels to a decibel, so 35 pixels up is +7 dB; the Q drag that followed
    // has not altered it.
    EXPECT_FLOAT_EQ (edited.gainDb, 7.0f);
    EXPECT_EQ (running.bands[3].type, morvek::eqHighShelf) << "the band's type stays";
    EXPECT_FALSE (running.bands[3].enabled) << "its switch stays";
    EXPECT_TRUE (running.bandBypassed[3].load());
    // The saved text is compared with the running bands, not the dialog's, so it must carry the
    // type and switch that were kept.
    EXPECT_EQ (processor().getNonParamsData (Items::kOutputEQ).toString(), morvek::ParametricEQ<7>::toString (running.bands));
}

TEST_F (EQDialogs, ARoomEQEditStoresTheBandForItsSpaceAndPlaysTheWholeStoredBand)
{
    auto& dialog = editor().roomEQDialog;
    ASSERT_EQ (dialog.contentId, 1);
    EXPECT_EQ (dialog.caption.getText(), "Control Room");
    auto& running = processor().roomEQ;
    // The same preparation as for the output EQ, but here the expected outcome is the opposite:
    // the stored band overwrites type and switch, and the bypass is lifted.
    running.bands[1].type = morvek::eqHighShelf;
    running.bands[1].enabled = false;
    running.bandBypassed[1].store (true);

    HandlePointer (handle (dialog, 1)).drag (-40.0f, 20.0f);

    const auto stored = storedRoomBand (1, 1);
    const auto& edited = dialog.dialogEQ.bands[1];
    EXPECT_EQ (stored.frequency, edited.frequency);
    // 20 pixels down at 5 pixels to a decibel.
    EXPECT_FLOAT_EQ (stored.gainDb, -4.0f);
    EXPECT_EQ (running.bands[1], stored) << "the playing room EQ takes the whole stored band";
    EXPECT_FALSE (running.bandBypassed[1].load());
    EXPECT_TRUE (processor().getNonParamsData (Items::kRoomEQs).toString().contains ("\"ID\": 1"));

    // Another space's dialog stores its edit for that space and leaves the playing EQ.
    morvek::ParametricEQ<7> other;
    // Space 1 is still the one playing, while the dialog now edits space 2. The band is copied
    // next, so that any change to the running EQ would show.
    dialog.updateToEQ (other, "Living Room", 2);
    const auto before = running.bands[5];
    HandlePointer (handle (dialog, 5)).drag (0.0f, -50.0f);
    EXPECT_FLOAT_EQ (storedRoomBand (2, 5).gainDb, 10.0f);
    EXPECT_EQ (running.bands[5], before);
}

TEST_F (EQDialogs, ReloadingShowsSwitchedOffBandsAndTellsNobody)
{
    auto& dialog = editor().outputEQDialog;
    std::vector<int> changes;
    // Takes the place of the dialog's own handler and records the bands reported; reloading must
    // leave the list empty.
    dialog.curve->onBandChanged = [&] (int band) { changes.push_back (band); };

    // A copy, so switching off band 4 here does not touch the running EQ.
    auto eq = processor().outputEQ.bands;
    eq[4].enabled = false;
    eq[4].gainDb = 6.0f;
    morvek::ParametricEQ<7> source;
    source.bands = eq;
    dialog.updateToEQ (source, "Output EQ", 0);

    EXPECT_TRUE (changes.empty());
    EXPECT_FALSE (dialog.bandToggles[4]->getToggleState());
    EXPECT_TRUE (dialog.bandToggles[3]->getToggleState());
    EXPECT_EQ (dialog.curve->curveEQ.bands[4], eq[4]);
    // 0 dB lies at y = 100 in a curve 200 pixels high, so +6 dB is at 100 - 6 * 5 = 70.
    EXPECT_EQ (handle (dialog, 4).getBounds().getCentre().y, 70) << "the handle moved to +6 dB";

    dialog.setVisible (true);
    const auto picture = UiTest::render (dialog, 2.0f);
    // The handle's centre is relative to the curve; adding the curve's position makes it relative
    // to the dialog, which is what was rendered.
    const auto centre = handle (dialog, 4).getBounds().getCentre() + dialog.curve->getPosition();
    // Four pixels right of the centre lies on the handle's ring. The colour is compared with a
    // tolerance, as smoothing blends it with its surroundings.
    const auto ring = UiTest::pixelAt (picture, centre.x + 4, centre.y, 2.0f).withAlpha (1.0f);
    EXPECT_TRUE (UiTest::near (ring, juce::Colour (RoomcraftColours::textDisabledClr), 40)) << ring.toDisplayString (true);
}

TEST_F (EQDialogs, LayoutAxesAndTheDefaultEQAfterAReset)
{
    auto& dialog = editor().outputEQDialog;
    const auto curve = dialog.curve->getBounds();
    // The height of 200 pixels fixes the scale that the gain expectations in these tests rest on.
    EXPECT_EQ (curve, juce::Rectangle<int> (71, 56, 954, 200));
    EXPECT_EQ (dialog.frequencyLabels.front()->getText(), "20 Hz");
    EXPECT_EQ (dialog.frequencyLabels.front()->getBounds().getCentreX(), curve.getX());
    EXPECT_EQ (dialog.frequencyLabels.back()->getText(), "20 kHz");
    EXPECT_EQ (dialog.frequencyLabels.back()->getBounds().getCentreX(), curve.getRight());
    EXPECT_EQ (dialog.levelLabels.front()->getText(), "-20 dB");
    EXPECT_EQ (dialog.levelLabels.front()->getBounds().getRight(), curve.getX());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (dialog.bandToggles[(size_t) i]->getOffText(), EQ5BandsEditDialog::bandNames[i]);

    HandlePointer (handle (dialog, 5)).drag (0.0f, 40.0f);
    // The click asks the processor for the reset. The dialog still shows -8 dB, from 40 pixels
    // down, until the messages are delivered.
    UiTest::click (dialog, 63); // reset
    EXPECT_FLOAT_EQ (dialog.dialogEQ.bands[5].gainDb, -8.0f) << "nothing changes before the processor's message";
    fixture->deliverMessages();
    morvek::ParametricEQ<7>::Bands defaults;
    ASSERT_TRUE (morvek::ParametricEQ<7>::fromString (morvek::Roomcraft::defaultEQStr, defaults));
    EXPECT_EQ (dialog.dialogEQ.bands, defaults);
    EXPECT_EQ (dialog.curve->curveEQ.bands, defaults);
    // The default gain of band 5 puts its handle back on the 0 dB line.
    EXPECT_EQ (handle (dialog, 5).getBounds().getCentre().y, 100);
    EXPECT_EQ (dialog.caption.getText(), "Output EQ");
}

TEST_F (EQDialogs, InTheDisabledStyleTheBandSwitchesStillWork)
{
    auto& dialog = editor().outputEQDialog;
    // Changes the look of the switches but does not lock them, as the click below shows.
    dialog.setEQEnabled (false);
    EXPECT_EQ (dialog.bandToggles[2]->findColour (juce::TextButton::textColourOnId), juce::Colour (RoomcraftColours::textDimmedClr));

    UiTest::click (dialog, 66); // band 2
    EXPECT_FALSE (dialog.bandToggles[2]->getToggleState());
    // One click has to reach the curve's copy, the running band and the bypass flag that goes with
    // it.
    EXPECT_FALSE (dialog.curve->curveEQ.bands[2].enabled);
    EXPECT_FALSE (processor().outputEQ.bands[2].enabled);
    EXPECT_TRUE (processor().outputEQ.bandBypassed[2].load());
}

TEST_F (EQDialogs, SnapshotsOfBothDialogsWithBandsOfSeveralTypes)
{
    const auto band = [] (float f, float g, float q, int type, bool on = true) {
        morvek::EQBandParams b;
        b.frequency = f;
        b.gainDb = g;
        b.Q = q;
        b.type = type;
        b.enabled = on;
        return b;
    };
    morvek::ParametricEQ<7> eq;
    eq.bands = { band (80.0f, 6.0f, 0.8f, 3), band (200.0f, -8.0f, 4.0f, 8), band (700.0f, 3.0f, 1.0f, 8, false), band (1500.0f, -3.0f, 0.5f, 8),
                 band (3500.0f, 12.0f, 8.0f, 8), band (6000.0f, -15.0f, 2.0f, 8), band (12000.0f, 5.0f, 1.5f, 9) };

    for (auto* dialog : { &editor().outputEQDialog, &editor().roomEQDialog })
    {
        // The content ID is passed back unchanged, so loading the sample bands does not move a
        // dialog to another space.
        dialog->updateToEQ (eq, dialog == &editor().outputEQDialog ? "Output EQ" : "Control Room", dialog->contentId);
        dialog->setVisible (true);
        handle (*dialog, 4).showInfoTip();
        const auto name = dialog == &editor().outputEQDialog ? juce::String ("output") : juce::String ("room");
        UiTest::saveSnapshot (UiTest::render (*dialog), name + "-on");
        dialog->setEQEnabled (false);
        UiTest::saveSnapshot (UiTest::render (*dialog), name + "-off");
        dialog->setVisible (false);
    }
    // As the room EQ button leaves the window: the dialog over the blurred backdrop.
    editor().roomEQDialog.setEQEnabled (true);
    // The loop left both dialogs hidden and in the disabled style, so the room EQ is enabled and
    // shown again for the picture of the whole window.
    editor().roomEQDialog.setVisible (true);
    editor().spaceBigImage.blurredBackdrop.setVisible (true);
    fixture->snapshot ("window-with-room-eq");
    editor().spaceBigImage.blurredBackdrop.setVisible (false);
    editor().roomEQDialog.setVisible (false);
}

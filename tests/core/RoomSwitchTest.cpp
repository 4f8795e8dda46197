// A change of room, heard through the whole processor: the room stage fades the old
// room out, swaps and fades the new one in, and nothing after it may cut that fade short.
#include "core/RoomcraftAudioProcessor.h"
#include "support/AudioThreadGuard.h"
#include "support/Eventually.h"
#include "support/ProcessorTestUtils.h"
#include "support/RoomFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
using Signal = std::vector<float>;
using Items = NonParameterDataManager;
namespace fx = SpatialAudioFixtures;

constexpr double rate = 48000.0;
constexpr double toneFrequency = 250.0;
constexpr float toneLevel = 0.25f;

/** Spaces 1 and 2, each with playback systems <id>1 and <id>2, all of the impulse room, and
    the default binaural profile (7): the rooms pass the tone as it is, so a switch is heard
    as its fades and nothing else. */
void installSpaces()
{
    const auto profile = ContentFixtures::makeBinauralProfileFolder (
        RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCBinauralProfile), { 7, "Default", true });
    const auto encoder = fx::encoderBlock (RoomFixtures::impulseRoom());
    const auto decoder = fx::decoderBlock (RoomFixtures::impulseDecoder());
    const auto write = [] (const juce::File& f, const std::vector<std::uint8_t>& b) { f.replaceWithData (b.data(), b.size()); };
    for (juce::int64 id : { 1, 2 })
    {
        ContentFixtures::SpaceOptions options;
        options.id = id;
        options.name = "Room " + juce::String (id);
        options.numPlaybackSystems = 2;
        const auto space = ContentFixtures::makeSpaceFolder (RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace), options);
        for (const auto* rateName : { "44100", "48000" })
            for (const auto* system : { "ENC1", "ENC2" })
                for (const auto* part : { "_DIR_", "_DIF_" })
                    write (space.getChildFile (juce::String (system) + part + rateName + ".bin"), encoder);
    }
    for (const auto* rateName : { "44100", "48000" })
        write (profile.getChildFile (juce::String ("DEC_") + rateName + ".bin"), decoder);
}

/** The largest step from one sample to the next in [from, to) beyond what a tone allows at
    its level there: a faded tone y = g A sin(wn) steps by at most w times its level nearby
    plus the fade's own slope, A / ramp length. Level nearby: the largest magnitude within
    one period either side. In units of the tone's steady peak. */
float excessStep (const Signal& y, size_t from, size_t to, float steadyPeak)
{
    const auto w = (float) (juce::MathConstants<double>::twoPi * toneFrequency / rate);
    const auto period = (size_t) std::ceil (rate / toneFrequency);
    float worst = 0.0f;
    for (size_t i = from; i + 1 < to; ++i)
    {
        float level = 0.0f;
        for (size_t j = i > period ? i - period : 0; j < std::min (y.size(), i + period + 2); ++j)
            level = std::max (level, std::abs (y[j]));
        const auto e = std::abs (y[i + 1] - y[i]) - w * level;
        worst = std::max (worst, e);
    }
    return worst / steadyPeak;
}

/** Excess steps before the new room's first sound reaches the output (the old room's
    fade-out and its tails) and from it on (the new room's fade-in). */
struct Steps
{
    float fadeOut = 0.0f, fadeIn = 0.0f;
};

/** The rooms' pre-delay: rendered responses begin after one block of the room's data. */
constexpr long long roomPreDelay = 64;

enum class Change
{
    space,
    playbackSystem
};

struct SwitchCase
{
    const char* name;
    bool live;
    Change change;
    bool zeroLatency;
    /** A headphone compensation whose response decays over a few hundred samples (else the flat path). */
    bool compensation;
    /** Space 1 boosts the tone by 9 dB with its room EQ; space 2 and the second systems are flat. */
    bool roomEQ;
};

constexpr juce::int64 compensationId = 5;

void addCompensation (RoomcraftDCLoader& loader)
{
    HeadphoneCompensationCompleteWithData compensation;
    for (auto* ir : { &compensation.ir44k1, &compensation.ir48k })
    {
        // Smooth, so that a tone entering it starts without a step beyond its first tap's.
        *ir = juce::AudioBuffer<float> (1, 256);
        for (int i = 0; i < 256; ++i)
            ir->setSample (0, i, 0.02f * std::exp (-(float) i / 40.0f));
    }
    const juce::ScopedLock sl (loader.compensationsLock);
    loader.compensations[compensationId] = compensation;
}

class RoomSwitch : public FreshHomeTest
{
protected:
    /** Plays a 250 Hz tone through the processor in blocks of `block`, changes the room
        once the tone is steady, lets the room load while no block runs (so the load ends
        within the fade-out), and returns the excess steps on both channels. */
    Steps measure (const SwitchCase& c, int block)
    {
        RoomcraftAudioProcessor processor;
        processor.settings.update ([&c] (PersistanceSettingsHandler& s) { s.zeroLatency = c.zeroLatency; });
        processor.setNonParamsData (Items::kSpatialEngineOn, c.live);
        processor.setNonParamsData (Items::kSpatialEngineOrder, 3);
        processor.setNonParamsData (Items::kSelectedBinauralprofile, (juce::int64) 7);
        if (c.compensation)
        {
            addCompensation (*processor.contentLoader);
            processor.setNonParamsData (Items::kHeadphoneCompensation, compensationId);
        }
        if (c.roomEQ)
        {
            const juce::ScopedLock sl (processor.contentLoader->roomEQLock);
            auto& eq = processor.contentLoader->getRoomEQ (1);
            eq.bands[0] = { (float) toneFrequency, 9.0f, 2.0f, morvek::eqPeak, true };
            eq.eqOn = true;
        }
        processor.spaceWasSelected (1);
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);

        const auto& loader = processor.spatialWrapper.getLoader();
        const auto awaitLoad = [&loader] { return eventually ([&loader] { return loader.isFinished(); }); };
        if (! awaitLoad())
        {
            ADD_FAILURE() << "the first room did not load";
            return {};
        }

        long long position = 0, swapBlockEnd = -1;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto play = [&] (int blocks, Signal (&out)[2]) {
            for (int b = 0; b < blocks; ++b, position += block)
            {
                for (int i = 0; i < block; ++i)
                {
                    const auto phase = juce::MathConstants<double>::twoPi * toneFrequency * (double) (position + i) / rate;
                    const auto v = toneLevel * (float) std::sin (phase);
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }
                const auto slot = processor.spatialWrapper.getActiveSlot();
                AudioThreadGuard::expectRealtimeSafe ([&] { processor.processBlock (buffer, midi); }, "processBlock");
                if (processor.spatialWrapper.getActiveSlot() != slot)
                    swapBlockEnd = position + block;
                for (int ch = 0; ch < 2; ++ch)
                    out[ch].insert (out[ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
            }
        };
        const auto blocksFor = [block] (double seconds) { return (int) std::ceil (seconds * rate / block); };

        // Settled: the first fade-in, the compensation's first fade cycle and every tail are over.
        Signal before[2];
        play (blocksFor (0.8), before);
        float peak = 0.0f;
        for (const auto& channel : before)
            for (size_t i = channel.size() - (size_t) rate / 10; i < channel.size(); ++i)
                peak = std::max (peak, std::abs (channel[i]));
        if (peak < 0.01f || (c.compensation && processor.headphoneCompensation.getLoadedID() != compensationId))
        {
            ADD_FAILURE() << "the room or the compensation does not play";
            return {};
        }

        if (c.change == Change::playbackSystem)
        {
            {
                const juce::ScopedLock sl (processor.contentLoader->spacesLock);
                processor.contentLoader->spaces.at (1).selectedPlaybackSystem = 12;
            }
            processor.spaceWasSelected (1);
        }
        else
        {
            processor.spaceWasSelected (2);
        }
        if (! awaitLoad() || ! loader.isOk())
        {
            ADD_FAILURE() << "the new room did not load";
            return {};
        }

        // The last period before the switch, the fades and the chain's latency after it.
        Signal around[2];
        const auto keep = (long long) std::ceil (rate / toneFrequency) + 1;
        for (int ch = 0; ch < 2; ++ch)
            around[ch].assign (before[ch].end() - (long) keep, before[ch].end());
        const auto aroundStart = position - keep;
        play (blocksFor (0.35), around);

        if (swapBlockEnd < 0 || processor.spatialWrapper.getActiveSpaceId() != (c.change == Change::space ? 2 : 1))
        {
            ADD_FAILURE() << "the switch did not happen";
            return {};
        }
        // The new room hears the tone from the block after the swap on; the rest of the
        // chain delays it by the latency the host is told.
        const auto newRoomHeard = (size_t) (swapBlockEnd + roomPreDelay + processor.getLatencySamples() - aroundStart);
        // The new room may play louder: the fade-in's slope is its own.
        for (const auto& channel : around)
            for (size_t i = channel.size() - (size_t) rate / 20; i < channel.size(); ++i)
                peak = std::max (peak, std::abs (channel[i]));
        const auto steps = [&] (size_t from, size_t to) {
            return std::max (excessStep (around[0], from, to, peak), excessStep (around[1], from, to, peak));
        };
        return { steps (0, newRoomHeard), steps (newRoomHeard - 1, around[0].size()) };
    }
};
} // namespace

// The fade's own slope is 1/4800 of the tone's peak per sample at 48 kHz; what a linear fade
// of a 250 Hz tone adds to the tone's own step stays within a few of those. A cut of the fade
// steps by the level the fade had reached: 0.025 to 0.5 of the peak.
// The new room starts from silence, so the tone enters it at the swap and comes out after
// the room's pre-delay (one block of its data, 64 samples), at the fade-in's gain by then.
TEST_F (RoomSwitch, TheFadeIsHeardWholeAtEveryBlockLength)
{
    installSpaces();
    const float fadeSlope = 1.0f / (float) (0.1 * rate);
    constexpr float allowedSlopes = 8.0f;
    const SwitchCase cases[] = {
        { "live, space", true, Change::space, true, false, false },
        { "live, playback system", true, Change::playbackSystem, true, false, false },
        { "prerendered, space", false, Change::space, true, false, false },
        { "prerendered, playback system", false, Change::playbackSystem, true, false, false },
        { "live, space, latency 256", true, Change::space, false, false, false },
        { "prerendered, playback system, latency 256, compensation", false, Change::playbackSystem, false, true, false },
        { "live, space, compensation, room EQ", true, Change::space, true, true, true },
        { "prerendered, space, latency 256, compensation, room EQ", false, Change::space, false, true, true },
    };
    for (const auto& c : cases)
        for (const int block : { 64, 512, 1024, 2400, 4096 })
        {
            const auto steps = measure (c, block);
            std::cout << c.name << ", blocks of " << block << ": largest excess step " << steps.fadeOut / fadeSlope
                      << " fade slopes before the new room is heard, " << steps.fadeIn / fadeSlope << " from then on\n";
            EXPECT_LT (steps.fadeOut, allowedSlopes * fadeSlope) << c.name << ", blocks of " << block << ": the fade-out";
            EXPECT_LT (steps.fadeIn, ((float) roomPreDelay + allowedSlopes) * fadeSlope)
                << c.name << ", blocks of " << block << ": the fade-in";
        }
}

/*
 * Feeds constant ones through the balance stage, so that the output samples are the gains
 * themselves. Settings become targets only in updateGains; a prepared stage then ramps to them
 * over 50 ms, an unprepared one jumps. The parameterised cases check the target arithmetic, the
 * plain tests the starting state and the ramp.
 */
#include "dsp/BalanceDSP.h"

#include <gtest/gtest.h>

namespace
{
// About 0.2512; tests that set no floor rely on -12 dB being the default.
const float floorGain = std::pow (10.0f, -12.0f / 20.0f);

struct TargetCase
{
    float balance;
    float floorDb;
    float left;
    float right;
};

class BalanceTargets : public testing::TestWithParam<TargetCase>
{
};

// Runs one block of ones through the balance and returns it.
juce::AudioBuffer<float> runOnes (BalanceDSP<float>& balance, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, numSamples);
    juce::dsp::AudioBlock<float> block (buffer);
    balance.process (juce::dsp::ProcessContextReplacing<float> (block));
    return buffer;
}
} // namespace

TEST_P (BalanceTargets, AttenuatesOnlyTheSideAwayFromTheBalance)
{
    const auto& c = GetParam();
    BalanceDSP<float> balance;
    balance.setFloorLevel (c.floorDb);
    balance.setBalance (c.balance);
    balance.updateGains();
    EXPECT_NEAR (balance.getLeftTarget(), c.left, 1e-5f);
    EXPECT_NEAR (balance.getRightTarget(), c.right, 1e-5f);

    // Before the first prepare nothing ramps: the gains are the targets at once.
    const auto out = runOnes (balance, 4);
    EXPECT_NEAR (out.getSample (0, 0), c.left, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 0), c.right, 1e-5f);
}

// The far side falls linearly in gain, not in dB, from 1 at the centre to the floor gain at full
// deflection: balance -0.5 gives the right (1 - 0.2512) x 0.5 + 0.2512 = 0.6256. Floors of -100
// and -140 dB are expected as gain 0.
INSTANTIATE_TEST_SUITE_P (Cases,
                          BalanceTargets,
                          testing::Values (TargetCase { 0.0f, -12.0f, 1.0f, 1.0f },
                                           TargetCase { -1.0f, -12.0f, 1.0f, floorGain },
                                           TargetCase { 1.0f, -12.0f, floorGain, 1.0f },
                                           TargetCase { -0.5f, -12.0f, 1.0f, (1.0f - floorGain) * 0.5f + floorGain },
                                           TargetCase { 0.25f, -12.0f, 1.0f - 0.25f * (1.0f - floorGain), 1.0f },
                                           TargetCase { -1.0f, -100.0f, 1.0f, 0.0f },
                                           TargetCase { 1.0f, -140.0f, 0.0f, 1.0f },
                                           TargetCase { 0.5f, -100.0f, 0.5f, 1.0f }));

TEST (BalanceDSP, PreparedGainsStartAtTheirTargetsAndDefaultsToCentre)
{
    BalanceDSP<float> balance;
    EXPECT_EQ (balance.getBalance(), 0.0f);
    EXPECT_EQ (balance.getFloorLevel(), -12.0f);
    balance.setBalance (-1.0f);
    // Comes before prepare, so the right side starts at the floor instead of ramping down from 1.
    balance.updateGains();
    balance.prepare ({ 48000.0, 512, 2 });
    const auto out = runOnes (balance, 16);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_NEAR (out.getSample (1, 0), floorGain, 1e-6f);
}

TEST (BalanceDSP, AChangeRampsLinearlyOver50msAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        BalanceDSP<float> balance;
        balance.prepare ({ rate, 512, 2 });
        balance.setBalance (1.0f);
        balance.updateGains();

        const int steps = (int) std::floor (rate * 0.05);
        const auto out = runOnes (balance, steps + 10);
        for (int i = 0; i < steps; ++i)
        {
            // The first sample has already taken one step: at 44.1 kHz sample 0 is 1 - 0.7488 /
            // 2205 = 0.99966, and sample 2204 reaches the floor.
            const float expected = 1.0f + (floorGain - 1.0f) * float (i + 1) / float (steps);
            ASSERT_NEAR (out.getSample (0, i), expected, 1e-4f) << rate << " " << i;
            ASSERT_EQ (out.getSample (1, i), 1.0f);
        }
        EXPECT_NEAR (out.getSample (0, steps - 1), floorGain, 1e-5f);
        EXPECT_NEAR (out.getSample (0, steps + 9), floorGain, 1e-5f);
        if (rate == 44100.0)
        {
            EXPECT_EQ (steps, 2205);
        }
    }
}

TEST (BalanceDSP, SettingTheSameBalanceAgainRestartsNoRamp)
{
    BalanceDSP<float> balance;
    balance.prepare ({ 44100.0, 512, 2 });
    balance.setBalance (-0.5f);
    balance.updateGains();
    // 1000 of 2205 samples leave the ramp unfinished. A restart would spread the remaining 0.205
    // over 2205 samples again, a step of about 0.00009 instead of 0.00017, far outside the
    // tolerance below.
    const auto first = runOnes (balance, 1000);

    balance.setBalance (-0.5f);
    balance.updateGains();
    const auto second = runOnes (balance, 1000);

    // The ramp carries on where it was: sample 1000 continues sample 999.
    const float step = first.getSample (1, 999) - first.getSample (1, 998);
    EXPECT_NEAR (second.getSample (1, 0) - first.getSample (1, 999), step, 1e-6f);
    // Rules out a ramp that stands still, where both differences above would be 0.
    EXPECT_LT (second.getSample (1, 0), first.getSample (1, 999));
}

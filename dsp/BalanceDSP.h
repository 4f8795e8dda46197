#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

/** Stereo balance: attenuates only the side away from which the balance
    points, down to `floorLevel` at full balance, with linearly smoothed gains
    so that moving the control does not click. */
template <typename SampleType>
class BalanceDSP
{
public:
    static constexpr double rampSeconds = 0.05;

    BalanceDSP()
    {
        leftGain.setRampDurationSeconds (rampSeconds);
        rightGain.setRampDurationSeconds (rampSeconds);
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        leftGain.prepare (spec);
        rightGain.prepare (spec);
        // Start at the targets rather than ramping up from silence.
        applyTargets();
        reset();
    }

    /** -1 fully left, +1 fully right; call updateGains() afterwards. */
    void setBalance (float newBalance) noexcept { balance = newBalance; }
    float getBalance() const noexcept { return balance; }

    void setFloorLevel (float newFloorDb) noexcept { floorLevel = newFloorDb; }
    float getFloorLevel() const noexcept { return floorLevel; }

    /** Recomputes both target gains. Runs on the thread that changed the
        balance; the audio thread starts the ramps at its next block, so the
        smoothers are only ever touched by one thread while playing. */
    void updateGains() noexcept
    {
        const auto floorGain = floorLevel > -100.0f ? std::pow (10.0f, floorLevel / 20.0f) : 0.0f;
        const auto b = balance;

        float left = 1.0f, right = 1.0f;
        if (b < 0.0f)
            right = (1.0f - floorGain) * (b + 1.0f) + floorGain;
        else if (b > 0.0f)
            left = b * (floorGain - 1.0f) + 1.0f;

        leftTarget.store (left);
        rightTarget.store (right);
    }

    float getLeftTarget() const noexcept { return leftTarget.load(); }
    float getRightTarget() const noexcept { return rightTarget.load(); }

    void process (const juce::dsp::ProcessContextReplacing<SampleType>& context) noexcept
    {
        applyTargets();

        auto& block = context.getOutputBlock();
        applyGain (block, 0, leftGain);
        applyGain (block, 1, rightGain);
    }

    /** Jumps both gains to their targets. */
    void reset() noexcept
    {
        leftGain.reset();
        rightGain.reset();
    }

private:
    // A missing channel still advances its smoother, so both sides stay in step.
    static void applyGain (const juce::dsp::AudioBlock<SampleType>& block, size_t channel, juce::dsp::Gain<SampleType>& gain) noexcept
    {
        const auto numSamples = block.getNumSamples();
        if (channel >= block.getNumChannels())
        {
            for (size_t i = 0; i < numSamples; ++i)
                gain.processSample (SampleType());
            return;
        }

        auto* samples = block.getChannelPointer (channel);
        for (size_t i = 0; i < numSamples; ++i)
            samples[i] = gain.processSample (samples[i]);
    }

    void applyTargets() noexcept
    {
        setTarget (leftGain, (SampleType) leftTarget.load());
        setTarget (rightGain, (SampleType) rightTarget.load());
    }

    // A target equal to the current one restarts no ramp.
    static void setTarget (juce::dsp::Gain<SampleType>& gain, SampleType target) noexcept
    {
        if (! juce::approximatelyEqual (gain.getGainLinear(), target))
            gain.setGainLinear (target);
    }

    juce::dsp::Gain<SampleType> leftGain, rightGain;
    float balance = 0.0f;
    float floorLevel = -12.0f;
    std::atomic<float> leftTarget { 1.0f }, rightTarget { 1.0f };
};

#include "ui/kit/MVParameterBinding.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// A host changes a parameter on its audio thread while the message thread changes it too.
// Each change is stored before its listeners hear of it, so the audio thread's newer value
// can be announced first and the message thread's older one after it: the control must
// still end on the parameter's value, delivered at the next tick.
TEST (MVParameterBinding, AValueAnotherThreadLeftPendingOutlivesAnOlderOneOfTheMessageThread)
{
    juce::AudioParameterFloat volume ({ "Volume", 1 }, "Volume", 0.0f, 1.0f, 0.5f);
    juce::RangedAudioParameter& parameter = volume;
    std::vector<float> shown;
    MVParameterBinding binding (
        parameter, [&shown] (float v) { shown.push_back (v); }, nullptr);
    binding.sendInitialUpdate();
    ASSERT_EQ (shown, std::vector<float> { 0.5f });

    parameter.setValue (0.25f); // the message thread's change, not yet announced
    std::thread audio ([&parameter] { parameter.setValueNotifyingHost (0.75f); });
    audio.join();
    parameter.sendValueChangedMessageToListeners (0.25f); // announced late
    ASSERT_EQ (shown.back(), 0.25f) << "the message thread shows its own change at once";

    MVParameterBinding::deliverPendingValues();
    EXPECT_EQ (shown.back(), 0.75f) << "the tick shows the parameter's newest value";
    EXPECT_EQ (parameter.getValue(), 0.75f);
}

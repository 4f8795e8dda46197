#pragma once

#include "core/RoomcraftConstants.h"

#include <juce_core/juce_core.h>

/** What more than one of the processor's source files needs: the gains and the
    latency that the chain and the selections must agree on. */
namespace RoomcraftProcessorShared
{
constexpr float outputGainSpace = 0.8912509f; // -1 dB
constexpr int convolutionLatency = 256;

inline bool isEdited (const juce::String& eqText)
{
    return ! eqText.equalsIgnoreCase (morvek::Roomcraft::defaultEQStr);
}
} // namespace RoomcraftProcessorShared

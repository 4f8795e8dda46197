#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <optional>

/** Index → parameter ID of one parameter tree. Indices are global across the two
    trees: 0 to 3 public, 5 to 9 private, 4 belongs to neither. */
using ParameterSpecs = std::map<juce::uint64, juce::String>;

/** The ID of the parameter at index; empty when the specs hold none there. */
inline juce::String parameterIdAt (const ParameterSpecs& specs, juce::uint64 index)
{
    const auto found = specs.find (index);
    return found != specs.end() ? found->second : juce::String();
}

namespace RoomcraftParamDefines
{
/** Public parameters, index 0 first. Each name is also the parameter's ID. */
inline const std::array<juce::String, 4> paramNames { "Plugin State", "Volume", "Safe headroom", "InternalState" };

/** Private parameters, index 5 first. */
inline const std::array<juce::String, 5> privateParamNames {
    "Selected View", "Auto-bypass on render", "Compensation mix", "Balance", "Output EQ"
};

inline constexpr juce::uint64 firstPublicIndex = 0;
inline constexpr juce::uint64 firstPrivateIndex = 5;

enum Index : int
{
    kPluginState = 0,
    kVolume = 1,
    kSafeHeadroom = 2,
    kInternalState = 3,
    kSelectedView = 5,
    kAutoBypassOnRender = 6,
    kCompensationMix = 7,
    kBalance = 8,
    kOutputEQ = 9
};

/** Specs of a tree whose names start at firstIndex. */
template <size_t N>
ParameterSpecs makeSpecs (const std::array<juce::String, N>& names, juce::uint64 firstIndex)
{
    ParameterSpecs specs;
    for (size_t i = 0; i < N; ++i)
        specs[firstIndex + i] = names[i];
    return specs;
}
} // namespace RoomcraftParamDefines

/** A framework parameter that knows whether presets carry it, with a display
    name that hosts may read from any thread. */
template <typename Base>
class RenamableParameter : public Base
{
public:
    template <typename... Args>
    RenamableParameter (bool inPreset, const juce::String& name, Args&&... args)
        : Base (std::forward<Args> (args)...), inPresets (inPreset)
    {
        const juce::ScopedLock sl (nameLock);
        displayName = name.substring (0, maxNameLength);
    }

    juce::String getName (int maximumStringLength) const override
    {
        const juce::ScopedLock sl (nameLock);
        return displayName.substring (0, maximumStringLength);
    }

    bool isInPresets() const noexcept { return inPresets; }

    static constexpr int maxNameLength = 128;

private:
    bool inPresets;
    juce::String displayName;
    juce::CriticalSection nameLock;
};

namespace ParameterHelper
{
struct CommonArgs
{
    juce::uint64 counter = 0;
    int versionHint = 1;
    const ParameterSpecs* specs = nullptr;
};

juce::ParameterID createParamId (CommonArgs& args, unsigned long index);

std::unique_ptr<RenamableParameter<juce::AudioParameterBool>>
    createBool (CommonArgs& args,
                unsigned long index,
                bool inPreset,
                bool defaultValue,
                std::optional<juce::String> name = std::nullopt,
                const juce::AudioParameterBoolAttributes& attributes = {});

std::unique_ptr<RenamableParameter<juce::AudioParameterFloat>>
    createFloat (CommonArgs& args,
                 unsigned long index,
                 bool inPreset,
                 juce::NormalisableRange<float> range,
                 float defaultValue,
                 juce::StringRef label,
                 std::optional<juce::String> name = std::nullopt,
                 const juce::AudioParameterFloatAttributes& attributes = {});

std::unique_ptr<RenamableParameter<juce::AudioParameterChoice>>
    createChoice (CommonArgs& args,
                  unsigned long index,
                  bool inPreset,
                  const juce::StringArray& choices,
                  int defaultIndex,
                  std::optional<juce::String> name = std::nullopt,
                  const juce::AudioParameterChoiceAttributes& attributes = {});

/** The host-visible parameters ("Plugin State", "Volume", "Safe headroom", "InternalState"). */
juce::AudioProcessorValueTreeState::ParameterLayout createPublicLayout (const ParameterSpecs& specs);

/** The parameters of the hidden processor. */
juce::AudioProcessorValueTreeState::ParameterLayout createPrivateLayout (const ParameterSpecs& specs);
} // namespace ParameterHelper

/** The framework's parameter tree with a state replacement that can keep the
    parameters which presets do not carry. */
class MVAudioProcessorValueTreeState : public juce::AudioProcessorValueTreeState
{
public:
    MVAudioProcessorValueTreeState (juce::AudioProcessor& owner,
                                    const juce::Identifier& treeType,
                                    ParameterLayout layout);

    /** False for an ID this tree does not hold; a parameter that is not one of
        ours counts as in presets. */
    bool isParameterInPreset (juce::StringRef parameterID) const;

    using juce::AudioProcessorValueTreeState::replaceState;

    /** Replaces the state; with keepNonPresetValues the parameters that are not
        in presets keep their current values whatever newState says. A
        parameter that newState lacks returns to its default. */
    void replaceState (const juce::ValueTree& newState, bool keepNonPresetValues);
};

/*
 * Builds the parameter layouts of the public and the private tree from index-to-ID specs, and
 * replaces a tree's whole state from a stored one. The create functions look an ID up by index,
 * choose a display name and wrap a JUCE parameter in a RenamableParameter that remembers whether
 * presets carry it. That flag comes back into play in replaceState, which first puts current
 * values over those that presets must not change, then fills gaps and limits values. Only the
 * finished copy goes to the framework.
 */
#include "core/Parameters.h"

#include <cmath>
#include <optional>

namespace ParameterHelper
{
namespace
{
// An index the specs don't hold gives an empty ID, not an error, so each layout must be given
// specs that cover its own index range.
juce::String specEntry (const CommonArgs& args, unsigned long index)
{
    return args.specs != nullptr ? parameterIdAt (*args.specs, index) : juce::String();
}

// Only an absent name falls back to the ID. A name that is present but empty is used as it stands,
// which is how createPublicLayout makes a nameless parameter.
juce::String displayNameFor (const CommonArgs& args, unsigned long index, const std::optional<juce::String>& name)
{
    return name.has_value() ? *name : specEntry (args, index);
}
} // namespace

juce::ParameterID createParamId (CommonArgs& args, unsigned long index)
{
    ++args.counter;
    // State trees refer to a parameter by this ID, so changing a spec's text cuts the parameter
    // off from values stored under the old one.
    return { specEntry (args, index), args.versionHint };
}

std::unique_ptr<RenamableParameter<juce::AudioParameterBool>>
    createBool (CommonArgs& args,
                unsigned long index,
                bool inPreset,
                bool defaultValue,
                std::optional<juce::String> name,
                const juce::AudioParameterBoolAttributes& attributes)
{
    const auto id = createParamId (args, index);
    const auto displayName = displayNameFor (args, index, name);
    // The display name goes in twice: the first copy is the one RenamableParameter returns from
    // getName(), the second is passed on with the remaining arguments to the JUCE constructor.
    return std::make_unique<RenamableParameter<juce::AudioParameterBool>> (
        inPreset, displayName, id, displayName, defaultValue, attributes);
}

std::unique_ptr<RenamableParameter<juce::AudioParameterFloat>>
    createFloat (CommonArgs& args,
                 unsigned long index,
                 bool inPreset,
                 juce::NormalisableRange<float> range,
                 float defaultValue,
                 juce::StringRef label,
                 std::optional<juce::String> name,
                 const juce::AudioParameterFloatAttributes& attributes)
{
    const auto id = createParamId (args, index);
    const auto displayName = displayNameFor (args, index, name);
    // withLabel returns a changed copy, so the label argument replaces any label already set in
    // the attributes.
    return std::make_unique<RenamableParameter<juce::AudioParameterFloat>> (
        inPreset, displayName, id, displayName, range, defaultValue, attributes.withLabel (label));
}

std::unique_ptr<RenamableParameter<juce::AudioParameterChoice>>
    createChoice (CommonArgs& args,
                  unsigned long index,
                  bool inPreset,
                  const juce::StringArray& choices,
                  int defaultIndex,
                  std::optional<juce::String> name,
                  const juce::AudioParameterChoiceAttributes& attributes)
{
    const auto id = createParamId (args, index);
    const auto displayName = displayNameFor (args, index, name);
    return std::make_unique<RenamableParameter<juce::AudioParameterChoice>> (
        inPreset, displayName, id, displayName, choices, defaultIndex, attributes);
}

juce::AudioProcessorValueTreeState::ParameterLayout createPublicLayout (const ParameterSpecs& specs)
{
    using namespace RoomcraftParamDefines;
    // The args hold a pointer to the caller's specs, which is needed only until this function
    // returns.
    CommonArgs args { 0, 1, &specs };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The one parameter in either layout that presets don't carry, so replaceState with
    // keepNonPresetValues leaves its current value alone.
    layout.add (createBool (args, kPluginState, false, true));
    // The last two range numbers are the step and the skew; a skew of 1 keeps the scale linear, so
    // the default of 0 dB sits at 0.5 in the host's 0 to 1 range.
    layout.add (createFloat (args, kVolume, true, { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB"));
    layout.add (createBool (args, kSafeHeadroom, true, false));
    // Hosts list this one without a name: it only tells them that the project
    // holds unsaved internal changes.
    layout.add (createChoice (args, kInternalState, true, { "", "" }, 0, juce::String()));
    return layout;
}

juce::AudioProcessorValueTreeState::ParameterLayout createPrivateLayout (const ParameterSpecs& specs)
{
    using namespace RoomcraftParamDefines;
    CommonArgs args { 0, 1, &specs };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (createChoice (args, kSelectedView, true, { "Spaces", "Headphones", "News" }, 0));
    layout.add (createBool (args, kAutoBypassOnRender, true, true));
    layout.add (createFloat (args, kCompensationMix, true, { 0.0f, 100.0f, 0.1f, 1.0f }, 100.0f, "%"));
    layout.add (createFloat (args, kBalance, true, { -1.0f, 1.0f, 0.01f, 1.0f }, 0.0f, ""));
    layout.add (createBool (args, kOutputEQ, true, true));
    return layout;
}
} // namespace ParameterHelper

//==============================================================================
namespace
{
// The child type and property names that the framework's own state tree uses. They must match it
// exactly, or the children edited below would not be tied to their parameters.
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// Null when the parameter is of another kind, or is a plain JUCE parameter without the preset
// flag.
template <typename Kind>
const RenamableParameter<Kind>* asRenamable (const juce::RangedAudioParameter* p)
{
    return dynamic_cast<const RenamableParameter<Kind>*> (p);
}
} // namespace

namespace
{
/** A parameter value as stored in a state tree: a number, or a text that is
    one number and nothing else; nothing when that number is not finite. */
std::optional<double> finiteNumber (const juce::var& value)
{
    double number = 0.0;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        auto p = text.getCharPointer();
        // Without this check an empty text would pass as 0, since the reader gives 0 and leaves
        // nothing unread.
        if (text.isEmpty())
            return std::nullopt;
        number = juce::CharacterFunctions::readDoubleValue (p);
        // The reader moves p past what it used, so a remainder means the text was more than a
        // number: "0.5" passes, "0.5 dB" does not.
        if (! p.isEmpty())
            return std::nullopt;
    }
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
    {
        number = (double) value;
    }
    else
    {
        // A missing property arrives here too, as it reads as a void value.
        return std::nullopt;
    }
    // Text can still produce an infinity, for example "1e999", which limiting to a range would
    // turn into a plausible end value.
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}
} // namespace

MVAudioProcessorValueTreeState::MVAudioProcessorValueTreeState (juce::AudioProcessor& owner,
                                                                const juce::Identifier& treeType,
                                                                ParameterLayout layout)
    : juce::AudioProcessorValueTreeState (owner, nullptr, treeType, std::move (layout))
{
}

// Each kind is tried in turn because the RenamableParameter instances have no common base that
// offers isInPresets().
bool MVAudioProcessorValueTreeState::isParameterInPreset (juce::StringRef parameterID) const
{
    const auto* p = getParameter (parameterID);
    if (p == nullptr)
        return false;

    if (auto* b = asRenamable<juce::AudioParameterBool> (p))
        return b->isInPresets();
    if (auto* f = asRenamable<juce::AudioParameterFloat> (p))
        return f->isInPresets();
    if (auto* c = asRenamable<juce::AudioParameterChoice> (p))
        return c->isInPresets();
    if (auto* i = asRenamable<juce::AudioParameterInt> (p))
        return i->isInPresets();

    return true;
}

void MVAudioProcessorValueTreeState::replaceState (const juce::ValueTree& newState, bool keepNonPresetValues)
{
    // A ValueTree is a handle to shared data, so editing newState directly would change the
    // caller's tree.
    auto copy = newState.createCopy();

    if (keepNonPresetValues)
    {
        // The tree lags the parameters until it is flushed; copyState() flushes.
        const auto currentState = copyState();
        for (const auto& current : currentState)
        {
            const auto id = current.getProperty (idProperty).toString();
            // An ID without a parameter also counts as not in presets, so such a child of the
            // current state is carried over as well.
            if (isParameterInPreset (id))
                continue;

            auto match = copy.getChildWithProperty (idProperty, id);
            if (match.isValid())
                match.setProperty (valueProperty, current.getProperty (valueProperty), nullptr);
            else
                copy.appendChild (current.createCopy(), nullptr);
        }
    }

    // JUCE 7 leaves a parameter without a child at its current value; a state
    // that omits a parameter means its default. A stored value that is not a
    // finite number counts as omitted, and one outside the range is moved to its
    // nearer end: state files and presets come from outside, and the framework
    // would hand either to the host and the audio chain as it stands.
    for (auto* p : processor.getParameters())
    {
        // The loop runs over the parameters, not the children of the copy, so that omitted ones
        // are reached. Those without a range or an ID are passed over.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        // The framework keeps defaults as 0 to 1 while the tree stores real units: for "Volume",
        // 0.5 becomes 0 dB.
        const auto defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        auto child = copy.getChildWithProperty (idProperty, ranged->paramID);
        if (! child.isValid())
        {
            // The new child gets no value yet; the lookup below then finds none and writes the
            // default.
            child = juce::ValueTree (paramType);
            child.setProperty (idProperty, ranged->paramID, nullptr);
            copy.appendChild (child, nullptr);
        }

        const auto& range = ranged->getNormalisableRange();
        const auto stored = finiteNumber (child.getProperty (valueProperty));
        // For "Volume", a stored 30 becomes 24 and "abc" becomes 0. The limit is applied as a
        // double, before the cast, so a huge number doesn't overflow the float.
        child.setProperty (valueProperty,
                           stored.has_value() ? (float) juce::jlimit ((double) range.start, (double) range.end, *stored) : defaultValue,
                           nullptr);
    }

    // Handed over once, after all edits, so the parameters don't pass through half-merged values.
    juce::AudioProcessorValueTreeState::replaceState (copy);
}

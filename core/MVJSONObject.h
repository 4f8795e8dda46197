#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Building JSON objects whose members come in ascending code-point order of
    their key texts (capitals before lower-case letters). The framework's
    DynamicObject keeps insertion order and JSON::toString writes in that
    order, so the order is fixed here, once. */
namespace MVJSONObject
{
struct KeyTextOrder
{
    bool operator() (const juce::Identifier& a, const juce::Identifier& b) const noexcept;
};

using Members = std::map<juce::Identifier, juce::var, KeyTextOrder>;

/** A new object holding the members in key-text order. */
juce::var makeObject (const Members& members);
} // namespace MVJSONObject

#include "core/MVJSONObject.h"

namespace MVJSONObject
{
bool KeyTextOrder::operator() (const juce::Identifier& a, const juce::Identifier& b) const noexcept
{
    // String::compare walks both texts by code point.
    return a.toString().compare (b.toString()) < 0;
}

juce::var makeObject (const Members& members)
{
    auto object = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        object->setProperty (key, value);
    return juce::var (object);
}
} // namespace MVJSONObject

/*
 * Stores named, typed settings that are not parameters and converts them to and from a value tree.
 * Callers address an item by index, which is mapped to a name and type; values set by index or
 * restored from a tree then pass through one setter that filters and converts them. Only the
 * defaults are written straight into the store. A restore visits just the items already stored, so
 * the defaults have to be filled in before it can have any effect. The bulk restore holds the lock
 * while the setter takes it again, which works because the lock is re-entrant.
 */
#include "core/NonParameterData.h"

#include "core/RoomcraftConstants.h"
#include "core/Utf8Text.h"

namespace
{
// Has to match the tag that MVPluginStateXML looks for, or saved data would not be found on
// restore.
const juce::Identifier nonParDataTag { "NonParData" };
}

void NonParameterDataManagerBase::setValue (unsigned index, const juce::var& value)
{
    setNonParamsData (getnpId (index), value, false);
}

juce::var NonParameterDataManagerBase::getValue (unsigned index) const
{
    return getNonParamsData (getnpId (index));
}

juce::ValueTree NonParameterDataManagerBase::toValueTree() const
{
    juce::ValueTree tree (nonParDataTag);
    const juce::ScopedLock sl (storeLock);
    for (const auto& [key, item] : store)
        tree.setProperty (key.name, item.value, nullptr);
    return tree;
}

void NonParameterDataManagerBase::fromValueTree (const juce::ValueTree& tree, bool onlyInPresetItems)
{
    if (! tree.isValid())
        return;

    // One restore as a whole: no reader sees some items restored and others not.
    const juce::ScopedLock sl (storeLock);
    // The keys are copied first so that the loop below does not iterate over the map that the
    // setter works on.
    std::vector<npId> keys;
    for (const auto& entry : store)
        keys.push_back (entry.first);

    // Items the tree lacks keep their value, and properties that match no stored item are ignored.
    for (const auto& key : keys)
        if (tree.hasProperty (key.name))
            setNonParamsData (key, tree.getProperty (key.name), onlyInPresetItems);
}

juce::var NonParameterDataManagerBase::convertToType (const juce::var& value, int type)
{
    // Values read from XML arrive as text, so numbers are parsed from text whatever the source:
    // "3" gives 3, and text without a leading number gives 0.
    const auto text = value.toString();
    switch (type)
    {
        case int32Type: return text.getIntValue();
        case int64Type: return text.getLargeIntValue();
        // A value that is not yet a bool follows the framework's own rule, by which the text "1"
        // or "true" counts as true and "0" as false.
        case boolType: return value.isBool() ? value : juce::var (static_cast<bool> (value));
        case doubleType: return text.getDoubleValue();
        case textType: return text;
        default: return {};
    }
}

void NonParameterDataManagerBase::setNonParamsData (const npId& key, const juce::var& value, bool onlyInPresetItems)
{
    // An index past the table maps to the empty name, which no item may carry.
    if (key.name.isEmpty())
        return;

    // Stored text that is not valid UTF-8 counts as missing: the framework's
    // string operations (the EQ text parser's among them) read past the end
    // of a broken sequence.
    if (key.type == textType && value.isString() && ! morvek::holdsValidUtf8 (value.toString()))
        return;

    const juce::ScopedLock sl (storeLock);
    auto it = store.find (key);

    // A preset can neither add an item nor change one that is kept out of presets.
    if (onlyInPresetItems && (it == store.end() || ! it->second.inPresets))
        return;

    auto converted = convertToType (value, key.type);

    // Only the value is replaced, so an existing item keeps its preset flag.
    if (it != store.end())
        it->second.value = std::move (converted);
    else
        store.emplace (key, NonParameter { std::move (converted), true });
}

juce::var NonParameterDataManagerBase::getNonParamsData (const npId& key) const
{
    const juce::ScopedLock sl (storeLock);
    const auto it = store.find (key);
    return it != store.end() ? it->second.value : juce::var();
}

//==============================================================================
const std::array<NonParameterDataManagerBase::npId, NonParameterDataManager::numItems> NonParameterDataManager::nonParIDs {
    npId { "kSelectedEnvironment", int64Type },
    npId { "kSelectedSpacePlaybackSystem", int64Type },
    npId { "kHeadphoneCompensation", int64Type },
    npId { "kSelectedBinauralprofile", int64Type },
    npId { "kHeadtrackerOnOff", boolType },
    npId { "kSpatialEngineOn", boolType },
    npId { "kSpatialEngineOrder", int32Type },
    npId { "kSelectedSpacesFilter", int32Type },
    npId { "kSelectedSpacesOrder", int32Type },
    npId { "kSelectedSpacesOrderDirection", boolType },
    npId { "kSelectedHeadphonesFilter", int32Type },
    npId { "kSelectedHeadphonesOrder", int32Type },
    npId { "kSelectedHeadphonesOrderDirection", boolType },
    npId { "kOutputEQ", textType },
    npId { "kRoomEQs", textType },
    npId { "kRoominess", textType },
};

void NonParameterDataManager::populateNonParDataWithDefaultValues()
{
    // Items 0 to 3 start as 32-bit zeros; the setters later store them as 64-bit.
    // clang-format off
    const std::array<juce::var, numItems> defaults {
        0, 0, 0, 0,
        false, false,
        3,
        1, 1, false,
        1, 1, false,
        juce::String (morvek::Roomcraft::defaultEQStr),
        juce::String(), juce::String()
    };
    // clang-format on

    const juce::ScopedLock sl (storeLock);
    // Defaults and names pair up by position, so both arrays must change together: position 6
    // gives "kSpatialEngineOrder" the 3, and position 13 gives "kOutputEQ" its text. Whole items
    // are overwritten, so a second call resets everything.
    for (unsigned i = 0; i < numItems; ++i)
        store[nonParIDs[i]] = NonParameter { defaults[i], true };
}

NonParameterDataManagerBase::npId NonParameterDataManager::getnpId (unsigned index) const
{
    // Index 16 or above gets an empty name, which the setter ignores and for which the getter
    // returns a void value.
    return index < numItems ? nonParIDs[index] : npId { {}, int32Type };
}

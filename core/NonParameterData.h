#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <map>

/** A typed, named store of the values that are not automatable parameters but
    travel with the plug-in state and presets ("NonParData"). */
class NonParameterDataManagerBase
{
public:
    enum Type : int
    {
        int32Type = 0,
        int64Type = 1,
        boolType = 2,
        doubleType = 3,
        textType = 4
    };

    struct npId
    {
        juce::String name;
        int type = int32Type;
    };

    struct NonParameter
    {
        juce::var value;
        bool inPresets = true;
    };

    virtual ~NonParameterDataManagerBase() = default;

    virtual void populateNonParDataWithDefaultValues() = 0;
    virtual void setValue (unsigned index, const juce::var& value);
    virtual juce::var getValue (unsigned index) const;
    virtual juce::ValueTree toValueTree() const;
    virtual void fromValueTree (const juce::ValueTree& tree, bool onlyInPresetItems);
    virtual npId getnpId (unsigned index) const = 0;
    virtual void setNonParamsData (const npId& key, const juce::var& value, bool onlyInPresetItems);
    virtual juce::var getNonParamsData (const npId& key) const;

    /** The value converted to the key's type, as setNonParamsData stores it. */
    static juce::var convertToType (const juce::var& value, int type);

protected:
    /** Ordered by name alone, by character code; the type takes no part. */
    struct ByName
    {
        bool operator() (const npId& a, const npId& b) const { return a.name.compare (b.name) < 0; }
    };

    /** Held for every read and write of the store: the host restores state on
        threads of its own while the message thread reads the items. Nothing
        beyond the store is called under it, and the audio thread never takes it. */
    mutable juce::CriticalSection storeLock;
    std::map<npId, NonParameter, ByName> store; // storeLock
};

/** The product's sixteen items (indices 0 to 15). */
class NonParameterDataManager : public NonParameterDataManagerBase
{
public:
    enum Index : unsigned
    {
        kSelectedEnvironment = 0,
        kSelectedSpacePlaybackSystem,
        kHeadphoneCompensation,
        kSelectedBinauralprofile,
        kHeadtrackerOnOff,
        kSpatialEngineOn,
        kSpatialEngineOrder,
        kSelectedSpacesFilter,
        kSelectedSpacesOrder,
        kSelectedSpacesOrderDirection,
        kSelectedHeadphonesFilter,
        kSelectedHeadphonesOrder,
        kSelectedHeadphonesOrderDirection,
        kOutputEQ,
        kRoomEQs,
        kRoominess,
        numItems
    };

    static const std::array<npId, numItems> nonParIDs;

    void populateNonParDataWithDefaultValues() override;
    npId getnpId (unsigned index) const override;
};

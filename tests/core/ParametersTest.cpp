/*
 * Checks how the processor's parameters are exposed and restored. They are split between a public
 * tree, which the host sees, and a private one, and each is read by index as a normalised or a
 * plain value. The later tests pass partial states to replaceState to see which parameters take
 * the new value, return to their default or stay as they are. The fixture holds the processor as a
 * member, so each test starts with a new one at its defaults.
 */
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

namespace
{
using namespace RoomcraftParamDefines;

class Parameters : public FreshHomeTest
{
protected:
    RoomcraftAudioProcessor processor;

    // Builds a state with one PARAM child per pair, its value in plain units such as dB.
    // Parameters that are not listed have no child at all, which is how the tests below make them
    // "missing".
    juce::ValueTree stateWith (std::initializer_list<std::pair<const char*, float>> values)
    {
        juce::ValueTree tree ("parameters");
        for (const auto& [id, value] : values)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", value, nullptr);
            tree.appendChild (child, nullptr);
        }
        return tree;
    }
};
} // namespace

TEST_F (Parameters, HostSeesFourPublicParametersInIndexOrder)
{
    const auto& params = processor.getParameters();
    // Stops the test on a wrong count, because the lines below dereference the entries.
    ASSERT_EQ (params.size(), 4);
    EXPECT_EQ (params[0]->getName (100), "Plugin State");
    EXPECT_EQ (params[1]->getName (100), "Volume");
    EXPECT_EQ (params[2]->getName (100), "Safe headroom");
    EXPECT_EQ (params[3]->getName (100), "");
    // The fourth parameter shows the host an empty name, so it is identified by its ID, which the
    // base parameter class does not offer.
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[3])->paramID, "InternalState");
    EXPECT_EQ (params[1]->getLabel(), "dB");
}

TEST_F (Parameters, DisplayNameIsCutToTheAskedLength)
{
    auto* mix = processor.getPrivateTree().getParameter ("Compensation mix");
    ASSERT_NE (mix, nullptr);
    EXPECT_EQ (mix->getName (5), "Compe");
    EXPECT_EQ (mix->getLabel(), "%");
}

TEST_F (Parameters, AccessByIndexAcrossBothTrees)
{
    struct Case
    {
        // Both trees number their parameters separately, so an index has a meaning only together
        // with isPrivate.
        int index;
        bool isPrivate;
        float normalised;
        float plain;
    };

    // Defaults: on, 0 dB, off, choice 0 | Spaces, on, 100 %, centre, on.
    const Case cases[] = {
        { kPluginState, false, 1.0f, 1.0f },      { kVolume, false, 0.5f, 0.0f },
        { kSafeHeadroom, false, 0.0f, 0.0f },     { kInternalState, false, 0.0f, 0.0f },
        { 4, false, 0.0f, 0.0f },                 { 4, true, 0.0f, 0.0f },
        { kSelectedView, true, 0.0f, 0.0f },      { kAutoBypassOnRender, true, 1.0f, 1.0f },
        { kCompensationMix, true, 1.0f, 100.0f }, { kBalance, true, 0.5f, 0.0f },
        { kOutputEQ, true, 1.0f, 1.0f },          { kVolume, true, 0.0f, 0.0f }, // public index, private tree
        { kBalance, false, 0.0f, 0.0f },          { -1, false, 0.0f, 0.0f },
    };

    // An index that the asked tree does not have, including -1, reads as 0 in both forms. A caller
    // cannot tell this from a parameter that really stands at 0, such as kSafeHeadroom at its
    // default.
    for (const auto& c : cases)
    {
        const auto n = c.isPrivate ? processor.getPrivateParameterNormalizedValue (c.index)
                                   : processor.getParameterNormalizedValue (c.index);
        const auto p = c.isPrivate ? processor.getPrivateParameterDenormalizedValue (c.index)
                                   : processor.getParameterDenormalizedValue (c.index);
        EXPECT_NEAR (n, c.normalised, 1e-6f) << "index " << c.index << (c.isPrivate ? " private" : " public");
        EXPECT_NEAR (p, c.plain, 1e-4f) << "index " << c.index << (c.isPrivate ? " private" : " public");
    }

    setPlainValue (processor.getPublicTree(), "Volume", -12.0f);
    EXPECT_NEAR (processor.getParameterDenormalizedValue (kVolume), -12.0f, 1e-4f);
    // The default of 0 dB reads 0.5 and -12 dB reads 0.25, so these 12 dB cover a quarter of the
    // range.
    EXPECT_NEAR (processor.getParameterNormalizedValue (kVolume), 0.25f, 1e-6f);
}

TEST_F (Parameters, OnlyPluginStateIsLeftOutOfPresets)
{
    auto& pub = processor.getPublicTree();
    auto& priv = processor.getPrivateTree();

    EXPECT_FALSE (pub.isParameterInPreset ("Plugin State"));
    for (auto id : { "Volume", "Safe headroom", "InternalState" })
        EXPECT_TRUE (pub.isParameterInPreset (id)) << id;
    // Loops over the shared list of names, so a private parameter added to it is checked here too.
    for (const auto& id : privateParamNames)
        EXPECT_TRUE (priv.isParameterInPreset (id)) << id;

    // False also answers an ID that the tree does not know. It is no proof that the parameter is
    // left out of presets, so the right tree has to be asked.
    EXPECT_FALSE (pub.isParameterInPreset ("Balance")) << "another tree's parameter";
    EXPECT_FALSE (pub.isParameterInPreset ("plugin state")) << "IDs are case-sensitive";
}

TEST_F (Parameters, KeepingNonPresetValuesLeavesPluginStateAlone)
{
    auto& tree = processor.getPublicTree();

    // With true, parameters outside presets keep their current value: the 0 given for "Plugin
    // State" is ignored and it stays at 1, while "Volume" moves to 6.
    tree.replaceState (stateWith ({ { "Plugin State", 0.0f }, { "Volume", 6.0f } }), true);
    EXPECT_EQ (plainValue (tree, "Plugin State"), 1.0f);
    EXPECT_NEAR (plainValue (tree, "Volume"), 6.0f, 1e-4f);

    // With false nothing is held back, so the same 0 now reaches "Plugin State".
    tree.replaceState (stateWith ({ { "Plugin State", 0.0f }, { "Volume", 3.0f } }), false);
    EXPECT_EQ (plainValue (tree, "Plugin State"), 0.0f);
    EXPECT_NEAR (plainValue (tree, "Volume"), 3.0f, 1e-4f);
}

TEST_F (Parameters, MissingChildrenTakeDefaultsExceptKeptOnes)
{
    auto& tree = processor.getPublicTree();
    // Both start away from their defaults, 0 dB and on. Otherwise a value that was kept and one
    // that was reset would look the same afterwards.
    setPlainValue (tree, "Volume", 9.0f);
    setPlainValue (tree, "Plugin State", 0.0f);

    // Neither "Volume" nor "Plugin State" in the new state.
    tree.replaceState (stateWith ({ { "Safe headroom", 1.0f } }), true);

    // "Volume" goes from 9 to 0, its default, rather than staying at 9. A state that omits a
    // parameter therefore still changes it, unless it is one of those kept.
    EXPECT_NEAR (plainValue (tree, "Volume"), 0.0f, 1e-4f) << "a missing in-preset parameter returns to its default";
    EXPECT_EQ (plainValue (tree, "Plugin State"), 0.0f) << "a missing kept parameter is copied in";
    EXPECT_EQ (plainValue (tree, "Safe headroom"), 1.0f);
}

/*
 * Checks the behaviour that plug-in editors inherit: what construction leaves untouched, how
 * parameter changes are drained and what open editors share. Changes raise flags in the processor,
 * and the editor's timer callback turns them into virtual calls, which the probe editor writes
 * down as text. The tests call that callback by hand, so a drain happens exactly where a test
 * wants one.
 */
#include "ui/kit/MVPluginEditorBase.h"

#include "BinaryData.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"

#include <gtest/gtest.h>

namespace
{
/** Records what the flag drain reports, and opens up the base's members. */
struct ProbeEditor : public MVPluginEditorBase
{
    explicit ProbeEditor (MVPluginProcessorBase& p) : MVPluginEditorBase (p) {}

    // The prefix records which handler was called and the position in the vector records when, so
    // one list proves both routing and order.
    void processorParameterChanged (long long index) override { reported.push_back ("public " + std::to_string (index)); }
    void processorPrivateParameterChanged (long long index) override { reported.push_back ("private " + std::to_string (index)); }
    void controlChanged (MVControlBase*, ControlAction) override {}

    using MVPluginEditorBase::background;
    using MVPluginEditorBase::imageStore;
    std::vector<std::string> reported;
};

class EditorBase : public FreshHomeTest
{
protected:
    /** An editor with every change so far drained. */
    std::unique_ptr<ProbeEditor> drainedEditor()
    {
        // One drain uses up the flags left raised by setting up the processor; its reports are
        // then dropped, so a test sees just the changes it makes itself.
        auto editor = std::make_unique<ProbeEditor> (processor);
        editor->timerCallback();
        editor->reported.clear();
        return editor;
    }

    RoomcraftAudioProcessor processor;
};
} // namespace

TEST_F (EditorBase, ConstructionLeavesSizeTimerAndPanelToTheConcreteEditor)
{
    ProbeEditor editor (processor);
    EXPECT_FALSE (editor.isTimerRunning());
    EXPECT_EQ (editor.getWidth(), 0);
    EXPECT_EQ (editor.background.image, nullptr);
    EXPECT_EQ (editor.background.getParentComponent(), nullptr);
}

TEST_F (EditorBase, DrainReportsEachChangeOnceWhenTheAnyFlagIsSet)
{
    auto editor = drainedEditor();

    // A flag without the any-changed flag is not even looked at.
    processor.publicChangedFlags.begin()->second = true;
    editor->timerCallback();
    EXPECT_TRUE (editor->reported.empty());
    EXPECT_TRUE (processor.publicChangedFlags.begin()->second.load()) << "the maps were not walked";
    // Lowered by hand, because the next step raises the any-changed flag: the walk that follows
    // would report this leftover and break the check for an empty list.
    processor.publicChangedFlags.begin()->second = false;

    // A change of something without an index raises only the any-changed flag.
    processor.parameterChanged ("No such parameter", 1.0f);
    EXPECT_TRUE (processor.anyParameterChanged.load());
    editor->timerCallback();
    EXPECT_TRUE (editor->reported.empty());
    EXPECT_FALSE (processor.anyParameterChanged.load());

    // Two changes of Volume before one drain share one flag, so these three changes give two
    // reports.
    setPlainValue (processor.getPublicTree(), "Volume", -2.0f);
    setPlainValue (processor.getPublicTree(), "Volume", -5.0f);
    setPlainValue (processor.getPrivateTree(), "Compensation mix", 20.0f);
    editor->timerCallback();
    ASSERT_EQ (editor->reported.size(), 2u) << "one report per changed parameter";
    EXPECT_EQ (editor->reported.front().rfind ("public ", 0), 0u) << "public before private";
    EXPECT_EQ (editor->reported.back().rfind ("private ", 0), 0u);
}

TEST_F (EditorBase, TwoOpenEditorsAreCountedAndShareTheirPictures)
{
    // Compared with a starting count instead of zero, so an editor alive elsewhere in the process
    // does not matter.
    const auto before = MVPluginEditorBase::numEditorInstances.load();
    {
        ProbeEditor first (processor);
        ProbeEditor second (processor);
        EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), before + 2);

        EXPECT_EQ ((int) first.imageStore.getBinaryDataNames().size(), BinaryData::namedResourceListSize);
        ASSERT_GT (first.imageStore.getNumBitmaps(), 0);
        EXPECT_EQ (first.imageStore.getNumBitmaps(), second.imageStore.getNumBitmaps());

        // Each embedded bitmap was decoded once: the second editor holds the same pixels.
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            const juce::String name (BinaryData::namedResourceList[i]);
            const auto mine = first.imageStore.getBitmap (name).getImages();
            const auto theirs = second.imageStore.getBitmap (name).getImages();
            ASSERT_EQ (mine.size(), theirs.size()) << name;
            // getPixelData returns a pointer, so this compares identity: an equal picture that was
            // decoded separately would fail.
            for (const auto& [scale, image] : mine)
                EXPECT_EQ (image.getPixelData(), theirs.at (scale).getPixelData()) << name << " at " << scale;
        }
    }
    EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), before);
}

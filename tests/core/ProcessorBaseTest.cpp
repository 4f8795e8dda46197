/*
 * Checks what the processor answers to its host, and the two timer-driven paths from processor to
 * editor. Messages pushed to the processor wait in a queue until its timerCallback runs them with
 * the open editor, or drops them if there is none. Parameter changes raise flags, which the
 * editor's own timerCallback reports and clears. The tests call both callbacks by hand, so one
 * call stands for one tick.
 */
#include "core/MVPresetsManager.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ProcessorTestUtils.h"
#include "ui/kit/MVPluginEditorBase.h"

#include <gtest/gtest.h>

namespace
{
using namespace RoomcraftParamDefines;

/** Records what the flag drain reports. */
struct RecordingEditor : public MVPluginEditorBase
{
    explicit RecordingEditor (MVPluginProcessorBase& p) : MVPluginEditorBase (p) {}
    void processorParameterChanged (long long index) override { reported.push_back ("public " + std::to_string (index)); }
    void processorPrivateParameterChanged (long long index) override { reported.push_back ("private " + std::to_string (index)); }
    void controlChanged (MVControlBase*, ControlAction) override {}
    std::vector<std::string> reported;
};

// GoogleTest builds a new fixture for each test, so no queued message or raised flag carries over
// from another test.
class ProcessorBase : public FreshHomeTest
{
protected:
    RoomcraftAudioProcessor processor;
};
} // namespace

TEST_F (ProcessorBase, FixedAnswers)
{
    EXPECT_EQ (processor.getName(), "Auralith 2");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    auto& hidden = processor.getHiddenProcessor();
    EXPECT_EQ (hidden.getName(), "");
    EXPECT_FALSE (hidden.hasEditor());
    EXPECT_EQ (hidden.getNumPrograms(), 0);
    // The private parameters belong to this second processor; they are the five found under
    // privateParameters in the saved state.
    EXPECT_EQ (hidden.getParameters().size(), 5);
}

TEST_F (ProcessorBase, InstanceCountsFollowLifetimes)
{
    // Compared with a starting count rather than a fixed number, because the fixture's own
    // processor is already included.
    const auto processors = MVPluginProcessorBase::numProcessorInstances.load();
    {
        RoomcraftAudioProcessor another;
        EXPECT_EQ (MVPluginProcessorBase::numProcessorInstances.load(), processors + 1);
    }
    EXPECT_EQ (MVPluginProcessorBase::numProcessorInstances.load(), processors);

    const auto editors = MVPluginEditorBase::numEditorInstances.load();
    {
        RecordingEditor editor (processor);
        EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), editors + 1);
    }
    EXPECT_EQ (MVPluginEditorBase::numEditorInstances.load(), editors);
}

TEST_F (ProcessorBase, MessagesWithoutAnEditorAreDropped)
{
    int runs = 0;
    processor.pushEditorMessage ([&runs] (MVPluginEditorBase*) { ++runs; });
    // With no editor open, this tick has to discard the message instead of keeping it for the
    // editor created next.
    processor.timerCallback();

    // The caller owns the returned editor. As a local it is destroyed before the fixture's
    // processor, which it refers to.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    processor.timerCallback();
    EXPECT_EQ (runs, 0) << "a message dropped without an editor is not delivered later";

}

TEST_F (ProcessorBase, MessagesRunInOrderWithTheOpenEditor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    processor.timerCallback(); // drain what construction queued

    std::vector<int> order;
    MVPluginEditorBase* seen = nullptr;
    processor.pushEditorMessage ([&] (MVPluginEditorBase* e) { order.push_back (1); seen = e; });
    processor.pushEditorMessage ({}); // no target: skipped
    processor.pushEditorMessage ([&] (MVPluginEditorBase*) {
        order.push_back (2);
        // Pushed while the queue is being drained, so pushing must work from inside a message. It
        // joins the next tick's messages; otherwise a message that pushes itself again could keep
        // one tick running forever.
        processor.pushEditorMessage ([&] (MVPluginEditorBase*) { order.push_back (3); });
    });

    processor.timerCallback();
    EXPECT_EQ (order, (std::vector<int> { 1, 2 })) << "a message pushed by a message waits for the next tick";
    EXPECT_EQ (seen, editor.get());

    processor.timerCallback();
    EXPECT_EQ (order, (std::vector<int> { 1, 2, 3 }));

}

TEST_F (ProcessorBase, MessagesCanBePushedFromAnyThread)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    processor.timerCallback();

    std::atomic<int> runs { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 250; ++i)
                processor.pushEditorMessage ([&runs] (MVPluginEditorBase*) { ++runs; });
        });
    // Waits for the 4 threads to finish pushing 250 messages each, so the single tick below must
    // find all 1000.
    for (auto& t : threads)
        t.join();

    processor.timerCallback();
    EXPECT_EQ (runs.load(), 1000);
}

TEST_F (ProcessorBase, PresetEditedFlagFollowsInPresetParameters)
{
    auto presets = processor.getPresetsManager();
    ASSERT_NE (presets, nullptr);

    struct Case
    {
        bool isPrivate;
        const char* id;
        float plain;
        bool marksEdited;
    };
    // Plugin State is the only one of these that leaves the preset unedited; private parameters
    // count as part of a preset too.
    const Case cases[] = {
        { false, "Plugin State", 0.0f, false },
        { false, "Volume", -3.0f, true },
        { false, "Safe headroom", 1.0f, true },
        { true, "Balance", 0.5f, true },
        { true, "Selected View", 2.0f, true },
    };

    for (const auto& c : cases)
    {
        // Cleared for each case, since the flag would otherwise stay set from the case before.
        presets->edited = false;
        setPlainValue (c.isPrivate ? processor.getPrivateTree() : processor.getPublicTree(), c.id, c.plain);
        EXPECT_EQ (presets->edited.load(), c.marksEdited) << c.id;
    }
}

TEST_F (ProcessorBase, EditorDrainReportsPublicBeforePrivateOncePerTick)
{
    RecordingEditor editor (processor);
    editor.timerCallback(); // construction leaves the any-changed flag set
    editor.reported.clear();

    editor.timerCallback();
    EXPECT_TRUE (editor.reported.empty());

    // The private change is made first but reported last, and the two volume changes give one
    // report, because a flag holds only that something changed. Public reports come in ascending
    // index. The private index 7 is not a position in the hidden processor's list, which has only
    // 5 parameters.
    setPlainValue (processor.getPrivateTree(), "Compensation mix", 40.0f);
    setPlainValue (processor.getPublicTree(), "Volume", 2.0f);
    setPlainValue (processor.getPublicTree(), "Volume", 4.0f);
    setPlainValue (processor.getPublicTree(), "InternalState", 1.0f);

    editor.timerCallback();
    EXPECT_EQ (editor.reported, (std::vector<std::string> { "public 1", "public 3", "private 7" }));

    editor.reported.clear();
    // The drain has cleared the flags, so a second tick has nothing to report.
    editor.timerCallback();
    EXPECT_TRUE (editor.reported.empty());
}

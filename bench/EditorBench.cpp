// Cost of opening and closing the editor: every embedded picture is decoded
// into the editor's own picture store and the whole tree is built. Opened on
// a processor without content and on one with two spaces, a headphone model
// and news (whose item pictures the first editor loads once).
//   build/bench/auralith_bench --benchmark_filter=Editor

#include "core/RoomcraftAudioProcessor.h"
#include "support/ui/EditorContent.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File freshHome()
{
    auto home = juce::File::createTempFile ("auralith-editor-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

void BM_EditorOpenAndClose (benchmark::State& state)
{
    const bool withContent = state.range (0) != 0;
    const auto home = freshHome();
    if (withContent)
    {
        EditorFixtures::writeTwoSpacesAndOneHeadphoneModel();
        EditorFixtures::writeNews (false);
    }

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        RoomcraftAudioProcessor processor;
        processor.stopTimer();
        processor.networkStarted = true;

        for (auto _ : state)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            benchmark::DoNotOptimize (editor.get());
        }
    }
    home.deleteRecursively();
}
BENCHMARK (BM_EditorOpenAndClose)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->ArgName ("content");
} // namespace

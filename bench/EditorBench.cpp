// Cost of opening and closing the editor. Opened on a processor without
// content and on one with two spaces, a headphone model and news (whose item
// pictures the first editor loads once).
//   build/bench/auralith_bench --benchmark_filter=Editor --benchmark_repetitions=5
//
// BM_EditorOpenAndClose: an editor built and destroyed, over and over.
// BM_EditorFirstAndSecondOpen: what a user meets in a fresh process: the first
// editor built and its window painted once, closed, then a second one the
// same way. Each iteration starts the framework afresh, so every first open is
// a first open of the process. Counters:
//   first_ms, second_ms  the two opens, construction to the first frame;
//   first_cpu_ms, ...    the same in processor time of the whole process;
//   rss_growth_MB        the resident memory's peak while they ran, above
//                        what the processor held before.
// The window is painted at 1x or at 2x (a high-density display).
//
// BM_EditorPictureMemory: the memory the item pictures take, with the factory
// content installed (three spaces, the default one chosen) and with 50
// synthetic spaces downloaded beside it, each with every picture a factory
// space has at 1x and 2x. In a fresh process, at 1x or 2x:
//   first_peak_MB, second_peak_MB    the resident memory's peak while an
//                                    editor was built, painted and closed,
//                                    above what the processor held before;
//   first_kept_MB, second_kept_MB    what stayed resident after it closed;
//   first_content_pixels_MB, ...     the content pictures' decoded pixels
//                                    while it was open;
//   four_peak_MB, four_kept_MB       three more processors made, then an
//                                    editor opened and painted on each of the
//                                    four, all open at once; then all closed
//                                    (the processors stay): above what the
//                                    one processor held before;
//   four_peak_total_MB               the process's whole peak resident size then.
//   build/bench/auralith_bench --benchmark_filter=EditorPictureMemory

#include "core/BuildSettings.h"
#include "core/RoomcraftAudioProcessor.h"
#include "support/ui/EditorContent.h"
#include "ui/editor/RoomcraftAudioProcessorEditor.h"
#include "ui/kit/ContentPictures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

namespace
{
juce::File freshHome (bool withContent)
{
    auto home = juce::File::createTempFile ("auralith-editor-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CACHE_HOME");
    if (withContent)
    {
        EditorFixtures::writeTwoSpacesAndOneHeadphoneModel();
        EditorFixtures::writeNews (false);
    }
    return home;
}

/** A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when unreadable. */
double statusKb (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field + ":", 0) == 0)
            return std::stod (line.substr (field.size() + 1));
    return 0.0;
}

/** Lowers the peak resident size (VmHWM) to the present one, after the
    allocator handed back what it kept of freed memory: glibc would otherwise
    serve the next opens from memory the last one freed, and the peak would
    not show them. The fixed thresholds keep it handing large blocks back. */
bool resetPeakRss()
{
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);
    mallopt (M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim (0);

    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    return clearRefs.good();
}

void BM_EditorOpenAndClose (benchmark::State& state)
{
    const auto home = freshHome (state.range (0) != 0);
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

double processCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

struct OpenCost
{
    double ms = 0.0, cpuMs = 0.0;
};

/** From building an editor to its first frame at the scale: wall-clock time,
    and the processor time of all the process's threads (steadier than the
    wall clock on a loaded machine). */
OpenCost openPaintAndClose (RoomcraftAudioProcessor& processor, float scale)
{
    const auto start = std::chrono::steady_clock::now();
    const auto startCpu = processCpuMs();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    const OpenCost cost { std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count(),
                          processCpuMs() - startCpu };
    benchmark::DoNotOptimize (frame.getPixelData());
    editor.reset();
    return cost;
}

void BM_EditorFirstAndSecondOpen (benchmark::State& state)
{
    const auto scale = (float) state.range (0);
    const bool withContent = state.range (1) != 0;
    OpenCost first, second;
    double growth = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto home = freshHome (withContent);
        state.ResumeTiming();
        {
            const juce::ScopedJuceInitialiser_GUI juce;
            RoomcraftAudioProcessor processor;
            processor.stopTimer();
            processor.networkStarted = true;

            if (! resetPeakRss())
                state.SkipWithError ("the peak resident size cannot be reset here");
            const auto before = statusKb ("VmRSS");
            const auto one = openPaintAndClose (processor, scale);
            const auto two = openPaintAndClose (processor, scale);
            first.ms += one.ms;
            first.cpuMs += one.cpuMs;
            second.ms += two.ms;
            second.cpuMs += two.cpuMs;
            growth += (statusKb ("VmHWM") - before) / 1024.0;
        }
        state.PauseTiming();
        home.deleteRecursively();
        state.ResumeTiming();
    }

    const auto runs = (double) state.iterations();
    state.counters["first_ms"] = first.ms / runs;
    state.counters["second_ms"] = second.ms / runs;
    state.counters["first_cpu_ms"] = first.cpuMs / runs;
    state.counters["second_cpu_ms"] = second.cpuMs / runs;
    state.counters["rss_growth_MB"] = growth / runs;
}
BENCHMARK (BM_EditorFirstAndSecondOpen)
    ->ArgNames ({ "scale", "content" })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->Args ({ 2, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); });

/** The resident size now, once the allocator gave back what it could, in MB. */
double settledRssMb()
{
    malloc_trim (0);
    return statusKb ("VmRSS") / 1024.0;
}

std::unique_ptr<RoomcraftAudioProcessor> quietProcessor()
{
    auto processor = std::make_unique<RoomcraftAudioProcessor>();
    processor->stopTimer();
    processor->networkStarted = true;
    return processor;
}

void BM_EditorPictureMemory (benchmark::State& state)
{
    const auto scale = (float) state.range (0);
    const auto syntheticSpaces = (int) state.range (1);
    auto& settings = BuildSettings::get();
    const auto installed = settings.installedContentFolder;
    settings.installedContentFolder = juce::File (AURALITH_FACTORY_CONTENT_DIR);

    std::map<std::string, double> sums;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto home = freshHome (false);
        EditorFixtures::writeSyntheticSpaces (syntheticSpaces);
        state.ResumeTiming();
        {
            const juce::ScopedJuceInitialiser_GUI juce;
            auto processor = quietProcessor();

            if (! resetPeakRss())
                state.SkipWithError ("the peak resident size cannot be reset here");
            const auto before = settledRssMb();
            for (const std::string open : { "first", "second" })
            {
                resetPeakRss();
                {
                    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
                    const auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
                    benchmark::DoNotOptimize (frame.getPixelData());
                    sums[open + "_content_pixels_MB"] += (double) ContentBitmap::getDecodedPixelBytes() / (1024.0 * 1024.0);
                }
                sums[open + "_peak_MB"] += statusKb ("VmHWM") / 1024.0 - before;
                sums[open + "_kept_MB"] += settledRssMb() - before;
            }

            resetPeakRss();
            const auto beforeFour = settledRssMb();
            std::vector<std::unique_ptr<RoomcraftAudioProcessor>> others;
            for (int i = 0; i < 3; ++i)
                others.push_back (quietProcessor());
            std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
            for (auto* each : { processor.get(), others[0].get(), others[1].get(), others[2].get() })
            {
                editors.emplace_back (each->createEditorIfNeeded());
                const auto frame = editors.back()->createComponentSnapshot (editors.back()->getLocalBounds(), true, scale);
                benchmark::DoNotOptimize (frame.getPixelData());
            }
            sums["four_peak_MB"] += statusKb ("VmHWM") / 1024.0 - beforeFour;
            sums["four_peak_total_MB"] += statusKb ("VmHWM") / 1024.0;
            editors.clear();
            sums["four_kept_MB"] += settledRssMb() - beforeFour;
        }
        state.PauseTiming();
        home.deleteRecursively();
        state.ResumeTiming();
    }

    settings.installedContentFolder = installed;
    for (const auto& [name, sum] : sums)
        state.counters[name] = sum / (double) state.iterations();
}
BENCHMARK (BM_EditorPictureMemory)
    ->ArgNames ({ "scale", "synthetic_spaces" })
    ->Args ({ 1, 0 })
    ->Args ({ 2, 0 })
    ->Args ({ 1, 50 })
    ->Args ({ 2, 50 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace

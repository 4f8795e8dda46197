// Cost of reading SVG drawings from content packages: the largest drawing the
// picture checks accept (every element and path segment the budgets allow,
// in one group, stroked and half dashed), and every hostile drawing the tests
// build, refused. peakMB is the process's peak resident size after the run,
// so run one benchmark at a time to read it:
//   build/bench/auralith_bench --benchmark_filter=SvgLargestAccepted
//
// BM_DownloadedDrawingsStart: the item pictures of a start with 50 downloaded
// spaces, each with one drawing (the factory content's drawings, each made
// distinct), loaded as the first editor loads them: read in this process as
// before ("in_process", as the installed content still is), by the picture
// worker with nothing kept yet ("cold": the first start), and from what the
// workers kept ("warm": every later start). Counters: wall_ms and cpu_ms (this
// process's processor time, all threads) per start, workers started, and
// peak_growth_MB, the resident memory's peak above what the process held
// before (run it alone to read it).
//   build/bench/auralith_bench --benchmark_filter=DownloadedDrawingsStart

#include "content/RoomcraftDCLoader.h"
#include "core/BuildSettings.h"
#include "platform/PictureWorker.h"
#include "support/HostileDrawings.h"
#include "support/Spending.h"
#include "ui/kit/DownloadedDrawings.h"
#include "ui/kit/MRImagesContainer.h"
#include "ui/kit/SvgPicture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <sys/resource.h>

namespace
{
void reportPeakMemory (benchmark::State& state)
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    state.counters["peakMB"] = (double) usage.ru_maxrss / 1024.0;
}

void SvgLargestAccepted (benchmark::State& state)
{
    const juce::String text (HostileDrawings::largestAccepted());
    for (auto _ : state)
    {
        juce::String why;
        auto drawable = morvek::parseSvgPicture (text, &why);
        if (drawable == nullptr)
            state.SkipWithError (why.toRawUTF8());
        benchmark::DoNotOptimize (drawable);
    }
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
    reportPeakMemory (state);
}
BENCHMARK (SvgLargestAccepted)->Unit (benchmark::kMillisecond);

void SvgHostileDrawingsRefused (benchmark::State& state)
{
    std::vector<juce::String> texts;
    for (const auto& drawing : HostileDrawings::refused())
        texts.emplace_back (drawing.text);
    texts.emplace_back (HostileDrawings::tinyDash());

    for (auto _ : state)
        for (const auto& text : texts)
            benchmark::DoNotOptimize (morvek::parseSvgPicture (text));
    state.counters["drawings"] = (double) texts.size();
    reportPeakMemory (state);
}
BENCHMARK (SvgHostileDrawingsRefused)->Unit (benchmark::kMillisecond);

/** 50 downloaded space folders, each with one drawing of the factory content, made distinct. */
std::vector<juce::File> writeDownloadedDrawings (int count)
{
    const auto sources = juce::File (AURALITH_FACTORY_SOURCE_DIR "/pictures").findChildFiles (juce::File::findFiles, false, "*.svg");
    std::vector<juce::File> folders;
    const auto spaces = RoomcraftDCLoader::getDynamicContentFolderFullPath (eDCSpace);
    for (int n = 0; n < count && ! sources.isEmpty(); ++n)
    {
        const auto folder = spaces.getChildFile (juce::String (3001 + n) + "_Drawn_" + juce::String (n));
        folder.createDirectory();
        folder.getChildFile ("Picture.svg")
            .replaceWithText (sources[n % sources.size()].loadFileAsString() + "<!-- " + juce::String (n) + " -->\n");
        folders.push_back (folder);
    }
    return folders;
}

void BM_DownloadedDrawingsStart (benchmark::State& state)
{
    enum
    {
        inProcess,
        cold,
        warm
    };
    const auto way = (int) state.range (0);
    const auto home = juce::File::createTempFile ("auralith-drawings-bench");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CACHE_HOME");
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        auto& settings = BuildSettings::get();
        const auto installed = settings.installedContentFolder;
        const auto folders = writeDownloadedDrawings (50);
        // Read in process as the installed content is: the downloads stand where it would.
        settings.installedContentFolder = way == inProcess ? home : home.getChildFile ("nothing-installed");
        PictureWorker::setProgram (AURALITH_PICTURE_WORKER);

        const auto start = [&folders] {
            MRImagesContainer store;
            for (const auto& folder : folders)
                store.LoadResourcesFromFolder (folder);
            return store.getNumVectors();
        };
        if (way == warm)
            start();

        double wallMs = 0.0, cpuMs = 0.0, peak = 0.0;
        int workers = 0, drawings = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            if (way == cold)
                DownloadedDrawings::cacheFolder().deleteRecursively();
            const auto startedBefore = PictureWorker::getNumStarted();
            const Spending spending;
            state.ResumeTiming();

            drawings = start();

            state.PauseTiming();
            wallMs += spending.wallMs();
            cpuMs += spending.cpuMs();
            workers += PictureWorker::getNumStarted() - startedBefore;
            peak = juce::jmax (peak, spending.peakGrowthMb());
            state.ResumeTiming();
        }
        if (drawings != (int) folders.size())
            state.SkipWithError ("not every drawing was loaded");

        const auto runs = (double) state.iterations();
        state.counters["wall_ms"] = wallMs / runs;
        state.counters["cpu_ms"] = cpuMs / runs;
        state.counters["workers"] = workers / runs;
        state.counters["peak_growth_MB"] = peak;
        settings.installedContentFolder = installed;
        PictureWorker::setProgram ({});
    }
    home.deleteRecursively();
}
BENCHMARK (BM_DownloadedDrawingsStart)->ArgName ("in_process_cold_warm")->Arg (0)->Arg (1)->Arg (2)->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace
